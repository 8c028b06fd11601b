/*
 * Holds the hex editor's state over a byte pointer that is either the caller's buffer or, after
 * any delete or insert, a vector of the model's own. The setters for font metrics, client size and
 * columns only mark the layout stale; EnsureMetrics recomputes column positions and lines per
 * page, and only then does ClampTop clamp the top against MaxTop. Keys, typing and mouse calls
 * move the caret (a byte index plus a column mode) and the selection. Move and VerticalScroll keep
 * the view following the caret, with scrollLock_ stopping a row scroll from also shifting the
 * caret. Every block edit ends in AdoptBlock, which clears the selection and recomputes the
 * layout.
 */
#include "HexEditModel.h"

#include <algorithm>
#include <cstdio>

namespace tramlet {

namespace {

constexpr int kRow = HexEditModel::kBytesPerRow;

bool IsHexMode(int mode) {
  return mode == HexEditModel::kModeHigh || mode == HexEditModel::kModeLow;
}

int HexDigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsPrintable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The first byte of a two-byte character of the file code page (CP950).
bool IsLeadByte(std::uint8_t c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

// The private constructor copies only char width, line height and client size. Everything else
// returns to its default, including the data pointer, the owned block, the column flags and
// read-only, and the metrics are marked stale.
void HexEditModel::Reset() {
  *this = HexEditModel(*this, 0);
}

// The unused int only tells this constructor apart from the copy constructor.
HexEditModel::HexEditModel(const HexEditModel& old, int)
    : charWidth_(old.charWidth_),
      lineHeight_(old.lineHeight_),
      clientWidth_(old.clientWidth_),
      clientHeight_(old.clientHeight_) {}

// Any owned block is dropped, so typing now writes into the caller's bytes. A span with a null
// pointer counts as no data. While the metrics are stale, ClampTop only raises a negative top.
void HexEditModel::SetData(std::span<std::uint8_t> bytes) {
  owned_.clear();
  owns_ = false;
  data_ = bytes.data();
  hasData_ = bytes.data() != nullptr;
  length_ = static_cast<int>(bytes.size());
  metricsStale_ = true;
  ClampTop();
  ClampPosition();
}

void HexEditModel::SetCharMetrics(int charWidth, int lineHeight) {
  charWidth_ = charWidth;
  lineHeight_ = lineHeight;
  metricsStale_ = true;
}

// An unchanged size keeps the metrics current, so EnsureMetrics has nothing to redo.
void HexEditModel::SetClientSize(int width, int height) {
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  metricsStale_ = true;
}

void HexEditModel::SetColumns(bool offsets, bool hex, bool text, bool wideOffsets) {
  showOffsets_ = offsets;
  showHex_ = hex;
  showText_ = text;
  wideOffsets_ = wideOffsets;
  metricsStale_ = true;
}

// Nothing happens, and the metrics stay stale, until both char metrics are positive. Example with
// w=8 and wide offsets: hexX = 9*8 = 72 and textX = 72 + 16*3*8 = 456. With a client height of 200
// and lines of 16 there are 12 lines, 192 bytes; 71 bytes of data then give RowCount 5 lines, and
// shortData_ is true because 71 % 16 = 7.
void HexEditModel::EnsureMetrics() {
  if (!metricsStale_ || charWidth_ <= 0 || lineHeight_ <= 0) return;
  const int w = charWidth_;
  hexX_ = showOffsets_ ? (OffsetDigits() + 1) * w : 0;
  textX_ = showHex_ ? hexX_ + kRow * 3 * w : hexX_;
  linesPerPage_ = std::max(0, clientHeight_ / lineHeight_);
  shortData_ = false;
  // Data shorter than a page: the page is just the rows the data fill.
  if (linesPerPage_ * kRow > length_) {
    linesPerPage_ = RowCount();
    shortData_ = length_ % kRow != 0;
  }
  metricsStale_ = false;
  ClampTop();
}

// Either end at -1 yields the empty range, which Copy and Clear refuse. A backward drag leaves
// start above end, and the pair is sorted here.
std::pair<int, int> HexEditModel::SelectionBounds() const {
  if (selStart_ == -1 || selEnd_ == -1) return {0, 0};
  return {std::min(selStart_, selEnd_), std::max(selStart_, selEnd_)};
}

// Either end negative clears the selection. Both ends are capped at the length, and the view
// scrolls so the start is visible.
void HexEditModel::SetSelection(int start, int end) {
  if (start < 0 || end < 0) {
    selStart_ = selEnd_ = -1;
    return;
  }
  selStart_ = std::min(start, length_);
  selEnd_ = std::min(end, length_);
  MakeVisible(selStart_);
}

void HexEditModel::SetPosition(int position, int mode) {
  position_ = position;
  // An out-of-range mode is pulled to the nearest of the four Mode values.
  mode_ = std::clamp(mode, 0, 3);
  ClampPosition();
}

void HexEditModel::SetTop(int top) {
  top_ = top;
  ClampTop();
}

// The byte index of the first row of the last full page. Example: 100 bytes are 7 rows, and with 5
// lines per page that gives (7-5)*16 = 32. It is 0 when every row fits.
int HexEditModel::MaxTop() const {
  return std::max(0, (RowCount() - linesPerPage_) * kRow);
}

void HexEditModel::ClampTop() {
  if (top_ < 0) top_ = 0;
  // The upper bound uses linesPerPage_, which is only trusted once EnsureMetrics has run.
  if (!metricsStale_ && top_ > MaxTop()) top_ = MaxTop();
}

void HexEditModel::ClampPosition() {
  // Keeps the caret within [0, length-1], or at 0 when there are no bytes.
  if (position_ < 0 || length_ == 0) position_ = 0;
  else if (position_ >= length_) position_ = length_ - 1;
}

// Example with w=8, hexX=72 and no scroll: x=80 is cell 10 and c = 10-8 = 2, the low digit of byte
// 0. A byte k's high digit is c = 3k+1 and its low digit 3k+2. c = 3k+3 is the blank after it,
// which goes to byte k+1. The blank after byte 15's low digit lies in neither column.
std::optional<HexEditGeometry::Cell> HexEditGeometry::CellAt(int x) const {
  const int w = charWidth;
  const int content = x + hOffset;  // the columns are drawn shifted left by the scroll
  if (w <= 0 || content < 0) return std::nullopt;
  const int cell = content / w;
  // Any cell of the offset column counts as byte 0, so a hit there takes the row start.
  if (showOffsets && cell < offsetDigits) return Cell{HexEditModel::kModeOffset, 0};
  const int hexCell = hexX / w;
  const int textCell = textX / w;
  if (showHex && cell >= hexCell - 1 && cell < hexCell - 1 + kRow * 3) {
    // Three cells a byte, counted from the blank before its high digit.
    const int c = cell - (hexCell - 1);
    return Cell{c % 3 == 2 ? HexEditModel::kModeLow : HexEditModel::kModeHigh, c / 3};
  }
  if (showText && cell >= textCell && cell < textCell + kRow) {
    return Cell{HexEditModel::kModeText, cell - textCell};
  }
  return std::nullopt;
}

// hexX and textX come from the last EnsureMetrics, so call that first after a geometry change.
HexEditGeometry HexEditModel::Geometry() const {
  HexEditGeometry g;
  g.charWidth = charWidth_;
  g.lineHeight = lineHeight_;
  g.hexX = hexX_;
  g.textX = textX_;
  g.hOffset = hOffset_;
  g.offsetDigits = OffsetDigits();
  g.showOffsets = showOffsets_;
  g.showHex = showHex_;
  g.showText = showText_;
  return g;
}

std::optional<HexEditModel::Hit> HexEditModel::HitTest(int x, int y) const {
  if (!hasData_ || length_ == 0 || charWidth_ <= 0 || lineHeight_ <= 0 || y < 0) return std::nullopt;
  const int row = y / lineHeight_;
  // Rows below the page, and rows past the end of the data, hit nothing.
  if (row >= linesPerPage_ || top_ + row * kRow >= length_) return std::nullopt;
  const auto cell = Geometry().CellAt(x);
  if (!cell) return std::nullopt;
  const int rowStart = top_ + row * kRow;
  // Example: top 32, y=40 and lines of 16 give row 2 and rowStart 64. A text cell for byte 5 then
  // gives position 69.
  Hit hit{rowStart, cell->mode, row};
  if (cell->mode == kModeOffset) return hit;
  // The last row may be partly filled: a point past its end lands on the last byte.
  hit.position = std::min(rowStart + cell->byte, length_ - 1);
  return hit;
}

HexEditModel::CaretBox HexEditModel::Caret() const {
  const HexEditGeometry g = Geometry();
  const int rel = position_ - top_;
  // This is floor division, so a caret above the top lands on a negative row. Example: rel=-3
  // gives r=-1 and k=13, one row above the view.
  const int r = rel >= 0 ? rel / kRow : (rel - kRow + 1) / kRow;
  const int k = rel - r * kRow;
  CaretBox box{0, g.RowY(r), charWidth_, lineHeight_};
  switch (mode_) {
    case kModeOffset: box.width = OffsetDigits() * charWidth_; break;
    case kModeText: box.x = g.TextCellX(k); break;
    case kModeHigh: box.x = g.HexCellX(k); break;
    case kModeLow: box.x = g.LowDigitX(k); break;
  }
  return box;
}

bool HexEditModel::CaretInside() const {
  const CaretBox c = Caret();
  // The box must fit wholly across the width, but only its top edge is tested against the height.
  return c.x >= 0 && c.y >= 0 && c.x + c.width <= clientWidth_ && c.y < clientHeight_;
}

// In the text column dx and dy step by bytes and rows. In the hex columns any dx only flips the
// digit, and the byte changes only on leaving it: Right from byte 5's high digit goes to its low
// digit, then to byte 6's high. Left from byte 5's high digit goes to byte 4's low.
void HexEditModel::Move(int dx, int dy) {
  switch (mode_) {
    case kModeOffset: return;
    case kModeText: position_ += dx + kRow * dy; break;
    case kModeHigh:
      if (dx != 0) {
        mode_ = kModeLow;
        if (dx < 0) --position_;
      }
      position_ += kRow * dy;
      break;
    case kModeLow:
      if (dx != 0) {
        mode_ = kModeHigh;
        if (dx > 0) ++position_;
      }
      position_ += kRow * dy;
      break;
  }
  if (position_ < 0) position_ = 0;
  else if (position_ >= length_) position_ -= kRow * dy + dx;
  ClampPosition();

  const bool savedLock = scrollLock_;
  // With the lock set, the one-row scroll below moves only the top and not the caret, which has
  // already moved.
  scrollLock_ = true;
  if (position_ < top_) VerticalScroll(VScroll::LineUp);
  else if (position_ >= top_ + PageBytes()) VerticalScroll(VScroll::LineDown);
  scrollLock_ = savedLock;
  ScrollTowardsCaret();
}

void HexEditModel::ScrollTowardsCaret() {
  // Each call scrolls at most one horizontal line. Nothing happens before the client width is
  // known.
  if (clientWidth_ <= 0 || CaretInside()) return;
  const CaretBox c = Caret();
  if (c.x < 0) HorizontalScroll(HScroll::LineLeft);
  else if (c.x + c.width > clientWidth_) HorizontalScroll(HScroll::LineRight);
}

void HexEditModel::MakeVisible(int byte) {
  if (byte >= top_ && byte < top_ + PageBytes()) return;
  // Puts the byte's row about a third of a page down. Example: byte 200 with 12 lines per page
  // gives row 12 - 4 = 8, so the top is 128.
  top_ = std::max(0, kRow * (byte / kRow - linesPerPage_ / 3));
  ClampTop();
}

// The top is in bytes and the thumb is in rows.
void HexEditModel::VerticalScroll(VScroll code, int thumb) {
  if (!hasData_) return;
  const int page = PageBytes();
  const int oldTop = top_;
  // Unless locked, line and thumb scrolls move the caret by the same amount as the top, keeping it
  // on its screen row. Example: LineDown takes the top from 0 to 16 and the caret from 5 to 21.
  bool followTop = !scrollLock_;
  switch (code) {
    case VScroll::LineUp:
      if (top_ >= kRow) top_ -= kRow;
      break;
    case VScroll::LineDown:
      if (top_ < MaxTop()) top_ += kRow;
      break;
    case VScroll::PageUp:
      if (top_ > 0) top_ = std::max(0, top_ - page);
      // Page scrolls move the caret a page only when it stays in range, and never follow the top.
      if (position_ > page) position_ -= page;
      followTop = false;
      break;
    case VScroll::PageDown:
      if (top_ < MaxTop()) top_ = std::min(top_ + page, MaxTop());
      if (position_ + page < length_) position_ += page;
      followTop = false;
      break;
    case VScroll::ThumbTrack:
      top_ = std::clamp(thumb * kRow, 0, MaxTop());
      break;
    case VScroll::ThumbPosition:
      break;
  }
  if (followTop) position_ += top_ - oldTop;
  ClampPosition();
}

void HexEditModel::HorizontalScroll(HScroll code, int thumb) {
  switch (code) {
    case HScroll::LineLeft: hOffset_ = std::max(0, hOffset_ - kHorizontalLine); break;
    case HScroll::LineRight:
      if (hOffset_ < kMaxHorizontalOffset) hOffset_ += kHorizontalLine;
      break;
    case HScroll::PageLeft:
      hOffset_ = hOffset_ < kHorizontalPage ? 0 : hOffset_ - kHorizontalPage;
      break;
    case HScroll::PageRight:
      hOffset_ = hOffset_ > kMaxHorizontalOffset - kHorizontalPage ? kMaxHorizontalOffset
                                                                  : hOffset_ + kHorizontalPage;
      break;
    case HScroll::ThumbTrack: hOffset_ = thumb; break;
    case HScroll::ThumbPosition: break;
  }
  // The final clamp also bounds thumb values and any out-of-range offset.
  hOffset_ = std::clamp(hOffset_, 0, kMaxHorizontalOffset);
}

HexEditModel::ScrollState HexEditModel::VerticalScrollState() const {
  // The range is in rows. The scroll bar is enabled only when the rows outnumber the page.
  return {MaxTop() / kRow, linesPerPage_, top_ / kRow, RowCount() > linesPerPage_};
}

HexEditModel::ScrollState HexEditModel::HorizontalScrollState() const {
  return {kMaxHorizontalOffset, 0, hOffset_, true};
}

// With no bytes, any key only puts the caret at 0.
void HexEditModel::Navigate(NavKey key, bool shift, bool ctrl) {
  if (!hasData_ || length_ == 0) {
    position_ = 0;
    return;
  }
  const bool savedLock = scrollLock_;
  // The lock lasts for the whole key, so no row scroll it causes also moves the caret.
  scrollLock_ = true;
  if (key == NavKey::Tab) {
    if (!shift) selStart_ = selEnd_ = -1;
    // Tab goes from the offset or text column to the high digit, and from either digit to the text
    // column.
    mode_ = mode_ <= kModeText ? kModeHigh : kModeText;
  } else {
    if (!shift) selStart_ = selEnd_ = -1;
    else if (!HasSelection()) selStart_ = position_;
    if (key == NavKey::Home || key == NavKey::End) NavigateHomeEnd(key, shift, ctrl);
    else NavigateMove(key);
    if (shift) {
      // In the hex columns, moving right or down ends the selection after the caret's byte, so
      // that byte is included.
      const bool plusOne = IsHexMode(mode_) && (key == NavKey::Right || key == NavKey::Down);
      selEnd_ = position_ + (plusOne ? 1 : 0);
    }
  }
  ClampPosition();
  scrollLock_ = savedLock;
}

void HexEditModel::NavigateMove(NavKey key) {
  switch (key) {
    case NavKey::Left: Move(-1, 0); break;
    case NavKey::Right: Move(1, 0); break;
    case NavKey::Up: Move(0, -1); break;
    case NavKey::Down: Move(0, 1); break;
    case NavKey::PageUp:
      VerticalScroll(VScroll::PageUp);
      // Move(0,0) leaves the position alone but applies Move's clamp and its vertical and
      // horizontal follow-up scrolls.
      Move(0, 0);
      break;
    case NavKey::PageDown:
      VerticalScroll(VScroll::PageDown);
      Move(0, 0);
      break;
    default: break;
  }
}

void HexEditModel::NavigateHomeEnd(NavKey key, bool shift, bool ctrl) {
  // Example: a caret at 37 has rowStart 32, and End goes to min(47, length-1).
  const int rowStart = position_ - position_ % kRow;
  if (key == NavKey::Home) {
    position_ = ctrl ? 0 : rowStart;
    if (ctrl) top_ = 0;
    return;
  }
  if (!ctrl) {
    position_ = std::min(rowStart + kRow - 1, length_ - 1);
    return;
  }
  position_ = length_ - 1;
  // The last page ends with the last row of data.
  top_ = (shortData_ && !shift) ? 0 : MaxTop();
}

bool HexEditModel::TypeByte(std::uint8_t code) {
  // Typing clears the selection and writes into the shown bytes in place, so while the model does
  // not own them, the caller's buffer changes.
  if (readOnly_ || !hasData_ || length_ == 0) return false;
  selStart_ = selEnd_ = -1;
  std::uint8_t& byte = ByteAt(position_);
  if (mode_ == kModeOffset) return false;
  if (mode_ == kModeText) {
    byte = code;
  } else {
    const int value = HexDigitValue(code);
    if (value < 0) return false;
    // Example: for byte 0x3C, '7' in the high digit makes 0x7C, and 'a' in the low digit makes
    // 0x3A. A non-hex key changes nothing and leaves the caret where it is.
    byte = mode_ == kModeHigh ? static_cast<std::uint8_t>((byte & 0x0F) | (value << 4))
                              : static_cast<std::uint8_t>((byte & 0xF0) | value);
  }
  Move(1, 0);
  return true;
}

bool HexEditModel::TypeText(std::span<const std::uint8_t> bytes) {
  bool changed = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A lead byte with one more byte after it is typed as a pair in the text column. In the hex
    // columns every byte goes through TypeByte alone.
    const bool pair = mode_ == kModeText && IsLeadByte(bytes[i]) && i + 1 < bytes.size();
    if (!pair) {
      changed |= TypeByte(bytes[i]);
      continue;
    }
    // On the last byte the pair, and all text after it, is dropped.
    if (position_ + 1 >= length_) break;
    changed |= TypeByte(bytes[i]);
    changed |= TypeByte(bytes[++i]);
  }
  return changed;
}

void HexEditModel::Backspace() {
  // Removes the byte before the caret, and the caret takes that byte's place. The delete makes the
  // model own its bytes.
  if (readOnly_ || !hasData_ || position_ <= 0) return;
  --position_;
  DeleteBytes(position_, position_ + 1);
}

// Only a Shift press that hits a byte sets a selection and reports a redraw. A plain press, or a
// press that misses without Shift, only records the drag anchor.
bool HexEditModel::PressAt(int x, int y, bool shift) {
  dragAnchor_ = -1;
  if (!hasData_) return false;
  const auto hit = HitTest(x, y);
  if (!hit) {
    if (!shift) dragAnchor_ = position_;
    return false;
  }
  // The caret before the press becomes the selection start, replacing any start already set.
  if (shift) selStart_ = position_;
  position_ = hit->position;
  mode_ = hit->mode;
  if (shift) {
    selEnd_ = position_ + (IsHexMode(mode_) ? 1 : 0);
    return true;
  }
  dragAnchor_ = position_;
  return false;
}

// Makes an empty selection at the anchor. It does nothing after a Shift hit or with no data, since
// those leave the anchor at -1.
void HexEditModel::BeginDragSelection() {
  if (dragAnchor_ < 0) return;
  selStart_ = selEnd_ = dragAnchor_;
}

bool HexEditModel::DragTo(int x, int y) {
  const auto hit = HitTest(x, y);
  if (!hit || selStart_ == -1) return false;
  const int end = hit->position + (IsHexMode(hit->mode) ? 1 : 0);
  // False when the end is unchanged, so the view is only redrawn when the selection grows or
  // shrinks.
  if (end == selEnd_) return false;
  selEnd_ = end;
  return true;
}

std::optional<HexEditModel::ClipboardBlock> HexEditModel::Copy() const {
  const auto [lo, hi] = SelectionBounds();
  if (!hasData_ || hi <= lo) return std::nullopt;
  ClipboardBlock block;
  block.binary.assign(data_ + lo, data_ + hi);
  // Example: bytes 0x48 and 0x0A give "H." in the text column and "48 0A " in the hex columns.
  // Each hex byte takes three characters, including a trailing space.
  for (std::uint8_t b : block.binary) {
    if (mode_ == kModeText) {
      block.text += IsPrintable(b) ? static_cast<char>(b) : '.';
    } else {
      char cell[4];
      // The four chars hold two digits, the space and the terminator.
      std::snprintf(cell, sizeof cell, "%02X ", b);
      block.text += cell;
    }
  }
  return block;
}

void HexEditModel::Clear() {
  const auto [lo, hi] = SelectionBounds();
  if (readOnly_ || hi <= lo) return;
  DeleteBytes(lo, hi);
  // The caret goes to the first removed index and is clamped if that is now past the end.
  position_ = lo;
  ClampPosition();
}

void HexEditModel::Paste(std::span<const std::uint8_t> bytes) {
  if (readOnly_ || !hasData_ || bytes.empty()) return;
  const int keep = position_;
  // From the low digit, the paste goes in after the caret's byte. Example: position 10 inserts at
  // 11.
  int at = mode_ == kModeLow ? position_ + 1 : position_;
  if (HasSelection()) {
    const auto [lo, hi] = SelectionBounds();
    DeleteBytes(lo, hi);
    at = lo;
  }
  // A deleted selection may have shortened the data below at, so the index is capped at the new
  // length.
  InsertBytes(std::min(at, length_), bytes);
  // The caret keeps its former index and does not move past the pasted bytes.
  position_ = keep;
  ClampPosition();
}

void HexEditModel::SelectAll() {
  if (!hasData_) return;
  selStart_ = 0;
  // The end is exclusive, so it is the length.
  selEnd_ = length_;
}

void HexEditModel::DeleteBytes(int from, int to) {
  // Both ends are clamped, with to never below from. An empty range changes nothing.
  from = std::clamp(from, 0, length_);
  to = std::clamp(to, from, length_);
  if (!hasData_ || from == to) return;
  std::vector<std::uint8_t> block;
  // A new vector is built even when the model already owns its bytes.
  block.reserve(static_cast<std::size_t>(length_ - (to - from)));
  block.insert(block.end(), data_, data_ + from);
  block.insert(block.end(), data_ + to, data_ + length_);
  AdoptBlock(std::move(block));
}

void HexEditModel::InsertBytes(int at, std::span<const std::uint8_t> bytes) {
  // Clamped, so an index past the end appends.
  at = std::clamp(at, 0, length_);
  if (!hasData_ || bytes.empty()) return;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(length_) + bytes.size());
  std::copy(data_, data_ + at, block.begin());
  std::copy(bytes.begin(), bytes.end(), block.begin() + at);
  // The tail moves up by the inserted size.
  std::copy(data_ + at, data_ + length_, block.begin() + at + static_cast<long>(bytes.size()));
  AdoptBlock(std::move(block));
}

void HexEditModel::AdoptBlock(std::vector<std::uint8_t> block) {
  // From here the caller's buffer no longer follows edits; the data are the model's own.
  owned_ = std::move(block);
  owns_ = true;
  data_ = owned_.data();
  length_ = static_cast<int>(owned_.size());
  selStart_ = selEnd_ = -1;
  ClampPosition();
  // The row count has changed, so lines per page and the top bound are recomputed at once.
  metricsStale_ = true;
  EnsureMetrics();
}

}  // namespace tramlet

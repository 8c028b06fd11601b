// The hex editor's bytes, caret and selection, apart from any widget: hit
// testing, caret movement, scrolling, typing and block edits are plain functions
// of this state, so they can be driven and checked without painting.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramlet {

// Where the columns and cells of the view lie, in viewport pixels, with the
// horizontal scroll applied. Painting places every cell by it and hit testing
// reads cells back through it, so a click lands on the cell drawn under it.
struct HexEditGeometry {
  // Which column a point is over, and the byte of the row it belongs to.
  struct Cell {
    int mode = 0;  // a HexEditModel::Mode
    int byte = 0;  // 0 to 15 within the row
  };

  int charWidth = 0;
  int lineHeight = 0;
  int hexX = 0;   // hex column, unscrolled
  int textX = 0;  // text column, unscrolled
  int hOffset = 0;
  int offsetDigits = 8;
  bool showOffsets = true;
  bool showHex = true;
  bool showText = true;

  int RowY(int row) const { return row * lineHeight; }
  int OffsetX() const { return -hOffset; }
  // The high digit of byte k of a row, and the low digit.
  int HexCellX(int k) const { return hexX - hOffset + 3 * k * charWidth; }
  int LowDigitX(int k) const { return HexCellX(k) + charWidth; }
  int TextCellX(int k) const { return textX - hOffset + k * charWidth; }
  // The column and byte under x; none beside the columns. The blank after a
  // byte's two digits leads to the next byte's high digit, and the blank
  // before the hex column to byte 0.
  std::optional<Cell> CellAt(int x) const;
};

class HexEditModel {
 public:
  static constexpr int kBytesPerRow = 16;
  static constexpr int kMaxHorizontalOffset = 264;
  static constexpr int kHorizontalLine = 8;
  static constexpr int kHorizontalPage = 24;

  // Which column holds the caret.
  enum Mode : int { kModeOffset = 0, kModeText = 1, kModeHigh = 2, kModeLow = 3 };
  enum class VScroll { LineUp, LineDown, PageUp, PageDown, ThumbTrack, ThumbPosition };
  enum class HScroll { LineLeft, LineRight, PageLeft, PageRight, ThumbTrack, ThumbPosition };
  enum class NavKey { Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End };

  struct Hit {
    int position = 0;
    int mode = kModeOffset;
    int row = 0;
  };
  struct CaretBox {
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct ScrollState {
    int maximum = 0;  // in rows (vertical) or pixels (horizontal)
    int page = 0;
    int value = 0;
    bool enabled = false;
  };
  struct ClipboardBlock {
    std::vector<std::uint8_t> binary;  // the "BinaryData" block
    std::string text;                  // the plain-text block, without terminator
  };

  HexEditModel() = default;

  // Back to the state of a fresh control; the data are let go.
  void Reset();

  // Shows bytes owned by the caller: typing changes them in place. A delete or
  // insert replaces them with a block of the control's own (see OwnsData).
  void SetData(std::span<std::uint8_t> bytes);
  bool HasData() const { return hasData_; }
  std::span<const std::uint8_t> Data() const { return {data_, static_cast<std::size_t>(length_)}; }
  int Length() const { return length_; }
  bool OwnsData() const { return owns_; }

  // Geometry of the view: call when the font or the client size changes.
  void SetCharMetrics(int charWidth, int lineHeight);
  void SetClientSize(int width, int height);
  // Recomputes lines per page and column positions when they are stale.
  void EnsureMetrics();
  bool MetricsStale() const { return metricsStale_; }

  int Top() const { return top_; }
  int Position() const { return position_; }
  int CaretMode() const { return mode_; }
  int SelectionStart() const { return selStart_; }
  int SelectionEnd() const { return selEnd_; }
  bool HasSelection() const { return selStart_ != -1; }
  // The selected bytes as [low, high); empty when nothing is selected.
  std::pair<int, int> SelectionBounds() const;
  int LinesPerPage() const { return linesPerPage_; }
  bool ShortData() const { return shortData_; }
  int HorizontalOffset() const { return hOffset_; }
  int HexColumnX() const { return hexX_; }
  int TextColumnX() const { return textX_; }
  int CharWidth() const { return charWidth_; }
  int LineHeight() const { return lineHeight_; }
  int OffsetDigits() const { return wideOffsets_ ? 8 : 4; }
  // The one geometry that painting and hit testing share.
  HexEditGeometry Geometry() const;
  bool ShowOffsets() const { return showOffsets_; }
  bool ShowHex() const { return showHex_; }
  bool ShowText() const { return showText_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  void SetColumns(bool offsets, bool hex, bool text, bool wideOffsets);

  // Selection as the owner sets it (end exclusive, -1/-1 for none).
  void SetSelection(int start, int end);
  void SetPosition(int position, int mode);
  void SetTop(int top);

  std::optional<Hit> HitTest(int x, int y) const;
  void Move(int dx, int dy);
  CaretBox Caret() const;
  bool CaretInside() const;
  void MakeVisible(int byte);

  void VerticalScroll(VScroll code, int thumb = 0);
  void HorizontalScroll(HScroll code, int thumb = 0);
  ScrollState VerticalScrollState() const;
  ScrollState HorizontalScrollState() const;

  void Navigate(NavKey key, bool shift, bool ctrl);
  // A typed character (already in the file code page); true when bytes changed.
  bool TypeByte(std::uint8_t code);
  // Typed text in the file code page. In the text column a two-byte
  // character goes in whole, or not at all where only the last byte is left
  // (its trail byte would overwrite its lead). True when bytes changed.
  bool TypeText(std::span<const std::uint8_t> bytes);
  void Backspace();

  // Mouse: press (Shift extends), the start of a drag, a drag to a point.
  // Answer whether the view must be redrawn.
  bool PressAt(int x, int y, bool shift);
  void BeginDragSelection();
  bool DragTo(int x, int y);

  std::optional<ClipboardBlock> Copy() const;
  void Clear();
  void Paste(std::span<const std::uint8_t> bytes);
  void SelectAll();

  void DeleteBytes(int from, int to);
  void InsertBytes(int at, std::span<const std::uint8_t> bytes);

 private:
  // A fresh state that keeps only the view geometry.
  HexEditModel(const HexEditModel& old, int);
  std::uint8_t& ByteAt(int index) { return data_[index]; }
  void ClampPosition();
  void ClampTop();
  int PageBytes() const { return linesPerPage_ * kBytesPerRow; }
  int MaxTop() const;
  int RowCount() const { return (length_ + kBytesPerRow - 1) / kBytesPerRow; }
  void ScrollTowardsCaret();
  void NavigateMove(NavKey key);
  void NavigateHomeEnd(NavKey key, bool shift, bool ctrl);
  void AdoptBlock(std::vector<std::uint8_t> block);

  std::uint8_t* data_ = nullptr;
  std::vector<std::uint8_t> owned_;
  bool owns_ = false;
  bool hasData_ = false;
  int length_ = 0;
  int top_ = 0;
  int position_ = 0;
  int mode_ = kModeOffset;
  int selStart_ = -1;
  int selEnd_ = -1;
  int linesPerPage_ = 0;
  bool showOffsets_ = true;
  bool showHex_ = true;
  bool showText_ = true;
  bool wideOffsets_ = true;
  bool scrollLock_ = false;
  bool shortData_ = false;
  int charWidth_ = 0;
  int lineHeight_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool metricsStale_ = true;
  int hexX_ = 0;
  int textX_ = 0;
  int hOffset_ = 0;
  bool readOnly_ = false;
  int dragAnchor_ = -1;
};

}  // namespace tramlet

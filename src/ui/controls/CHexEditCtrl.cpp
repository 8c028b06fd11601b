/*
 * A hex-editor widget on a scroll area, with HexEditModel holding the bytes, selection, caret,
 * layout and scroll position. Keys, mouse drags, input-method text, clipboard commands and scroll
 * bar actions are each turned into model calls. After each call the widget refreshes metrics,
 * mirrors the model's scroll state into the bars, restarts the caret blink and repaints.
 * PrepareMetrics must run before model calls that depend on the view size. Every edit ends in
 * AfterEdit, which emits BytesChanged and says whether the length or ownership of the data
 * changed.
 */
#include "CHexEditCtrl.h"

#include "ControlFonts.h"
#include "Cp950Text.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace tramlet {

namespace {

// Cell height asked of CourierFont, and also the line height used when the font's metrics give
// none.
constexpr int kFontCellHeight = 12;

using NavKey = HexEditModel::NavKey;

struct NavKeyEntry {
  int qtKey;
  NavKey key;
};

// What a key press types: the text of a plain or shifted key, and Enter's
// carriage return (the editor wants Return, as an edit control with the
// want-return style does). Delete's DEL, other control characters and keys
// held with Alt or Meta (menu mnemonics) type nothing.
bool IsPrintableText(const QString& text) {
  // Surrogates pass, so a character outside the basic plane, which arrives as a surrogate pair,
  // still counts as printable. An empty string also passes, so callers check for emptiness
  // themselves.
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

QString TypedText(const QKeyEvent& event) {
  // Any Ctrl, Alt or Meta chord types nothing, so Ctrl+C and menu mnemonics never insert bytes.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return QStringLiteral("\r");
  return IsPrintableText(event.text()) ? event.text() : QString();
}

// Backtab maps to the same Tab key; HandleNavigationKey treats it as shifted.
constexpr NavKeyEntry kNavKeys[] = {
    {Qt::Key_Tab, NavKey::Tab},       {Qt::Key_Backtab, NavKey::Tab},
    {Qt::Key_Left, NavKey::Left},     {Qt::Key_Right, NavKey::Right},
    {Qt::Key_Up, NavKey::Up},         {Qt::Key_Down, NavKey::Down},
    {Qt::Key_PageUp, NavKey::PageUp}, {Qt::Key_PageDown, NavKey::PageDown},
    {Qt::Key_Home, NavKey::Home},     {Qt::Key_End, NavKey::End},
};

}  // namespace

CHexEditCtrl::CHexEditCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
  // Both bars stay visible even when there is nothing to scroll, so the view size does not jump as
  // data changes.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  // Painting covers the whole view, so an update repaints nothing beneath it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The controls connect to actionTriggered rather than valueChanged: the model performs each
  // step, and the bar is then set from the model's result.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &CHexEditCtrl::OnVerticalAction);
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, &CHexEditCtrl::OnHorizontalAction);
  Reset();
}

void CHexEditCtrl::Reset() {
  model_.Reset();
  caretShown_ = false;
  dragPending_ = selecting_ = false;
  // Reset runs in the constructor too, so the font and its metrics exist before any data arrives.
  ApplyFont();
  SyncScrollBars();
  viewport()->update();
}

void CHexEditCtrl::ApplyFont() {
  // The font never changes: it is made once, and a reset only hands its
  // metrics to the fresh model.
  if (!fontMade_) {
    font_ = CourierFont(kFontCellHeight);
    const QFontMetrics metrics(font_);
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    // If the font reports no height for '0', rows fall back to kFontCellHeight pixels.
    lineHeight_ = metrics.boundingRect(QStringLiteral("0")).height() > 0 ? metrics.height() : kFontCellHeight;
    fontMade_ = true;
  }
  // The fresh model gets the cached metrics each time, since model_.Reset may clear them.
  model_.SetCharMetrics(charWidth_, lineHeight_);
  model_.SetClientSize(viewport()->width(), viewport()->height());
}

void CHexEditCtrl::SetData(std::span<std::uint8_t> bytes, bool readOnly) {
  model_.SetData(bytes);
  model_.SetReadOnly(readOnly);
  PrepareMetrics();
  UpdateInputMethod();
  viewport()->update();
}

void CHexEditCtrl::UpdateInputMethod() {
  // With the focus elsewhere, the input method is not asked to requery, since it is not attached
  // to this widget.
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

void CHexEditCtrl::SetReadOnly(bool readOnly) {
  model_.SetReadOnly(readOnly);
  // The caret is hidden at once on becoming read-only; the input-method update then reports
  // ImEnabled as false.
  if (readOnly) caretShown_ = false;
  UpdateInputMethod();
  viewport()->update();
}

void CHexEditCtrl::SetSel(int start, int end) {
  PrepareMetrics();
  // Metrics are prepared first so the model measures the selection against the current view size.
  // The bars are synced after it, since the model may move the view.
  model_.SetSelection(start, end);
  SyncScrollBars();
  RepositionCaret();
  viewport()->update();
}

void CHexEditCtrl::PrepareMetrics() {
  // The client size is passed on every call; the costlier recalculation and bar sync happen only
  // when the model reports its metrics as stale.
  model_.SetClientSize(viewport()->width(), viewport()->height());
  if (!model_.MetricsStale()) return;
  model_.EnsureMetrics();
  SyncScrollBars();
}

void CHexEditCtrl::SyncScrollBars() {
  // Signals are blocked so that setting range and value here does not feed back into
  // scrollContentsBy or the action slots.
  const QSignalBlocker blockV(verticalScrollBar());
  const QSignalBlocker blockH(horizontalScrollBar());
  const auto v = model_.VerticalScrollState();
  verticalScrollBar()->setRange(0, v.maximum);
  verticalScrollBar()->setPageStep(std::max(1, v.page));
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setValue(v.value);
  verticalScrollBar()->setEnabled(v.enabled);
  const auto h = model_.HorizontalScrollState();
  horizontalScrollBar()->setRange(0, h.maximum);
  // The horizontal bar steps by the model's fixed line and page amounts, not by the view width.
  horizontalScrollBar()->setSingleStep(HexEditModel::kHorizontalLine);
  horizontalScrollBar()->setPageStep(HexEditModel::kHorizontalPage);
  horizontalScrollBar()->setValue(h.value);
}

void CHexEditCtrl::OnVerticalAction(int action) {
  using V = HexEditModel::VScroll;
  QScrollBar* bar = verticalScrollBar();
  if (!model_.HasData()) return;
  PrepareMetrics();
  switch (action) {
    // actionTriggered fires with the slider already moved but its value not yet applied, so the
    // setSliderPosition below replaces the bar's own step with the model's result.
    case QAbstractSlider::SliderSingleStepSub: model_.VerticalScroll(V::LineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: model_.VerticalScroll(V::LineDown); break;
    case QAbstractSlider::SliderPageStepSub: model_.VerticalScroll(V::PageUp); break;
    case QAbstractSlider::SliderPageStepAdd: model_.VerticalScroll(V::PageDown); break;
    case QAbstractSlider::SliderToMinimum: model_.VerticalScroll(V::ThumbTrack, 0); break;
    case QAbstractSlider::SliderToMaximum: model_.VerticalScroll(V::ThumbTrack, bar->maximum()); break;
    case QAbstractSlider::SliderMove: model_.VerticalScroll(V::ThumbTrack, bar->sliderPosition()); break;
    default: break;
  }
  // Top is a byte offset; dividing it by bytes per row gives the row number the vertical bar
  // counts in.
  bar->setSliderPosition(model_.Top() / HexEditModel::kBytesPerRow);
  RepositionCaret();
  viewport()->update();
}

void CHexEditCtrl::OnHorizontalAction(int action) {
  using H = HexEditModel::HScroll;
  QScrollBar* bar = horizontalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: model_.HorizontalScroll(H::LineLeft); break;
    case QAbstractSlider::SliderSingleStepAdd: model_.HorizontalScroll(H::LineRight); break;
    case QAbstractSlider::SliderPageStepSub: model_.HorizontalScroll(H::PageLeft); break;
    case QAbstractSlider::SliderPageStepAdd: model_.HorizontalScroll(H::PageRight); break;
    case QAbstractSlider::SliderToMinimum: model_.HorizontalScroll(H::ThumbTrack, 0); break;
    case QAbstractSlider::SliderToMaximum: model_.HorizontalScroll(H::ThumbTrack, bar->maximum()); break;
    case QAbstractSlider::SliderMove: model_.HorizontalScroll(H::ThumbTrack, bar->sliderPosition()); break;
    default: break;
  }
  // The horizontal bar counts in the model's pixel offset directly.
  bar->setSliderPosition(model_.HorizontalOffset());
  RepositionCaret();
  viewport()->update();
}

void CHexEditCtrl::scrollContentsBy(int, int) {
  // Everything is painted from the model; the scroll bars only mirror it.
  viewport()->update();
}

void CHexEditCtrl::RepositionCaret() {
  // The caret exists only for editable, non-empty data; each reposition restarts the blink in its
  // visible phase.
  caretShown_ = !model_.ReadOnly() && model_.HasData();
  caretBlinkOn_ = true;
  if (caretShown_ && hasFocus()) {
    const int flash = QApplication::cursorFlashTime();
    // The timer toggles the caret twice per flash period. A zero or negative flash time means no
    // timer, and the caret stays on.
    if (flash > 0) caretTimer_.start(flash / 2, this);
  } else {
    caretTimer_.stop();
  }
  UpdateInputMethod();
}

void CHexEditCtrl::timerEvent(QTimerEvent* event) {
  // Timers other than the caret's go to the base class.
  if (event->timerId() != caretTimer_.timerId()) return QAbstractScrollArea::timerEvent(event);
  caretBlinkOn_ = !caretBlinkOn_;
  viewport()->update();
}

void CHexEditCtrl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  PrepareMetrics();
}

bool CHexEditCtrl::focusNextPrevChild(bool) {
  // Tab moves the caret between the hex and text columns, also inside dialogs.
  return false;
}

void CHexEditCtrl::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // With a selection present, the caret is not restarted, so the highlighted selection stays the
  // only mark.
  if (model_.HasData() && !model_.HasSelection()) RepositionCaret();
  viewport()->update();
}

void CHexEditCtrl::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // Uncommitted input-method text is discarded on leaving, so it is not painted while the focus is
  // elsewhere.
  preedit_.clear();
  caretShown_ = false;
  caretTimer_.stop();
  viewport()->update();
}

bool CHexEditCtrl::HandleNavigationKey(QKeyEvent* event) {
  // Only the keys in kNavKeys are handled here; anything else returns false and goes on to the
  // other handlers.
  const auto* entry = std::find_if(std::begin(kNavKeys), std::end(kNavKeys),
                                   [&](const NavKeyEntry& e) { return e.qtKey == event->key(); });
  if (entry == std::end(kNavKeys)) return false;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  PrepareMetrics();
  model_.Navigate(entry->key, shift, ctrl);
  // Navigation can scroll the view, so the bars are synced after the model moves.
  SyncScrollBars();
  RepositionCaret();
  viewport()->update();
  return true;
}

bool CHexEditCtrl::HandleControlKey(QKeyEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  const int key = event->key();
  // All four chords are consumed whatever the state. In a read-only or empty control none of them
  // acts, Copy included, and Ctrl+Z never acts.
  if (key != Qt::Key_C && key != Qt::Key_X && key != Qt::Key_V && key != Qt::Key_Z) return false;
  if (model_.ReadOnly() || !model_.HasData()) return true;
  if (key == Qt::Key_C && model_.HasSelection()) Copy();
  else if (key == Qt::Key_X && model_.HasSelection()) Cut();
  else if (key == Qt::Key_V) Paste();
  return true;
}

void CHexEditCtrl::HandleCharacter(const QString& text) {
  if (model_.ReadOnly() || !model_.HasData()) return;
  const int oldLength = model_.Length();
  const bool ownedBefore = model_.OwnsData();
  // Typed text is encoded by EncodeCp950 into bytes before the model sees it.
  const QByteArray bytes = EncodeCp950(text);
  const bool changed = model_.TypeText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size())));
  RepositionCaret();
  viewport()->update();
  // Only a change the model reports is announced; AfterEdit compares length and ownership to tell
  // a replacement from an in-place edit.
  if (changed) AfterEdit(oldLength, ownedBefore);
}

void CHexEditCtrl::keyPressEvent(QKeyEvent* event) {
  // Navigation and Ctrl chords are tried first, so those keys never reach the typing path.
  if (HandleNavigationKey(event) || HandleControlKey(event)) return event->accept();
  if (event->key() == Qt::Key_Escape) return event->ignore();  // leaves dialogs their Escape
  if (event->key() == Qt::Key_Backspace) {
    if (model_.ReadOnly() || !model_.HasData()) return event->accept();
    const int oldLength = model_.Length();
    const bool ownedBefore = model_.OwnsData();
    model_.Backspace();
    // Backspace can shorten the data, so metrics and bars are refreshed here as well as in
    // AfterEdit.
    PrepareMetrics();
    SyncScrollBars();
    RepositionCaret();
    viewport()->update();
    AfterEdit(oldLength, ownedBefore);
    return event->accept();
  }
  // Enter arrives here as a carriage return byte from TypedText.
  if (const QString typed = TypedText(*event); !typed.isEmpty()) {
    HandleCharacter(typed);
    return event->accept();
  }
  // Delete is accepted so it does not propagate, yet it changes nothing.
  if (event->key() == Qt::Key_Delete) return event->accept();  // no edit of its own: types nothing
  QAbstractScrollArea::keyPressEvent(event);
}

void CHexEditCtrl::inputMethodEvent(QInputMethodEvent* event) {
  // Text composed in an input method arrives here, not as key presses.
  const QString composing = model_.ReadOnly() ? QString() : event->preeditString();
  if (composing != preedit_) {
    preedit_ = composing;
    viewport()->update();
  }
  const QString text = event->commitString();
  // The commit string is checked for emptiness first, because IsPrintableText accepts an empty
  // string.
  if (!text.isEmpty() && IsPrintableText(text)) HandleCharacter(text);
  event->accept();
}

QVariant CHexEditCtrl::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return !model_.ReadOnly() && model_.HasData();
    case Qt::ImCursorRectangle: {
      // The input method places its candidate window at the caret.
      const auto c = model_.Caret();
      // The model's caret is in viewport coordinates, while the input method expects widget
      // coordinates, hence the mapping.
      return QRect(viewport()->mapTo(this, QPoint(c.x, c.y)), QSize(c.width, c.height));
    }
    case Qt::ImFont: return font_;
    case Qt::ImHints: return static_cast<int>(Qt::ImhNoPredictiveText);
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void CHexEditCtrl::AfterEdit(int oldLength, bool ownedBefore) {
  PrepareMetrics();
  SyncScrollBars();
  // Example: a 10-byte buffer that is still 10 bytes and has the same ownership gives false; one
  // that grows to 11 gives true.
  const bool replaced = model_.Length() != oldLength || model_.OwnsData() != ownedBefore;
  emit BytesChanged(replaced);
}

void CHexEditCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The click takes the focus even when there is no data, so the control still receives the
  // keyboard.
  setFocus(Qt::MouseFocusReason);
  if (!model_.HasData()) return;
  PrepareMetrics();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const QPoint p = event->position().toPoint();
  const bool hadSelection = model_.HasSelection();
  // PressAt moves the caret to the clicked cell and, with Shift, extends the selection; its result
  // says whether the selection changed.
  const bool extended = model_.PressAt(p.x(), p.y(), shift);
  if (!shift) {
    // A drag starts the selection; a plain click drops it.
    dragPending_ = true;
    pressPoint_ = p;
    // Without Shift, any selection is dropped at once, and a later move past the drag distance
    // starts a new one.
    model_.SetSelection(-1, -1);
  }
  RepositionCaret();
  // A repaint is needed whenever a selection appeared, vanished or was dropped.
  if (extended || hadSelection || !shift) viewport()->update();
}

QRect CHexEditCtrl::RowsArea() const {
  const int rows = std::max(1, model_.LinesPerPage());
  // The area ends at the last whole row. Example: with 15-pixel lines, 4 lines per page and a
  // viewport 70 high, the area is 60 high, so y values from 60 to 69 count as below it.
  return {0, 0, viewport()->width(), std::min(viewport()->height(), rows * model_.LineHeight())};
}

void CHexEditCtrl::ScrollTowardsPoint(QPoint& point, const QRect& area) {
  // One line is scrolled per mouse move, so a held drag outside the area scrolls as fast as move
  // events arrive.
  if (point.y() < 0) model_.VerticalScroll(HexEditModel::VScroll::LineUp);
  else if (point.y() >= area.height()) model_.VerticalScroll(HexEditModel::VScroll::LineDown);
  if (point.x() < 0) model_.HorizontalScroll(HexEditModel::HScroll::LineLeft);
  else if (point.x() >= area.width()) model_.HorizontalScroll(HexEditModel::HScroll::LineRight);
  // The point is then clamped into the area so DragTo selects at the nearest edge cell.
  point.setX(std::clamp(point.x(), 0, std::max(0, area.width() - 1)));
  point.setY(std::clamp(point.y(), 0, std::max(0, area.height() - 1)));
  SyncScrollBars();
}

void CHexEditCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !model_.HasData()) return;
  QPoint p = event->position().toPoint();
  // The selection begins only once the pointer has moved the system drag distance, measured as a
  // Manhattan length from the press point.
  if (dragPending_ && (p - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    dragPending_ = false;
    selecting_ = true;
    model_.BeginDragSelection();
  }
  if (!selecting_) return;
  // The caret stays hidden while selecting; the next RepositionCaret shows it again.
  caretShown_ = false;
  // A row cut off at the bottom of the view counts as below it: the drag
  // scrolls and goes on selecting in the last whole row.
  const QRect area = RowsArea();
  const bool outside = !area.contains(p);
  if (outside) ScrollTowardsPoint(p, area);
  // A drag outside the area always repaints, because the view scrolled even if the selection end
  // did not change.
  if (model_.DragTo(p.x(), p.y()) || outside) viewport()->update();
}

void CHexEditCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragPending_ = false;
  selecting_ = false;
}

// Double clicks are swallowed, so they neither select a word nor reach the parent.
void CHexEditCtrl::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CHexEditCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CHexEditCtrl::Copy() {
  const auto block = model_.Copy();
  if (!block) return;
  // The clipboard gets the raw bytes under kBinaryDataMime, for an exact round trip, and the
  // model's text form, taken one byte per Latin-1 character, for other programs.
  auto mime = std::make_unique<QMimeData>();
  mime->setData(QString::fromLatin1(kBinaryDataMime),
                QByteArray(reinterpret_cast<const char*>(block->binary.data()),
                           static_cast<qsizetype>(block->binary.size())));
  mime->setText(QString::fromLatin1(block->text.data(), static_cast<qsizetype>(block->text.size())));
  QApplication::clipboard()->setMimeData(mime.release());  // the clipboard takes ownership
}

void CHexEditCtrl::Cut() {
  if (!model_.HasSelection() || model_.ReadOnly()) return;
  Copy();
  // Cut works only with a selection in an editable control; the copy is made before Clear removes
  // the bytes.
  Clear();
}

void CHexEditCtrl::Clear() {
  const int oldLength = model_.Length();
  const bool ownedBefore = model_.OwnsData();
  model_.Clear();
  // If the length did not change, nothing was removed, and no change is reported.
  if (model_.Length() == oldLength) return;
  RepositionCaret();
  viewport()->update();
  AfterEdit(oldLength, ownedBefore);
}

void CHexEditCtrl::Paste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (mime == nullptr || model_.ReadOnly() || !model_.HasData()) return;
  QByteArray bytes;
  // The binary format wins over text, so bytes copied from this control paste back unchanged; text
  // is encoded by EncodeCp950.
  if (mime->hasFormat(QString::fromLatin1(kBinaryDataMime))) {
    bytes = mime->data(QString::fromLatin1(kBinaryDataMime));
  } else if (mime->hasText()) {
    bytes = EncodeCp950(mime->text());
  } else {
    return;
  }
  const int oldLength = model_.Length();
  const bool ownedBefore = model_.OwnsData();
  model_.Paste(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())));
  // A paste that changes neither length nor ownership returns without reporting a change.
  if (model_.Length() == oldLength && model_.OwnsData() == ownedBefore) return;
  RepositionCaret();
  viewport()->update();
  AfterEdit(oldLength, ownedBefore);
}

void CHexEditCtrl::SelectAll() {
  model_.SelectAll();
  // Select All hides the caret and stops its blink, so only the selection is shown.
  caretShown_ = false;
  caretTimer_.stop();
  viewport()->update();
}

}  // namespace tramlet

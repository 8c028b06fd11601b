// The hex editor: offset, hexadecimal and text columns over a block of bytes,
// with a caret, selection, typing, block edits and the clipboard. The widget
// paints and forwards input; HexEditModel holds the bytes, caret and selection.
#pragma once

#include "HexEditModel.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class QPainter;

namespace tramlet {

class CHexEditCtrl : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The clipboard format that carries the raw bytes; on Windows Qt maps this
  // name to the registered clipboard format "BinaryData".
  static constexpr const char* kBinaryDataMime = "application/x-qt-windows-mime;value=\"BinaryData\"";

  explicit CHexEditCtrl(QWidget* parent = nullptr);

  // Every member back to its start value, with the "Courier" font.
  void Reset();
  // Shows the owner's bytes; typing changes them in place. A delete or insert
  // replaces them with the control's own block: fetch Data() after editing.
  void SetData(std::span<std::uint8_t> bytes, bool readOnly);
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return model_.ReadOnly(); }
  std::span<const std::uint8_t> Data() const { return model_.Data(); }
  int Length() const { return model_.Length(); }
  bool OwnsData() const { return model_.OwnsData(); }

  // Selects [start, end) (-1/-1 for none) and scrolls start into view.
  void SetSel(int start, int end);

  HexEditModel& Model() { return model_; }
  const HexEditModel& Model() const { return model_; }
  bool CaretShown() const { return caretShown_; }
  const QFont& TextFont() const { return font_; }

  int ControlId() const { return controlId_; }
  void SetControlId(int id) { controlId_ = id; }

  // Paints the control as it stands into a painter of the viewport's size.
  void Render(QPainter& painter);

 public slots:
  void Clear();
  void Copy();
  void Cut();
  void Paste();
  void SelectAll();
  void Undo() {}

 signals:
  // The bytes changed; blockReplaced is true when a delete or insert gave the
  // control a block of its own (the owner's block is no longer shown).
  void BytesChanged(bool blockReplaced);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void ApplyFont();
  void PrepareMetrics();
  void SyncScrollBars();
  void OnVerticalAction(int action);
  void OnHorizontalAction(int action);
  void RepositionCaret();
  // Tells the input method whether text may be typed and where the caret is.
  void UpdateInputMethod();
  bool HandleNavigationKey(QKeyEvent* event);
  bool HandleControlKey(QKeyEvent* event);
  void HandleCharacter(const QString& text);
  // The part of the view that shows whole rows, where a drag selects.
  QRect RowsArea() const;
  void ScrollTowardsPoint(QPoint& point, const QRect& area);
  void AfterEdit(int oldLength, bool ownedBefore);
  void PaintOffsets(QPainter& painter, int rows);
  void PaintHex(QPainter& painter, int rows);
  void PaintText(QPainter& painter, int rows);
  void PaintCaret(QPainter& painter);
  void PaintPreedit(QPainter& painter);
  // The cell texts laid out in the control's font, made at the first paint.
  struct CellGlyphs;
  const CellGlyphs& Glyphs();

  HexEditModel model_;
  QFont font_;
  bool fontMade_ = false;
  int charWidth_ = 0;
  int lineHeight_ = 0;
  int controlId_ = 0;
  bool caretShown_ = false;
  bool caretBlinkOn_ = true;
  QBasicTimer caretTimer_;
  bool dragPending_ = false;
  bool selecting_ = false;
  QPoint pressPoint_;
  QString preedit_;  // text the input method is composing, shown at the caret
  std::shared_ptr<const CellGlyphs> glyphs_;
};

}  // namespace tramlet

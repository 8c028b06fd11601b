#include "CCellEditListCtrl.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace tramlet {
namespace {

// Return, Enter and Escape end an edit; the editors take them before the
// dialog's buttons or the window's shortcuts do.
bool IsEndEditKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
}

// Ends the edit on an end key by giving the focus back to the list: the
// editor's focus loss reports the edit, cancelled by Escape. Returns false
// for other keys.
bool EndEditOnKey(QKeyEvent* event, CCellEditListCtrl* list, bool& cancel) {
  if (!IsEndEditKey(*event)) return false;
  if (event->key() == Qt::Key_Escape) cancel = true;
  list->setFocus(Qt::OtherFocusReason);
  event->accept();
  return true;
}

// A report list's row: the font's height and a little room above and below.
constexpr int kRowPadding = 4;

// Where a cell keeps the reason its text cannot be used.
constexpr int kProblemRole = Qt::UserRole + 0x50;
const QColor kProblemText{0xC0, 0x00, 0x00};
const QColor kProblemGround{0xFF, 0xD8, 0xD8};

// Paints the cells as usual; a marked cell keeps its red text on the pale
// red ground on a selected row too, inside a red frame.
class ProblemFrameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(kProblemRole).toString().isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem marked(option);
    marked.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, marked, index);
    painter->save();
    painter->setPen(QPen(kProblemText, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

}  // namespace

CCellEditListCtrl::CCellEditListCtrl(QWidget* parent) : QTableWidget(parent) {
  // Report view, single selection, selection shown always.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  setWordWrap(false);
  FitRowsToFont();
  setItemDelegate(new ProblemFrameDelegate(this));  // owned by the list
  connect(this, &QTableWidget::cellClicked, this, &CCellEditListCtrl::OnCellClicked);
  // The mark is the selected row, however it was selected: by mouse, arrow
  // keys or the owner.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    selectionMark_ = selected.isEmpty() ? -1 : selected.first().row();
  });
}

void CCellEditListCtrl::SetBackgroundColor(const QColor& colour) {
  background_ = colour;
  if (hasFocus()) focusInEvent(nullptr);
}

int CCellEditListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment format,
                                    int width) {
  column = std::clamp(column, 0, columnCount());
  insertColumn(column);
  auto* header = new QTableWidgetItem(heading);  // owned by the table
  header->setTextAlignment(format | Qt::AlignVCenter);
  setHorizontalHeaderItem(column, header);
  setColumnWidth(column, width);
  columnFormats_.insert(columnFormats_.begin() + column, format);
  return column;
}

int CCellEditListCtrl::InsertItem(int row, const QString& text) {
  row = std::clamp(row, 0, rowCount());
  const int mark = selectionMark_;
  insertRow(row);
  selectionMark_ = mark >= row ? mark + 1 : mark;
  SetItemText(row, 0, text);
  return row;
}

bool CCellEditListCtrl::SetItemText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
  if (QTableWidgetItem* cell = item(row, column)) {
    cell->setText(text);
    return true;
  }
  auto* cell = new QTableWidgetItem(text);  // owned by the table
  const Qt::Alignment format = ColumnFormat(column);
  cell->setTextAlignment(format | Qt::AlignVCenter);
  setItem(row, column, cell);
  return true;
}

Qt::Alignment CCellEditListCtrl::ColumnFormat(int column) const {
  const auto k = static_cast<std::size_t>(column);
  return column >= 0 && k < columnFormats_.size() ? columnFormats_[k] : Qt::AlignLeft;
}

void CCellEditListCtrl::SetCellProblem(int row, int column, const QString& reason) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  if (!item(row, column)) {
    if (reason.isEmpty()) return;
    SetItemText(row, column, QString());
  }
  QTableWidgetItem* cell = item(row, column);
  if (cell->data(kProblemRole).toString() == reason) return;
  cell->setData(kProblemRole, reason.isEmpty() ? QVariant() : QVariant(reason));
  cell->setData(Qt::ToolTipRole, reason.isEmpty() ? QVariant() : QVariant(reason));
  cell->setData(Qt::AccessibleDescriptionRole, reason.isEmpty() ? QVariant() : QVariant(reason));
  cell->setData(Qt::ForegroundRole, reason.isEmpty() ? QVariant() : QVariant(QBrush(kProblemText)));
  cell->setData(Qt::BackgroundRole, reason.isEmpty() ? QVariant() : QVariant(QBrush(kProblemGround)));
}

QString CCellEditListCtrl::CellProblem(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->data(kProblemRole).toString() : QString();
}

QString CCellEditListCtrl::ColumnHeading(int column) const {
  const QTableWidgetItem* header = horizontalHeaderItem(column);
  return header ? header->text() : QString();
}

QString CCellEditListCtrl::GetItemText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

bool CCellEditListCtrl::DeleteItem(int row) {
  if (row < 0 || row >= rowCount()) return false;
  const int mark = selectionMark_;
  removeRow(row);
  selectionMark_ = mark == row ? -1 : mark > row ? mark - 1 : mark;
  return true;
}

void CCellEditListCtrl::SetSelectionMark(int row) {
  if (row >= 0 && row < rowCount()) {
    setCurrentCell(row, std::max(0, currentColumn()));
    selectRow(row);
  }
  selectionMark_ = (row >= 0 && row < rowCount()) ? row : -1;
}

void CCellEditListCtrl::focusInEvent(QFocusEvent* event) {
  if (event != nullptr) QTableWidget::focusInEvent(event);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, background_);
  setPalette(pal);
}

void CCellEditListCtrl::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitRowsToFont();
}

void CCellEditListCtrl::FitRowsToFont() {
  const int height = QFontMetrics(font()).height() + kRowPadding;
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

void CCellEditListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    DeleteSelectedRow();
    return event->accept();
  }
  QTableWidget::keyPressEvent(event);
}

bool CCellEditListCtrl::DeleteSelectedRow() {
  // The row that moves up into the deleted one's place is selected, so
  // that Delete again removes it.
  const int row = selectionMark_;
  if (!DeleteItem(row)) return false;
  if (rowCount() > 0) SetSelectionMark(std::min(row, rowCount() - 1));
  return true;
}

void CCellEditListCtrl::OnCellClicked(int row, int column) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  const int kind = columnKind_ ? columnKind_(column) : -1;
  if (kind == kDropDownColumn) {
    OpenDropDown(row, column);
  } else if (kind == kTextColumn) {
    OpenTextEditor(row, column);
  } else if (parentWidget() != nullptr) {
    parentWidget()->setFocus(Qt::OtherFocusReason);
  } else {
    clearFocus();
  }
}

std::optional<QRect> CCellEditListCtrl::PrepareEditorRect(int row, int column) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return std::nullopt;
  const QModelIndex index = model()->index(row, column);
  scrollTo(index, QAbstractItemView::EnsureVisible);
  QRect rect = visualRect(index);
  if (rect.isEmpty()) return std::nullopt;
  // A cell whose left edge is out of view is scrolled to it.
  if (rect.left() < 0 || rect.left() > viewport()->width()) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
    rect = visualRect(index);
  }
  rect.setWidth(columnWidth(column));
  if (rect.right() >= viewport()->width()) rect.setRight(viewport()->width() - 1);
  return rect;
}

CCellEdit* CCellEditListCtrl::OpenTextEditor(int row, int column) {
  const auto rect = PrepareEditorRect(row, column);
  if (!rect) return nullptr;
  auto* edit = new CCellEdit(this, row, column, GetItemText(row, column));  // owned by the viewport
  const Qt::Alignment format = ColumnFormat(column);
  const Qt::Alignment horizontal = format & Qt::AlignHorizontal_Mask;
  edit->setAlignment((horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight ? horizontal
                                                                                  : Qt::AlignHCenter) |
                     Qt::AlignVCenter);
  edit->setGeometry(*rect);
  edit->show();
  edit->setFocus(Qt::OtherFocusReason);
  edit->setCursorPosition(0);
  edit->deselect();
  editor_ = edit;
  return edit;
}

CCellCombo* CCellEditListCtrl::OpenDropDown(int row, int column) {
  auto rect = PrepareEditorRect(row, column);
  if (!rect) return nullptr;
  auto* combo = new CCellCombo(this, row, column, choices_);  // owned by the viewport
  // The original tall rectangle only made room for the dropped list; a Qt
  // combo box drops its list on its own, so it keeps the cell's height.
  combo->setGeometry(*rect);
  combo->show();
  combo->setFocus(Qt::OtherFocusReason);
  combo->setCurrentIndex(combo->findText(GetItemText(row, column), Qt::MatchExactly));
  combo->showPopup();
  editor_ = combo;
  return combo;
}

void CCellEditListCtrl::EndLabelEdit(const CellEditRecord& record) {
  if (record.row >= 0 && record.row < rowCount() && record.text) {
    SetItemText(record.row, record.column, *record.text);
    if (record.column != 0) {
      // Rewriting column 0 repaints the whole row; it is read with room for
      // 15 characters, as the list always did, unless the owner set more.
      SetItemText(record.row, 0, GetItemText(record.row, 0).left(columnZeroKeep_));
    }
  }
  emit LabelEditEnded(record);
}

// --- CCellEdit ---------------------------------------------------------------

CCellEdit::CCellEdit(CCellEditListCtrl* list, int row, int column, const QString& initialText)
    : QLineEdit(list->viewport()), list_(list), row_(row), column_(column), initialText_(initialText) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(list->font());
  setText(initialText);
  setAccessibleName(list->ColumnHeading(column));
}

bool CCellEdit::event(QEvent* event) {
  // Enter, Escape, Delete and Control combinations belong to the editor, not
  // to the dialog's buttons or the window's shortcuts.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (IsEndEditKey(key) || key.key() == Qt::Key_Delete || (key.modifiers() & Qt::ControlModifier)) {
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

void CCellEdit::keyPressEvent(QKeyEvent* event) {
  if (EndEditOnKey(event, list_, cancel_)) return;
  QLineEdit::keyPressEvent(event);
  GrowToText();
}

void CCellEdit::GrowToText() {
  const int needed = QFontMetrics(list_->font()).horizontalAdvance(text()) + 5 +
                     textMargins().left() + textMargins().right() + 4;
  if (needed <= width()) return;
  const int room = list_->viewport()->width() - x();
  resize(std::min(needed, room), height());
}

void CCellEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (committed_ || event->reason() == Qt::PopupFocusReason) return;
  committed_ = true;
  CellEditRecord record;
  record.controlId = list_->ControlId();
  record.mask = CellEditRecord::kMaskText;
  record.row = row_;
  record.column = column_;
  if (!cancel_) record.text = text();
  record.textLength = static_cast<int>(text().size());
  list_->EndLabelEdit(record);
  close();
}

// --- CCellCombo --------------------------------------------------------------

CCellCombo::CCellCombo(CCellEditListCtrl* list, int row, int column, const QStringList& choices)
    : QComboBox(list->viewport()), list_(list), row_(row), column_(column), choices_(choices) {
  setAttribute(Qt::WA_DeleteOnClose);
  setEditable(false);
  setFont(list->font());
  setAccessibleName(list->ColumnHeading(column));
  for (int i = 0; i < choices_.size(); ++i) addItem(choices_[i], QVariant::fromValue<qintptr>(i));
  // While the list is dropped its keys go to the list's view: Escape there
  // cancels the edit as it does in the closed editor.
  view()->installEventFilter(this);
}

bool CCellCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view() &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    cancel_ = true;
  }
  return QComboBox::eventFilter(watched, event);
}

bool CCellCombo::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    if (IsEndEditKey(static_cast<const QKeyEvent&>(*event))) {
      event->accept();
      return true;
    }
  }
  return QComboBox::event(event);
}

void CCellCombo::keyPressEvent(QKeyEvent* event) {
  if (!EndEditOnKey(event, list_, cancel_)) QComboBox::keyPressEvent(event);
}

void CCellCombo::hidePopup() {
  QComboBox::hidePopup();
  // Closing the dropped list, by a choice or otherwise, ends the edit.
  // The choice is made right after the list closes: look at it once that is done.
  if (committed_) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        list_->setFocus(Qt::OtherFocusReason);
        Commit();  // the focus may have gone to the dropped list already
      },
      Qt::QueuedConnection);
}

void CCellCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // The dropped list takes the focus for a while; the edit goes on.
  if (event->reason() == Qt::PopupFocusReason || view()->isVisible()) return;
  Commit();
}

void CCellCombo::Commit() {
  if (committed_) return;
  committed_ = true;
  const int selected = currentIndex();
  if (selected >= 0) {
    CellEditRecord record;
    record.controlId = list_->ControlId();
    record.mask = CellEditRecord::kMaskText | CellEditRecord::kMaskData;
    record.row = row_;
    record.column = column_;
    const QString text = itemText(selected);
    if (!cancel_) record.text = text;
    record.textLength = static_cast<int>(text.size());
    record.itemData = itemData(selected).value<qintptr>();
    list_->EndLabelEdit(record);
  }
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace tramlet

// A report list whose cells are edited where they stand: a click opens a
// one-line edit box or a drop-down of fixed choices exactly over the cell,
// depending on the column; the editor reports back when it loses the focus.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tramlet {

// What an editor reports when it closes: the list's end-of-label-edit record.
struct CellEditRecord {
  static constexpr int kEndLabelEdit = -106;
  static constexpr unsigned kMaskText = 0x0001;
  static constexpr unsigned kMaskData = 0x0004;

  int controlId = 0;
  int code = kEndLabelEdit;
  unsigned mask = kMaskText;
  int row = -1;
  int column = -1;
  std::optional<QString> text;  // none when the edit was cancelled
  int textLength = 0;
  std::optional<qintptr> itemData;  // drop-down only
};

class CCellEditListCtrl;

// The one-line editor over a cell.
class CCellEdit : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr int kControlId = 4660;
  CCellEdit(CCellEditListCtrl* list, int row, int column, const QString& initialText);
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool Cancelled() const { return cancel_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void GrowToText();

  CCellEditListCtrl* list_;
  int row_;
  int column_;
  QString initialText_;
  bool cancel_ = false;
  bool committed_ = false;
};

// The drop-down of fixed choices over a cell.
class CCellCombo : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kControlId = 4661;
  CCellCombo(CCellEditListCtrl* list, int row, int column, const QStringList& choices);
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool Cancelled() const { return cancel_; }
  void hidePopup() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Reports the selected entry, if any, and closes the editor.
  void Commit();

  CCellEditListCtrl* list_;
  int row_;
  int column_;
  QStringList choices_;
  bool cancel_ = false;
  bool committed_ = false;
};

class CCellEditListCtrl : public QTableWidget {
  Q_OBJECT

 public:
  // Column kinds the callback answers: a drop-down, a text box; anything else
  // is not editable.
  static constexpr int kDropDownColumn = 1;
  static constexpr int kTextColumn = 0;
  static constexpr int kColumnZeroKeep = 15;
  using ColumnKindCallback = std::function<int(int column)>;

  explicit CCellEditListCtrl(QWidget* parent = nullptr);

  void SetColumnKindCallback(ColumnKindCallback callback) { columnKind_ = std::move(callback); }
  // How much of column 0 an edit of another column keeps (kColumnZeroKeep unless set).
  void SetColumnZeroKeep(int characters) { columnZeroKeep_ = characters; }
  void SetChoices(const QStringList& choices) { choices_ = choices; }
  const QStringList& Choices() const { return choices_; }
  void SetBackgroundColor(const QColor& colour);
  QColor BackgroundColor() const { return background_; }
  int ControlId() const { return controlId_; }
  void SetControlId(int id) { controlId_ = id; }

  // The list's own rows and columns, in the terms of a report list.
  int InsertColumn(int column, const QString& heading, Qt::Alignment format, int width);
  int InsertItem(int row, const QString& text);
  bool SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  // Marks a cell whose text its owner cannot use: red text on a pale red
  // ground inside a red frame (seen on a selected row too), with the reason
  // as the cell's tool tip and accessible description. An empty reason
  // clears the mark.
  void SetCellProblem(int row, int column, const QString& reason);
  QString CellProblem(int row, int column) const;
  // The heading shown over a column; the editor over one of its cells takes it as its name.
  QString ColumnHeading(int column) const;
  int GetItemCount() const { return rowCount(); }
  bool DeleteItem(int row);
  int GetSelectionMark() const { return selectionMark_; }
  // What Delete does: removes the row at the selection mark, if there is one,
  // and marks the row that moves up into its place. False when none was removed.
  bool DeleteSelectedRow();
  void SetSelectionMark(int row);

  CCellEdit* OpenTextEditor(int row, int column);
  CCellCombo* OpenDropDown(int row, int column);
  // The editor now open, if any.
  QWidget* ActiveEditor() const { return editor_; }

  // Where the editors report; stores the text and repaints the row.
  void EndLabelEdit(const CellEditRecord& record);

 signals:
  // Every end-of-edit record, after the list has stored it.
  void LabelEditEnded(const tramlet::CellEditRecord& record);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Rows as high as a report list's rows in the list's font.
  void FitRowsToFont();
  // A column's text alignment as inserted; left for a column without one.
  Qt::Alignment ColumnFormat(int column) const;
  void OnCellClicked(int row, int column);
  std::optional<QRect> PrepareEditorRect(int row, int column);

  ColumnKindCallback columnKind_;
  int columnZeroKeep_ = kColumnZeroKeep;
  QStringList choices_;
  QColor background_{254, 239, 254};
  std::vector<Qt::Alignment> columnFormats_;
  int controlId_ = 0;
  int selectionMark_ = -1;
  QPointer<QWidget> editor_;
};

}  // namespace tramlet

Q_DECLARE_METATYPE(tramlet::CellEditRecord)

// In-place editing lists: opening editors over cells, commit, cancel, Delete,
// the column-kind callback and the column-0 rewrite.
#include "UiTestSupport.h"

#include "controls/CCellEditListCtrl.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tramlet {
namespace {

// Puts the list and a separate line edit into one host window, so a test can move the focus off an
// open editor and onto a widget outside the list.
class CellEditListCtrlTest : public ::testing::Test {
 protected:
  // Builds three columns 126, 46 and 132 pixels wide, and three drop-down choices. It adds four
  // rows, where row r reads "00A0C9" plus r, then " -->", then "10.0.0." plus r. The window is
  // shown and made active so that focus checks and clicks reach the widgets.
  void SetUp() override {
    auto* layout = new QVBoxLayout(&host);  // owned by host
    list = new CCellEditListCtrl(&host);
    elsewhere = new QLineEdit(&host);
    layout->addWidget(list);
    layout->addWidget(elsewhere);
    // This id comes back as controlId in every CellEditRecord that LabelEditEnded carries.
    list->SetControlId(10080);
    list->InsertColumn(0, QStringLiteral("Item 1"), Qt::AlignLeft, 126);
    list->InsertColumn(1, QStringLiteral("Dir"), Qt::AlignHCenter, 46);
    list->InsertColumn(2, QStringLiteral("Item 2"), Qt::AlignLeft, 132);
    list->SetChoices({QStringLiteral("<-->"), QStringLiteral(" -->"), QStringLiteral(" <--")});
    // Column 1 maps to kind 1, column 3 to kind 2 and every other column to 0. The tests expect a
    // CCellCombo on column 1, a CCellEdit on columns 0 and 2, and no editor on a column 3 added
    // later.
    list->SetColumnKindCallback([](int column) { return column == 1 ? 1 : column == 3 ? 2 : 0; });
    for (int r = 0; r < 4; ++r) {
      // For example, row 1 reads "00A0C91"; the Delete tests tell rows apart by this text.
      list->InsertItem(r, QStringLiteral("00A0C9%1").arg(r));
      list->SetItemText(r, 1, QStringLiteral(" -->"));
      list->SetItemText(r, 2, QStringLiteral("10.0.0.%1").arg(r));
    }
    host.resize(360, 220);
    host.show();
    QApplication::setActiveWindow(&host);
    // Focus checks such as hasFocus and focusWidget depend on the window being active, so setup
    // stops here if it never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  }
  // Clicks the centre of the cell's visual rect in viewport coordinates, so the cell must be at
  // least partly in view.
  void ClickCell(int row, int column) {
    const QRect cell = list->visualRect(list->model()->index(row, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  }

  QWidget host;
  CCellEditListCtrl* list = nullptr;
  QLineEdit* elsewhere = nullptr;
};

// Covers a text editor that opens in place, takes the typed text and reports one end record when
// it loses focus.
TEST_F(CellEditListCtrlTest, TextEditorOpensOverTheCellAndCommitsOnFocusLoss) {
  QSignalSpy ended(list, &CCellEditListCtrl::LabelEditEnded);
  ClickCell(2, 2);
  // ActiveEditor is read right after the click; qobject_cast gives null if the editor is missing
  // or of another kind.
  auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->geometry().topLeft(), list->visualRect(list->model()->index(2, 2)).topLeft());
  // 132 is column 2's width from SetUp.
  EXPECT_EQ(edit->width(), 132);
  EXPECT_EQ(edit->text(), QStringLiteral("10.0.0.2"));
  // The caret starts at the front, so selectAll is needed before the typed text replaces the old
  // one.
  EXPECT_EQ(edit->cursorPosition(), 0);
  EXPECT_TRUE(edit->hasFocus());
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("192.168.1.1"));
  QImage image = test::Grab(host);
  test::SaveSnapshot(image, QStringLiteral("cell_edit_list_open_editor"));
  // Moving the focus to the other widget commits: the cell text changes and LabelEditEnded fires
  // once before the next check.
  elsewhere->setFocus();
  EXPECT_EQ(list->GetItemText(2, 2), QStringLiteral("192.168.1.1"));
  ASSERT_EQ(ended.count(), 1);
  const auto record = ended.at(0).at(0).value<CellEditRecord>();
  EXPECT_EQ(record.code, CellEditRecord::kEndLabelEdit);
  EXPECT_EQ(record.controlId, 10080);
  EXPECT_EQ(record.row, 2);
  EXPECT_EQ(record.column, 2);
  EXPECT_EQ(record.textLength, 11);
  // The closed editor goes away through a deferred delete, so posted deletions are flushed before
  // ActiveEditor is expected to be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(list->ActiveEditor(), nullptr);
}

TEST_F(CellEditListCtrlTest, EscapeCancelsAndEnterCommits) {
  ClickCell(1, 0);
  auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("FFFFFFFFFFFF"));
  // Escape drops the typed text, keeps "00A0C91" and gives the focus back to the list.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(list->hasFocus());
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("00A0C91"));

  // A new click opens a fresh editor, so the pointer is fetched again rather than reused.
  ClickCell(1, 0);
  edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("I"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("I"));
}

TEST_F(CellEditListCtrlTest, TypingPastTheCellWidensTheEditor) {
  // Column 1 opens a drop-down. Focusing the list closes it before the click on column 0 opens a
  // text editor.
  ClickCell(0, 1);  // drop-down column: close it first
  list->setFocus();
  ClickCell(0, 0);
  auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
  ASSERT_NE(edit, nullptr);
  const int before = edit->width();
  QTest::keyClicks(edit, QStringLiteral("a much longer text than the column holds"));
  // The editor grows with its text, but its right edge stays inside the viewport's width.
  EXPECT_GT(edit->width(), before);
  EXPECT_LE(edit->geometry().right(), list->viewport()->width());
}

TEST_F(CellEditListCtrlTest, DropDownSelectsTheCurrentChoiceAndCommitsTheNewOne) {
  QSignalSpy ended(list, &CCellEditListCtrl::LabelEditEnded);
  // Row 3 holds " -->", the second choice, so the combo opens at index 1 with its list already
  // dropped.
  ClickCell(3, 1);
  auto* combo = qobject_cast<CCellCombo*>(list->ActiveEditor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText(), QStringLiteral(" -->"));
  // Choosing in the dropped list closes it and moves the focus to the list.
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(view->isVisible());
  // Down moves from index 1 to index 2, " <--", and Return picks it.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  // The commit and the focus move finish in queued events, which run here before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(host.focusWidget(), list);
  EXPECT_EQ(list->GetItemText(3, 1), QStringLiteral(" <--"));
  ASSERT_EQ(ended.count(), 1);
  const auto record = ended.at(0).at(0).value<CellEditRecord>();
  // A drop-down commit fills both the text and the data. The data is the chosen index, 2.
  EXPECT_EQ(record.mask, CellEditRecord::kMaskText | CellEditRecord::kMaskData);
  ASSERT_TRUE(record.itemData.has_value());
  EXPECT_EQ(*record.itemData, 2);
}

TEST_F(CellEditListCtrlTest, EscapeInTheDroppedListCancels) {
  QSignalSpy ended(list, &CCellEditListCtrl::LabelEditEnded);
  ClickCell(2, 1);
  auto* combo = qobject_cast<CCellCombo*>(list->ActiveEditor());
  ASSERT_NE(combo, nullptr);
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(view->isVisible());
  // The item that Down highlights is dropped by Escape and never written.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(host.focusWidget(), list);
  EXPECT_EQ(list->GetItemText(2, 1), QStringLiteral(" -->"));
  // A cancel still sends one record, but without text. The case below, where the list closes with
  // no item ever current, sends none.
  ASSERT_EQ(ended.count(), 1);
  const auto record = ended.at(0).at(0).value<CellEditRecord>();
  EXPECT_FALSE(record.text.has_value());
  // The editor closes from queued work first; after that, its deferred deletion is flushed.
  QCoreApplication::processEvents();  // the editor closes itself
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(list->ActiveEditor(), nullptr);
}

TEST_F(CellEditListCtrlTest, DropDownClosedWithoutAChoiceSendsNothing) {
  // A text that matches none of the three choices leaves the combo with current index -1.
  list->SetItemText(0, 1, QStringLiteral("none of the choices"));
  QSignalSpy ended(list, &CCellEditListCtrl::LabelEditEnded);
  ClickCell(0, 1);
  auto* combo = qobject_cast<CCellCombo*>(list->ActiveEditor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentIndex(), -1);
  combo->hidePopup();
  QCoreApplication::processEvents();
  EXPECT_EQ(ended.count(), 0);
  EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("none of the choices"));
}

TEST_F(CellEditListCtrlTest, EditingAnotherColumnCutsColumnZeroToFifteen) {
  list->SetItemText(1, 0, QStringLiteral("12345678901234567890"));
  CellEditRecord record;
  record.row = 1;
  record.column = 2;
  record.text = QStringLiteral("x");
  // EndLabelEdit is called directly with no editor open and writes the record's text into its
  // cell.
  list->EndLabelEdit(record);
  EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("x"));
  // Ending an edit in any column but 0 also cuts column 0 of that row to 15 characters:
  // "12345678901234567890" becomes "123456789012345".
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("123456789012345"));
  // Only rows 0 to 3 exist, so this record is ignored and nothing fails.
  record.row = 9;  // no such row
  list->EndLabelEdit(record);
  record.row = 1;
  // A record without text counts as cancelled, so column 0 keeps its cut text.
  record.text.reset();  // cancelled
  record.column = 0;
  list->EndLabelEdit(record);
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("123456789012345"));
}

TEST_F(CellEditListCtrlTest, DeleteRemovesTheMarkedRowOnly) {
  list->setFocus();
  // No selection mark is set yet, so Delete removes nothing.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list->GetItemCount(), 4);
  list->SetSelectionMark(1);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list->GetItemCount(), 3);
  // Removing row 1 moves the old row 2, "00A0C92", up to index 1.
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("00A0C92"));
  // The row that moved up is selected and marked in turn.
  EXPECT_EQ(list->GetSelectionMark(), 1);
  // A mark of -1 means no row, so Delete does nothing again.
  list->SetSelectionMark(-1);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(CellEditListCtrlTest, TheMarkFollowsTheKeyboardSelection) {
  ClickCell(0, 0);  // opens a text editor: Escape gives the keys back to the list
  ASSERT_NE(list->ActiveEditor(), nullptr);
  QTest::keyClick(list->ActiveEditor(), Qt::Key_Escape);
  ASSERT_TRUE(list->hasFocus());
  // The click on row 0 set the mark to 0, and each Down moves it one row, ending at 2.
  EXPECT_EQ(list->GetSelectionMark(), 0);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->GetSelectionMark(), 2);
  test::SaveSnapshot(test::Grab(host), QStringLiteral("cell_edit_list_keyboard_selection"));
  // This removes "00A0C92", so rows 0 and 2 now read "00A0C90" and "00A0C93".
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("00A0C90"));
  EXPECT_EQ(list->GetItemText(2, 0), QStringLiteral("00A0C93"));
  // Delete again removes the row now selected in the deleted one's place;
  // at the end the row above it takes the selection.
  EXPECT_TRUE(list->selectionModel()->isRowSelected(2, {}));
  // This removes "00A0C93", the last row, so the selection and the mark move up to index 1.
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("00A0C91"));
  EXPECT_EQ(list->GetSelectionMark(), 1);
  // Up moves to row 0, and Delete removes "00A0C90", which leaves only "00A0C91".
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("00A0C91"));
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list->GetItemCount(), 0);
  // With no rows left the mark is -1, and the next Delete must not fail.
  EXPECT_EQ(list->GetSelectionMark(), -1);
  QTest::keyClick(list, Qt::Key_Delete);  // nothing left: nothing happens
}

TEST_F(CellEditListCtrlTest, ScreenReadersSeeCellTextsAndTheEditorsColumn) {
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  QAccessibleInterface* cell = table->tableInterface()->cellAt(2, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("10.0.0.2"));
  ClickCell(2, 2);
  ASSERT_NE(list->ActiveEditor(), nullptr);
  // Each editor's accessible name is its column's header text: "Item 2" here and "Dir" for the
  // drop-down below.
  EXPECT_EQ(list->ActiveEditor()->accessibleName(), QStringLiteral("Item 2"));
  // Moving the focus to the list ends the open text editor before the drop-down cell is clicked.
  list->setFocus();
  ClickCell(1, 1);
  ASSERT_NE(list->ActiveEditor(), nullptr);
  EXPECT_EQ(list->ActiveEditor()->accessibleName(), QStringLiteral("Dir"));
}

TEST_F(CellEditListCtrlTest, AMarkedCellShowsItsReasonUntilTheMarkIsCleared) {
  const QString reason = QStringLiteral("Not an IP address: each of its four numbers is 0 to 255");
  // The reason belongs to cell (1,2) only and does not change the cell's text.
  list->SetCellProblem(1, 2, reason);
  list->SetSelectionMark(1);  // a selected row keeps the mark in sight
  EXPECT_EQ(list->CellProblem(1, 2), reason);
  // The reason shows both as the item's tool tip and as the accessible Description.
  EXPECT_EQ(list->item(1, 2)->toolTip(), reason);
  QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Description), reason);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("10.0.0.1"));  // the text stays as it is
  // Pending paints run before the grab, so the mark is in the image.
  QApplication::processEvents();
  const QImage image = list->viewport()->grab().toImage();
  const QRect marked = list->visualRect(list->model()->index(1, 2));
  const QRect plain = list->visualRect(list->model()->index(1, 0));
  // The frame colour is read one pixel below the cell's top edge, and the fill colour 4 pixels in
  // from its right edge. Unmarked cell (1,0) must not show that fill.
  EXPECT_EQ(image.pixelColor(marked.center().x(), marked.top() + 1), QColor(0xC0, 0, 0));  // the frame
  EXPECT_EQ(image.pixelColor(marked.right() - 4, marked.center().y()), QColor(0xFF, 0xD8, 0xD8));  // the ground
  EXPECT_NE(image.pixelColor(plain.right() - 4, plain.center().y()), QColor(0xFF, 0xD8, 0xD8));
  test::SaveSnapshot(test::Grab(host), QStringLiteral("cell_edit_list_marked_cell"));

  // The mark stays with its cell's row when a row above goes.
  list->SetSelectionMark(0);
  // Deleting row 0 moves the marked cell from (1,2) up to (0,2), and its reason moves with it.
  EXPECT_TRUE(list->DeleteSelectedRow());
  EXPECT_EQ(list->CellProblem(0, 2), reason);
  // An empty reason clears the reason, the tool tip and the Description together.
  list->SetCellProblem(0, 2, QString());
  EXPECT_TRUE(list->CellProblem(0, 2).isEmpty());
  EXPECT_TRUE(list->item(0, 2)->toolTip().isEmpty());
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(0, 2)->text(QAccessible::Description).isEmpty());
  list->SetSelectionMark(-1);
  // DeleteSelectedRow returns false when there is no mark, and the three rows stay.
  EXPECT_FALSE(list->DeleteSelectedRow());
  EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(CellEditListCtrlTest, ANonEditableColumnOnlyMovesTheFocusAway) {
  // The callback gives column 3 kind 2.
  list->InsertColumn(3, QStringLiteral("Note"), Qt::AlignLeft, 40);
  list->SetItemText(0, 3, QStringLiteral("n"));
  ClickCell(0, 3);
  EXPECT_EQ(list->ActiveEditor(), nullptr);
  // The click opens no editor, and the focus leaves the list as well.
  EXPECT_FALSE(list->hasFocus());
  EXPECT_EQ(list->palette().color(QPalette::Base), QColor(254, 239, 254));
}

TEST_F(CellEditListCtrlTest, ACellPartlyOutOfViewIsScrolledInFirst) {
  // A 300-pixel column 3 in a window only 220 pixels wide makes the view scroll sideways.
  list->InsertColumn(3, QStringLiteral("Note"), Qt::AlignLeft, 300);
  host.resize(220, 220);
  QApplication::processEvents();
  // Column 2 starts at 126 + 46 = 172 in the content, so after scrolling by 200 its left edge is
  // at about -28.
  list->horizontalScrollBar()->setValue(200);  // column 2 starts left of the view
  const QRect cell = list->visualRect(list->model()->index(0, 2));
  ASSERT_LT(cell.left(), 0);
  // The click lands in the visible part, near the cell's right edge.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 5, cell.center().y()));
  auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
  ASSERT_NE(edit, nullptr);
  // The cell is scrolled fully into view before the editor opens, so the editor starts at the
  // cell's new left edge, which is 0 or more.
  EXPECT_GE(edit->geometry().left(), 0);
  EXPECT_EQ(edit->geometry().left(), list->visualRect(list->model()->index(0, 2)).left());
}

}  // namespace
}  // namespace tramlet

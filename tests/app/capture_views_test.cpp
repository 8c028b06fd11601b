// The capture window's views as a user drives them with keys and the mouse:
// the first row selected after Stop and Display and Open, a check-box click
// that shows its frame, the sort triangles, tips over cut-off cells, the
// statistics tables' grid, headings and selection through a sort, the F6
// route through the panes, the decode tree's sideways scrolling, the 400 x 500
// restore of the window the user restores only, and the status panes read
// by their texts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolTip>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "app/AccessibleNames.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CHexEditCtrl.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "stats/StatsTable.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/SortArrowHeader.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;

constexpr const char* kTraffic = TRAMLET_TEST_DATA "/decode/real-traffic.pcap";

class CaptureViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed once: the status panes are read by their texts from the
    // moment the frame is first shown, as in the program.
    static const bool namer = (InstallAccessibleNamer(qApp), true);
    (void)namer;
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    QApplication::setActiveWindow(frame.get());
  }
  void TearDown() override {
    QToolTip::hideText();
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    ResetProcessSortStates();
    PacketListSortState() = {};
  }

  CChildFrame* Capture(int count) {
    frame->Action(kCmdStart)->trigger();
    for (int i = 0; i < count; ++i)
      sim::Inject("sim0", test::UdpFrame(std::uint16_t(5000 + i), 53, test::Bytes(std::size_t(10 + 10 * i), 'a')));
    if (!WaitUntil([&] { return frame->Control().FramesKept() == count; })) return nullptr;
    frame->Action(kCmdStopAndDisplay)->trigger();
    return frame->ActiveChild();
  }

  void Save(QWidget* widget, const char* name) {
    std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
    widget->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/") + QLatin1String(name));
  }

  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
};

std::vector<int> MarkedNumbers(const PacketListModel* model) {
  std::vector<int> marked;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->Row(r).mark == 1) marked.push_back(model->Row(r).number);
  return marked;
}

// A tool-tip request at `at` in the view's viewport.
void AskForTip(QAbstractItemView* view, QPoint at) {
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &help);
}

// Pixels of the sort triangle in each row of its box (the header drawn with
// a red highlight and a blue shadow, so only the triangle has those colours).
std::vector<int> TrianglePixelsPerRow(SortArrowHeader* header, int column) {
  QPalette p = header->palette();
  p.setColor(QPalette::Light, QColor(255, 0, 0));
  p.setColor(QPalette::Dark, QColor(0, 0, 255));
  header->setPalette(p);
  const QImage image = header->grab().toImage();
  const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
  const QRect box = SortArrowHeader::ArrowBox(section);
  std::vector<int> counts;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    int n = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == QColor(255, 0, 0) || c == QColor(0, 0, 255)) ++n;
    }
    counts.push_back(n);
  }
  return counts;
}

bool PointsUp(const std::vector<int>& rows) { return !rows.empty() && rows.front() < rows.back(); }
bool PointsDown(const std::vector<int>& rows) { return !rows.empty() && rows.front() > rows.back(); }

TEST_F(CaptureViewsTest, FirstRowIsSelectedAfterStopAndDisplayAndOpenSoSaveSelectMarksIt) {
  CChildFrame* captured = Capture(3);
  ASSERT_NE(captured, nullptr);
  CChildFrame* opened = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(opened, nullptr);
  for (CChildFrame* child : {captured, opened}) {
    SCOPED_TRACE(child->windowTitle().toStdString());
    EXPECT_EQ(child->SelectedRow(), 0);
    EXPECT_EQ(child->List()->SelectedRows(), std::vector<int>{0});
    child->SaveSelect();
    EXPECT_EQ(MarkedNumbers(child->ListModel()), std::vector<int>{1});
  }
}

TEST_F(CaptureViewsTest, CheckBoxClickTicksTheRowAndShowsItsFrameSecondClickClearsIt) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  PacketListView* list = child->List();
  ASSERT_GT(list->Model()->rowCount(), 6);
  const QModelIndex box = list->Model()->index(5, kColNumber);
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualRect(box);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QPoint at = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(list->Model()->Row(5).mark, 1);
  EXPECT_EQ(child->SelectedRow(), 5);
  EXPECT_EQ(list->SelectedRows(), std::vector<int>{5});
  const int rows = list->Model()->rowCount();
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = 6/%1").arg(rows));
  EXPECT_EQ(child->HexEdit()->Length(), list->Model()->Row(5).length);

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at, 600);
  EXPECT_EQ(list->Model()->Row(5).mark, 0);
  EXPECT_EQ(child->SelectedRow(), 5);
  EXPECT_EQ(MarkedNumbers(list->Model()), std::vector<int>{});
}

TEST_F(CaptureViewsTest, SortTrianglesPointUpForAscendingAndDownForDescending) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  PacketListView* list = child->List();
  auto* header = list->SortHeader();
  auto clickHeader = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  // "No.": lowest first with an up triangle, then highest first with a down one.
  clickHeader(kColNumber);
  EXPECT_EQ(list->Model()->Row(0).number, 1);
  EXPECT_EQ(header->Arrow(), SortArrow::Up);
  Save(header, "sort-arrow-up.png");
  EXPECT_TRUE(PointsUp(TrianglePixelsPerRow(header, kColNumber)));
  clickHeader(kColNumber);
  EXPECT_EQ(list->Model()->Row(0).number, list->Model()->rowCount());
  EXPECT_EQ(header->Arrow(), SortArrow::Down);
  EXPECT_TRUE(PointsDown(TrianglePixelsPerRow(header, kColNumber)));
  // Texts: later texts first (descending, down), then ascending (up).
  clickHeader(kColSummary);
  EXPECT_EQ(header->MarkedColumn(), kColSummary);
  EXPECT_EQ(header->Arrow(), SortArrow::Down);
  EXPECT_TRUE(PointsDown(TrianglePixelsPerRow(header, kColSummary)));
  clickHeader(kColSummary);
  EXPECT_EQ(header->Arrow(), SortArrow::Up);
  EXPECT_TRUE(PointsUp(TrianglePixelsPerRow(header, kColSummary)));

  // The statistics tables' headers the same way: "In Packets" smallest first, up.
  child->SelectTab(1);
  StatsView* hosts = child->Stats(0);
  QHeaderView* statsHeader = hosts->horizontalHeader();
  QTest::mouseClick(statsHeader->viewport(), Qt::LeftButton, {},
                    QPoint(statsHeader->sectionViewportPosition(kStatInPackets) + 5, statsHeader->height() / 2));
  EXPECT_EQ(hosts->SortHeader()->Arrow(), SortArrow::Up);
  EXPECT_TRUE(PointsUp(TrianglePixelsPerRow(hosts->SortHeader(), kStatInPackets)));
}

TEST_F(CaptureViewsTest, CutOffCellsShowTheirWholeTextAsATip) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  PacketListView* list = child->List();
  const QModelIndex summary = list->Model()->index(0, kColSummary);
  const QString text = summary.data().toString();
  ASSERT_GT(text.size(), 10);

  // A cell wide enough for its text has no tip.
  list->setColumnWidth(kColSummary, 900);
  AskForTip(list, list->visualRect(summary).center());
  EXPECT_FALSE(QToolTip::isVisible());
  // Cut short, it has its whole text as a tip.
  list->setColumnWidth(kColSummary, 60);
  AskForTip(list, list->visualRect(summary).center());
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), text);
  QToolTip::hideText();

  // A statistics cell likewise.
  child->SelectTab(1);
  StatsView* hosts = child->Stats(0);
  hosts->setColumnWidth(kStatKey, 30);
  const QModelIndex address = hosts->model()->index(0, kStatKey);
  AskForTip(hosts, hosts->visualRect(address).center());
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), address.data().toString());
  QToolTip::hideText();
  child->SelectTab(0);

  // A decode line scrolled partly out of a narrow tree.
  DecodeTreeView* tree = child->Tree();
  tree->setFixedWidth(160);
  QTest::qWait(10);
  const QModelIndex line = child->TreeModel()->LineIndex(3);
  ASSERT_TRUE(line.isValid());
  AskForTip(tree, QPoint(80, tree->visualRect(line).center().y()));
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), line.data().toString());
}

TEST_F(CaptureViewsTest, StatisticsTablesHaveGridLinesAlignedHeadingsAndKeepTheirSelectionThroughASort) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  child->SelectTab(1);
  StatsView* hosts = child->Stats(0);
  EXPECT_TRUE(hosts->showGrid());
  QAbstractItemModel* model = hosts->model();
  ASSERT_GT(model->rowCount(), 3);
  EXPECT_EQ(model->headerData(kStatKey, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  for (int c = kStatInPackets; c <= kStatTotalBytes; ++c)
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);

  // The heading "In Packets" is drawn at the right of its section: its ink
  // ends at the section's right margin and starts well away from the left one.
  QHeaderView* header = hosts->horizontalHeader();
  const QImage image = header->grab().toImage();
  const int left = header->sectionViewportPosition(kStatInPackets);
  const int width = header->sectionSize(kStatInPackets);
  int firstInk = -1, lastInk = -1;
  for (int x = left + 2; x < left + width - 2; ++x)
    for (int y = 2; y < header->height() - 2; ++y)
      if (qGray(image.pixel(x, y)) < 100) {
        if (firstInk < 0) firstInk = x - left;
        lastInk = x - left;
        break;
      }
  EXPECT_GT(firstInk, 15);
  EXPECT_GT(lastInk, width - 12);
  Save(child, "host-table.png");

  // Select the host of row 2, sort by "Total Packets" twice: the selection
  // stays on that host wherever it goes.
  const QString key = model->index(2, kStatKey).data().toString();
  QTest::mouseClick(hosts->viewport(), Qt::LeftButton, {}, hosts->visualRect(model->index(2, kStatKey)).center());
  ASSERT_EQ(hosts->currentIndex().row(), 2);
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(kStatTotalPackets) + 5, header->height() / 2));
    const QModelIndexList selected = hosts->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model->index(selected[0].row(), kStatKey).data().toString(), key);
    EXPECT_EQ(model->index(hosts->currentIndex().row(), kStatKey).data().toString(), key);
  }
}

TEST_F(CaptureViewsTest, F6MovesTheFocusThroughListTreeAndBytesShiftF6Backwards) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  QWidget* const panes[] = {child->List(), child->Tree(), child->HexEdit()};
  child->List()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == panes[0]; }, 2000));
  auto press = [](Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, modifiers);
  };
  for (int step = 1; step <= 4; ++step) {
    press(Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), panes[step % 3]) << "F6 number " << step;
  }
  // Now on the tree: backwards to the list, the bytes, the tree.
  for (int step = 1; step <= 3; ++step) {
    press(Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), panes[(1 - step + 6) % 3]) << "Shift+F6 number " << step;
  }
  // Keys in the tree move through its lines (the keyboard route into it).
  child->Tree()->setFocus();
  const QModelIndex before = child->Tree()->currentIndex();
  QTest::keyClick(child->Tree(), Qt::Key_Down);
  EXPECT_NE(child->Tree()->currentIndex(), before);
}

TEST_F(CaptureViewsTest, OnlyTheWindowTheUserRestoresComesBackAt400By500) {
  CChildFrame* first = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->isMaximized());
  CChildFrame* second = Capture(2);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  QTest::qWait(20);
  EXPECT_TRUE(second->isMaximized());
  // The MDI area took the first one out of its maximised state when the
  // second came: that is no Restore of the user's.
  EXPECT_NE(first->geometry(), QRect(0, 0, 400, 500));

  // The system menu's Restore of the active window.
  QAction* restore = nullptr;
  for (QAction* a : second->systemMenu()->actions())
    if (a->text().remove(QLatin1Char('&')) == QStringLiteral("Restore")) restore = a;
  ASSERT_NE(restore, nullptr);
  restore->trigger();
  QTest::qWait(20);
  EXPECT_FALSE(second->isMaximized());
  EXPECT_EQ(second->geometry(), QRect(0, 0, 400, 500));
}

TEST_F(CaptureViewsTest, DecodeLinesAreWholeAndANarrowTreeScrollsSideways) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  DecodeTreeView* tree = child->Tree();
  tree->setFixedWidth(200);
  QTest::qWait(10);
  EXPECT_EQ(tree->textElideMode(), Qt::ElideNone);
  int widest = 0;
  const QFontMetrics metrics(tree->font());
  for (int line = 1; child->TreeModel()->LineIndex(line).isValid(); ++line)
    widest = std::max(widest, metrics.horizontalAdvance(child->TreeModel()->LineIndex(line).data().toString()));
  EXPECT_GE(tree->columnWidth(0), widest);
  EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
  Save(tree, "decode-tree-narrow.png");
}

TEST_F(CaptureViewsTest, StatusPanesAreReadByTheirTextsAndTabsAsPageTabs) {
  CChildFrame* child = frame->OpenPath(QString::fromLatin1(kTraffic));
  ASSERT_NE(child, nullptr);
  for (int pane = 1; pane <= 2; ++pane) {
    QLabel* label = frame->StatusPane(pane);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_EQ(a->text(QAccessible::Name), label->text());
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Status pane %1").arg(pane));
  }
  child->SelectRow(2);
  QAccessibleInterface* total = QAccessible::queryAccessibleInterface(frame->StatusPane(1));
  EXPECT_EQ(total->text(QAccessible::Name),
            QStringLiteral("Total Frame = 3/%1").arg(child->ListModel()->rowCount()));

  // The capture window's folder tabs: one page tab per label, the shown one selected.
  QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(child->Tabs());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->role(), QAccessible::PageTabList);
  ASSERT_EQ(strip->childCount(), 5);
  child->SelectTab(3);
  EXPECT_EQ(strip->child(3)->role(), QAccessible::PageTab);
  EXPECT_EQ(strip->child(3)->text(QAccessible::Name), QStringLiteral("Port Table"));
  EXPECT_TRUE(strip->child(3)->state().selected);
  EXPECT_FALSE(strip->child(0)->state().selected);
}

}  // namespace
}  // namespace tramlet

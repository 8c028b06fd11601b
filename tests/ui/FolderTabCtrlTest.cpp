// Folder tabs: layout with overlap, hit testing, painting order, notification.
#include "UiTestSupport.h"

#include "controls/CFolderTabCtrl.h"

#include <QAccessible>
#include <QSignalSpy>

namespace tramlet {
namespace {

using test::SendMouse;

// Creates a strip 600 pixels wide with control id 29050, loads tab set 61447, and then sizes the
// strip to the tab height.
class FolderTabCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tabs.Create(QRect(0, 0, 600, 1), nullptr, 29050, 0));
    // Load picks a label set by number: 61447 gives five tabs, 61449 gives two, and 12345 fails
    // and leaves none.
    ASSERT_TRUE(tabs.Load(61447));
    // Create used a height of 1; the real height comes from TabHeight once the labels are loaded.
    tabs.resize(600, tabs.TabHeight());
  }
  // The right edge as left plus width, one pixel past QRect::right().
  int Right(int i) const { return tabs.GetTab(i)->rect.left() + tabs.GetTab(i)->rect.width(); }
  // Sends a press and then a release at the same point, which makes one click.
  void Click(QPoint at) {
    SendMouse(&tabs, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&tabs, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  // Counts exactly black pixels inside the inclusive rectangle.
  int BlackPixels(const QImage& image, QRect area) const {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) count += QColor(image.pixel(x, y)) == Qt::black;
    return count;
  }

  CFolderTabCtrl tabs;
};

TEST_F(FolderTabCtrlTest, LabelsLayOutWithEightPixelOverlap) {
  ASSERT_EQ(tabs.TabCount(), 5);
  // Labels keep their padding spaces.
  EXPECT_EQ(tabs.GetTab(2)->text, QStringLiteral("   Protocol Dist.  "));
  EXPECT_EQ(tabs.GetTab(0)->rect.left(), 0);
  // Each tab starts 8 pixels left of the previous tab's right edge, so neighbours overlap by 8.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(tabs.GetTab(i)->rect.left(), Right(i - 1) - 8);
  EXPECT_EQ(tabs.TotalWidth(), Right(4));
  // An index past the last tab gives null.
  EXPECT_EQ(tabs.GetTab(5), nullptr);
  EXPECT_EQ(tabs.SelectedTab(), 0);

  // After a failed Load the control has zero tabs, and a later Load still works.
  CFolderTabCtrl empty;
  EXPECT_FALSE(empty.Load(12345));
  EXPECT_EQ(empty.TabCount(), 0);
  EXPECT_TRUE(empty.Load(61449));
  EXPECT_EQ(empty.TabCount(), 2);
}

TEST_F(FolderTabCtrlTest, HitTestTakesTheFirstRegionInTheOverlap) {
  // This point lies inside both tab 0 and tab 1, and the lower index wins.
  const int overlapX = tabs.GetTab(1)->rect.left() + 3;  // inside tabs 0 and 1 near the top
  EXPECT_EQ(tabs.HitTest(QPoint(overlapX, 1)), 0);
  EXPECT_EQ(tabs.HitTest(QPoint(tabs.GetTab(1)->rect.center().x(), 5)), 1);
  // -1 means no tab at that point.
  EXPECT_EQ(tabs.HitTest(QPoint(Right(4) + 20, 5)), -1);  // right of every tab
  EXPECT_EQ(tabs.HitTest(QPoint(10, -1)), -1);            // outside the client area
}

TEST_F(FolderTabCtrlTest, NotifiesOnlyWhenAClickSelectsAnotherTab) {
  QSignalSpy spy(&tabs, &CFolderTabCtrl::TabSelected);
  // Clicking the tab that is already selected sends nothing.
  Click(tabs.GetTab(0)->rect.center());
  EXPECT_EQ(spy.count(), 0);
  Click(tabs.GetTab(2)->rect.center());
  ASSERT_EQ(spy.count(), 1);
  // The signal carries the control id first and then the tab index.
  EXPECT_EQ(spy.at(0).at(0).toInt(), 29050);
  EXPECT_EQ(spy.at(0).at(1).toInt(), 2);
  EXPECT_EQ(tabs.SelectedTab(), 2);
  Click(tabs.GetTab(2)->rect.center());
  // SelectTab returns the selected index. An out-of-range 9 leaves tab 3 selected, and neither
  // call emits TabSelected.
  EXPECT_EQ(tabs.SelectTab(3), 3);
  EXPECT_EQ(tabs.SelectTab(9), 3);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(FolderTabCtrlTest, SelectedTabIsDrawnLastWithTheTopLineOpenAboveIt) {
  tabs.SelectTab(2);
  const QImage image = test::Grab(tabs);
  const QColor window = tabs.palette().color(QPalette::Base);
  const int mid = tabs.TabHeight() / 2;
  // Inside both tab 1 and the selected tab 2: the selected tab's colour wins.
  EXPECT_TRUE(test::SameColour(image.pixel(tabs.GetTab(2)->rect.left() + 5, mid - 3), window));
  EXPECT_TRUE(test::SameColour(image.pixel(Right(2) - 7, mid - 3), window));  // overlaps tab 3
  // On row 0 the top line is open above the selected tab but black above tab 0 and past the last
  // tab at x = 590.
  EXPECT_NE(QColor(image.pixel(tabs.GetTab(2)->rect.center().x(), 0)), Qt::black);
  EXPECT_EQ(QColor(image.pixel(tabs.GetTab(0)->rect.center().x(), 0)), Qt::black);
  EXPECT_EQ(QColor(image.pixel(590, 0)), Qt::black);
  test::SaveSnapshot(image, QStringLiteral("folder_tabs"));
}

TEST_F(FolderTabCtrlTest, TabsPastTheRightEdgeAreLeftOutExceptTheSelectedOne) {
  // A width one pixel short of tab 2's right edge makes tab 2 cross the edge and puts tab 3 wholly
  // past it.
  tabs.resize(Right(2) - 1, tabs.TabHeight());  // tab 2 crosses the edge
  const int bottom = tabs.TabHeight() - 1;
  // Where tab 3's left slant would run, clear of tab 2's outline.
  const QRect slant(Right(2) - 3, 10, 2, bottom - 10);
  // While tab 3 is not selected it is not drawn, so no black pixel falls in its slant.
  EXPECT_EQ(BlackPixels(test::Grab(tabs), slant), 0);
  // Once selected, tab 3 is drawn even past the edge.
  tabs.SelectTab(3);
  const QImage image = test::Grab(tabs);
  EXPECT_GT(BlackPixels(image, slant), 0);
  test::SaveSnapshot(image, QStringLiteral("folder_tabs_clipped"));
}

TEST(FolderTabCtrlEmptyTest, WithoutTabsOnlyTheTopLineIsDrawn) {
  CFolderTabCtrl tabs;
  // Load with id 1 fails, so the strip has no tabs.
  tabs.Create(QRect(0, 0, 120, 17), nullptr, 1, CFolderTabCtrl::kFrameFlag);
  EXPECT_FALSE(tabs.Load(1));
  const QImage image = test::Grab(tabs);
  // The failing x is streamed into the message, so a gap in the top line names its column.
  for (int x = 0; x < 120; ++x) ASSERT_EQ(QColor(image.pixel(x, 0)), Qt::black) << x;
  EXPECT_NE(QColor(image.pixel(60, 8)), Qt::black);
}

TEST_F(FolderTabCtrlTest, ScreenReadersSeeTheTabsByTheirLabels) {
  QSignalSpy selected(&tabs, &CFolderTabCtrl::TabSelected);
  QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&tabs);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->role(), QAccessible::PageTabList);
  ASSERT_EQ(strip->childCount(), 5);
  const char* labels[] = {"Analysis", "Host Table", "Protocol Dist.", "Port Table", "Statistics Graphics"};
  for (int i = 0; i < 5; ++i) {
    QAccessibleInterface* tab = strip->child(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(tab->text(QAccessible::Name), QString::fromLatin1(labels[i]));
    // Just after loading, only tab 0 counts as selected.
    EXPECT_EQ(tab->state().selected, i == 0);
    EXPECT_EQ(tab->parent(), strip);
    EXPECT_EQ(strip->indexOfChild(tab), i);
  }
  // Pressing a tab through the screen reader is a click on it.
  QAccessibleInterface* portTable = strip->child(3);
  ASSERT_NE(portTable->actionInterface(), nullptr);
  // The press action acts like a click: it selects tab 3 and emits once with index 3.
  portTable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(tabs.SelectedTab(), 3);
  EXPECT_TRUE(portTable->state().selected);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(1).toInt(), 3);
  portTable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(selected.count(), 1);  // already selected: no notice
  const QRect hostTab = tabs.GetTab(1)->rect;
  // childAt takes screen coordinates, so tab 1's centre is mapped to global first.
  EXPECT_EQ(strip->childAt(tabs.mapToGlobal(hostTab.center()).x(), tabs.mapToGlobal(hostTab.center()).y()),
            strip->child(1));
}

}  // namespace
}  // namespace tramlet

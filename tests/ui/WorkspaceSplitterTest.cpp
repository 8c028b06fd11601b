// The workspace bar's pages and the switching splitter's columns and kinds.
#include "UiTestSupport.h"

#include "controls/CSwitchSplitterWnd.h"
#include "controls/CWorkspaceBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace tramlet {
namespace {

// Filling its own background makes each page's area visible in snapshots; the parent owns and
// deletes the label.
QWidget* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);  // owned by parent
  label->setAutoFillBackground(true);
  return label;
}

// The spy is created before the pages are added, so it records the activation of the first page.
// The frame is shown and exposed, so isVisible checks reflect real visibility.
class WorkspaceBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.resize(600, 400);
    bar = new CWorkspaceBar(&frame);
    frame.addDockWidget(Qt::LeftDockWidgetArea, bar);
    frame.setCentralWidget(new QLabel(QStringLiteral("capture windows"), &frame));
    spy = std::make_unique<QSignalSpy>(bar, &CWorkspaceBar::ActiveViewChanged);
    for (const char* name : {"Adapter", "Protocol", "Filter"}) {
      ASSERT_TRUE(bar->AddView(QString::fromLatin1(name), [name](QWidget* parent) {
        return MakeLabel(parent, QStringLiteral("%1 page").arg(QString::fromLatin1(name)));
      }));
    }
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }

  QMainWindow frame;
  CWorkspaceBar* bar = nullptr;
  std::unique_ptr<QSignalSpy> spy;
};

// The tabs sit along the bottom edge, and adding pages fires one activation signal, for the first
// page.
TEST_F(WorkspaceBarTest, StartsOnTheFirstPageAndSwitchesByTab) {
  EXPECT_EQ(bar->windowTitle(), QStringLiteral("Workspace"));
  EXPECT_EQ(bar->TabBar()->shape(), QTabBar::RoundedSouth);
  ASSERT_EQ(bar->PageCount(), 3);
  EXPECT_EQ(spy->count(), 1);  // the first page became the active view
  // The frame's start-up: page 1, then page 0.
  EXPECT_EQ(bar->SetActivePage(1), 1);
  EXPECT_EQ(bar->SetActivePage(0), 0);
  EXPECT_TRUE(bar->GetView(0)->isVisible());
  EXPECT_FALSE(bar->GetView(1)->isVisible());

  // Changing the tab bar's index switches pages just as a click would: the new page is shown and
  // enabled, the old one hidden and disabled, and the signal carries the new view.
  bar->TabBar()->setCurrentIndex(2);  // a click on the "Filter" tab
  EXPECT_EQ(bar->ActivePage(), 2);
  EXPECT_TRUE(bar->GetView(2)->isVisible());
  EXPECT_TRUE(bar->GetView(2)->isEnabled());
  EXPECT_FALSE(bar->GetView(0)->isVisible());
  EXPECT_FALSE(bar->GetView(0)->isEnabled());
  EXPECT_EQ(spy->last().at(0).value<QWidget*>(), bar->GetView(2));
  EXPECT_EQ(bar->GetView(2)->accessibleName(), QStringLiteral("Filter"));  // known by its tab
  test::SaveSnapshot(test::Grab(frame), QStringLiteral("workspace_bar"));
}

TEST_F(WorkspaceBarTest, AFourthPageWaitsHiddenUntilSelected) {
  // The default-constructed view type comes from the template argument. The label is cut to
  // kMaxLabel characters, and the page's image index equals its page number 3.
  ASSERT_TRUE(bar->AddView<QTreeWidget>(QStringLiteral("A label longer than thirty-one characters")));
  EXPECT_EQ(bar->PageImage(3), 3);
  EXPECT_EQ(bar->TabBar()->tabText(3).size(), CWorkspaceBar::kMaxLabel);
  EXPECT_FALSE(bar->GetView(3)->isVisible());
  EXPECT_FALSE(bar->GetView(3)->isEnabled());
  EXPECT_EQ(bar->SetActivePage(3), 3);
  EXPECT_TRUE(bar->GetView(3)->isVisible());
}

// Reselecting the active page, or giving an index out of range, returns the current page 0 and
// emits no signal; GetView returns nullptr for indexes out of range.
TEST_F(WorkspaceBarTest, SelectingTheSelectedPageOrNoPageChangesNothing) {
  const int notified = spy->count();
  EXPECT_EQ(bar->SetActivePage(0), 0);
  EXPECT_EQ(bar->SetActivePage(-1), 0);
  EXPECT_EQ(bar->SetActivePage(7), 0);
  EXPECT_EQ(spy->count(), notified);
  EXPECT_EQ(bar->GetView(5), nullptr);
  EXPECT_EQ(bar->GetView(-1), nullptr);
}

// With the body at 300 by 380, the page sits 9 pixels in, 19 pixels narrower than the body, and 26
// pixels shorter than the 362 usable height, leaving room for the tab strip below it.
TEST_F(WorkspaceBarTest, PagesFillTheBarAboveTheTabs) {
  QWidget* body = bar->widget();
  body->resize(300, 380);
  const int usable = 380 - 18;  // docked at the left
  EXPECT_EQ(bar->GetView(0)->geometry(), QRect(9, 9, 300 - 19, usable - 26));
  EXPECT_GE(bar->TabBar()->geometry().top(), 9 + usable - 26);
}

TEST_F(WorkspaceBarTest, TheTabStripStaysInsideItsFrame) {
  QWidget* body = bar->widget();
  // Covers a tall body, a middling one and a cramped one, to check that the strip keeps to the
  // frame at each size.
  for (const int height : {380, 201, 120}) {
    body->resize(300, height);
    SCOPED_TRACE(testing::Message() << "height " << height);
    const QFrame* pageFrame = bar->PageFrame();
    const QRect inside = pageFrame->contentsRect().translated(pageFrame->pos());
    const QRect tabs = bar->TabBar()->geometry();
    EXPECT_EQ(tabs.bottom(), inside.bottom());  // standing on the frame's bottom edge
    EXPECT_GE(tabs.left(), inside.left());
    EXPECT_LE(tabs.right(), inside.right());
    EXPECT_GT(tabs.top(), bar->GetView(0)->geometry().bottom());
  }
  body->resize(300, 200);
  const QImage image = test::Grab(*body);
  test::SaveSnapshot(image, QStringLiteral("workspace_bar_tabs"));
  // Below the frame's bottom line only the bar's background shows.
  const QRect outer = bar->PageFrame()->geometry();
  // The background is sampled 3 pixels below the frame's bottom line, where only the bar's
  // background should show.
  const QRgb background = image.pixel(outer.center().x(), outer.bottom() + 3);
  for (int x = outer.left(); x <= outer.right(); ++x) {
    for (int y = outer.bottom() + 1; y < image.height(); ++y) {
      EXPECT_EQ(image.pixel(x, y), background) << x << "," << y;
      // Stops at the first mismatch so a wrong row does not flood the output with failures.
      if (image.pixel(x, y) != background) return;
    }
  }
}

class SwitchSplitterTest : public ::testing::Test {
 protected:
  // Three kind views fill the top-left pane, and the packet label is created without a parent
  // before SetPane places it at row 0, column 1. The widths are set before showing, so the later
  // sizes() check has a known start.
  void SetUp() override {
    for (int kind = 0; kind < 3; ++kind) {
      ASSERT_TRUE(splitter.AddKindView(kind, [kind](QWidget* parent) {
        return MakeLabel(parent, QStringLiteral("kind %1").arg(kind));
      }));
    }
    packets = MakeLabel(nullptr, QStringLiteral("packet panes"));
    splitter.SetPane(0, 1, packets);
    splitter.resize(400, 200);
    splitter.setSizes({150, 250});
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
  }

  // Starts with two columns, as ColumnCount confirms later in the tests.
  CSwitchSplitterWnd splitter{2};
  QWidget* packets = nullptr;
};

// Hiding column 0 moves the packet panes into column 0 and gives the hidden pane the id for column
// 2, beyond the visible ones. ShowColumn puts the pane, its id, its visibility and the earlier
// widths back.
TEST_F(SwitchSplitterTest, HidingAndShowingAColumnRestoresWidthsAndIds) {
  QWidget* left = splitter.GetPane(0, 0);
  const QList<int> before = splitter.sizes();
  splitter.HideColumn(0);
  EXPECT_EQ(splitter.ColumnCount(), 1);
  EXPECT_EQ(splitter.GetPane(0, 0), packets);
  EXPECT_EQ(splitter.PaneId(left), CSwitchSplitterWnd::IdFromRowCol(0, 2));
  EXPECT_FALSE(left->isVisible());
  splitter.ShowColumn();
  EXPECT_EQ(splitter.ColumnCount(), 2);
  EXPECT_EQ(splitter.GetPane(0, 0), left);
  EXPECT_EQ(splitter.GetPane(0, 1), packets);
  EXPECT_EQ(splitter.PaneId(packets), CSwitchSplitterWnd::IdFromRowCol(0, 1));
  EXPECT_TRUE(left->isVisible());
  EXPECT_EQ(splitter.sizes(), before);
}

// The top-left pane shows the kind added last. ShowKind swaps in another kind view and leaves the
// swapped-out one hidden with id 0; an unknown kind returns nullptr.
TEST_F(SwitchSplitterTest, ShowKindSwapsTheTopLeftView) {
  EXPECT_EQ(splitter.GetPane(0, 0), splitter.GetKindView(2));  // the last one added shows
  splitter.ShowKind(1);
  EXPECT_EQ(splitter.GetPane(0, 0), splitter.GetKindView(1));
  EXPECT_TRUE(splitter.GetKindView(1)->isVisible());
  EXPECT_FALSE(splitter.GetKindView(2)->isVisible());
  EXPECT_EQ(splitter.PaneId(splitter.GetKindView(2)), 0);
  EXPECT_EQ(splitter.GetKindView(4), nullptr);
}

// Replays the column and kind changes behind switching between the capture window's tabs. A pane
// hidden by HideColumn(1) is parked under the column-2 id until a later ShowColumn.
TEST_F(SwitchSplitterTest, FolderTabSequenceOfTheCaptureWindow) {
  // "Analysis": only the packet panes.
  splitter.HideColumn(0);
  EXPECT_TRUE(packets->isVisible());
  EXPECT_FALSE(splitter.GetKindView(2)->isVisible());
  // "Host Table": show the hidden column, kind 0, hide the packet panes.
  splitter.ShowColumn();
  splitter.ShowKind(0);
  splitter.HideColumn(1);
  EXPECT_EQ(splitter.GetPane(0, 0), splitter.GetKindView(0));
  EXPECT_TRUE(splitter.GetKindView(0)->isVisible());
  EXPECT_FALSE(packets->isVisible());
  EXPECT_EQ(splitter.PaneId(packets), CSwitchSplitterWnd::IdFromRowCol(0, 2));  // parked
  // Back to "Analysis".
  splitter.ShowColumn();
  splitter.HideColumn(0);
  EXPECT_EQ(splitter.GetPane(0, 0), packets);
  EXPECT_TRUE(packets->isVisible());
  test::SaveSnapshot(test::Grab(splitter), QStringLiteral("switch_splitter"));
}

}  // namespace
}  // namespace tramlet

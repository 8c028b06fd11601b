// The running capture in the windows: the frame counters beside the frame
// count (red once frames are lost, kept after Stop and Display), and the
// live tail: off by default, a remembered View menu item; rows before Stop,
// following the end unless scrolled up, a selected row decoded; Stop and
// Display lists every frame in the packet list as without the tail.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/LiveTailView.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;
using test::Bytes;

// Whether a decode line holds `text`.
bool HasLine(const DecodeTree& tree, std::string_view text) {
  for (int line = 1; line <= tree.LineCount(); ++line)
    if (tree.Line(line)->text.find(text) != std::string::npos) return true;
  return false;
}

Bytes Frame(int i) {
  return test::UdpFrame(std::uint16_t(6000 + i), 53, Bytes(std::size_t(20 + i % 30), std::uint8_t(i)));
}

void Inject(int from, int to) {
  for (int i = from; i < to; ++i) sim::Inject("sim0", Frame(i));
}

class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().remove(QLatin1String(kLiveTailSettingKey));
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    live = frame->Live();
    ASSERT_NE(live, nullptr);
  }
  void TearDown() override {
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    QSettings().remove(QLatin1String(kLiveTailSettingKey));
  }
  QString CountersText() const { return live->CountersPane()->text(); }

  std::unique_ptr<MainFrame> frame;
  LiveCapture* live = nullptr;
  apptest::Messages messages;
};

TEST_F(LiveCaptureTest, CountersShowBesideTheFrameCountAndStayAfterStop) {
  EXPECT_FALSE(live->CountersPane()->isVisible());
  frame->Action(kCmdStart)->trigger();
  ASSERT_TRUE(frame->CaptureRunning());
  Inject(0, 7);
  ASSERT_TRUE(WaitUntil([&] { return CountersText().contains(QStringLiteral("Kept = 7,")); }));
  EXPECT_TRUE(CountersText().startsWith(QStringLiteral("Received = 7, Kept = 7, Dropped by conditions = 0, by kernel = 0, by interface = 0")))
      << CountersText().toStdString();
  // The frame count stays as it was, beside the counters.
  ASSERT_TRUE(frame->Progress());
  EXPECT_EQ(frame->Progress()->WindowText(), QStringLiteral("Total Frames = 7"));
  EXPECT_TRUE(live->CountersPane()->isVisible());
  // A status pane is read by its text.
  EXPECT_TRUE(live->CountersPane()->accessibleName().isEmpty());
  EXPECT_EQ(live->CountersPane()->accessibleDescription(), QStringLiteral("Capture counters"));
  EXPECT_EQ(live->CountersPane()->parentWidget(), frame->statusBar());

  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  frame->statusBar()->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/status-counters.png"));
  // On a narrow window the counters give way, never the frame count.
  frame->resize(800, 600);
  ASSERT_TRUE(WaitUntil([&] { return frame->width() == 800; }, 2000));
  QCoreApplication::processEvents();
  EXPECT_GE(frame->Progress()->width(),
            QFontMetrics(frame->Progress()->font()).horizontalAdvance(QStringLiteral("Total Frames = 7")));
  EXPECT_EQ(live->CountersPane()->toolTip(), CountersText());

  frame->Action(kCmdStopAndDisplay)->trigger();
  EXPECT_TRUE(live->CountersPane()->isVisible());
  EXPECT_TRUE(CountersText().contains(QStringLiteral("Kept = 7,")));
  // The next Start counts from nothing.
  frame->Action(kCmdStart)->trigger();
  EXPECT_TRUE(CountersText().contains(QStringLiteral("Kept = 0,"))) << CountersText().toStdString();
  frame->Action(kCmdStopAndDisplay)->trigger();
}

TEST_F(LiveCaptureTest, LostFramesTurnTheCountersRed) {
  CaptureCounters lost;
  lost.received = 100;
  lost.kept = 90;
  lost.droppedByKernel = 10;
  live->ShowCounters(lost);
  frame->statusBar()->repaint();
  const QImage red = live->CountersPane()->grab().toImage();
  CaptureCounters fine;
  fine.received = fine.kept = 100;
  live->ShowCounters(fine);
  const QImage black = live->CountersPane()->grab().toImage();
  const auto reddish = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 80 && c.blue() < 80) return true;
      }
    return false;
  };
  EXPECT_TRUE(reddish(red));
  EXPECT_FALSE(reddish(black));
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  live->ShowCounters(lost);
  frame->statusBar()->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/status-counters-lost.png"));
}

TEST_F(LiveCaptureTest, TheTailIsOffByDefaultAndTheSettingIsRemembered) {
  QAction* item = live->TailAction();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(item->text(), QString::fromUtf8(kLiveTailLabel));
  // In the View menu.
  bool inView = false;
  for (QAction* a : frame->menuBar()->actions())
    if (a->menu() && a->text() == QStringLiteral("檢視 (&V)")) inView = a->menu()->actions().contains(item);
  EXPECT_TRUE(inView);
  // Off: the capture window's list pane is the packet list, empty while capturing.
  frame->Action(kCmdStart)->trigger();
  Inject(0, 3);
  ASSERT_TRUE(WaitUntil([&] { return CountersText().contains(QStringLiteral("Kept = 3,")); }));
  EXPECT_EQ(live->TailView(), nullptr);
  EXPECT_TRUE(frame->ActiveChild()->List()->isVisible());
  EXPECT_EQ(frame->ActiveChild()->ListModel()->rowCount(), 0);
  frame->Action(kCmdStopAndDisplay)->trigger();

  item->trigger();
  EXPECT_TRUE(live->TailOn());
  frame.reset();
  frame = apptest::OpenTestFrame(messages);
  ASSERT_TRUE(frame);
  live = frame->Live();
  EXPECT_TRUE(live->TailAction()->isChecked());
}

TEST_F(LiveCaptureTest, TheTailShowsRowsBeforeStopFollowsTheEndAndDecodesASelectedRow) {
  live->SetTailOn(true);
  frame->Action(kCmdStart)->trigger();
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  LiveTailView* tail = live->TailView();
  ASSERT_NE(tail, nullptr);
  EXPECT_TRUE(tail->isVisible());
  EXPECT_FALSE(child->List()->isVisible());
  EXPECT_EQ(tail->accessibleName(), QStringLiteral("Live Tail"));

  Inject(0, 300);
  ASSERT_TRUE(WaitUntil([&] { return tail->model()->rowCount() == 300; }));
  EXPECT_TRUE(frame->CaptureRunning());
  QScrollBar* bar = tail->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // follows the end
  EXPECT_EQ(tail->model()->index(299, kColNumber).data().toString(), QStringLiteral("300"));

  // Scrolled up: new rows do not move the view.
  bar->setValue(10);
  Inject(300, 350);
  ASSERT_TRUE(WaitUntil([&] { return tail->model()->rowCount() == 350; }));
  EXPECT_EQ(bar->value(), 10);
  // Back at the end: it follows again.
  bar->setValue(bar->maximum());
  Inject(350, 400);
  ASSERT_TRUE(WaitUntil([&] { return tail->model()->rowCount() == 400; }));
  EXPECT_EQ(bar->value(), bar->maximum());
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/live-tail.png"));

  // Selecting a row decodes it: the tree, the bytes, the status panes.
  tail->setCurrentIndex(tail->model()->index(41, 0));
  const DecodeTree& tree = child->TreeModel()->Tree();
  ASSERT_GT(tree.LineCount(), 3);
  EXPECT_TRUE(HasLine(tree, "Frame 42 arrived"));
  const Bytes expected = Frame(41);
  EXPECT_EQ(child->HexEdit()->Length(), int(expected.size()));
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = 42/400"));
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/live-tail-selected.png"));
  const std::vector<std::string> tailTexts = [&] {
    std::vector<std::string> texts;
    for (int r = 0; r < 400; ++r)
      for (int c = 0; c < kFrameColumnCount; ++c)
        texts.push_back(tail->model()->index(r, c).data().toString().toStdString());
    return texts;
  }();

  // Stop and Display: the packet list again, with every frame, reading as the tail did.
  frame->Action(kCmdStopAndDisplay)->trigger();
  EXPECT_EQ(live->TailView(), nullptr);
  EXPECT_TRUE(child->List()->isVisible());
  ASSERT_EQ(child->ListModel()->rowCount(), 400);
  for (int r = 0; r < 400; ++r)
    for (int c = 0; c < kFrameColumnCount; ++c)
      ASSERT_EQ(child->ListModel()->index(r, c).data().toString().toStdString(), tailTexts[std::size_t(r * kFrameColumnCount + c)])
          << "row " << r << " column " << c;
  EXPECT_EQ(child->SelectedRow(), 0);
  EXPECT_TRUE(HasLine(child->TreeModel()->Tree(), "Frame 1 arrived"));
}

}  // namespace
}  // namespace tramlet

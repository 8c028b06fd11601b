// The packet generator under failures a user meets: an adapter without
// carrier in a continuous send with no pause (one box at a time, the send
// thread held while it is up, Stop reachable and ending the send, the dialog
// closed while the thread waits), cancelling the size dialog after bytes were
// typed, and a pause outside what the setting holds; the frame list is the
// window's packet list cut to its marked rows, and Send sends their frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "controls/CFolderTabCtrl.h"
#include "core/frame_builders.h"
#include "filter/DisplayFilter.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/PacketListModel.h"
#include "controls/CHexEditCtrl.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketGeneratorDialog.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using apptest::WaitUntil;

void SaveShot(QWidget& w, const char* name) {
  fs::create_directories(TRAMLET_ARTIFACT_DIR);
  w.grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/") + QLatin1String(name));
}

// The boxes of failed writes that the dialog shows.
std::vector<QMessageBox*> SendFailedBoxes(QWidget& dialog) {
  std::vector<QMessageBox*> boxes;
  for (QMessageBox* box : dialog.findChildren<QMessageBox*>(QStringLiteral("GeneratorSendFailedBox")))
    if (box->isVisible()) boxes.push_back(box);
  return boxes;
}

// A click that goes through the window system, as a user's does: a window
// that a modal one blocks does not get it.
void UserClick(QWidget* button) {
  QWidget* top = button->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
}

class GeneratorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  // sim0 loses its carrier: every write fails.
  static void WithoutCarrier() {
    auto adapters = sim::Adapters();
    adapters[0].failSendsAfter = 0;
    sim::Configure(adapters);
  }

  MessageSink Sink() {
    return [this](std::string_view text, std::string_view caption) {
      messages.emplace_back(Qs(text), Qs(caption));
    };
  }

  static void SizeNewFrame(CPacketGeneratorDlg& d, int size) {
    d.SetSizeQuestion([size](CPacketSizeDlg& dialog) {
      dialog.SizeEdit()->setText(QString::number(size));
      dialog.OnOk();
      return dialog.ChosenSize();
    });
    d.OnPacketSize();
    ASSERT_EQ(d.ChosenSize(), size);
  }

  // A continuous send of a 64-byte new frame with no pause.
  static void StartContinuousSend(CPacketGeneratorDlg& d) {
    SizeNewFrame(d, 64);
    QTest::mouseClick(d.ContinuousBox(), Qt::LeftButton);
    d.PauseEdit()->setText(QStringLiteral("0"));
    QTest::mouseClick(d.SendButton(), Qt::LeftButton);
    ASSERT_TRUE(d.Sending());
  }

  // Heap blocks a test holds until the main frame (and a send it still
  // runs) has gone.
  std::vector<std::unique_ptr<char[]>> reclaimed;
  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
};

TEST_F(GeneratorDialogTest, AFailingAdapterShowsOneBoxAtATimeAndStopEndsTheSendAfterIt) {
  WithoutCarrier();
  bool opened = false;
  QTimer::singleShot(0, [&] {
    CPacketGeneratorDlg* d = nullptr;
    WaitUntil(
        [&] {
          return (d = qobject_cast<CPacketGeneratorDlg*>(QApplication::activeModalWidget())) != nullptr;
        },
        3000);
    if (!d) return;
    opened = true;
    StartContinuousSend(*d);

    // The first failed write shows its box and holds the thread: no second
    // box, no more writes, nothing piling up while it is up.
    ASSERT_TRUE(WaitUntil([&] { return SendFailedBoxes(*d).size() == 1; }));
    QTest::qWait(500);
    std::vector<QMessageBox*> boxes = SendFailedBoxes(*d);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(sim::SendsFailed("sim0"), 1u);
    EXPECT_EQ(d->Settings().passesDone.load(), 0);
    EXPECT_TRUE(d->Sending());
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Packet Send Failed\n"));
    EXPECT_EQ(boxes[0]->windowTitle(), QStringLiteral("警告視窗"));
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
    EXPECT_EQ(boxes[0]->accessibleName(), QStringLiteral("警告視窗"));
    // The box does not block the generator: its Stop stays reachable.
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    EXPECT_TRUE(d->StopButton()->isEnabled());
    SaveShot(*boxes[0], "packet-generator-send-failed.png");

    // Closed: the next pass fails at once and shows the next box.
    QTest::mouseClick(boxes[0]->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return sim::SendsFailed("sim0") == 2 && SendFailedBoxes(*d).size() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(SendFailedBoxes(*d).size(), 1u);
    EXPECT_EQ(sim::SendsFailed("sim0"), 2u);

    // Stop while the box is up: the send ends once the box is closed.
    UserClick(d->StopButton());
    EXPECT_TRUE(d->Settings().stopRequest.load());
    QTest::qWait(200);
    EXPECT_TRUE(d->Sending());
    SaveShot(*d, "packet-generator-stopped-with-box.png");
    boxes = SendFailedBoxes(*d);
    ASSERT_EQ(boxes.size(), 1u);
    QTest::keyClick(boxes[0], Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !d->Sending(); }));
    EXPECT_TRUE(SendFailedBoxes(*d).empty());
    EXPECT_EQ(sim::SendsFailed("sim0"), 2u);
    EXPECT_EQ(d->Settings().passesDone.load(), 2);
    EXPECT_FALSE(frame->Control().AdapterOpen());
    EXPECT_TRUE(d->QuitButton()->isEnabled());
    EXPECT_TRUE(d->SendButton()->isEnabled());
    UserClick(d->QuitButton());
  });
  frame->Action(kCmdPacketGenerator)->trigger();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(QApplication::activeModalWidget());
  // The boxes are the dialog's: the main frame's message list saw none.
  EXPECT_TRUE(messages.empty());
}

TEST_F(GeneratorDialogTest, TheDialogGoingAwayWhileItsBoxIsUpEndsTheSend) {
  WithoutCarrier();
  auto d = std::make_unique<CPacketGeneratorDlg>(frame->Control(), nullptr, Sink(), frame.get());
  d->show();
  StartContinuousSend(*d);
  ASSERT_TRUE(WaitUntil([&] { return SendFailedBoxes(*d).size() == 1; }));
  d.reset();
  // The waiting thread is let go and the send ends after its pass.
  EXPECT_TRUE(
      WaitUntil([&] { return !frame->Control().SendRunning() && !frame->Control().AdapterOpen(); }, 3000));
  EXPECT_EQ(sim::SendsFailed("sim0"), 1u);
  QTest::qWait(100);  // the idle report queued for the gone dialog is dropped
}

// The send thread reads the stop request and counts its passes in the
// dialog's settings until it ends, also once the dialog has gone: they live
// as long as the send. The dialog goes during the pause after the first
// pass; the memory of its size that the heap hands out next is taken and
// zeroed, so a send that read freed settings would see no stop and go on.
TEST_F(GeneratorDialogTest, TheDialogGoingAwayDuringThePauseEndsTheSendAfterOneMorePass) {
  auto d = std::make_unique<CPacketGeneratorDlg>(frame->Control(), nullptr, Sink(), frame.get());
  d->show();
  SizeNewFrame(*d, 64);
  QTest::mouseClick(d->ContinuousBox(), Qt::LeftButton);
  d->PauseEdit()->setText(QStringLiteral("1"));
  QTest::mouseClick(d->SendButton(), Qt::LeftButton);
  ASSERT_TRUE(d->Sending());
  ASSERT_TRUE(WaitUntil([&] { return !sim::SentFrames("sim0").empty(); }));
  const std::size_t sentBefore = sim::SentFrames("sim0").size();  // the thread is in its pause
  d.reset();
  for (std::size_t size = 16; size <= 1024; size += 8)
    for (int k = 0; k < 64; ++k) reclaimed.push_back(std::make_unique<char[]>(size));
  // A stop in the pause lets one more pass run; then the send ends.
  EXPECT_TRUE(
      WaitUntil([&] { return !frame->Control().SendRunning() && !frame->Control().AdapterOpen(); }, 3000));
  EXPECT_EQ(sim::SentFrames("sim0").size(), sentBefore + 1);
}

TEST_F(GeneratorDialogTest, CancellingTheSizeDialogKeepsTheFrameAndItsTypedBytes) {
  CPacketGeneratorDlg d(frame->Control(), nullptr, Sink(), frame.get());
  d.show();
  SizeNewFrame(d, 64);
  d.HexEdit()->Model().SetPosition(0, HexEditModel::kModeHigh);
  QTest::keyClicks(d.HexEdit(), QStringLiteral("ab"));
  ASSERT_EQ(d.HexEdit()->Data()[0], 0xAB);

  struct Way {
    const char* name;
    std::function<void(CPacketSizeDlg&)> end;
  };
  const Way ways[] = {
      {"Cancel", [](CPacketSizeDlg& s) { QTest::mouseClick(s.CancelButton(), Qt::LeftButton); }},
      {"Escape", [](CPacketSizeDlg& s) { QTest::keyClick(s.SizeEdit(), Qt::Key_Escape); }},
      {"Enter", [](CPacketSizeDlg& s) { QTest::keyClick(s.SizeEdit(), Qt::Key_Return); }},
      {"refused, then Cancel",
       [](CPacketSizeDlg& s) {
         s.SizeEdit()->setText(QStringLiteral("1515"));
         QTest::mouseClick(s.OkButton(), Qt::LeftButton);
         QTest::mouseClick(s.CancelButton(), Qt::LeftButton);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    d.SetSizeQuestion([&](CPacketSizeDlg& size) {
      size.show();
      EXPECT_EQ(size.SizeEdit()->text(), QStringLiteral("64"));
      size.SizeEdit()->setText(QStringLiteral("100"));
      way.end(size);
      EXPECT_FALSE(size.isVisible());
      return size.ChosenSize();
    });
    d.OnPacketSize();
    EXPECT_EQ(d.ChosenSize(), 64);
    EXPECT_EQ(d.SizeText()->text(), QStringLiteral("Packet Size = 64"));
    EXPECT_TRUE(d.SendButton()->isEnabled());
    ASSERT_EQ(d.HexEdit()->Length(), 64);
    EXPECT_EQ(d.HexEdit()->Data()[0], 0xAB);
    EXPECT_FALSE(d.HexEdit()->ReadOnly());
  }
  // Through the other tab and back: still the sized frame.
  d.SelectMode(0);
  d.SelectMode(1);
  EXPECT_EQ(d.SizeText()->text(), QStringLiteral("Packet Size = 64"));
  EXPECT_TRUE(d.SendButton()->isEnabled());
  d.PassesEdit()->setText(QStringLiteral("1"));
  QTest::mouseClick(d.SendButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !d.Sending(); }));
  const auto sent = sim::SentFrames("sim0");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 64u);
  EXPECT_EQ(sent[0][0], 0xAB);
}

TEST_F(GeneratorDialogTest, APauseOutsideZeroTo32767SecondsIsMarkedAndRefused) {
  CPacketGeneratorDlg d(frame->Control(), nullptr, Sink(), frame.get());
  d.show();
  SizeNewFrame(d, 64);
  d.PassesEdit()->setText(QStringLiteral("0"));  // sends nothing, so no pause is slept
  const QColor plain = d.PauseEdit()->palette().color(QPalette::Base);
  struct Case {
    const char* typed;
    int ms;  // -1: refused
  };
  for (const Case& c : {Case{"32.767", 32767}, Case{"32.768", -1}, Case{"100", -1}, Case{"-1", -1},
                        Case{"abc", -1}, Case{"", -1}, Case{"0.25", 250}, Case{"0", 0}}) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    d.PauseEdit()->selectAll();
    QTest::keyClicks(d.PauseEdit(), QString::fromLatin1(c.typed));
    if (!*c.typed) d.PauseEdit()->clear();
    ASSERT_EQ(d.PauseEdit()->text(), QString::fromLatin1(c.typed));
    const bool refused = c.ms < 0;
    // Marked as it is typed, with the reason.
    EXPECT_EQ(d.PauseValid(), !refused);
    EXPECT_EQ(d.PauseEdit()->property("invalid").toBool(), refused);
    EXPECT_EQ(d.PauseEdit()->toolTip(), refused ? QStringLiteral("間隔時間  0 - 32.767  秒 !") : QString());
    EXPECT_EQ(d.PauseEdit()->palette().color(QPalette::Base) != plain, refused);
    if (std::string_view(c.typed) == "100") SaveShot(d, "packet-generator-pause-refused.png");
    QTest::mouseClick(d.SendButton(), Qt::LeftButton);
    if (refused) {
      EXPECT_FALSE(d.Sending());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, QStringLiteral("間隔時間  0 - 32.767  秒 !"));
      EXPECT_EQ(messages[0].second, QStringLiteral("警 告 視 窗"));
      EXPECT_TRUE(d.PauseEdit()->hasFocus() || !d.isActiveWindow());
      EXPECT_TRUE(d.QuitButton()->isEnabled());
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !d.Sending(); }));
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(d.Settings().pauseMs, c.ms);
    }
  }
  EXPECT_TRUE(sim::SentFrames("sim0").empty());
}

// The list shows the marked rows the display filter keeps, in list order;
// Send sends exactly their frames, by frame index.
TEST_F(GeneratorDialogTest, TheListIsTheWindowsMarkedRowsAndSendSendsTheirFrames) {
  std::vector<test::Bytes> frames;
  for (std::uint8_t i = 0; i < 4; ++i)
    frames.push_back(test::UdpFrame(std::uint16_t(7000 + i), 53, test::Bytes(24 + i, i)));
  frame->Action(kCmdStart)->trigger();
  for (const test::Bytes& f : frames) sim::Inject("sim0", f);
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 4; }));
  frame->Action(kCmdStopAndDisplay)->trigger();
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  PacketListModel* model = child->ListModel();
  model->MarkRows({0, 1, 3});
  // No. 2 is marked but hidden; No. 3 is shown but not marked.
  FilterError error;
  std::optional<DisplayFilter> filter = DisplayFilter::Compile("udp.srcport != 7001", error);
  ASSERT_TRUE(filter);
  model->SetDisplayFilter(std::make_shared<const DisplayFilter>(std::move(*filter)));
  ASSERT_EQ(model->rowCount(), 3);
  sim::Configure(sim::Adapters());  // the record of sent frames starts empty

  CPacketGeneratorDlg d(frame->Control(), child, Sink(), frame.get());
  d.show();
  EXPECT_EQ(d.Tabs()->SelectedTab(), 0);
  EXPECT_EQ(d.ListedFrames(), (std::vector<int>{0, 3}));
  const QAbstractItemModel* listed = d.FrameList()->model();
  ASSERT_EQ(listed->rowCount(), 2);
  EXPECT_EQ(listed->columnCount(), 5);  // No., the addresses, the length and the summary
  EXPECT_EQ(listed->index(1, 0).data().toString(), QStringLiteral("4"));
  EXPECT_EQ(listed->index(1, 3).data().toString(), QString::number(frames[3].size()));
  EXPECT_EQ(listed->headerData(4, Qt::Horizontal).toString(), QStringLiteral("封包內容"));
  EXPECT_FALSE(listed->index(0, 0).data(Qt::CheckStateRole).isValid());  // no check boxes
  SaveShot(d, "generator-marked-rows.png");

  d.PauseEdit()->setText(QStringLiteral("0"));
  QTest::mouseClick(d.SendButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !d.Sending(); }));
  const auto sent = sim::SentFrames("sim0");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], frames[0]);
  EXPECT_EQ(sent[1], frames[3]);
}

}  // namespace
}  // namespace tramlet

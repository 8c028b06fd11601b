// The Set Port Number dialog and the packet generator on the simulated
// adapter: a port typed over 65535 stored and applied as its low 16 bits for
// the rows built afterwards; the marked frames sent pass after pass in order;
// the new frame's size limits; Stop during a continuous send.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "AppTestSupport.h"
#include "controls/CCellEditListCtrl.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketGeneratorDialog.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/SetPortDialog.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using apptest::WaitUntil;

// Runs `body` on the modal dialog of type D once `open` has shown it.
template <class D>
bool WithModal(const std::function<void()>& open, const std::function<void(D&)>& body) {
  // The zero-delay timer is queued before open() runs, so it fires inside the nested event loop
  // that the modal dialog spins. Body therefore acts on the dialog while open() is still blocked,
  // and found is set before open() returns.
  bool found = false;
  QTimer::singleShot(0, [&] {
    D* dialog = nullptr;
    // Polls for up to 3000 ms until the active modal widget casts to D. The assignment inside the
    // condition leaves the dialog it found in dialog.
    WaitUntil([&] { return (dialog = qobject_cast<D*>(QApplication::activeModalWidget())) != nullptr; }, 3000);
    // If no D appeared, found stays false and body is skipped, so the caller's EXPECT on the
    // return value reports the missing dialog.
    if (!dialog) return;
    found = true;
    // Focus moves (a cell editor's end) need the dialog to be the active window.
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    body(*dialog);
  });
  // open() returns only once the modal dialog ends, so body has to close it itself, for example
  // with Escape, OK or Quit.
  open();
  return found;
}

// Builds a UDP frame to destPort from source port 6000 + tag, with 24 payload bytes all equal to
// tag. For example, Fixture(7002, 2) comes from port 6002 and carries 24 bytes of 0x02, so each
// sent frame can be told apart.
Bytes Fixture(std::uint16_t destPort, std::uint8_t tag) {
  return test::UdpFrame(std::uint16_t(6000 + tag), destPort, Bytes(24, tag));
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a screenshot of the widget into the artifact directory, creating the directory first if
// needed.
void SaveShot(QWidget& w, const char* name) {
  fs::create_directories(TRAMLET_ARTIFACT_DIR);
  w.grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/") + QLatin1String(name));
}

class DialogsTest : public ::testing::Test {
 protected:
  // The run directory's port file is saved before the frame opens, because the Set Port test
  // removes and rewrites it and TearDown restores it.
  void SetUp() override {
    portsFile = fs::path("Config") / std::string(kSetPortsFileName);
    hadPorts = fs::exists(portsFile);
    if (hadPorts) savedPorts = ReadFile(portsFile);
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
  }
  void TearDown() override {
    // A capture still running is stopped before the frame is destroyed.
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    // The driver is unloaded and the simulator reset only after the frame is gone, so the next
    // test starts from the simulator's defaults.
    platform::UnloadDriver();
    sim::ResetToDefaults();
    // The next test's frame loads the port map the run directory had.
    if (hadPorts) std::ofstream(portsFile, std::ios::binary | std::ios::trunc) << savedPorts;
    else fs::remove(portsFile);
  }

  // Starts a capture, injects the frames on sim0 and waits until the control has kept exactly that
  // many. It then stops and displays, returning the new capture window. It returns nullptr if the
  // count is not reached within WaitUntil's time.
  CChildFrame* Capture(const std::vector<Bytes>& frames) {
    frame->Action(kCmdStart)->trigger();
    for (const Bytes& f : frames) sim::Inject("sim0", f);
    if (!WaitUntil([&] { return frame->Control().FramesKept() == int(frames.size()); })) return nullptr;
    frame->Action(kCmdStopAndDisplay)->trigger();
    return frame->ActiveChild();
  }

  // Sink that records each text and caption into messages, so a test checks warnings instead of a
  // message box appearing.
  MessageSink Sink() {
    return [this](std::string_view text, std::string_view caption) {
      messages.emplace_back(Qs(text), Qs(caption));
    };
  }

  std::unique_ptr<MainFrame> frame;
  std::vector<std::pair<QString, QString>> messages;
  fs::path portsFile;
  bool hadPorts = false;
  std::string savedPorts;
};

// Scans the rows for the one whose protocol column equals protocol; returns -1 when there is none.
int RowOf(CCellEditListCtrl* list, const QString& protocol) {
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (list->GetItemText(r, kSetPortColProtocol) == protocol) return r;
  return -1;
}

TEST_F(DialogsTest, SetPortKeepsTheLowSixteenBitsInTheFileAndInTheRowsBuiltAfterwards) {
  // Before: port 53 is DNS, port 4464 nothing in particular.
  CChildFrame* before = Capture({Fixture(53, 1), Fixture(4464, 1)});
  ASSERT_NE(before, nullptr);
  // 53 is DNS in the default port map, so the two summaries differ. They serve as references for
  // the capture taken after the map changes.
  const std::string dnsSummary = before->Core().rows[0].summary;
  const std::string otherSummary = before->Core().rows[1].summary;
  ASSERT_NE(dnsSummary, otherSummary);

  // Escape ends the dialog without writing or applying anything.
  fs::remove(portsFile);
  EXPECT_TRUE(WithModal<CSetPortDlg>([&] { frame->Action(kCmdSetPort)->trigger(); }, [](CSetPortDlg& d) {
    CCellEditListCtrl* list = d.List();
    // The cell is changed directly, without the editor, and then discarded by Escape.
    list->SetItemText(RowOf(list, "DNS"), kSetPortColPort, QStringLiteral("4464"));
    QTest::keyClick(&d, Qt::Key_Escape);
  }));
  EXPECT_FALSE(fs::exists(portsFile));

  EXPECT_TRUE(WithModal<CSetPortDlg>([&] { frame->Action(kCmdSetPort)->trigger(); }, [&](CSetPortDlg& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral(" Set Port Number"));
    CCellEditListCtrl* list = d.List();
    EXPECT_EQ(list->ControlId(), kSetPortList);
    EXPECT_EQ(list->ColumnHeading(0), QStringLiteral("Protocol"));
    EXPECT_EQ(list->ColumnHeading(2), QStringLiteral("Port"));
    const int dns = RowOf(list, "DNS");
    ASSERT_GE(dns, 0);
    EXPECT_EQ(list->GetItemText(dns, kSetPortColType), QStringLiteral("UDP"));
    EXPECT_EQ(list->GetItemText(dns, kSetPortColPort), QStringLiteral("53"));
    // Typed in the cell editor as a user does.
    CCellEdit* edit = list->OpenTextEditor(dns, kSetPortColPort);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // 70000 is above 65535. The cell shows the text as typed, and only the stored value is reduced
    // to its low 16 bits.
    QTest::keyClicks(edit, QStringLiteral("70000"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(list->GetItemText(dns, kSetPortColPort), QStringLiteral("70000"));
    SaveShot(d, "set-port.png");
    // OK closes the dialog, writes the port file and applies the new map.
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  }));
  EXPECT_FALSE(QApplication::activeModalWidget());

  // The file holds DNS with port 4464 (70000 - 65536), little-endian.
  const std::string file = ReadFile(portsFile);
  // The file is a run of fixed-size records, so its size must be a whole multiple of
  // kPortRecordSize.
  ASSERT_EQ(file.size() % kPortRecordSize, 0u);
  bool found = false;
  for (std::size_t at = 0; at < file.size(); at += kPortRecordSize) {
    // Each record holds the 2-byte port first and the protocol name from offset 2. Comparing four
    // bytes including the NUL matches DNS exactly and skips any longer name that starts with DNS.
    if (file.compare(at + 2, 4, std::string("DNS\0", 4)) != 0) continue;
    found = true;
    // 70000 - 65536 = 4464 = 0x1170; stored low byte first, that is 0x70 and then 0x11.
    EXPECT_EQ(std::uint8_t(file[at]), 0x70);
    EXPECT_EQ(std::uint8_t(file[at + 1]), 0x11);
  }
  EXPECT_TRUE(found);

  // The rows built before keep their texts; the next capture sees DNS on 4464.
  EXPECT_EQ(before->Core().rows[0].summary, dnsSummary);
  CChildFrame* after = Capture({Fixture(53, 1), Fixture(4464, 1)});
  ASSERT_NE(after, nullptr);
  // The second capture opens its own window rather than reusing the first.
  ASSERT_NE(after, before);
  // In the new capture, the frame to 4464 (row 1) now gets the summary DNS had, and the frame to
  // 53 (row 0) no longer does.
  EXPECT_EQ(after->Core().rows[1].summary, dnsSummary);
  EXPECT_NE(after->Core().rows[0].summary, dnsSummary);
}

TEST_F(DialogsTest, GeneratorSendsTheMarkedFramesPassAfterPassInOrder) {
  const std::vector<Bytes> frames = {Fixture(7001, 1), Fixture(7002, 2), Fixture(7003, 3)};
  frame->Action(kCmdStart)->trigger();
  // Unavailable while a capture runs.
  ASSERT_TRUE(frame->CaptureRunning());
  // While a capture runs, the action is disabled, and calling the handler directly shows no dialog
  // either.
  EXPECT_FALSE(frame->Action(kCmdPacketGenerator)->isEnabled());
  frame->OnPacketGenerator();
  EXPECT_FALSE(QApplication::activeModalWidget());
  for (const Bytes& f : frames) sim::Inject("sim0", f);
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 3; }));
  frame->Action(kCmdStopAndDisplay)->trigger();
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);

  // Frame 1 marked earlier, frame 3 selected when the generator opens.
  child->ListModel()->MarkRows({0});
  child->List()->selectionModel()->select(child->ListModel()->index(2, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(frame->Action(kCmdPacketGenerator)->isEnabled());

  QElapsedTimer clock;
  qint64 sendTime = 0;
  EXPECT_TRUE(WithModal<CPacketGeneratorDlg>([&] { frame->Action(kCmdPacketGenerator)->trigger(); },
                                             [&](CPacketGeneratorDlg& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral(" Packet  Generator"));
    // With a capture window, the frame-list tab is shown first; the size button and hex editor
    // belong to the new-frame tab.
    EXPECT_EQ(d.Tabs()->SelectedTab(), 0);
    EXPECT_TRUE(d.FrameList()->isVisible());
    EXPECT_FALSE(d.HexEdit()->isVisible());
    EXPECT_FALSE(d.SizeButton()->isEnabled());
    EXPECT_FALSE(d.StopButton()->isEnabled());
    EXPECT_FALSE(d.Progress()->isVisible());
    const QAbstractItemModel* listed = d.FrameList()->model();
    ASSERT_EQ(listed->rowCount(), 2);
    EXPECT_EQ(listed->index(0, 0).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(listed->index(1, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(d.ListedFrames(), (std::vector<int>{0, 2}));
    SaveShot(d, "packet-generator.png");

    // Three passes with a 0.5 s pause; the clock starts just before Send, so sendTime covers the
    // whole run.
    d.PassesEdit()->setText(QStringLiteral("3"));
    d.PauseEdit()->setText(QStringLiteral("0.5"));
    clock.start();
    QTest::mouseClick(d.SendButton(), Qt::LeftButton);
    EXPECT_TRUE(d.Sending());
    EXPECT_FALSE(d.SendButton()->isEnabled());
    EXPECT_FALSE(d.QuitButton()->isEnabled());
    EXPECT_TRUE(d.StopButton()->isEnabled());
    EXPECT_TRUE(d.Progress()->isVisible());
    // The window does not close while sending.
    d.close();
    EXPECT_TRUE(d.isVisible());
    // The timer shows the passes done as they go.
    EXPECT_TRUE(WaitUntil([&] { return d.Progress()->GetPos() >= 1 && d.Sending(); }));
    EXPECT_TRUE(WaitUntil([&] { return !d.Sending(); }));
    sendTime = clock.elapsed();
    // When finished, the position equals the three passes asked for, the bar is hidden again and
    // Send and Quit come back.
    EXPECT_EQ(d.Progress()->GetPos(), 3);
    EXPECT_EQ(d.Progress()->FormatBarText(), QStringLiteral("傳送次數 = 3"));
    EXPECT_FALSE(d.Progress()->isVisible());
    EXPECT_TRUE(d.SendButton()->isEnabled());
    EXPECT_TRUE(d.QuitButton()->isEnabled());
    EXPECT_FALSE(d.StopButton()->isEnabled());
    QTest::mouseClick(d.QuitButton(), Qt::LeftButton);
  }));
  EXPECT_FALSE(QApplication::activeModalWidget());
  // The selected row now carries the mark too.
  EXPECT_EQ(child->Core().rows[2].mark, 1);
  EXPECT_EQ(child->Core().rows[1].mark, 0);

  const auto sent = sim::SentFrames("sim0");
  // 3 passes × 2 listed frames = 6 writes, alternating in frame order: even writes are frame 1 and
  // odd writes are frame 3.
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i], i % 2 == 0 ? frames[0] : frames[2]) << "write " << i;
  // Three pauses of half a second (after every pass).
  EXPECT_GE(sendTime, 1400);
}

TEST_F(DialogsTest, NewFrameSizeOutsideItsLimitsIsRefusedAndTypedBytesAreSent) {
  // No capture window: the new frame's tab, the list disabled, no Send yet.
  CPacketGeneratorDlg d(frame->Control(), nullptr, Sink(), frame.get());
  d.show();
  // Without a capture window, tab 1 (the new frame) is selected, the frame list is disabled and
  // Send waits for a size.
  EXPECT_EQ(d.Tabs()->SelectedTab(), 1);
  EXPECT_FALSE(d.FrameList()->isEnabled());
  EXPECT_FALSE(d.SendButton()->isEnabled());
  EXPECT_TRUE(d.SizeButton()->isEnabled());
  // No size has been chosen yet: the label reads 0 and the hex editor is read-only.
  EXPECT_EQ(d.SizeText()->text(), QStringLiteral("Packet Size = 0"));
  EXPECT_TRUE(d.HexEdit()->ReadOnly());

  struct Case {
    const char* typed;
    bool accepted;
  };
  // 63 is just under the 64 limit, 1515 just over 1514, "x" is not a number, and 64 is the lowest
  // size accepted.
  for (const Case& c : {Case{"63", false}, Case{"1515", false}, Case{"x", false}, Case{"64", true}}) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    bool stayedOpen = false;
    // Replaces the size question with a callback that drives the size dialog itself and returns
    // its chosen size to OnPacketSize.
    d.SetSizeQuestion([&](CPacketSizeDlg& size) {
      EXPECT_EQ(size.SizeEdit()->text(), QStringLiteral("64"));
      size.show();
      size.SizeEdit()->setText(QString::fromLatin1(c.typed));
      QTest::mouseClick(size.OkButton(), Qt::LeftButton);
      // A refused value keeps the size dialog open with 64 back in the edit. stayedOpen records
      // that before Cancel ends the dialog without a size.
      stayedOpen = size.isVisible();
      if (stayedOpen) {
        EXPECT_EQ(size.SizeEdit()->text(), QStringLiteral("64"));
        if (std::string_view(c.typed) == "1515") SaveShot(size, "packet-size.png");
        QTest::mouseClick(size.CancelButton(), Qt::LeftButton);
      }
      return size.ChosenSize();
    });
    d.OnPacketSize();
    if (c.accepted) {
      EXPECT_FALSE(stayedOpen);
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(d.ChosenSize(), 64);
      // Only an accepted size enables Send; after each refusal d.ChosenSize stays 0.
      EXPECT_TRUE(d.SendButton()->isEnabled());
    } else {
      EXPECT_TRUE(stayedOpen);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, QStringLiteral("Packet  Size  64 - 1514  Byte !"));
      EXPECT_EQ(messages[0].second, QStringLiteral("警 告 視 窗"));
      EXPECT_EQ(d.ChosenSize(), 0);
      EXPECT_FALSE(d.SendButton()->isEnabled());
    }
  }
  // The label and the hex editor follow the accepted size: 64 zero bytes, now editable.
  EXPECT_EQ(d.SizeText()->text(), QStringLiteral("Packet Size = 64"));
  ASSERT_EQ(d.HexEdit()->Length(), 64);
  EXPECT_FALSE(d.HexEdit()->ReadOnly());

  // Two bytes typed in the hex editor go out with the frame.
  d.HexEdit()->Model().SetPosition(0, HexEditModel::kModeHigh);
  QTest::keyClicks(d.HexEdit(), QStringLiteral("ab12"));
  ASSERT_EQ(d.HexEdit()->Data()[0], 0xAB);
  ASSERT_EQ(d.HexEdit()->Data()[1], 0x12);
  SaveShot(d, "packet-generator-new-frame.png");
  QTest::mouseClick(d.SendButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !d.Sending(); }));
  const auto sent = sim::SentFrames("sim0");
  ASSERT_EQ(sent.size(), 1u);
  // The other 62 bytes stay zero, so the frame sent is exactly the editor's contents.
  Bytes expected(64, 0);
  expected[0] = 0xAB;
  expected[1] = 0x12;
  EXPECT_EQ(sent[0], expected);
}

TEST_F(DialogsTest, StopDuringAContinuousSendEndsItAfterThePassInProgress) {
  CPacketGeneratorDlg d(frame->Control(), nullptr, Sink(), frame.get());
  d.show();
  // This callback never shows the size dialog: it sets 100 and calls OnOk directly.
  d.SetSizeQuestion([](CPacketSizeDlg& size) {
    size.SizeEdit()->setText(QStringLiteral("100"));
    size.OnOk();
    return size.ChosenSize();
  });
  d.OnPacketSize();
  ASSERT_EQ(d.ChosenSize(), 100);
  // Checking Continuous disables the passes edit and sets passesWanted to kGeneratorContinuous.
  QTest::mouseClick(d.ContinuousBox(), Qt::LeftButton);
  EXPECT_FALSE(d.PassesEdit()->isEnabled());
  EXPECT_EQ(d.Settings().passesWanted, kGeneratorContinuous);
  d.PauseEdit()->setText(QStringLiteral("0.05"));
  QTest::mouseClick(d.SendButton(), Qt::LeftButton);
  // passesDone is an atomic counter that grows while sending; three passes prove the send is
  // really running.
  ASSERT_TRUE(WaitUntil([&] { return d.Settings().passesDone.load() >= 3; }));
  EXPECT_TRUE(d.Sending());
  EXPECT_TRUE(d.Progress()->Style() & CShadedProgressCtrl::kMovingBlock);
  SaveShot(d, "packet-generator-sending.png");
  // Stop lets the pass in progress finish; stopRequest is checked back at false once the send is
  // idle.
  QTest::mouseClick(d.StopButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !d.Sending(); }));
  const int done = d.Settings().passesDone.load();
  // One frame a pass, every pass complete, and nothing more once idle.
  QTest::qWait(200);
  EXPECT_EQ(d.Settings().passesDone.load(), done);
  const auto sent = sim::SentFrames("sim0");
  // One 100-byte frame per pass, so the number of writes equals the passes done.
  EXPECT_EQ(int(sent.size()), done);
  for (const auto& f : sent) EXPECT_EQ(f.size(), 100u);
  EXPECT_EQ(d.Progress()->FormatBarText(), QStringLiteral("傳 送 個 數 = %1").arg(done));
  // Stop leaves the continuous setting on, so the passes edit stays disabled while the pause and
  // size controls come back.
  EXPECT_FALSE(d.PassesEdit()->isEnabled());  // still continuous
  EXPECT_TRUE(d.PauseEdit()->isEnabled());
  EXPECT_TRUE(d.SizeButton()->isEnabled());
  EXPECT_EQ(d.Settings().stopRequest.load(), false);
}

}  // namespace
}  // namespace tramlet

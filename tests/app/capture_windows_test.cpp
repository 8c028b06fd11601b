// The analyser's windows end to end on the simulated adapter: a capture
// started, counted and stopped into a capture window; its rows, statistics,
// decode tree and byte pane; editing a frame and repairing its checksum;
// sorting; marks, save and reopen; the refusals during a capture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QTest>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "common/AddressText.h"
#include "common/Messages.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/NetFile.h"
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

using test::Bytes;

using apptest::WaitUntil;

// UDP frames of different lengths: frame i carries 10 * (5 - i) payload bytes.
Bytes UdpFixture(int i) {
  // Frame i has a source port of 5000 + i, a destination port of 53, and 10 * (5 - i) + 4 payload
  // bytes of the letter 'a' + i. For example, i = 0 gives 54 bytes and i = 4 gives 14, so each
  // frame is ten bytes shorter than the one before it. The sort test depends on this order.
  return test::UdpFrame(std::uint16_t(5000 + i), 53, Bytes(std::size_t(10 * (5 - i) + 4), std::uint8_t('a' + i)));
}

// The IP header checksum holds when the header's words add up to 0xFFFF.
bool IpChecksumHolds(std::span<const std::uint8_t> frame) {
  std::uint32_t sum = 0;
  // These are the ten big-endian 16-bit words at offsets 14 to 33, which is a 20-byte IPv4 header
  // after a 14-byte Ethernet header. Any header options would be left out of the sum.
  for (std::size_t i = 14; i < 34; i += 2) sum += std::uint32_t(frame[i] << 8 | frame[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The carries are folded back into the low 16 bits above, so a correct header sums to 0xFFFF in
  // one's complement.
  return sum == 0xFFFF;
}

class CaptureWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    // Every test injects on "sim0", which is one of the two entries the quiet simulated driver
    // must put in the combo.
    ASSERT_EQ(frame->AdapterCombo()->count(), 2);
  }
  void TearDown() override {
    // The capture is stopped first because the frame refuses to close while a capture runs, as the
    // first test shows.
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  bool Enabled(int command) { return frame->Action(command)->isEnabled(); }
  // Both the text and the caption must match. Messages pile up for the whole test until a test
  // clears them.
  bool Said(std::string_view text, std::string_view caption) {
    for (const auto& m : messages)
      if (m.first == Qs(text) && m.second == Qs(caption)) return true;
    return false;
  }

  // A capture of the given frames on sim0, stopped and displayed.
  CChildFrame* Capture(int count) {
    frame->Action(kCmdStart)->trigger();
    for (int i = 0; i < count; ++i) sim::Inject("sim0", UdpFixture(i));
    // If the count is not reached in time, the capture is left running and nullptr is returned.
    // TearDown then stops it.
    if (!WaitUntil([&] { return frame->Control().FramesKept() == count; })) return nullptr;
    frame->Action(kCmdStopAndDisplay)->trigger();
    return frame->ActiveChild();
  }

  // Decode lines are numbered from 1. A result of 0 means no line contains the text, and callers
  // check that with ASSERT_GT.
  int LineWith(CChildFrame* child, std::string_view text) {
    const DecodeTree& tree = child->TreeModel()->Tree();
    for (int line = 1; line <= tree.LineCount(); ++line)
      if (tree.Line(line)->text.find(text) != std::string::npos) return line;
    return 0;
  }

  std::unique_ptr<MainFrame> frame;
  std::vector<std::pair<QString, QString>> messages;
};

TEST_F(CaptureWindowsTest, StartCountsFramesRefusesClosingAndStopDisplaysRowsAndStatistics) {
  ASSERT_TRUE(Enabled(kCmdStart));
  EXPECT_FALSE(Enabled(kCmdStopAndDisplay));
  EXPECT_FALSE(Enabled(kCmdCopy));
  frame->Action(kCmdStart)->trigger();
  EXPECT_FALSE(Enabled(kCmdStart));
  EXPECT_FALSE(Enabled(kCmdOpen));
  EXPECT_FALSE(Enabled(kCmdSave));
  EXPECT_TRUE(Enabled(kCmdPause));
  EXPECT_TRUE(Enabled(kCmdStopAndDisplay));
  EXPECT_FALSE(frame->AdapterCombo()->isEnabled());
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  // While the capture runs, the title carries only the adapter and its line speed. A Start Up Time
  // is added after Stop and Display.
  EXPECT_EQ(child->windowTitle(), QStringLiteral("sim0 - Line speed at 100 Mbps"));

  for (int i = 0; i < 5; ++i) sim::Inject("sim0", UdpFixture(i));
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 5; }));
  // The 168 ms timer shows the count over status pane 0.
  ASSERT_TRUE(WaitUntil([&] {
    return frame->Progress() && frame->Progress()->WindowText() == QStringLiteral("Total Frames = 5");
  }));

  // Neither the frame nor the capture window closes while the capture runs.
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(Said(kCloseDuringCapture, kCaptionWarning));
  // The list is cleared so the next Said can only match a refusal from the capture window itself.
  messages.clear();
  EXPECT_FALSE(child->close());
  EXPECT_TRUE(Said(kCloseDuringCapture, kCaptionWarning));

  frame->Action(kCmdStopAndDisplay)->trigger();
  EXPECT_TRUE(Enabled(kCmdStart));
  EXPECT_TRUE(Enabled(kCmdSave));
  EXPECT_TRUE(Enabled(kCmdEdit));
  EXPECT_FALSE(Enabled(kCmdStopAndDisplay));
  EXPECT_TRUE(frame->AdapterCombo()->isEnabled());
  // The progress control over status pane 0 exists only while a capture runs.
  EXPECT_EQ(frame->Progress(), nullptr);
  ASSERT_EQ(child->ListModel()->rowCount(), 5);
  EXPECT_TRUE(child->windowTitle().startsWith(QStringLiteral("sim0 - Line speed at 100 Mbps, Start Up Time = ")));
  EXPECT_TRUE(child->isMaximized());
  for (int r = 0; r < 5; ++r)
    EXPECT_EQ(child->ListModel()->index(r, kColNumber).data().toString(), QString::number(r + 1));
  // The length column shows the whole frame size, headers included, not just the payload.
  EXPECT_EQ(child->ListModel()->index(0, kColLength).data().toString(),
            QString::number(UdpFixture(0).size()));
  // The first frame is shown.
  EXPECT_EQ(child->SelectedRow(), 0);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = 1/5"));
  EXPECT_TRUE(frame->StatusPane(2)->text().startsWith(QStringLiteral("Accept Time = ")));
  EXPECT_GT(child->TreeModel()->rowCount(), 0);

  // The statistics views show the window's tables: two hosts, six ports
  // (five source ports and 53), five packets in the distribution.
  EXPECT_EQ(child->Stats(0)->model()->rowCount(), 2);
  EXPECT_EQ(child->Stats(2)->model()->rowCount(), 6);
  // Stats(1) is summed over column 1 because its rows split the packets among themselves, so the
  // column adds up to the five packets injected.
  QAbstractItemModel* protocols = child->Stats(1)->model();
  int packets = 0;
  for (int r = 0; r < protocols->rowCount(); ++r) {
    packets += protocols->index(r, 1).data().toInt();
  }
  EXPECT_EQ(packets, 5);
  // The host table's tab shows only that table.
  child->SelectTab(1);
  EXPECT_TRUE(child->Stats(0)->isVisibleTo(child));
  EXPECT_FALSE(child->List()->isVisibleTo(child));
  child->SelectTab(0);
  EXPECT_TRUE(child->List()->isVisibleTo(child));

  // The window as it stands, for a look (build-app/app-snapshots/).
  child->SelectRow(1);
  child->SelectDecodeLine(LineWith(child, "DLC:  Source"));
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/main-frame.png"));
  child->SelectTab(3);
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/port-table.png"));
  child->SelectTab(0);

  // After the capture the window closes.
  EXPECT_TRUE(child->close());
}

TEST_F(CaptureWindowsTest, PauseCarriesACheckMarkAndStoresNothingWhilePaused) {
  frame->Action(kCmdStart)->trigger();
  sim::Inject("sim0", UdpFixture(0));
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 1; }));
  frame->Action(kCmdPause)->trigger();
  EXPECT_TRUE(frame->Action(kCmdPause)->isChecked());
  for (int i = 1; i < 4; ++i) sim::Inject("sim0", UdpFixture(i));
  // The 400 ms wait gives the three injected frames time to arrive, so a count still at 1 shows
  // that pausing dropped them.
  QTest::qWait(400);
  EXPECT_EQ(frame->Control().FramesKept(), 1);
  frame->Action(kCmdPause)->trigger();
  EXPECT_FALSE(frame->Action(kCmdPause)->isChecked());
  // Stop and Display with the capture paused ends it as well.
  frame->Action(kCmdPause)->trigger();
  frame->Action(kCmdStopAndDisplay)->trigger();
  EXPECT_FALSE(frame->Action(kCmdPause)->isChecked());
  EXPECT_FALSE(frame->Action(kCmdPause)->isEnabled());
  EXPECT_TRUE(Enabled(kCmdStart));
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_GE(frame->ActiveChild()->ListModel()->rowCount(), 1);
}

TEST_F(CaptureWindowsTest, NoReceiveModeShowsTheFilterPage) {
  // With "all packets" off and receive mode 0, Start has no mode to capture in. It warns, shows
  // the filter page, and opens no capture window.
  frame->Filter().SetAllPackets(false);
  frame->Filter().setReceiveMode(0);
  frame->Workspace()->hide();
  frame->Action(kCmdStart)->trigger();
  EXPECT_TRUE(Said(kNoReceiveModeMessage, kCaptionWarning));
  EXPECT_TRUE(frame->Workspace()->isVisible());
  EXPECT_EQ(frame->Workspace()->ActivePage(), kPageFilterIndex);
  EXPECT_TRUE(Enabled(kCmdStart));
  EXPECT_EQ(frame->ActiveChild(), nullptr);
}

TEST_F(CaptureWindowsTest, SelectingRowsAndDecodeLinesHighlightsTheirBytes) {
  CChildFrame* child = Capture(5);
  ASSERT_NE(child, nullptr);
  child->SelectRow(2);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = 3/5"));
  EXPECT_EQ(child->HexEdit()->Length(), int(UdpFixture(2).size()));
  EXPECT_TRUE(child->HexEdit()->ReadOnly());
  const Bytes expected = UdpFixture(2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), child->HexEdit()->Data().begin()));

  // Keys move through the list as clicks do.
  child->List()->setFocus();
  QTest::keyClick(child->List(), Qt::Key_Down);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = 4/5"));

  const int source = LineWith(child, "DLC:  Source");
  ASSERT_GT(source, 0);
  child->SelectDecodeLine(source);
  // The Ethernet source address is bytes 6 to 11. The range has an exclusive end, so it reads {6,
  // 12}, and the destination reads {0, 6}.
  EXPECT_EQ(child->Highlight(), (ByteRange{6, 12}));
  EXPECT_EQ(child->HexEdit()->Model().SelectionBounds(), std::make_pair(6, 12));
  // The decode view's own selection does the same.
  const QModelIndex dest = child->TreeModel()->LineIndex(LineWith(child, "DLC:  Dest"));
  ASSERT_TRUE(dest.isValid());
  child->Tree()->setCurrentIndex(dest);
  EXPECT_EQ(child->HexEdit()->Model().SelectionBounds(), std::make_pair(0, 6));
}

TEST_F(CaptureWindowsTest, EditedByteChangesTheFrameAndRefreshRepairsTheChecksum) {
  CChildFrame* child = Capture(3);
  ASSERT_NE(child, nullptr);
  child->SelectRow(0);
  // After a sort, a row's position and its frame's index can differ, so the frame is looked up
  // through FrameIndex. The span points into the stored frame, which lets the edit below be seen
  // through it.
  const int k = child->ListModel()->Row(0).FrameIndex();
  std::span<const std::uint8_t> bytes = child->Core().frames.Data(k);
  ASSERT_TRUE(IpChecksumHolds(bytes));

  frame->Action(kCmdEdit)->trigger();
  CHexEditCtrl* hex = child->HexEdit();
  EXPECT_FALSE(hex->ReadOnly());
  EXPECT_TRUE(child->EditFlag());
  // Offset 22 is the IPv4 time to live (14 + 8). Starting at the high nibble, the two typed digits
  // fill the whole byte with 0x01.
  hex->Model().SetPosition(22, HexEditModel::kModeHigh);  // the time to live
  hex->setFocus();
  QTest::keyClicks(hex, QStringLiteral("01"));
  EXPECT_EQ(bytes[22], 0x01);
  // The time to live is inside the header, so changing it breaks the checksum until Refresh
  // recomputes it.
  EXPECT_FALSE(IpChecksumHolds(bytes));

  // Refresh is found among all the frame's actions by its command number kept in data().
  QAction* refresh = nullptr;
  for (QAction* a : frame->findChildren<QAction*>())
    if (a->data().toInt() == kCmdRefresh) refresh = a;
  ASSERT_NE(refresh, nullptr);
  refresh->trigger();
  EXPECT_EQ(bytes[22], 0x01);
  EXPECT_TRUE(IpChecksumHolds(bytes));
  // The byte pane shows the repaired frame, read-only again.
  EXPECT_TRUE(hex->ReadOnly());
  // Offsets 24 and 25 (14 + 10) hold the IPv4 header checksum that Refresh rewrote.
  EXPECT_EQ(hex->Data()[24], bytes[24]);
  EXPECT_EQ(hex->Data()[25], bytes[25]);
}

TEST_F(CaptureWindowsTest, HeaderClicksSortTheRowsAndRowsStillShowTheirOwnFrames) {
  CChildFrame* child = Capture(5);
  ASSERT_NE(child, nullptr);
  PacketListModel* model = child->ListModel();
  QHeaderView* header = child->List()->horizontalHeader();
  auto lengthAt = [&](int row) { return model->index(row, kColLength).data().toInt(); };
  auto clickHeader = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  // Frame i is shorter than frame i - 1: listed longest first.
  ASSERT_GT(lengthAt(0), lengthAt(4));
  // The first click on Length sorts ascending, so the shortest frame, number 5, comes first.
  clickHeader(kColLength);
  EXPECT_LT(lengthAt(0), lengthAt(4));
  EXPECT_EQ(model->Row(0).number, 5);
  EXPECT_EQ(child->List()->SortHeader()->MarkedColumn(), kColLength);
  EXPECT_EQ(child->List()->SortHeader()->Arrow(), SortArrow::Up);
  clickHeader(kColLength);
  EXPECT_GT(lengthAt(0), lengthAt(4));
  EXPECT_EQ(child->List()->SortHeader()->Arrow(), SortArrow::Down);
  // Sorting by number brings back capture order.
  clickHeader(kColNumber);
  EXPECT_EQ(model->Row(0).number, 1);
  EXPECT_EQ(model->Row(4).number, 5);

  // Texts sort descending on the first click.
  clickHeader(kColSource);
  // Text columns sort descending on their first click, so each summary is greater than or equal to
  // the one below it.
  clickHeader(kColSummary);
  for (int r = 1; r < 5; ++r)
    EXPECT_GE(model->Row(r - 1).summary, model->Row(r).summary);
  // A selected row shows its own frame, whatever its place.
  clickHeader(kColLength);
  child->SelectRow(1);
  const FrameRow& row = model->Row(1);
  // The status pane shows the row's frame number, not its position in the list.
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = %1/5").arg(row.number));
  EXPECT_EQ(child->HexEdit()->Length(), row.length);
}

TEST_F(CaptureWindowsTest, MarkedRowsSaveAndReopenAsNetAndPcapng) {
  CChildFrame* child = Capture(4);
  ASSERT_NE(child, nullptr);
  PacketListModel* model = child->ListModel();

  // Nothing marked: the save says so.
  EXPECT_FALSE(frame->SavePath(child, QStringLiteral("empty")));
  EXPECT_TRUE(Said(kSaveNothingMarked, kCaptionWarning));

  // The check boxes of rows 1 and 3, then Save Inverse: rows 2 and 4 remain.
  EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  child->SaveInverse();
  std::vector<int> marked;
  for (int r = 0; r < 4; ++r)
    if (model->Row(r).mark == 1) marked.push_back(model->Row(r).number);
  ASSERT_EQ(marked, (std::vector<int>{2, 4}));

  // A name without an extension is saved as trace.Net. The second save names its format through
  // its extension.
  ASSERT_TRUE(frame->SavePath(child, QStringLiteral("trace")));
  ASSERT_TRUE(std::filesystem::exists("trace.Net"));
  ASSERT_TRUE(frame->SavePath(child, QStringLiteral("trace.pcapng")));

  for (const char* name : {"trace.Net", "trace.pcapng"}) {
    SCOPED_TRACE(name);
    CChildFrame* opened = frame->OpenPath(QString::fromLatin1(name));
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, child);
    ASSERT_EQ(opened->ListModel()->rowCount(), 2);
    EXPECT_TRUE(Enabled(kCmdSave));
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(opened->ListModel()->Row(r).number, r + 1);
      // In capture order, row number n holds UdpFixture(n - 1). The reopened file keeps only the
      // marked frames, and renumbers them 1 and 2.
      const Bytes original = UdpFixture(marked[std::size_t(r)] - 1);
      const FrameBytes reopened = opened->Core().Bytes(opened->ListModel()->Row(r).FrameIndex());
      ASSERT_EQ(std::size_t(reopened.length()), original.size());
      EXPECT_TRUE(std::equal(original.begin(), original.end(), reopened.frame().begin()));
      // The receive time must come through unchanged in both file formats.
      EXPECT_EQ(opened->ListModel()->Row(r).receiveTime,
                child->ListModel()->Row(marked[std::size_t(r)] - 1).receiveTime);
    }
    EXPECT_EQ(opened->SelectedRow(), 0);
  }
  // Save All marks every row.
  child->SaveAll();
  for (int r = 0; r < 4; ++r) EXPECT_EQ(model->Row(r).mark, 1);
}

// A modern host's capture: IPv6 rows show their addresses, and the decode
// lines of a tagged IPv6 HTTP request select their own bytes.
TEST_F(CaptureWindowsTest, Ipv6AndTaggedFramesShowTheirAddressesAndSelectTheirBytes) {
  CChildFrame* child = frame->OpenPath(QStringLiteral(TRAMLET_TEST_DATA "/decode/modern-traffic.pcap"));
  ASSERT_NE(child, nullptr);
  const PacketListModel* model = child->ListModel();
  int request = -1;
  for (int r = 0; r < model->rowCount() && request < 0; ++r)
    if (model->Row(r).summary.starts_with("HTTP:") && model->Row(r).dest.find(':') != std::string::npos) request = r;
  ASSERT_GE(request, 0) << "no HTTP request over IPv6";
  child->SelectRow(request);
  EXPECT_EQ(child->ListModel()->index(request, kColDest).data().toString(),
            QString::fromStdString(model->Row(request).dest));
  const int source = LineWith(child, "IPV6: Source Address = ");
  ASSERT_GT(source, 0);
  child->SelectDecodeLine(source);
  const std::optional<ByteRange> r = child->Highlight();
  // A 16-byte range is one IPv6 address.
  ASSERT_TRUE(r && r->end - r->start == 16);
  // The highlighted bytes are the source address the row shows.
  const std::span<const std::uint8_t> bytes = child->HexEdit()->Data();
  ASSERT_GE(bytes.size(), std::size_t(r->end));
  Ipv6Address a;
  std::copy(bytes.begin() + r->start, bytes.begin() + r->end, a.begin());
  // The raw bytes are formatted the same way the list formats its source column, so the two texts
  // must be equal.
  EXPECT_EQ(Ipv6Text(a), model->Row(request).source);
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/ipv6-request.png"));
}

TEST_F(CaptureWindowsTest, OpeningAFileThatIsNoCaptureLeavesNoWindow) {
  const int before = int(frame->Mdi()->subWindowList().size());
  // A path that does not exist gives nullptr. Events are processed next so any window opened and
  // then closed has gone before the count is compared.
  EXPECT_EQ(frame->OpenPath(QStringLiteral("no-such-file.Net")), nullptr);
  QCoreApplication::processEvents();
  QTest::qWait(10);
  EXPECT_EQ(int(frame->Mdi()->subWindowList().size()), before);
  EXPECT_TRUE(Enabled(kCmdOpen));
  EXPECT_TRUE(Enabled(kCmdStart));
}

}  // namespace
}  // namespace tramlet

// The workspace bar's pages on the simulated adapters: the adapter tree and
// Select Adapter, the protocol definition tree, and the filter page (the
// receive-mode boxes, the protocol tree's container images, a condition typed
// in a list deciding the next capture, the filter files kept byte for byte).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "AppTestSupport.h"
#include "adapters/IpConfig.h"
#include "common/Messages.h"
#include "controls/CCellEditListCtrl.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "filter/FilterFiles.h"
#include "ui/windows/CClassView.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketFilter.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/ProtocolField.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using apptest::WaitUntil;

// Reads the whole file as raw bytes. A missing file yields an empty vector, since the stream fails
// to open and the iterator range is then empty.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates before writing, so the file holds exactly these bytes afterwards. This lets a test
// plant a saved state, or an ipconfig report, before the frame opens.
void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the text with no terminator. The zeros around it come from the record's zero fill, so a
// text shorter than its slot reads back zero-padded. The caller keeps offset plus length within
// the vector.
void Put(Bytes& b, std::size_t offset, std::string_view text) { std::memcpy(&b[offset], text.data(), text.size()); }

// A list file record as the format lays it out, written by hand.
Bytes ListRecord(int k, std::uint16_t tab, std::string_view dir, std::string_view item1, std::string_view item2) {
  // 342 bytes: a 2-byte tab word, ten 4-byte direction slots at 2..41, ten 15-byte Item 1 slots at
  // 42..191, and ten 15-byte Item 2 slots at 192..341. For example, k = 1 puts the direction at 6,
  // Item 1 at 57 and Item 2 at 207.
  Bytes b(342, 0);
  // The tab word is little-endian: the low byte comes first.
  b[0] = std::uint8_t(tab);
  b[1] = std::uint8_t(tab >> 8);
  Put(b, 2 + 4 * std::size_t(k), dir);
  Put(b, 42 + 15 * std::size_t(k), item1);
  Put(b, 192 + 15 * std::size_t(k), item2);
  return b;
}

// A 12-byte tree record: the image's low byte at 0, byte 1 left zero, and up to 10 bytes of item
// text from offset 2, zero-padded.
Bytes TreeRecord(std::uint16_t image, std::string_view text) {
  Bytes b(12, 0);
  b[0] = std::uint8_t(image);
  Put(b, 2, text);
  return b;
}

// Concatenates records in the given order, as a file with several records lays them out one after
// another.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One adapter's block of an ipconfig report.
std::string ReportBlock(const QString& name, const char* mac, const char* ip) {
  // The gateway line is left blank, and the adapter tree shows "None" for it. The second DNS
  // server sits on a continuation line, and only the first DNS address appears among an adapter's
  // six values.
  return "Ethernet adapter:\r\n        Description . . . . . . . . . . . : " + Us(name) +
         "\r\n        Physical Address. . . . . . . . . : " + mac +
         "\r\n        IP Address. . . . . . . . . . . . : " + ip +
         "\r\n        Subnet Mask . . . . . . . . . . . : 255.255.255.0"
         "\r\n        Default Gateway . . . . . . . . . :    "
         "\r\n        DHCP Server . . . . . . . . . . . : 10.9.9.9"
         "\r\n        DNS Servers . . . . . . . . . . . : 10.8.8.8\r\n                                            10.8.8.9\r\n";
}

// A relative path, so the filter files are looked up under the working directory the tests run in.
const fs::path kConfig = "Config";

class WorkspacePagesTest : public ::testing::Test {
 protected:
  // Removing the saved files first means each test starts from the page's defaults, unless the
  // test writes files itself before Open.
  void SetUp() override {
    RemoveFilterFiles();
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
  }
  void TearDown() override {
    // A running capture is stopped before the frame is destroyed. The driver is unloaded only
    // after the frame is gone, and the simulated network is then reset for the next test.
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    RemoveFilterFiles();
  }
  static void RemoveFilterFiles() {
    // Covers all four files the filter page saves, so no state leaks into the next test's Open.
    for (std::string_view name : {kMacFilterFile, kIpFilterFile, kPortFilterFile, kFilterTreeFile})
      fs::remove(kConfig / name);
  }

  void Open() {
    // The test frame records each message box it would show into messages, as a (text, caption)
    // pair, instead of showing it.
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    // The simulated driver offers two adapters. Several tests rely on indices 0 and 1 in the
    // adapter combo box.
    ASSERT_EQ(frame->AdapterCombo()->count(), 2);
    page = frame->FilterPage();
    ASSERT_NE(page, nullptr);
  }
  // The workspace bar keeps the pages it does not show disabled.
  void ShowFilterPage() {
    // The SetFilter command switches the workspace bar to the filter page. Making the frame the
    // active window and draining events lets later clicks, focus and visibility checks behave as
    // in a shown window.
    frame->Action(kCmdSetFilter)->trigger();
    QApplication::setActiveWindow(frame.get());
    QCoreApplication::processEvents();
  }

  // Types a text into a cell of a condition list as the user does: the
  // editor over the cell, the keys, Enter.
  void Type(int list, int row, int column, const QString& text) {
    CCellEditListCtrl* ctrl = page->List(list);
    // The editor is opened programmatically, so this works even on a list whose tab is not shown.
    CCellEdit* edit = ctrl->OpenTextEditor(row, column);
    ASSERT_NE(edit, nullptr);
    // Selecting everything first makes the typed text replace whatever the cell held. Enter then
    // commits the edit, and processEvents delivers the change to the page.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  // A click on an item's check box: the tree sees the check state change.
  void ClickCheck(const char* text) {
    // The item is looked up by its text, so this works only for a text that names exactly one item
    // in the filter tree.
    QTreeWidgetItem* item = page->TreeItem(QString::fromLatin1(text));
    ASSERT_NE(item, nullptr) << text;
    // Flipping the state programmatically goes through the same item-changed path a check box
    // click takes. Each call therefore toggles the item once.
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  // Assumes the named item exists, since the returned item is used without a check.
  bool Checked(const char* text) { return page->TreeItem(QString::fromLatin1(text))->checkState(0) == Qt::Checked; }
  int Image(const char* text) { return PacketFilter::ItemImage(page->TreeItem(QString::fromLatin1(text))); }

  // True when any recorded message box had exactly this text and this caption, for example the
  // warning Start raises when no receive mode is chosen.
  bool Said(std::string_view text, std::string_view caption) {
    for (const auto& m : messages)
      if (m.first == Qs(text) && m.second == Qs(caption)) return true;
    return false;
  }

  // Owned here, so TearDown can stop a capture and destroy the frame before the driver is
  // unloaded.
  std::unique_ptr<MainFrame> frame;
  // Borrowed from the frame and valid only while frame lives. Open sets it again after a restart.
  PacketFilter* page = nullptr;
  std::vector<std::pair<QString, QString>> messages;
};

// The pages sit in the order adapter, protocol, filter. The bar starts on the adapter page until
// the SetFilter command moves it.
TEST_F(WorkspacePagesTest, WorkspaceHostsThePagesAndStartsOnAdapter) {
  Open();
  CWorkspaceBar* bar = frame->Workspace();
  ASSERT_EQ(bar->PageCount(), 3);
  EXPECT_EQ(bar->GetView(0), frame->AdapterPage());
  EXPECT_EQ(bar->GetView(1), frame->ProtocolPage());
  EXPECT_EQ(bar->GetView(2), frame->FilterPage());
  EXPECT_EQ(bar->ActivePage(), 0);
  frame->Action(kCmdSetFilter)->trigger();
  EXPECT_EQ(bar->ActivePage(), kPageFilterIndex);
}

// ---- Protocol page ----------------------------------------------------------

TEST_F(WorkspacePagesTest, ProtocolPageShowsTheLoadedDefinitionsWithTheirImages) {
  Open();
  ProtocolField* tree = frame->ProtocolPage();
  // Index 1 is the protocol page, per the order the first test checks.
  frame->Workspace()->SetActivePage(1);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), QStringLiteral("Ethernet"));
  // The UserRole value follows depth in this tree: 0 for the root, 1 for a protocol under it, 2
  // for that protocol's first child.
  EXPECT_EQ(root->data(0, Qt::UserRole).toInt(), 0);
  // The page mirrors the bench's loaded definition tree, so the root has as many children as the
  // tree root has.
  EXPECT_EQ(root->childCount(), int(frame->Bench().Tree().Root().children.size()));
  QTreeWidgetItem* ip = nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->text(0) == QStringLiteral("IP (0800),14")) ip = root->child(i);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->data(0, Qt::UserRole).toInt(), 1);
  ASSERT_GT(ip->childCount(), 0);
  EXPECT_EQ(ip->child(0)->data(0, Qt::UserRole).toInt(), 2);
  // A code the port map changes shows the next time the page is shown.
  frame->Bench().Tree().ProtocolPort("HTTP (", "1F90", 1);
  frame->Workspace()->SetActivePage(0);
  frame->Workspace()->SetActivePage(1);
  EXPECT_FALSE(tree->findItems(QStringLiteral("HTTP (1F90),54"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}

// ---- Adapter page -----------------------------------------------------------

TEST_F(WorkspacePagesTest, AdapterTreeShowsTheReportAndSelectAdapterSetsTheComboBox) {
  Open();
  CClassView* view = frame->AdapterPage();
  const QString a0 = frame->AdapterCombo()->itemText(0), a1 = frame->AdapterCombo()->itemText(1);
  // Before any report is read, the tree holds one root per host, named from the local host name,
  // with one child per adapter.
  ASSERT_EQ(view->topLevelItemCount(), 1);
  EXPECT_EQ(view->topLevelItem(0)->text(0), Qs(AdapterRootText(GetLocalHostName())));
  ASSERT_EQ(view->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(view->topLevelItem(0)->child(1)->text(0), a1);

  // A report for both adapters, then "更 新 IP Address": the tree is rebuilt
  // with the values (the report command itself is not at hand here).
  const std::string report = ReportBlock(a0, "00-11-22-33-44-55", "10.1.0.2") + ReportBlock(a1, "00-AA-BB-CC-DD-EE", "10.2.0.2");
  WriteAll(kIpConfigFile, Bytes(report.begin(), report.end()));
  // The refresh reads the report from kIpConfigFile and rebuilds the tree.
  view->RefreshAction()->trigger();
  QTreeWidgetItem* root = view->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  QTreeWidgetItem* second = root->child(1);
  ASSERT_EQ(second->childCount(), 6);
  // The six values are MAC, IP, mask, gateway, DHCP server and first DNS server, in that order.
  // Each value item carries i + 2 under UserRole + 1: 2 for the MAC up to 7 for DNS.
  const char* expected[] = {"00-AA-BB-CC-DD-EE", "10.2.0.2", "255.255.255.0", "None", "10.9.9.9", "10.8.8.8"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(second->child(i)->text(0), QString::fromLatin1(expected[i])) << i;
    EXPECT_EQ(second->child(i)->data(0, Qt::UserRole + 1).toInt(), i + 2) << i;
  }
  EXPECT_EQ(root->child(0)->child(1)->text(0), QStringLiteral("10.1.0.2"));
  EXPECT_EQ(view->currentItem(), root);
  EXPECT_TRUE(root->isExpanded());
  // After reading, the report file is left empty, so a stale report is not shown again.
  EXPECT_EQ(fs::file_size(kIpConfigFile), 0u);

  // Select Adapter on a value item picks its adapter; on the root the first.
  view->setCurrentItem(second->child(3));
  // The current item is the gateway value of the second adapter, so Select Adapter climbs to that
  // adapter. It sets both the combo box and the control's selected adapter to 1.
  view->SelectAdapterAction()->trigger();
  EXPECT_EQ(frame->AdapterCombo()->currentIndex(), 1);
  EXPECT_EQ(frame->Control().SelectedAdapter(), 1);
  view->setCurrentItem(root);
  // The root belongs to no single adapter and picks adapter 0.
  view->SelectAdapterAction()->trigger();
  EXPECT_EQ(frame->Control().SelectedAdapter(), 0);
  // A double-click on an item selects its adapter too.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(second).center());
  EXPECT_EQ(frame->Control().SelectedAdapter(), 1);
  // A rebuild keeps the combo box on the adapter the next capture opens.
  view->RefreshAction()->trigger();
  EXPECT_EQ(frame->AdapterCombo()->currentIndex(), 1);

  // Right-clicks: an item is selected and offers the menu; empty space does not.
  root = view->topLevelItem(0);
  view->setCurrentItem(root);
  // The point lies below the last row, in empty space. The click returns false, sets no menu
  // selector and leaves the current item unchanged.
  EXPECT_FALSE(view->RightClickAt(QPoint(5, view->viewport()->height() - 3), false));
  EXPECT_EQ(view->ContextMenuSelector(), kContextMenuNone);
  EXPECT_EQ(view->currentItem(), root);
  // A right-click on an adapter row makes that row current and chooses the adapter menu, which
  // offers two actions.
  EXPECT_TRUE(view->RightClickAt(view->visualItemRect(root->child(0)).center(), false));
  EXPECT_EQ(view->ContextMenuSelector(), kContextMenuAdapter);
  EXPECT_EQ(view->currentItem(), root->child(0));
  EXPECT_EQ(view->ContextMenu()->actions().size(), 2);
}

// ---- Filter page ------------------------------------------------------------

TEST_F(WorkspacePagesTest, ReceiveModeBoxesSetTheModeAndNoneRefusesStart) {
  Open();
  ShowFilterPage();
  // Boxes are looked up by id. All packets starts checked and disables the other three, which
  // gives the default mode value 32.
  QCheckBox* all = page->Box(kBoxAllPackets);
  QCheckBox* local = page->Box(kBoxLocal);
  QCheckBox* broadcast = page->Box(kBoxBroadcast);
  QCheckBox* multicast = page->Box(kBoxMulticast);
  EXPECT_EQ(all->accessibleName(), QStringLiteral("Specifies all packets"));
  EXPECT_TRUE(all->isChecked());
  EXPECT_FALSE(local->isEnabled());
  EXPECT_FALSE(broadcast->isEnabled());
  EXPECT_FALSE(multicast->isEnabled());
  EXPECT_EQ(frame->Filter().receiveMode(), 32u);

  // Unchecking All packets leaves mode 0 and enables the three single modes.
  all->click();
  EXPECT_EQ(frame->Filter().receiveMode(), 0u);
  EXPECT_TRUE(local->isEnabled() && broadcast->isEnabled() && multicast->isEnabled());
  // The workspace is moved off the filter page first, to show that a refused Start brings the
  // filter page back.
  frame->Workspace()->SetActivePage(0);
  // With mode 0, Start does not capture. It raises the warning message and shows the filter page
  // so the user can pick a mode.
  frame->Action(kCmdStart)->trigger();
  EXPECT_FALSE(frame->CaptureRunning());
  EXPECT_TRUE(Said("請選擇 Packet Filter 的方式 !!", "警告視窗"));
  EXPECT_EQ(frame->Workspace()->ActivePage(), kPageFilterIndex);

  // Each box ORs its own bit into the mode. Unchecking broadcast below removes 8, leaving 1 | 2.
  // Checking All packets again returns to 32 and disables the single boxes.
  local->click();
  broadcast->click();
  multicast->click();
  EXPECT_EQ(frame->Filter().receiveMode(), 1u | 8u | 2u);
  broadcast->click();
  EXPECT_EQ(frame->Filter().receiveMode(), 1u | 2u);
  all->click();
  EXPECT_EQ(frame->Filter().receiveMode(), 32u);
  EXPECT_FALSE(local->isEnabled());
}

TEST_F(WorkspacePagesTest, TreeChecksOneLevelPerClickWithContainerImagesAndSavesBothRecords) {
  Open();
  ShowFilterPage();
  // Checking a leaf checks its parent too: HTTP is checked, and TCP is checked with image 2, the
  // image a container holding a checked child gets.
  ClickCheck("HTTP");
  EXPECT_TRUE(Checked("HTTP"));
  EXPECT_EQ(Image("HTTP"), 1);
  EXPECT_TRUE(Checked("TCP"));
  EXPECT_EQ(Image("TCP"), 2);
  EXPECT_FALSE(Checked("IP"));  // one level per click
  EXPECT_EQ(Image("IP"), 1);

  // FTP and HTTP share TCP as parent. TCP stays checked with image 2 while either child is
  // checked.
  ClickCheck("FTP");
  ClickCheck("HTTP");  // FTP still holds TCP
  EXPECT_TRUE(Checked("TCP"));
  EXPECT_EQ(Image("TCP"), 2);
  ClickCheck("FTP");  // the last child: TCP is plain and unchecked again
  EXPECT_FALSE(Checked("TCP"));
  EXPECT_EQ(Image("TCP"), 1);

  // A container is no condition: HTTP alone is one, either direction, port 80.
  ClickCheck("HTTP");
  // Only checked leaves become conditions. TCP, a container, adds none, so HTTP alone yields one
  // condition.
  const auto conditions = frame->Filter().BuildConditions(frame->Bench().Tree());
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0].kind, 2);
  EXPECT_EQ(conditions[0].direction, 1);

  // Closing the frame saves the tree's checked items as records in tree order: TCP with image 2
  // first, then HTTP with image 1.
  frame->close();
  EXPECT_EQ(ReadAll(kConfig / kFilterTreeFile), Join({TreeRecord(2, "TCP"), TreeRecord(1, "HTTP")}));
}

TEST_F(WorkspacePagesTest, ConditionTypedInTheIpListKeepsOnlyThatHostInTheNextCapture) {
  Open();
  ShowFilterPage();
  // The tab is pressed so the IP list is the one shown, and the page reports it as shown.
  page->Tabs()->PressTab(kFilterTabIp);
  EXPECT_EQ(page->ShownPage(), kFilterTabIp);
  // Item 1 gets the host and Item 2 gets "i". The direction column is left untouched and stays
  // empty in the stored row.
  Type(kFilterListIp, 0, 0, QStringLiteral("192.168.5.5"));
  Type(kFilterListIp, 0, 2, QStringLiteral("i"));
  EXPECT_EQ(frame->Filter().List(kFilterListIp)[0], (FilterRow{"192.168.5.5", "", "i"}));

  // A UDP frame from port 5000 to 53 with 8 bytes of payload, varying only the IPv4 source and
  // destination.
  auto udp = [](test::Ip4Address from, test::Ip4Address to) {
    return test::UdpFrame(5000, 53, Bytes(8, 'x'), test::Ip4{.source = from, .dest = to});
  };
  frame->Action(kCmdStart)->trigger();
  ASSERT_TRUE(frame->CaptureRunning());
  sim::Inject("sim0", udp({192, 168, 1, 10}, {10, 0, 0, 1}));
  sim::Inject("sim0", udp({192, 168, 5, 5}, {10, 0, 0, 1}));
  sim::Inject("sim0", udp({10, 0, 0, 2}, {192, 168, 5, 6}));
  sim::Inject("sim0", udp({10, 0, 0, 1}, {192, 168, 5, 5}));
  // After the count reaches two, a further 100 ms wait shows that no late frame raises it past
  // two.
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 2; }));
  QTest::qWait(100);
  EXPECT_EQ(frame->Control().FramesKept(), 2);
  frame->Action(kCmdStopAndDisplay)->trigger();
  ASSERT_NE(frame->ActiveChild(), nullptr);
  // Stop and Display opens a child window whose list shows exactly the kept frames.
  EXPECT_EQ(frame->ActiveChild()->ListModel()->rowCount(), 2);
}

TEST_F(WorkspacePagesTest, Ipv6AddressTypedInTheIpListKeepsThatHostAndSurvivesARestart) {
  Open();
  ShowFilterPage();
  page->Tabs()->PressTab(kFilterTabIp);
  // The host is written in IPv6 short form, far longer than the 15-byte slots of the list file's
  // records.
  const QString host = QStringLiteral("2001:db8:85a3:8d3:1319:8a2e:370:7348");
  Type(kFilterListIp, 0, 0, host);
  Type(kFilterListIp, 0, 2, QStringLiteral("i"));  // an edit of another column keeps Item 1 whole
  EXPECT_EQ(page->List(kFilterListIp)->GetItemText(0, 0), host);
  EXPECT_EQ(frame->Filter().List(kFilterListIp)[0], (FilterRow{Us(host), "", "i"}));

  // UDP over IPv6 from one address to another.
  auto udp6 = [](std::uint8_t fromLast, std::uint8_t toLast) {
    // Ethernet header with type 0x86DD, then an IPv6 header: version 6, payload length 16, next
    // header 17 (UDP), hop limit 64.
    Bytes b = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x86, 0xDD,
               0x60, 0, 0, 0, 0, 16, 17, 64};
    // The first 15 bytes of the typed host. Appending a last byte of 0x48 gives exactly the host,
    // while 0x01 or 0x02 give other addresses.
    const Bytes prefix = {0x20, 0x01, 0x0d, 0xb8, 0x85, 0xa3, 0x08, 0xd3, 0x13, 0x19, 0x8a, 0x2e, 0x03, 0x70, 0x73};
    b.insert(b.end(), prefix.begin(), prefix.end());
    b.push_back(fromLast);
    b.insert(b.end(), prefix.begin(), prefix.end());
    b.push_back(toLast);
    // UDP header: port 5000 to 53, length 16, checksum zero, then 8 bytes of payload, matching the
    // payload length above.
    const Bytes datagram = {0x13, 0x88, 0x00, 0x35, 0x00, 0x10, 0x00, 0x00, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    b.insert(b.end(), datagram.begin(), datagram.end());
    return b;
  };
  frame->Action(kCmdStart)->trigger();
  ASSERT_TRUE(frame->CaptureRunning());
  // From ::01 to ::02 matches neither end. The next two frames have the host as source and as
  // destination, so two are kept.
  sim::Inject("sim0", udp6(0x01, 0x02));
  sim::Inject("sim0", udp6(0x48, 0x02));
  sim::Inject("sim0", udp6(0x02, 0x48));
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 2; }));
  QTest::qWait(100);
  EXPECT_EQ(frame->Control().FramesKept(), 2);
  frame->Action(kCmdStopAndDisplay)->trigger();

  // A full restart through close, reset and Open shows the long address is stored and reloaded
  // whole.
  frame->close();
  frame.reset();
  Open();
  EXPECT_EQ(page->List(kFilterListIp)->GetItemText(0, 0), host);
}

TEST_F(WorkspacePagesTest, PageStateSurvivesARestartThroughTheFilesByteForByte) {
  // The files a previous run wrote: two IP rows (one a 15-character address)
  // and a port row written with the Port tab selected, HTTP checked.
  const Bytes ipFile = Join({ListRecord(0, 2, "<-->", "192.168.100.200", "i"), ListRecord(1, 2, " -->", "10.1.2.3", "I")});
  const Bytes portFile = ListRecord(0, 2, " <--", "80", "i");
  const Bytes treeFile = Join({TreeRecord(2, "TCP"), TreeRecord(1, "HTTP")});
  WriteAll(kConfig / kIpFilterFile, ipFile);
  WriteAll(kConfig / kPortFilterFile, portFile);
  WriteAll(kConfig / kFilterTreeFile, treeFile);
  Open();
  ShowFilterPage();

  CCellEditListCtrl* ip = page->List(kFilterListIp);
  // A list always shows ten rows, matching the ten slots of a record, even when the file fills
  // fewer. The MAC list, which has no file here, shows ten as well.
  ASSERT_EQ(ip->GetItemCount(), 10);
  EXPECT_EQ(ip->GetItemText(0, 0), QStringLiteral("192.168.100.200"));
  EXPECT_EQ(ip->GetItemText(1, 1), QStringLiteral(" -->"));
  EXPECT_EQ(ip->GetItemText(1, 2), QStringLiteral("I"));
  // Row 2 has no record, so its cells are empty.
  EXPECT_TRUE(ip->GetItemText(2, 0).isEmpty());
  EXPECT_EQ(page->List(kFilterListMac)->GetItemCount(), 10);
  // The tab word stored in the records selects the Port tab and shows its list.
  EXPECT_EQ(page->Tabs()->SelectedTab(), kFilterTabPort);
  EXPECT_EQ(page->ShownPage(), kFilterTabPort);
  // Tree records restore both the check state and the image: TCP as a container with image 2, HTTP
  // as a leaf with image 1.
  EXPECT_TRUE(Checked("TCP"));
  EXPECT_EQ(Image("TCP"), 2);
  EXPECT_TRUE(Checked("HTTP"));
  EXPECT_EQ(Image("HTTP"), 1);

  // MAC rows 1 and 3 typed, row 2 left empty: two records, slots 0 and 1.
  Type(kFilterListMac, 0, 0, QStringLiteral("001122334455"));
  Type(kFilterListMac, 0, 2, QStringLiteral("i"));
  Type(kFilterListMac, 2, 0, QStringLiteral("i"));
  Type(kFilterListMac, 2, 2, QStringLiteral("66778899AABB"));
  // The files the page loaded are written back unchanged, byte for byte. The new MAC file carries
  // the current tab word, 2, and empty directions since none were typed.
  frame->close();
  EXPECT_EQ(ReadAll(kConfig / kIpFilterFile), ipFile);
  EXPECT_EQ(ReadAll(kConfig / kPortFilterFile), portFile);
  EXPECT_EQ(ReadAll(kConfig / kFilterTreeFile), treeFile);
  EXPECT_EQ(ReadAll(kConfig / kMacFilterFile),
            Join({ListRecord(0, 2, "", "001122334455", "i"), ListRecord(1, 2, "", "i", "66778899AABB")}));
}

TEST_F(WorkspacePagesTest, AnEditStillOpenWhenTheFrameClosesIsSaved) {
  Open();
  ShowFilterPage();
  // The editor is opened and typed into, but Enter is never pressed, so the text is still only in
  // the editor when the frame closes.
  CCellEdit* edit = page->List(kFilterListIp)->OpenTextEditor(0, 0);
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, QStringLiteral("10.1.2.3"));
  frame->close();
  // Closing commits the open edit before saving. The tab word is 0 here, where no tab was pressed.
  EXPECT_EQ(ReadAll(kConfig / kIpFilterFile), ListRecord(0, 0, "", "10.1.2.3", ""));
}

// Types into a cell as the user does: a click on the cell, the keys, Enter.
void TypeWithMouse(CCellEditListCtrl* list, int row, int column, const QString& text) {
  // The click goes to the cell's centre on the viewport, so the list itself opens its editor,
  // unlike Type, which calls OpenTextEditor.
  const QRect cell = list->visualRect(list->model()->index(row, column));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  QWidget* edit = list->ActiveEditor();
  ASSERT_NE(edit, nullptr);
  // The editor must hold keyboard focus, or the key clicks would go elsewhere.
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // Assumes the editor is a line edit. Select-all plus Backspace clears the cell, so an empty text
  // leaves the cell empty after Enter.
  static_cast<QLineEdit*>(edit)->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  QCoreApplication::processEvents();
}

// What a screen reader is told about a cell of a list.
QString CellDescription(CCellEditListCtrl* list, int row, int column) {
  // Each failure case returns a distinct placeholder, so a failed comparison shows whether the
  // table or the cell was missing.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
  if (!table || !table->tableInterface()) return QStringLiteral("<no table>");
  QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
  return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

TEST_F(WorkspacePagesTest, MacTypedAsTheWindowsShowItKeepsThatAddressInTheNextCapture) {
  Open();
  ShowFilterPage();
  page->Tabs()->PressTab(kFilterTabMac);
  CCellEditListCtrl* mac = page->List(kFilterListMac);
  // Colons in lower case in Item 1, dashes in Item 2 of the next row.
  TypeWithMouse(mac, 0, 0, QStringLiteral("3c:97:0e:10:20:33"));
  TypeWithMouse(mac, 0, 2, QStringLiteral("i"));
  TypeWithMouse(mac, 1, 0, QStringLiteral("i"));
  TypeWithMouse(mac, 1, 2, QStringLiteral("02-00-00-00-00-0B"));
  // Kept as the files store them, with no mark.
  EXPECT_EQ(mac->GetItemText(0, 0), QStringLiteral("3C970E102033"));
  EXPECT_EQ(mac->GetItemText(1, 2), QStringLiteral("02000000000B"));
  EXPECT_EQ(frame->Filter().List(kFilterListMac)[0], (FilterRow{"3C970E102033", "", "i"}));
  EXPECT_TRUE(mac->CellProblem(0, 0).isEmpty());
  EXPECT_TRUE(page->ProblemLine()->isHidden());
  // Two valid MAC rows give two conditions, and the line names both.
  EXPECT_EQ(page->UsedConditionsLine()->text(), QStringLiteral("Conditions used at Start: MAC row 1, MAC row 2"));

  const test::Mac shown{0x3C, 0x97, 0x0E, 0x10, 0x20, 0x33};
  const test::Mac b{0x02, 0, 0, 0, 0, 0x0B};
  const test::Mac other{0x02, 0, 0, 0, 0, 0x0C};
  // An Ethernet frame carrying an IPv4 UDP datagram, with given destination and source MACs.
  auto frameOf = [](test::Mac dest, test::Mac source) {
    return test::EthernetFrame(0x0800, test::Ip4Packet({}, test::UdpDatagram(5000, 53, Bytes(8, 'x'))), dest, source);
  };
  frame->Action(kCmdStart)->trigger();
  ASSERT_TRUE(frame->CaptureRunning());
  // Four of the five frames carry a typed address as source or destination. Only the
  // other-to-other frame is dropped.
  sim::Inject("sim0", frameOf(other, shown));  // from the typed address
  sim::Inject("sim0", frameOf(other, other));
  sim::Inject("sim0", frameOf(shown, other));  // to it
  sim::Inject("sim0", frameOf(b, other));      // to the dashed address
  sim::Inject("sim0", frameOf(other, b));      // from it: the row says either way
  ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 4; }));
  QTest::qWait(100);
  EXPECT_EQ(frame->Control().FramesKept(), 4);
  frame->Action(kCmdStopAndDisplay)->trigger();

  frame->close();
  // The file's 15-character slot holds the 12 digits.
  const Bytes file = ReadAll(kConfig / kMacFilterFile);
  // Two records of 342 bytes, one per row. At offset 42, the Item 1 slot 0, lie the 12 digits
  // followed by a zero byte.
  ASSERT_EQ(file.size(), 2 * 342u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[42]), 13), std::string("3C970E102033\0", 13));
}

TEST_F(WorkspacePagesTest, ItemsThatAreNoAddressOrPortAreMarkedAtOnceAndBuildNoCondition) {
  Open();
  ShowFilterPage();
  struct Case {
    int list;
    int column;
    const char* text;
    const char* reason;
  } cases[] = {
      {kFilterListPort, 0, "65589", "at most 65535"},
      {kFilterListPort, 2, "53abc", "decimal digits only"},
      {kFilterListIp, 0, ".333", "Not an IP address"},
      {kFilterListIp, 2, "192.168.1.256", "0 to 255"},
      {kFilterListMac, 0, "3C:97:0E:10:20", "Not a MAC address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    page->Tabs()->PressTab(c.list);
    CCellEditListCtrl* list = page->List(c.list);
    // Columns 0 and 2 hold the two items, so 2 - column picks the other one.
    const int other = 2 - c.column;
    TypeWithMouse(list, 0, c.column, QString::fromLatin1(c.text));
    TypeWithMouse(list, 0, other, QStringLiteral("i"));
    const QString reason = list->CellProblem(0, c.column);
    EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << Us(reason);
    // The same reason text appears as the cell's tooltip, as its accessible description, and
    // inside the page's problem line.
    EXPECT_EQ(list->item(0, c.column)->toolTip(), reason);
    EXPECT_EQ(CellDescription(list, 0, c.column), reason);
    EXPECT_TRUE(list->CellProblem(0, other).isEmpty());
    EXPECT_TRUE(page->ProblemLine()->isVisible());
    EXPECT_TRUE(page->ProblemLine()->text().contains(reason));
    EXPECT_EQ(page->ProblemLine()->accessibleName(), page->ProblemLine()->text());
    // A row with a marked item builds no condition, so the used-conditions line reports none.
    EXPECT_TRUE(frame->Filter().BuildConditions(frame->Bench().Tree()).empty());
    EXPECT_EQ(page->UsedConditionsLine()->text(),
              QStringLiteral("Conditions used at Start: none (no condition limits the capture)"));
    // The marked cell is drawn red, on the selected row too.
    QCoreApplication::processEvents();
    // Samples the row one pixel below the cell's top edge. The cell counts as drawn red when more
    // than half its pixels are strongly red, for example over 50 of a 100-pixel-wide cell.
    const QImage shot = list->viewport()->grab().toImage();
    const QRect cell = list->visualRect(list->model()->index(0, c.column));
    int red = 0;
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor p = shot.pixelColor(x, cell.top() + 1);
      if (p.red() > 150 && p.green() < 60 && p.blue() < 60) ++red;
    }
    EXPECT_GT(red, cell.width() / 2);
    // Only the IP Item 1 case saves a picture of the whole workspace bar into the artifact
    // directory.
    if (c.list == kFilterListIp && c.column == 0) {
      const QString dir = QStringLiteral(TRAMLET_ARTIFACT_DIR);
      QDir().mkpath(dir);
      frame->Workspace()->grab().save(dir + QStringLiteral("/filter-page-invalid-item.png"));
    }
    // Corrected, the mark and the word go, and the row is a condition.
    TypeWithMouse(list, 0, c.column, QStringLiteral("i"));
    EXPECT_TRUE(list->CellProblem(0, c.column).isEmpty());
    EXPECT_TRUE(list->item(0, c.column)->toolTip().isEmpty());
    EXPECT_TRUE(page->ProblemLine()->isHidden());
    EXPECT_EQ(frame->Filter().BuildConditions(frame->Bench().Tree()).size(), 1u);
    TypeWithMouse(list, 0, 0, QString());  // the list is empty again
  }

  // A leading zero is decimal: 192.168.050.033 is 192.168.50.33, unmarked.
  page->Tabs()->PressTab(kFilterTabIp);
  CCellEditListCtrl* ip = page->List(kFilterListIp);
  // Each part is read as decimal with leading zeros dropped, not as octal, so 050 is 50 and 033 is
  // 33.
  TypeWithMouse(ip, 0, 0, QStringLiteral("192.168.050.033"));
  TypeWithMouse(ip, 0, 2, QStringLiteral("i"));
  EXPECT_TRUE(ip->CellProblem(0, 0).isEmpty());
  const auto table = frame->Filter().BuildConditions(frame->Bench().Tree());
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].item1, ConditionItem::Of({192, 168, 50, 33}));
}

TEST_F(WorkspacePagesTest, MarksOfItemsFromTheFilesShowWhenThePageOpens) {
  // The invalid port is planted in the file before the page opens.
  WriteAll(kConfig / kPortFilterFile, ListRecord(0, 2, "<-->", "65589", "i"));
  Open();
  ShowFilterPage();
  CCellEditListCtrl* port = page->List(kFilterListPort);
  EXPECT_EQ(port->GetItemText(0, 0), QStringLiteral("65589"));  // shown as stored
  // Items loaded from a file are checked as soon as the page opens. The problem line names the row
  // and item, counting rows from 1.
  EXPECT_FALSE(port->CellProblem(0, 0).isEmpty());
  EXPECT_TRUE(page->ProblemLine()->text().startsWith(QStringLiteral("Port row 1, Item 1: ")));
  frame->close();
  // The invalid item is saved back as stored, neither corrected nor dropped.
  EXPECT_EQ(ReadAll(kConfig / kPortFilterFile), ListRecord(0, 2, "<-->", "65589", "i"));
}

TEST_F(WorkspacePagesTest, TheLineNamesTheFourConditionsUsedAsTheUserEdits) {
  Open();
  ShowFilterPage();
  QLabel* line = page->UsedConditionsLine();
  // The line is shown even when no condition is set.
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(Us(line->text()), "Conditions used at Start: none (no condition limits the capture)");
  page->Tabs()->PressTab(kFilterTabIp);
  TypeWithMouse(page->List(kFilterListIp), 0, 0, QStringLiteral("10.0.0.1"));
  TypeWithMouse(page->List(kFilterListIp), 0, 2, QStringLiteral("i"));
  TypeWithMouse(page->List(kFilterListIp), 1, 0, QStringLiteral("10.0.0.2"));
  TypeWithMouse(page->List(kFilterListIp), 1, 2, QStringLiteral("i"));
  // Port row 1 gets its port in Item 2. Either column counts as a condition item.
  page->Tabs()->PressTab(kFilterTabPort);
  TypeWithMouse(page->List(kFilterListPort), 0, 0, QStringLiteral("i"));
  TypeWithMouse(page->List(kFilterListPort), 0, 2, QStringLiteral("8080"));
  ClickCheck("HTTP");
  ClickCheck("ICMP");
  // The tree gives its conditions in tree order: ICMP comes before HTTP.
  EXPECT_EQ(Us(line->text()), "Conditions used at Start: IP row 1, IP row 2, Port row 1, ICMP; "
                              "not used (only the first 4 are): HTTP");
  EXPECT_EQ(line->accessibleName(), line->text());
  // A MAC row goes before all of them and pushes HTTP out.
  page->Tabs()->PressTab(kFilterTabMac);
  TypeWithMouse(page->List(kFilterListMac), 0, 0, QStringLiteral("i"));
  TypeWithMouse(page->List(kFilterListMac), 0, 2, QStringLiteral("00-11-22-33-44-55"));
  EXPECT_EQ(Us(line->text()), "Conditions used at Start: MAC row 1, IP row 1, IP row 2, Port row 1; "
                              "not used (only the first 4 are): ICMP, HTTP");
  // An item made invalid takes its row out; unchecking ICMP takes it away.
  page->Tabs()->PressTab(kFilterTabIp);
  // An invalid IP item drops IP row 1. With ICMP unchecked, HTTP moves up into the four used
  // conditions.
  TypeWithMouse(page->List(kFilterListIp), 0, 0, QStringLiteral("10.0.0.300"));
  ClickCheck("ICMP");
  EXPECT_EQ(Us(line->text()), "Conditions used at Start: MAC row 1, IP row 2, Port row 1, HTTP");
  EXPECT_EQ(line->accessibleName(), line->text());

  // What the line says is what Start uses: the same four conditions.
  frame->Action(kCmdStart)->trigger();
  ASSERT_TRUE(frame->CaptureRunning());
  // Start succeeds with these conditions and raises no message box.
  EXPECT_TRUE(messages.empty());
  frame->Action(kCmdStopAndDisplay)->trigger();
}

// The pictures of docs/screenshots: each page with some state on it.
TEST_F(WorkspacePagesTest, Screenshots) {
  Open();
  // The TRAMLET_SCREENSHOT_DIR environment variable overrides the artifact directory as the place
  // the pictures go.
  const QString dir = qEnvironmentVariableIsSet("TRAMLET_SCREENSHOT_DIR")
                          ? qEnvironmentVariable("TRAMLET_SCREENSHOT_DIR")
                          : QStringLiteral(TRAMLET_ARTIFACT_DIR);
  QDir().mkpath(dir);
  CWorkspaceBar* bar = frame->Workspace();
  // The size is set again after the bar floats, so each picture is taken at 369 by 560.
  bar->resize(369, 560);
  bar->setFloating(true);
  bar->resize(369, 560);
  QCoreApplication::processEvents();
  const std::string report = ReportBlock(frame->AdapterCombo()->itemText(0), "00-11-22-33-44-55", "10.1.0.2") +
                             ReportBlock(frame->AdapterCombo()->itemText(1), "00-AA-BB-CC-DD-EE", "10.2.0.2");
  // A report is planted and the adapter tree refreshed, so the adapter picture shows the six
  // values per adapter.
  WriteAll(kIpConfigFile, Bytes(report.begin(), report.end()));
  frame->AdapterPage()->RefreshAction()->trigger();
  bar->SetActivePage(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->grab().save(dir + QStringLiteral("/adapter-page.png")));
  bar->SetActivePage(1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->grab().save(dir + QStringLiteral("/protocol-page.png")));
  bar->SetActivePage(2);
  // The IP row is typed before its tab is pressed, which works because Type opens the editor
  // directly.
  Type(kFilterListIp, 0, 0, QStringLiteral("192.168.5.5"));
  Type(kFilterListIp, 0, 2, QStringLiteral("i"));
  page->Tabs()->PressTab(kFilterTabIp);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->grab().save(dir + QStringLiteral("/filter-page.png")));
  // Checking HTTP and DNS puts checked leaves and their containers in the protocol tab's picture.
  ClickCheck("HTTP");
  ClickCheck("DNS");
  page->Tabs()->PressTab(kFilterTabProtocol);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->grab().save(dir + QStringLiteral("/filter-page-protocols.png")));
}

}  // namespace
}  // namespace tramlet

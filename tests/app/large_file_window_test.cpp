// A capture window over a pcap file of 20,000 frames listed in place: its
// rows read as tramlet-cli lists them, the last frame decodes and shows its
// bytes, sorting, the save-mark commands, the display filter and Find run
// over the whole file, an edit stays in the window (the file is never
// written), Cancel of the indexing keeps a working window, a file cut short
// while open says so once, and a file still being written while it is
// listed says it grew and lists what it held when opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "capture/FileFrames.h"
#include "capture/FrameSearch.h"
#include "common/Messages.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/PcapFile.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureTools.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/SortArrowHeader.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr int kFrames = 20000;

// Frame i of the made file: DNS, HTTP and SNMP traffic of lengths that vary
// with i, and every 1000th frame an IPv4 datagram in three fragments (the
// rows of a fragment train name the frames before them).
Bytes MadeFrame(int i) {
  const int train = i % 1000;
  if (train >= 997) {
    const int part = train - 997;
    test::Ip4 ip{.protocol = 17,
                 .identification = std::uint16_t(0x4000 + i / 1000),
                 .flags = std::uint8_t(part < 2 ? 0x20 : 0x00),
                 .fragmentLow = std::uint8_t(part * 3)};
    const Bytes payload =
        part == 0 ? test::UdpDatagram(7000, 53, Bytes(16, 0x41)) : Bytes(24, std::uint8_t(0x42 + part));
    return test::IpFrame(ip, payload);
  }
  switch (i % 3) {
    case 0:
      return test::UdpFrame(std::uint16_t(1024 + i % 5000), 53,
                            Bytes(std::size_t(12 + i % 200), std::uint8_t('a' + i % 26)));
    case 1:
      return test::TcpFrame(test::Tcp{.sport = std::uint16_t(2000 + i % 3000), .dport = 80},
                            test::Text("GET /" + std::to_string(i) + " HTTP/1.0\r\n\r\n"));
    default: return test::UdpFrame(5005, 161, Bytes(std::size_t(20 + i % 90), 0x30));
  }
}

// Writes the made file (microsecond timestamps 1.5 ms apart).
void WriteMadeFile(const fs::path& path, int frames) {
  PcapWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Create(path, CaptureFormat::Pcap, error)) << error;
  for (int i = 0; i < frames; ++i) {
    const Bytes f = MadeFrame(i);
    const std::int64_t us = 1500LL * i;
    ASSERT_TRUE(writer.Write(f, 1797156000 + us / 1000000, us % 1000000));
  }
  ASSERT_TRUE(writer.Close(error)) << error;
}

// tramlet-cli's output for `args`, one string per line.
std::vector<std::string> CliLines(const QStringList& args) {
  QProcess cli;
  cli.setWorkingDirectory(QStringLiteral(TRAMLET_RUN_DIR));
  cli.start(QStringLiteral(TRAMLET_RUN_DIR "/tramlet-cli"), args);
  if (!cli.waitForFinished(60000)) return {};
  std::vector<std::string> lines;
  for (const QByteArray& line : cli.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

// A row as the CLI's TSV line gives it (the texts hold no control
// characters but the carriage returns of HTTP request lines).
std::string RowLine(const PacketListModel& model, int row) {
  std::string line;
  for (int c = 0; c < kFrameColumnCount; ++c) {
    if (c > 0) line += '\t';
    for (char ch : model.index(row, c).data().toString().toStdString()) {
      if (ch == '\r') {
        line += "\\r";
      } else if (ch == '\\') {
        line += "\\\\";
      } else {
        line += ch;
      }
    }
  }
  return line;
}

class LargeFileWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("tramlet-large-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    WriteMadeFile(*dir_ / "made.pcap", kFrames);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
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
  static fs::path Made() { return *dir_ / "made.pcap"; }
  CChildFrame* Open(const fs::path& path) { return frame->OpenPath(QString::fromStdString(path.string())); }
  // Whether the rows' progress bar comes up while `run` runs.
  bool ShowsProgress(const std::function<void()>& run) {
    bool seen = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      seen = seen || frame->findChild<CShadedProgressCtrl*>(QStringLiteral("RowsProgress")) != nullptr;
    });
    probe.start();
    run();
    probe.stop();
    return seen;
  }
  int Marked(const CChildFrame* child) {
    CaptureWindow& window = const_cast<CChildFrame*>(child)->Core();
    int n = 0;
    for (int r = 0; r < window.RowCount(); ++r) n += window.MarkAt(r) == 1 ? 1 : 0;
    return n;
  }

  static fs::path* dir_;
  apptest::Messages messages;
  std::unique_ptr<MainFrame> frame;
};
fs::path* LargeFileWindowTest::dir_ = nullptr;

TEST_F(LargeFileWindowTest, EveryRowReadsAsTheCliListsItAndTheLastFrameDecodes) {
  CChildFrame* child = Open(Made());
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Core().InPlace());
  const PacketListModel* model = child->ListModel();
  ASSERT_EQ(model->rowCount(), kFrames);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(child->SelectedRow(), 0);
  const auto* cancel = frame->findChild<QPushButton*>(QStringLiteral("OpenCancel"));
  EXPECT_TRUE(!cancel || !cancel->isVisible());

  const std::vector<std::string> cli =
      CliLines({QStringLiteral("list"), QString::fromStdString(Made().string())});
  ASSERT_EQ(cli.size(), std::size_t(kFrames));
  // The start, a fragment train in the middle, the end (out of order, so
  // the pages are built again from their saved states).
  for (int r : {19999, 0, 1, 2, 10996, 10997, 10998, 10999, 11000, 19998, 9999, 5000}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(RowLine(*model, r), cli[std::size_t(r)]);
  }

  // Scrolled to the end, the last row selected: its decode and its bytes.
  child->List()->scrollToBottom();
  QCoreApplication::processEvents();
  child->SelectRow(kFrames - 1);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = %1/%1").arg(kFrames));
  EXPECT_GT(child->TreeModel()->rowCount(), 1);
  const Bytes last = MadeFrame(kFrames - 1);
  ASSERT_EQ(child->HexEdit()->Length(), int(last.size()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), child->HexEdit()->Data().begin()));
  EXPECT_TRUE(child->HexEdit()->ReadOnly());

  // The statistics tables count every frame, as the CLI does.
  const std::vector<std::string> protocols = CliLines(
      {QStringLiteral("stats"), QString::fromStdString(Made().string()), QStringLiteral("protocols")});
  ASSERT_FALSE(protocols.empty());
  std::multiset<std::string> shown;
  StatsTableModel* table = child->StatsModel(1);
  for (int r = 0; r < table->rowCount(); ++r) {
    std::string line;
    for (int c = 0; c < 3; ++c) line += (c ? "\t" : "") + table->index(r, c).data().toString().toStdString();
    shown.insert(line);
  }
  EXPECT_EQ(shown, std::multiset<std::string>(protocols.begin(), protocols.end()));

  fs::create_directories(TRAMLET_ARTIFACT_DIR);
  child->List()->scrollTo(model->index(kFrames - 30, 0), QAbstractItemView::PositionAtTop);
  child->SelectRow(kFrames - 12);
  QCoreApplication::processEvents();
  frame->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/large-file.png"));
}

TEST_F(LargeFileWindowTest, SortingByLengthAndBackKeepsTheSelectionOnItsFrame) {
  CChildFrame* child = Open(Made());
  ASSERT_NE(child, nullptr);
  const PacketListModel* model = child->ListModel();
  child->SelectRow(12345);
  QHeaderView* header = child->List()->horizontalHeader();
  EXPECT_TRUE(ShowsProgress([&] { emit header->sectionClicked(kColLength); }));
  EXPECT_EQ(child->List()->SortHeader()->MarkedColumn(), kColLength);
  EXPECT_EQ(child->List()->SortHeader()->Arrow(), SortArrow::Up);
  EXPECT_EQ(model->FrameIndexAt(child->SelectedRow()), 12345);
  int previous = 0;
  for (int r = 0; r < kFrames; r += 97) {
    const int length = model->index(r, kColLength).data().toInt();
    EXPECT_LE(previous, length) << r;
    previous = length;
  }
  // Equal lengths keep their order (a stable sort).
  const int l0 = model->index(0, kColLength).data().toInt();
  EXPECT_EQ(model->index(1, kColLength).data().toInt(), l0);
  EXPECT_LT(model->FrameIndexAt(0), model->FrameIndexAt(1));
  // The selected row shows its own frame in its new place.
  child->SelectRow(kFrames - 1);
  const FrameRow longest = model->Row(kFrames - 1);
  EXPECT_EQ(frame->StatusPane(1)->text(),
            QStringLiteral("Total Frame = %1/%2").arg(longest.number).arg(kFrames));
  EXPECT_EQ(child->HexEdit()->Length(), longest.length);

  child->SelectRow(40);
  const int selected = model->FrameIndexAt(40);
  emit header->sectionClicked(kColNumber);
  for (int r : {0, 1, 9999, kFrames - 1}) EXPECT_EQ(model->FrameIndexAt(r), r);
  EXPECT_EQ(child->SelectedRow(), selected);
  EXPECT_EQ(child->List()->SortHeader()->Arrow(), SortArrow::Up);
}

TEST_F(LargeFileWindowTest, TheSaveMarkCommandsActOnTheWholeFile) {
  CChildFrame* child = Open(Made());
  ASSERT_NE(child, nullptr);
  child->SaveAll();
  EXPECT_EQ(Marked(child), kFrames);
  EXPECT_EQ(child->ListModel()->index(kFrames - 1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
            Qt::Checked);
  child->SaveInverse();
  EXPECT_EQ(Marked(child), 0);

  // Rows 100..104 and the last one selected: Save Select marks them.
  PacketListView* list = child->List();
  list->SetSelectionMark(100);
  for (int r : {101, 102, 103, 104, kFrames - 1})
    list->selectionModel()->select(child->ListModel()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  child->SaveSelect();
  EXPECT_EQ(Marked(child), 6);
  EXPECT_EQ(child->Core().MarkAt(kFrames - 1), 1);
  // Save Inverse Select: the rows not selected join them.
  child->SaveInverseSelect();
  EXPECT_EQ(Marked(child), kFrames);

  // Marks survive a sort: they go with their frames.
  child->SaveInverse();
  child->ListModel()->MarkRows({7});
  emit list->horizontalHeader()->sectionClicked(kColSummary);
  int at = -1;
  for (int r = 0; r < kFrames && at < 0; ++r)
    if (child->Core().MarkAt(r) == 1) at = r;
  ASSERT_GE(at, 0);
  EXPECT_EQ(child->ListModel()->FrameIndexAt(at), 7);
  EXPECT_EQ(Marked(child), 1);
}

TEST_F(LargeFileWindowTest, AFilterAndFindRunOverTheWholeFileWithProgress) {
  CChildFrame* child = Open(Made());
  ASSERT_NE(child, nullptr);
  CaptureTools* tools = child->Tools();
  child->SelectRow(5);  // frame 6: SNMP, which the filter keeps
  bool applied = false;
  EXPECT_TRUE(ShowsProgress([&] { applied = tools->ApplyFilter(QStringLiteral("udp.port == 161")); }));
  ASSERT_TRUE(applied);
  const std::vector<std::string> cli =
      CliLines({QStringLiteral("list"), QStringLiteral("-Y"), QStringLiteral("udp.port == 161"),
                QString::fromStdString(Made().string())});
  const PacketListModel* model = child->ListModel();
  ASSERT_EQ(std::size_t(model->rowCount()), cli.size());
  for (int r : {0, model->rowCount() / 2, model->rowCount() - 1})
    EXPECT_EQ(RowLine(*model, r), cli[std::size_t(r)]);
  EXPECT_EQ(model->FrameIndexAt(child->SelectedRow()), 5);
  EXPECT_EQ(tools->DisplayedRows(), int(cli.size()));
  EXPECT_EQ(tools->TotalRows(), kFrames);

  // Find by number and by bytes over the displayed rows.
  EXPECT_TRUE(tools->Find(SearchKind::Number, QStringLiteral("19995"), true));
  EXPECT_EQ(model->FrameIndexAt(child->SelectedRow()), 19994);
  EXPECT_FALSE(tools->Find(SearchKind::Number, QStringLiteral("19996"), true));  // DNS: not displayed
  tools->ClearFilter();
  EXPECT_EQ(model->rowCount(), kFrames);
  EXPECT_EQ(model->FrameIndexAt(child->SelectedRow()), 19994);
  child->SelectRow(0);
  bool found = false;
  EXPECT_TRUE(
      ShowsProgress([&] { found = tools->Find(SearchKind::Text, QStringLiteral("get /19990 "), true); }));
  EXPECT_TRUE(found);
  EXPECT_EQ(model->FrameIndexAt(child->SelectedRow()), 19990);
}

TEST_F(LargeFileWindowTest, AnEditStaysInTheWindowAndRefreshRepairsItsChecksum) {
  const fs::path path = *dir_ / "edit.pcap";
  fs::copy_file(Made(), path, fs::copy_options::overwrite_existing);
  const auto before = fs::file_size(path);
  CChildFrame* child = Open(path);
  ASSERT_NE(child, nullptr);
  const int row = 15001;  // HTTP
  child->SelectRow(row);
  const int k = child->ListModel()->FrameIndexAt(row);
  frame->Action(kCmdEdit)->trigger();
  CHexEditCtrl* hex = child->HexEdit();
  ASSERT_FALSE(hex->ReadOnly());
  hex->Model().SetPosition(22, HexEditModel::kModeHigh);  // the time to live
  hex->setFocus();
  QTest::keyClicks(hex, QStringLiteral("01"));
  EXPECT_EQ(child->Core().Bytes(k).u8(22), 0x01);
  const std::uint16_t broken = child->Core().Bytes(k).be16(24);

  // Another row and back: the edit is what the window shows.
  child->SelectRow(3);
  child->SelectRow(row);
  EXPECT_EQ(hex->Data()[22], 0x01);
  QAction* refresh = nullptr;
  for (QAction* a : frame->findChildren<QAction*>())
    if (a->data().toInt() == kCmdRefresh) refresh = a;
  ASSERT_NE(refresh, nullptr);
  refresh->trigger();
  EXPECT_NE(child->Core().Bytes(k).be16(24), broken);  // the checksum repaired in the window
  EXPECT_EQ(hex->Data()[24], child->Core().Bytes(k).u8(24));
  EXPECT_TRUE(hex->ReadOnly());

  // The file is never written.
  EXPECT_EQ(fs::file_size(path), before);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<char> made;
  {
    std::ifstream m(Made(), std::ios::binary);
    made.assign(std::istreambuf_iterator<char>(m), {});
  }
  EXPECT_EQ(bytes, made);
}

TEST_F(LargeFileWindowTest, CancelKeepsTheFramesIndexedSoFarInAWorkingWindow) {
  // Cancel as soon as the first rows are shown (and before the pass ends).
  bool clicked = false;
  QTimer clicker;
  clicker.setInterval(0);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    QPushButton* cancel = frame->OpenCancelButton();
    if (clicked || !cancel || !frame->ActiveChild() || frame->ActiveChild()->ListModel()->rowCount() == 0)
      return;
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    clicked = true;
  });
  clicker.start();
  CChildFrame* child = Open(Made());
  clicker.stop();
  ASSERT_TRUE(clicked);
  ASSERT_NE(child, nullptr);
  const int rows = child->ListModel()->rowCount();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, kFrames);
  EXPECT_EQ(frame->OpenCancelButton(), nullptr);
  EXPECT_FALSE(frame->Busy());
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(frame->StatusPane(0)->text().startsWith(QStringLiteral("Listing cancelled: ")));

  // The window works over what was read: select, sort, filter.
  child->SelectRow(rows - 1);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = %1/%1").arg(rows));
  EXPECT_GT(child->HexEdit()->Length(), 0);
  emit child->List()->horizontalHeader()->sectionClicked(kColLength);
  EXPECT_EQ(child->ListModel()->rowCount(), rows);
  EXPECT_TRUE(child->Tools()->ApplyFilter(QStringLiteral("tcp")));
  EXPECT_GT(child->ListModel()->rowCount(), 0);
  EXPECT_LT(child->ListModel()->rowCount(), rows);
  int protocolPackets = 0;
  for (int r = 0; r < child->StatsModel(1)->rowCount(); ++r)
    protocolPackets += child->StatsModel(1)->index(r, 1).data().toInt();
  EXPECT_EQ(protocolPackets, rows);  // every frame read is counted
  EXPECT_TRUE(frame->Action(kCmdOpen)->isEnabled());
}

TEST_F(LargeFileWindowTest, EscCancelsTheIndexingToo) {
  bool pressed = false;
  QTimer presser;
  presser.setInterval(0);
  QObject::connect(&presser, &QTimer::timeout, [&] {
    if (pressed || !frame->OpenCancelButton() || !frame->ActiveChild() ||
        frame->ActiveChild()->ListModel()->rowCount() == 0)
      return;
    QApplication::setActiveWindow(frame.get());
    QTest::keyClick(frame.get(), Qt::Key_Escape);
    pressed = true;
  });
  presser.start();
  CChildFrame* child = Open(Made());
  presser.stop();
  ASSERT_TRUE(pressed);
  ASSERT_NE(child, nullptr);
  EXPECT_LT(child->ListModel()->rowCount(), kFrames);
}

TEST_F(LargeFileWindowTest, AFileCutShortWhileOpenSaysSoOnceAndNeverCrashes) {
  const fs::path path = *dir_ / "cut.pcap";
  fs::copy_file(Made(), path, fs::copy_options::overwrite_existing);
  CChildFrame* child = Open(path);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->ListModel()->rowCount(), kFrames);
  messages.clear();
  fs::resize_file(path, fs::file_size(path) / 2);

  // The end of the list and its last frames: built from a file that no
  // longer holds them.
  child->List()->scrollToBottom();
  child->SelectRow(kFrames - 1);
  child->SelectRow(kFrames - 2000);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  child->List()->grab();
  QCoreApplication::processEvents();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, Qs(kFileChangedWhileOpen).arg(QStringLiteral("cut.pcap")));
  EXPECT_EQ(messages[0].second, Qs(kCaptionError));
  EXPECT_EQ(child->HexEdit()->Length(), 0);

  // Rows still in the file read as before; nothing more is said.
  child->SelectRow(10);
  const Bytes tenth = MadeFrame(10);
  EXPECT_EQ(child->HexEdit()->Length(), int(tenth.size()));
  emit child->List()->horizontalHeader()->sectionClicked(kColLength);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(messages.size(), 1u);
}

// The bytes of frame i's pcap record as WriteMadeFile writes it.
Bytes MadeRecord(int i) {
  const Bytes f = MadeFrame(i);
  const std::int64_t us = 1500LL * i;
  Bytes r;
  for (const std::uint32_t v : {std::uint32_t(1797156000 + us / 1000000), std::uint32_t(us % 1000000),
                                std::uint32_t(f.size()), std::uint32_t(f.size())})
    for (int b = 0; b < 4; ++b) r.push_back(std::uint8_t(v >> (8 * b)));
  r.insert(r.end(), f.begin(), f.end());
  return r;
}

void Append(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A capture still writing the file (tcpdump -w): opened with a record half
// written, the rest and more frames come while the window lists it, and more
// after. The window lists the whole records it held when opened, says once
// that it grew, and keeps working; another file moved over the name later is
// not seen either.
TEST_F(LargeFileWindowTest, AFileGrowingWhileListedSaysSoAndListsWhatItHeld) {
  const fs::path path = *dir_ / "growing.pcap";
  fs::copy_file(Made(), path, fs::copy_options::overwrite_existing);
  Bytes more;
  for (int i = kFrames; i < kFrames + 200; ++i) {
    const Bytes r = MadeRecord(i);
    more.insert(more.end(), r.begin(), r.end());
  }
  Append(path, Bytes(more.begin(), more.begin() + 10));  // a record's first bytes
  bool appended = false;
  QTimer writer;
  writer.setInterval(0);
  QObject::connect(&writer, &QTimer::timeout, [&] {
    if (appended || !frame->OpenCancelButton() || !frame->ActiveChild() ||
        frame->ActiveChild()->ListModel()->rowCount() == 0)
      return;
    Append(path, Bytes(more.begin() + 10, more.end()));
    appended = true;
  });
  writer.start();
  CChildFrame* child = Open(path);
  writer.stop();
  ASSERT_TRUE(appended);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->ListModel()->rowCount(), kFrames);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].first.contains(QStringLiteral("grew"))) << messages[0].first.toStdString();
  EXPECT_TRUE(messages[0].first.contains(QStringLiteral("Reopen to list them")));
  EXPECT_EQ(messages[0].second, Qs(kCaptionWarning));

  // Grown again after the listing, then replaced: the listed frames read as before.
  Append(path, MadeRecord(kFrames + 200));
  child->SelectRow(kFrames - 1);
  EXPECT_EQ(frame->StatusPane(1)->text(), QStringLiteral("Total Frame = %1/%1").arg(kFrames));
  const Bytes last = MadeFrame(kFrames - 1);
  ASSERT_EQ(child->HexEdit()->Length(), int(last.size()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), child->HexEdit()->Data().begin()));
  const fs::path other = *dir_ / "other.pcap";
  WriteMadeFile(other, 10);
  fs::rename(other, path);
  child->SelectRow(kFrames - 2);
  EXPECT_EQ(child->HexEdit()->Length(), int(MadeFrame(kFrames - 2).size()));
  emit child->List()->horizontalHeader()->sectionClicked(kColLength);
  EXPECT_EQ(child->ListModel()->rowCount(), kFrames);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(LargeFileWindowTest, AFileThatEndsInDamageKeepsItsRowsAndSaysWhy) {
  // 3000 frames, then a record header that claims more than a frame holds.
  const fs::path path = *dir_ / "damaged.pcap";
  WriteMadeFile(path, 3000);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const unsigned char header[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  CChildFrame* child = Open(path);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->ListModel()->rowCount(), 3000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].first.isEmpty());
  EXPECT_EQ(messages[0].second, Qs(kCaptionWarning));
  child->SelectRow(2999);
  EXPECT_EQ(child->HexEdit()->Length(), int(MadeFrame(2999).size()));
}

}  // namespace
}  // namespace tramlet

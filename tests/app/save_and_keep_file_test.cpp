// Save of the marked frames of a window of any size, and the capture setting
// "Keep Every Frame in a File...": a file of more frames than a ".Net" file
// holds saves whole to pcap and pcapng and says what a ".Net" save left out;
// marked frames that a file cut short since it was opened no longer holds
// are said, not passed over; a full disk says so and leaves no file; the
// setting is off by default, asks for its folder, is remembered, and a
// capture with it on lists every frame it kept after Stop and Display, not
// only the ring's.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "core/frame_builders.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/KeepFileSetting.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using apptest::WaitUntil;
using test::Bytes;

// Frame i: a UDP datagram of its own length and port.
Bytes Frame(int i) {
  return test::UdpFrame(std::uint16_t(1024 + i % 60000), 53,
                        Bytes(std::size_t(18 + i % 90), std::uint8_t(i)));
}

void WritePcap(const fs::path& path, int frames) {
  PcapWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Create(path, CaptureFormat::Pcap, error)) << error;
  for (int i = 0; i < frames; ++i)
    ASSERT_TRUE(writer.Write(Frame(i), 1700000000 + i / 1000, (i % 1000) * 1000));
  ASSERT_TRUE(writer.Close(error)) << error;
}

// The frames of a pcap or pcapng file.
std::vector<Bytes> ReadPcap(const fs::path& path) {
  std::vector<Bytes> out;
  PcapReader reader;
  std::string error;
  if (!reader.Open(path, error)) return out;
  PcapFrame f;
  while (reader.Next(f, error) == PcapReader::Result::Frame) out.emplace_back(f.bytes.begin(), f.bytes.end());
  return out;
}

int NetRecords(const fs::path& path) {
  return fs::exists(path) ? int((fs::file_size(path) - kNetHeaderSize) / kNetRecordSize) : -1;
}

class SaveAndKeepFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettings();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
  }
  void TearDown() override {
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    platform::UnloadDriver();
    sim::ResetToDefaults();
    ClearSettings();
  }
  static void ClearSettings() {
    QSettings settings;
    settings.remove(QLatin1String(kKeepFileSettingKey));
    settings.remove(QLatin1String(kKeepFolderSettingKey));
  }
  fs::path Dir() const { return fs::path(dir.path().toStdString()); }
  QString In(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  bool SaidContaining(const QString& part, std::string_view caption) const {
    for (const auto& m : messages)
      if (m.first.contains(part) && m.second == Qs(caption)) return true;
    return false;
  }
  KeepFileSetting* Keep() const { return frame->Live()->Keep(); }

  QTemporaryDir dir;
  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
  fs::path disk;
  bool mounted = false;
};

TEST_F(SaveAndKeepFileTest, MarkedFramesOfALargeFileSaveWholeToPcapAndPcapngAndNetSaysWhatItLeftOut) {
  constexpr int kFrames = 3000;
  WritePcap(Dir() / "big.pcap", kFrames);
  CChildFrame* child = frame->OpenPath(In("big.pcap"));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy() && child->ListModel()->rowCount() == kFrames; }));

  // Nothing marked: said, for every format.
  for (const char* name : {"none", "none.pcap", "none.pcapng"}) {
    messages.clear();
    EXPECT_FALSE(frame->SavePath(child, In(name))) << name;
    EXPECT_TRUE(SaidContaining(Qs(kSaveNothingMarked), kCaptionWarning)) << name;
  }

  child->SaveAll();
  messages.clear();
  for (const char* name : {"all.pcap", "all.pcapng"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(frame->SavePath(child, In(name)));
    const std::vector<Bytes> saved = ReadPcap(Dir() / name);
    ASSERT_EQ(int(saved.size()), kFrames);
    for (int i : {0, 2047, 2048, kFrames - 1}) EXPECT_EQ(saved[std::size_t(i)], Frame(i)) << i;
  }
  EXPECT_TRUE(messages.empty()) << messages.front().first.toStdString();

  // ".Net" holds 2048: the first 2048 are written, the rest are counted.
  ASSERT_TRUE(frame->SavePath(child, In("all")));
  EXPECT_EQ(NetRecords(Dir() / "all.Net"), kNetMaxRecords);
  EXPECT_TRUE(SaidContaining(Qs(kSaveNetLeftOut).arg(kFrames - kNetMaxRecords), kCaptionWarning));
  CChildFrame* reopened = frame->OpenPath(In("all.Net"));
  ASSERT_NE(reopened, nullptr);
  ASSERT_EQ(reopened->ListModel()->rowCount(), kNetMaxRecords);
  const Bytes last = Frame(kNetMaxRecords - 1);
  const FrameBytes got = reopened->Core().Bytes(reopened->ListModel()->FrameIndexAt(kNetMaxRecords - 1));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), got.frame().begin(), got.frame().end()));

  // Sorted, the marked frames are saved in list order; the inverse marks
  // none of them.
  child->SaveInverse();
  messages.clear();
  EXPECT_FALSE(frame->SavePath(child, In("inverse.pcapng")));
  EXPECT_TRUE(SaidContaining(Qs(kSaveNothingMarked), kCaptionWarning));
}

// Marked frames of a file cut short since it was opened: Save writes those
// it can read and says how many it could not; none readable, it says so and
// makes no file.
TEST_F(SaveAndKeepFileTest, MarkedFramesAFileNoLongerHoldsAreSaidNotPassedOver) {
  constexpr int kFrames = 3000;
  const fs::path source = Dir() / "cut.pcap";
  WritePcap(source, kFrames);
  CChildFrame* child = frame->OpenPath(In("cut.pcap"));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy() && child->ListModel()->rowCount() == kFrames; }));
  child->SaveAll();
  fs::resize_file(source, fs::file_size(source) / 2);
  const int readable = int(ReadPcap(source).size());  // the whole records left
  ASSERT_GT(readable, 0);
  ASSERT_LT(readable, kFrames);

  messages.clear();
  EXPECT_TRUE(frame->SavePath(child, In("rest.pcap")));
  EXPECT_TRUE(SaidContaining(
      Qs(kSaveSomeUnreadable).arg(kFrames - readable).arg(readable).arg(In("rest.pcap")), kCaptionWarning));
  const std::vector<Bytes> saved = ReadPcap(Dir() / "rest.pcap");
  ASSERT_EQ(int(saved.size()), readable);
  EXPECT_EQ(saved.back(), Frame(readable - 1));
  EXPECT_FALSE(frame->Busy());

  CaptureWindow& window = child->Core();
  for (int pos = 0; pos < kFrames; ++pos) window.SetMarkAt(pos, pos >= kFrames - 10 ? 1 : 0);
  messages.clear();
  EXPECT_FALSE(frame->SavePath(child, In("none.pcapng")));
  EXPECT_TRUE(SaidContaining(Qs(kSaveNoneReadable).arg(10), kCaptionError));
  EXPECT_FALSE(fs::exists(Dir() / "none.pcapng"));
}

TEST_F(SaveAndKeepFileTest, AFullDiskSaysSoInEveryFormatAndLeavesNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs (a disk that fills up)";
  constexpr int kFrames = 40;
  WritePcap(Dir() / "small.pcap", kFrames);
  CChildFrame* child = frame->OpenPath(In("small.pcap"));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy() && child->ListModel()->rowCount() == kFrames; }));
  child->SaveAll();

  disk = Dir() / "disk";
  fs::create_directory(disk);
  mounted = ::mount("tramlet-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k,mode=0755") == 0;
  ASSERT_TRUE(mounted) << std::strerror(errno);
  // The disk filled to its last byte.
  std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::setvbuf(filler, nullptr, _IONBF, 0);
  static const char block[512] = {};
  while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
  }
  while (std::fwrite(block, 1, 1, filler) == 1) {
  }
  std::fclose(filler);

  for (const char* name : {"full", "full.pcap", "full.pcapng"}) {
    SCOPED_TRACE(name);
    messages.clear();
    const QString path = QString::fromStdString((disk / name).string());
    EXPECT_FALSE(frame->SavePath(child, path));
    // A ".Net" file that cannot even be created ends silently; one that was
    // created and could not be written says why, as pcap and pcapng do.
    ASSERT_EQ(messages.size(), 1u) << "no message";
    EXPECT_EQ(messages[0].second, Qs(kCaptionError)) << messages[0].first.toStdString();
    EXPECT_FALSE(messages[0].first.isEmpty());
    EXPECT_FALSE(frame->Busy());
  }
  for (const auto& e : fs::directory_iterator(disk)) EXPECT_EQ(e.path().filename(), "filler") << e.path();
  // The window is as it was: every row still marked, a save with room works.
  fs::remove(disk / "filler");
  EXPECT_TRUE(frame->SavePath(child, QString::fromStdString((disk / "room.pcapng").string())));
  EXPECT_EQ(int(ReadPcap(disk / "room.pcapng").size()), kFrames);
}

TEST_F(SaveAndKeepFileTest, KeepSettingIsOffByDefaultAsksForItsFolderAndIsRemembered) {
  KeepFileSetting* keep = Keep();
  ASSERT_NE(keep, nullptr);
  QAction* item = keep->Action();
  EXPECT_EQ(item->text(), QString::fromUtf8(kKeepFileLabel));
  EXPECT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(keep->On());
  // In the capture menu, beside Start.
  QMenu* capture = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->menu() && a->menu()->actions().contains(frame->Action(kCmdStart))) capture = a->menu();
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(capture->actions().contains(item));

  // Checked: the folder is asked for; a cancel leaves it off.
  int asked = 0;
  QString answer;
  keep->chooseFolder = [&](const QString&) {
    ++asked;
    return answer;
  };
  item->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(keep->On());
  answer = dir.path();
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(keep->On());
  EXPECT_EQ(keep->Folder(), dir.path());
  EXPECT_TRUE(item->statusTip().contains(QDir::toNativeSeparators(dir.path())));

  // Remembered by the next main frame.
  frame.reset();
  apptest::Messages other;
  frame = apptest::OpenTestFrame(other);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(Keep()->On());
  EXPECT_TRUE(Keep()->Action()->isChecked());
  EXPECT_EQ(Keep()->Folder(), dir.path());
  // Unchecked: off, and remembered so; the folder is kept for next time.
  Keep()->Action()->trigger();
  EXPECT_FALSE(Keep()->On());
  EXPECT_FALSE(QSettings().value(QLatin1String(kKeepFileSettingKey)).toBool());
  EXPECT_EQ(Keep()->Folder(), dir.path());
}

// A capture of `frames` frames on sim0, injected in steps the reader keeps up
// with; false when they were not all kept.
bool CaptureFrames(MainFrame& frame, int frames) {
  frame.Action(kCmdStart)->trigger();
  if (!frame.CaptureRunning()) return false;
  for (int from = 0; from < frames; from += 500) {
    const int to = std::min(frames, from + 500);
    for (int i = from; i < to; ++i) sim::Inject("sim0", Frame(i));
    if (!WaitUntil([&] { return frame.Control().FramesKept() == to; })) return false;
  }
  return true;
}

TEST_F(SaveAndKeepFileTest, ACaptureKeepingEveryFrameListsThemAllAfterStopAndDisplay) {
  Keep()->Set(true, dir.path());
  constexpr int kFrames = 3000;  // more than the ring's 2048
  ASSERT_TRUE(CaptureFrames(*frame, kFrames));
  EXPECT_FALSE(Keep()->Action()->isEnabled());  // read at Start: grey meanwhile
  frame->Action(kCmdStopAndDisplay)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy(); }));
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return child->ListModel()->rowCount() == kFrames; }))
      << child->ListModel()->rowCount() << " rows";
  EXPECT_TRUE(child->Core().InPlace());
  // The ring's window made way for the file's.
  EXPECT_EQ(frame->Mdi()->subWindowList().size(), 1);
  for (int row : {0, 2047, kFrames - 1}) {
    EXPECT_EQ(child->ListModel()->Row(row).number, row + 1);
    const Bytes sent = Frame(row);
    const FrameBytes shown = child->Core().Bytes(child->ListModel()->FrameIndexAt(row));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), shown.frame().begin(), shown.frame().end())) << row;
  }
  // The file: one, in the folder, of every frame.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(Dir())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".pcapng");
  EXPECT_EQ(int(ReadPcap(files[0]).size()), kFrames);
  EXPECT_TRUE(Keep()->Action()->isEnabled());
  EXPECT_TRUE(messages.empty()) << messages.front().first.toStdString();

  // Off again: the next capture lists the ring, as always.
  Keep()->Set(false, QString());
  ASSERT_TRUE(CaptureFrames(*frame, kCaptureRingSize + 10));
  frame->Action(kCmdStopAndDisplay)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy(); }));
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_FALSE(frame->ActiveChild()->Core().InPlace());
  EXPECT_EQ(frame->ActiveChild()->ListModel()->rowCount(), kCaptureRingSize);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1);
}

TEST_F(SaveAndKeepFileTest, AKeptFileThatFillsTheDiskIsShownAndTheRingIsListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs (a disk that fills up)";
  disk = Dir() / "disk";
  fs::create_directory(disk);
  mounted = ::mount("tramlet-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
  ASSERT_TRUE(mounted) << std::strerror(errno);
  Keep()->Set(true, QString::fromStdString(disk.string()));
  constexpr int kFrames = 1500;  // some 200 kB: more than the disk holds
  ASSERT_TRUE(CaptureFrames(*frame, kFrames));
  // Said beside the counters while the capture goes on.
  ASSERT_TRUE(WaitUntil([&] {
    return frame->Live()->CountersPane()->text().contains(Qs(kKeepFileStoppedStatus).arg(QString()));
  })) << frame->Live()->CountersPane()->text().toStdString();
  frame->Action(kCmdStopAndDisplay)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !frame->Busy(); }));
  // The ring's window stays, with every frame the ring holds; the message
  // says why and where the file is.
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(child->Core().InPlace());
  EXPECT_EQ(child->ListModel()->rowCount(), kFrames);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, Qs(kCaptionError));
  EXPECT_TRUE(messages[0].first.contains(QString::fromStdString(disk.string())))
      << messages[0].first.toStdString();
  EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("Keeping every frame in a file stopped: ")));
}

}  // namespace
}  // namespace tramlet

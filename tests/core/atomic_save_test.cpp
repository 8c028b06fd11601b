// Saves that never lose the old file: every writer (.Net, pcap, pcapng, the
// filter files, SetPorts.Con) on a disk that fills up during the save
// reports the failure with the reason and leaves the old file byte for byte;
// the replacement keeps the old file's mode and a link to it; settings are
// not written into another user's folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "common/AtomicFile.h"
#include "decode/summary/PortMap.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"
#include "filter/FilterFiles.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDiskFull = "No space left on device";

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder with its bytes.
std::map<std::string, Bytes> Snapshot(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = ReadAll(e.path());
  return out;
}

Bytes Frame(int i) {
  Bytes f(60 + i % 40, 0);
  f[5] = std::uint8_t(i);
  f[12] = 0x08;
  return f;
}

// One writer of the program: saves `version` (1: small, 2: larger and other
// bytes) into `dir`; empty on success, else the error it reports.
struct Writer {
  const char* name;
  std::vector<std::string> files;  // what a save writes
  std::function<std::string(Workbench&, const fs::path& dir, int version)> save;
};

std::string SaveNet(Workbench& bench, const fs::path& dir, int version) {
  CaptureWindow w;
  w.title = "window " + std::to_string(version);
  bench.Builder().ResetTimes();
  for (int i = 0; i < version * version * 10; ++i) {
    const Bytes f = Frame(i + version);
    bench.Store().LoadSlot(0, f, std::int16_t(f.size()), "2026/12/14 10:00:00.000");
    AddFrameRow(w, bench.Builder(), bench.Store().Slot(0));
    w.rows.back().mark = 1;
  }
  const SaveResult r = bench.Save(w, (dir / "trace.Net").string());
  if (r.status == SaveResult::Status::Saved) return {};
  return r.error.empty() ? "no reason" : r.error;
}

std::string SavePcap(const fs::path& path, CaptureFormat format, int version) {
  PcapWriter writer;
  std::string error;
  if (!writer.Create(path, format, error)) return error;
  for (int i = 0; i < version * version * 40; ++i) writer.Write(Frame(i + version), 1797156000 + i, 0);
  return writer.Close(error) ? std::string() : error.empty() ? "no reason" : error;
}

std::string SaveFilter(const fs::path& dir, int version) {
  CaptureFilter filter;
  for (int i = 0; i < 3 * version; ++i)
    filter.List(kFilterListIp)[std::size_t(i)] = {"10.0.0." + std::to_string(i + version), "<-->", ""};
  filter.List(kFilterListMac)[0] = {"00C0DF000000", " -->", ""};
  filter.List(kFilterListPort)[0] = {std::to_string(80 + version), "<-->", ""};
  std::string error;
  return SaveFilterFiles(dir, filter, &error) ? std::string() : error.empty() ? "no reason" : error;
}

std::string SavePorts(const fs::path& dir, int version) {
  ProtocolTree tree;
  SetPortModel model;
  for (int i = 0; i < 5 * version; ++i) model.Rows().push_back({"P" + std::to_string(i), "TCP", std::to_string(version)});
  std::string error;
  return model.Ok(tree, dir, &error) ? std::string() : error.empty() ? "no reason" : error;
}

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {".Net", {"trace.Net"}, SaveNet},
      {"pcap", {"trace.pcap"},
       [](Workbench&, const fs::path& d, int v) { return SavePcap(d / "trace.pcap", CaptureFormat::Pcap, v); }},
      {"pcapng", {"trace.pcapng"},
       [](Workbench&, const fs::path& d, int v) { return SavePcap(d / "trace.pcapng", CaptureFormat::PcapNg, v); }},
      {"filter files", {"IPFilter.Con", "MACFilter.Con", "PortFilter.Con", "PortFilterTree.Con"},
       [](Workbench&, const fs::path& d, int v) { return SaveFilter(d, v); }},
      {"SetPorts.Con", {"SetPorts.Con"}, [](Workbench&, const fs::path& d, int v) { return SavePorts(d, v); }},
  };
  return writers;
}

class AtomicSave : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.Tree().LoadProtocolFolder(TRAMLET_RUN_DIR "/Protocol");
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("atomic_save_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }
  // A small file system of its own at dir_ that the test can fill.
  bool MountSmallDisk() {
    if (::geteuid() != 0) return false;
    mounted_ = ::mount("tramlet-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") == 0;
    return mounted_;
  }
  // Fills the disk to the last byte; the filler is removed by Unfill.
  void Fill() {
    std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    const int err = errno;
    // The last partial block: byte by byte.
    while (std::fwrite(block, 1, 1, f) == 1) {
    }
    std::fclose(f);
    ASSERT_EQ(err, ENOSPC);
  }
  void Unfill() { fs::remove(dir_ / "filler"); }

  Workbench bench_;
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(AtomicSave, AFullDiskFailsTheSaveWithItsReasonAndKeepsTheOldFileByteForByte) {
  if (!MountSmallDisk()) GTEST_SKIP() << "needs root to mount a small tmpfs (a disk that fills up)";
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(w.save(bench_, dir_, 1), "");
    const auto before = Snapshot(dir_);
    Fill();
    const std::string error = w.save(bench_, dir_, 2);
    EXPECT_NE(error.find(kDiskFull), std::string::npos) << error;
    EXPECT_NE(error.find((dir_ / w.files[0]).string()), std::string::npos) << error;
    Unfill();
    // The old files, as they were; no temporary left behind.
    EXPECT_EQ(Snapshot(dir_), before);
    // With room again the same save replaces them.
    ASSERT_EQ(w.save(bench_, dir_, 2), "");
    const auto after = Snapshot(dir_);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after.at(w.files[0]), before.at(w.files[0]));
    for (const std::string& f : w.files) fs::remove(dir_ / f);
  }
}

TEST_F(AtomicSave, TheReplacementKeepsTheOldModeAndALinkAndRefusesWhatIsNoFile) {
  const Bytes one = {1, 2, 3}, two = {4, 5, 6, 7};
  std::string error;
  // A new file: 0644 under the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileAtomically(dir_ / "new", one, error)) << error;
  ::umask(mask);
  EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0644));

  // An old file's bits stay as they were.
  fs::permissions(dir_ / "new", fs::perms(0600));
  ASSERT_TRUE(WriteFileAtomically(dir_ / "new", two, error)) << error;
  EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0600));
  EXPECT_EQ(ReadAll(dir_ / "new"), two);

  // A link stays a link; the file it names is replaced.
  fs::create_directory(dir_ / "elsewhere");
  ASSERT_TRUE(WriteFileAtomically(dir_ / "elsewhere" / "target", one, error)) << error;
  fs::create_symlink("elsewhere/target", dir_ / "link");
  ASSERT_TRUE(WriteFileAtomically(dir_ / "link", two, error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(ReadAll(dir_ / "elsewhere" / "target"), two);

  // A folder or a FIFO where the file should be is not replaced.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  for (const char* name : {"elsewhere", "fifo"}) {
    SCOPED_TRACE(name);
    error.clear();
    EXPECT_FALSE(WriteFileAtomically(dir_ / name, one, error));
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "elsewhere"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  // Nothing but what the test made.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere", "fifo", "link", "new"}));
}

TEST_F(AtomicSave, AnAbandonedSaveLeavesTheOldFileAFlushedCaptureIsInPlace) {
  ASSERT_EQ(SavePcap(dir_ / "trace.pcap", CaptureFormat::Pcap, 1), "");
  const auto before = Snapshot(dir_);
  std::string error;
  for (CaptureFormat format : {CaptureFormat::Pcap, CaptureFormat::PcapNg}) {
    PcapWriter writer;
    ASSERT_TRUE(writer.Create(dir_ / "trace.pcap", format, error)) << error;
    writer.Write(Frame(1), 1797156000, 0);
    writer.Discard();
  }
  {
    NetFileWriter writer;
    ASSERT_TRUE(writer.Create(dir_ / "trace.pcap", 1, "t", error)) << error;
    writer.Write(Frame(1), "2026/12/14 10:00:00.000");
  }  // destroyed without Close
  EXPECT_EQ(Snapshot(dir_), before);

  // A capture written as it runs is in place from its first flush on, and
  // what was flushed stays when the writer never gets to Close (a kill).
  for (CaptureFormat format : {CaptureFormat::Pcap, CaptureFormat::PcapNg}) {
    SCOPED_TRACE(int(format));
    const fs::path live = dir_ / (format == CaptureFormat::Pcap ? "live.pcap" : "live.pcapng");
    PcapWriter writer;
    ASSERT_TRUE(writer.Create(live, format, error)) << error;
    for (int i = 0; i < 3; ++i) writer.Write(Frame(i), 1797156000 + i, 0);
    ASSERT_TRUE(writer.Flush());
    writer.Write(Frame(3), 1797156003, 0);
    ASSERT_TRUE(writer.Flush());
    PcapReader reader;
    ASSERT_TRUE(reader.Open(live, error)) << error;
    PcapFrame f;
    int frames = 0;
    while (reader.Next(f, error) == PcapReader::Result::Frame) ++frames;
    EXPECT_EQ(frames, 4);
    writer.Discard();
    EXPECT_TRUE(fs::exists(live));
  }
  EXPECT_EQ(Snapshot(dir_).size(), before.size() + 2);  // no temporaries
}

TEST_F(AtomicSave, SettingsAreNotWrittenIntoAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(dir_.c_str(), nobody, nobody), 0) << std::strerror(errno);
  const std::string refusal = SettingsFolderRefusal(dir_);
  EXPECT_NE(refusal.find("The settings are not saved: " + dir_.string() + " belongs to "), std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("tramlet runs as root"), std::string::npos) << refusal;
  EXPECT_EQ(SaveFilter(dir_, 1), refusal);
  EXPECT_EQ(SavePorts(dir_, 1), refusal);
  // The port map was not applied either (the file could not be created).
  ProtocolTree tree;
  tree.LoadProtocolFolder(TRAMLET_RUN_DIR "/Protocol");
  SetPortModel model;
  model.Fill(tree);
  ASSERT_FALSE(model.Rows().empty());
  const std::string before = model.Rows()[0].port;
  model.SetCell(0, kSetPortColPort, "4321");
  EXPECT_FALSE(model.Ok(tree, dir_));
  SetPortModel again;
  again.Fill(tree);
  EXPECT_EQ(again.Rows()[0].port, before);
  EXPECT_TRUE(fs::is_empty(dir_));
  // The user's own folder is written.
  ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0);
  EXPECT_EQ(SettingsFolderRefusal(dir_), "");
  EXPECT_EQ(SaveFilter(dir_, 1), "");
}

}  // namespace
}  // namespace tramlet

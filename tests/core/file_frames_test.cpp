// A pcap or pcapng file listed in place: rows built on demand from pages and
// their checkpoints read exactly as `tramlet-cli list` of the same file
// (fragment trains and a TFTP transfer across page boundaries, a midnight,
// a cut frame, an empty record), the statistics as `tramlet-cli stats`, the
// sort as a window in memory sorts, marks and Save in the three formats, a
// file truncated or changed while open, a file that grows while open (during
// the pass and after it, a record half written when opened), is cut short
// during the pass or is replaced, Save of frames the file no longer holds, a
// pcapng file of two sections and interfaces of different timestamp
// resolutions, and files of less usual forms (other link types, frames cut
// by the snapshot length).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "capture/FileFrames.h"
#include "capture/FrameSearch.h"
#include "capture/ListSort.h"
#include "capture/Workbench.h"
#include "core/list_order_reference.h"
#include "common/LittleEndian.h"
#include "common/Text.h"
#include "core/frame_builders.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet::test {
namespace {

namespace fs = std::filesystem;

// ---- a made capture file ---------------------------------------------------

struct Record {
  Bytes bytes;  // empty: an empty record
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

Bytes PcapHeader(std::uint32_t snaplen = 65535) {
  Bytes out;
  AppendLe32(out, 0xA1B2C3D4);
  AppendLe16(out, 2);
  AppendLe16(out, 4);
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, snaplen);
  AppendLe32(out, 1);
  return out;
}

// A record whose frame was `original` bytes long on the wire.
Bytes PcapRecord(const Record& r, std::size_t original = 0) {
  Bytes out;
  AppendLe32(out, std::uint32_t(r.seconds));
  AppendLe32(out, std::uint32_t(r.microseconds));
  AppendLe32(out, std::uint32_t(r.bytes.size()));
  AppendLe32(out, std::uint32_t(std::max(original, r.bytes.size())));
  out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void AppendBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WritePcap(const fs::path& path, const std::vector<Record>& records) {
  Bytes out = PcapHeader();
  for (const Record& r : records) {
    const Bytes record = PcapRecord(r);
    out.insert(out.end(), record.begin(), record.end());
  }
  WriteBytes(path, out);
}

Bytes TftpData(std::uint16_t block, std::size_t size) {
  Bytes b{0, 3, std::uint8_t(block >> 8), std::uint8_t(block)};
  b.resize(4 + size, 0x61);
  return b;
}
Bytes TftpAck(std::uint16_t block) { return Bytes{0, 4, std::uint8_t(block >> 8), std::uint8_t(block)}; }
Bytes TftpRead(std::string_view file) {
  Bytes b{0, 1};
  b.insert(b.end(), file.begin(), file.end());
  b.push_back(0);
  for (char c : std::string_view("octet")) b.push_back(std::uint8_t(c));
  b.push_back(0);
  return b;
}

// Fragments of one IPv4 datagram: the first with the UDP header, then
// continuations, the last without "more fragments".
std::vector<Bytes> FragmentTrain(std::uint16_t id, int count) {
  std::vector<Bytes> frames;
  for (int i = 0; i < count; ++i) {
    Ip4 ip;
    ip.identification = id;
    ip.protocol = 17;
    const int offset = i * 64;  // in 8-byte units
    ip.flags = std::uint8_t((i + 1 < count ? 0x20 : 0) | (offset >> 8));
    ip.fragmentLow = std::uint8_t(offset);
    const Bytes payload = i == 0 ? UdpDatagram(5000, 6000, Bytes(504, 0x42)) : Bytes(512, 0x43);
    frames.push_back(IpFrame(ip, payload));
  }
  return frames;
}

// 20,000 frames (and one empty record): a mix of traffic, fragment trains
// across the page boundaries at 256 and 512, a TFTP transfer across the one
// at 768, a frame of 2000 bytes, a long gap, and a midnight.
std::vector<Record> MadeCapture(int frames) {
  std::vector<Record> records;
  std::int64_t seconds = 1700006390;  // 2023-11-14 23:59:50 UTC
  std::int64_t micro = 0;
  auto add = [&](Bytes bytes, std::int64_t stepMicro = 1500) {
    micro += stepMicro;
    seconds += micro / 1000000;
    micro %= 1000000;
    records.push_back({std::move(bytes), seconds, micro});
  };
  std::map<int, std::vector<Bytes>> at;  // frame index -> frames put there
  at[250] = FragmentTrain(0x0101, 9);    // 250..258
  at[510] = FragmentTrain(0x0202, 4);    // 510..513
  {
    std::vector<Bytes> tftp;
    tftp.push_back(UdpFrame(1044, 69, TftpRead("boot.img")));
    for (std::uint16_t block = 1; block <= 6; ++block) {
      tftp.push_back(UdpFrame(3000, 1044, TftpData(block, block < 6 ? 512 : 100)));
      tftp.push_back(UdpFrame(1044, 3000, TftpAck(block)));
    }
    at[760] = tftp;  // 760..772
    // A transfer still under way across a page boundary far from the start.
    std::vector<Bytes> open;
    open.push_back(UdpFrame(1055, 69, TftpRead("late.bin")));
    for (std::uint16_t block = 1; block <= 4; ++block) {
      open.push_back(UdpFrame(3100, 1055, TftpData(block, 512)));
      open.push_back(UdpFrame(1055, 3100, TftpAck(block)));
    }
    at[12795] = open;  // 12795..12803
  }
  int k = 0;
  while (k < frames) {
    if (auto it = at.find(k); it != at.end()) {
      for (Bytes& b : it->second) add(std::move(b));
      k += int(it->second.size());
      continue;
    }
    if (k == 100) records.push_back({{}, seconds, micro});  // an empty record: not listed
    if (k == 1000) {
      add(Pad(UdpFrame(7000, 7001, Bytes(1986, 0x55))));  // 2028 bytes: cut to 1514
    } else if (k == 5000) {
      add(TcpFrame({}, Bytes(10, 0x41)), std::int64_t(3) * 3600 * 1000000 + 7);  // a gap of three hours
    } else {
      switch (k % 5) {
        case 0:
          add(Pad(
              TcpFrame({.sport = std::uint16_t(1024 + k % 300), .dport = 80, .seq = std::uint32_t(k)}, {})));
          break;
        case 1: add(Pad(UdpFrame(std::uint16_t(2000 + k % 50), 53, Bytes(20, 0x61)))); break;
        case 2:
          add(Pad(
              EthernetFrame(0x0806, Hex("0001 0800 0604 0001 00a0c9010203 c0a8010a 000000000000 0a000001"))));
          break;
        case 3: {
          Ip4 ip;
          ip.source = {10, 1, std::uint8_t(k % 7), 1};
          add(Pad(TcpFrame({.sport = 80, .dport = 1100, .flags = 0x10}, Bytes(k % 40, 0x30), ip)));
          break;
        }
        default: add(Pad(UdpFrame(std::uint16_t(4000 + k % 9), 161, Bytes(30, 0x02))));
      }
    }
    ++k;
  }
  return records;
}

// ---- running tramlet-cli -----------------------------------------------------

std::string RunCli(const std::string& args) {
  const std::string cmd =
      "cd '" + std::string(TRAMLET_RUN_DIR) + "' && TZ=UTC ./tramlet-cli " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A row as `tramlet-cli list` prints it (the texts here are plain ASCII).
std::string ListLine(const FrameRow& row) {
  std::string line;
  for (int c = 0; c < kFrameColumnCount; ++c) {
    if (c) line += '\t';
    line += row.Column(c);
  }
  return line;
}

std::string TableText(const StatsTable& table) {
  std::string out;
  std::string cell;
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColumnCount(); ++c) {
      if (c) out += '\t';
      cell.clear();
      table.AppendCell(cell, r, c);
      out += cell;
    }
    out += '\n';
  }
  return out;
}

// The workbench as tramlet-cli starts it: the run directory's definitions.
class FileFramesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
    dir_ = fs::path(::testing::TempDir()) / ("file_frames_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    WritePcap(dir_ / "big.pcap", MadeCapture(20000));
    cliList_ = Lines(RunCli("list '" + (dir_ / "big.pcap").string() + "'"));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    const fs::path old = fs::current_path();
    fs::current_path(TRAMLET_RUN_DIR);
    std::string error;
    ASSERT_TRUE(bench_.Start(error)) << error;
    fs::current_path(old);
  }

  // Opens in place and runs the whole pass.
  void OpenInPlace(const fs::path& path, CaptureWindow& window) {
    OpenReport report;
    std::string error;
    ASSERT_EQ(bench_.Open(path, window, report, error), Workbench::OpenStatus::Opened) << error;
    ASSERT_TRUE(window.InPlace());
  }

  static fs::path dir_;
  static std::vector<std::string> cliList_;
  Workbench bench_;
};

fs::path FileFramesTest::dir_;
std::vector<std::string> FileFramesTest::cliList_;

TEST_F(FileFramesTest, RowsReadAsTheCliListsThem) {
  ASSERT_EQ(cliList_.size(), 20000u);
  CaptureWindow window;
  OpenReport report;
  std::string error;
  ASSERT_EQ(bench_.Open(dir_ / "big.pcap", window, report, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_TRUE(window.InPlace());
  ASSERT_EQ(window.RowCount(), 20000);
  EXPECT_EQ(report.cutFrames, 1);
  EXPECT_EQ(report.emptyFrames, 1);
  EXPECT_EQ(report.leftOut, 0);
  EXPECT_EQ(window.title, "big.pcap");

  // The end first, then the middle and the start, then every row in an
  // order that jumps from page to page (more pages than the cache holds).
  for (int pos : {19999, 19998, 10000, 0,   1,   255,  256,  257,   258,   511,  512,
                  513,   767,   768,   769, 772, 1000, 5000, 12799, 12800, 12803})
    EXPECT_EQ(ListLine(window.Row(pos)), cliList_[std::size_t(pos)]) << "row " << pos;
  for (int i = 0, pos = 0; i < 20000; ++i, pos = (pos + 7919) % 20000)
    ASSERT_EQ(ListLine(window.Row(pos)), cliList_[std::size_t(pos)]) << "row " << pos;

  // What the cases are about.
  EXPECT_NE(window.Row(256).summary.find("Continue for No. = 251"), std::string::npos)
      << window.Row(256).summary;
  EXPECT_NE(window.Row(512).summary.find("Continue for No. = 511"), std::string::npos)
      << window.Row(512).summary;
  EXPECT_EQ(window.Row(769).summary.rfind("TFTP", 0), 0u) << window.Row(769).summary;
  EXPECT_EQ(window.Row(12800).summary.rfind("TFTP", 0), 0u) << window.Row(12800).summary;
  EXPECT_EQ(window.Row(1000).length, 1514);
  EXPECT_EQ(window.Row(5000).deltaTime.substr(0, 8), "03:00:00");
  EXPECT_EQ(window.Row(0).receiveTime.substr(0, 10), "2023/11/14");
  EXPECT_EQ(window.Row(19999).receiveTime.substr(0, 10), "2023/11/15");
  EXPECT_FALSE(window.file->Damaged());

  // Bytes of a frame near the end, as the file has them.
  const FrameBytes bytes = window.Bytes(19990);
  EXPECT_EQ(bytes.length(), window.Length(19990));
  EXPECT_EQ(bytes.u8(12), 0x08);
}

TEST_F(FileFramesTest, StatisticsAsTheCliCountsThem) {
  CaptureWindow window;
  OpenInPlace(dir_ / "big.pcap", window);
  const std::string file = "'" + (dir_ / "big.pcap").string() + "'";
  EXPECT_EQ(TableText(window.stats.Hosts()), RunCli("stats " + file + " hosts"));
  EXPECT_EQ(TableText(window.stats.Ports()), RunCli("stats " + file + " ports"));
  EXPECT_EQ(TableText(window.stats.Protocols()), RunCli("stats " + file + " protocols"));
}

TEST_F(FileFramesTest, IndexingInStepsListsRowsAsTheyComeAndAfterwards) {
  CaptureWindow window;
  std::string error;
  ASSERT_EQ(bench_.OpenInPlace(dir_ / "big.pcap", window, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_TRUE(window.InPlace());
  EXPECT_EQ(window.RowCount(), 0);
  // A page read while it is still growing is built again once it has grown.
  ASSERT_EQ(window.file->IndexMore(300, window.stats, error), FileFrames::Step::More);
  EXPECT_EQ(window.RowCount(), 300);
  EXPECT_EQ(ListLine(window.Row(299)), cliList_[299]);
  ASSERT_EQ(window.file->IndexMore(100, window.stats, error), FileFrames::Step::More);
  EXPECT_EQ(ListLine(window.Row(399)), cliList_[399]);
  EXPECT_EQ(ListLine(window.Row(256)), cliList_[256]);
  // Rows read between steps leave the pass's own state alone.
  FileFrames::Step step;
  while ((step = window.file->IndexMore(777, window.stats, error)) == FileFrames::Step::More) window.Row(5);
  EXPECT_EQ(step, FileFrames::Step::End);
  EXPECT_EQ(window.file->BytesIndexed(), window.file->FileSize());
  EXPECT_EQ(ListLine(window.Row(12803)), cliList_[12803]);
  const std::string file = "'" + (dir_ / "big.pcap").string() + "'";
  EXPECT_EQ(TableText(window.stats.Protocols()), RunCli("stats " + file + " protocols"));
}

// ---- sort --------------------------------------------------------------------

TEST_F(FileFramesTest, SortAsAWindowInMemorySorts) {
  WritePcap(dir_ / "small.pcap", MadeCapture(2048));
  CaptureWindow inPlace;
  OpenInPlace(dir_ / "small.pcap", inPlace);
  // The same frames in memory.
  CaptureWindow memory;
  PcapReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir_ / "small.pcap", error)) << error;
  OpenReport report;
  ASSERT_EQ(bench_.Load(reader, memory, report, error), Workbench::OpenStatus::Opened);
  ASSERT_EQ(memory.RowCount(), inPlace.RowCount());

  for (int column = 0; column < kFrameColumnCount; ++column) {
    for (bool flag : {true, false}) {
      const std::vector<int> expected = ReferenceOrder(memory, column, flag);
      EXPECT_EQ(SortedOrder(memory, column, flag), expected) << "column " << column << " flag " << flag;
      EXPECT_EQ(SortedOrder(inPlace, column, flag), expected) << "column " << column << " flag " << flag;
    }
  }
  // Sorted twice: the second order applies to the list as the first left it.
  const std::vector<int> byLength = SortedOrder(inPlace, kColLength, true);
  inPlace.Reorder(byLength);
  memory.Reorder(byLength);
  const std::vector<int> bySummary = SortedOrder(inPlace, kColSummary, false);
  EXPECT_EQ(bySummary, ReferenceOrder(memory, kColSummary, false));
  inPlace.Reorder(bySummary);
  memory.Reorder(bySummary);
  for (int pos : {0, 1, 700, 2047}) {
    EXPECT_EQ(inPlace.FrameIndexAt(pos), memory.FrameIndexAt(pos));
    EXPECT_EQ(ListLine(inPlace.Row(pos)), ListLine(memory.Row(pos)));
  }
}

// ---- marks, edits and Save ---------------------------------------------------

struct ReadBack {
  std::vector<Bytes> frames;
  std::vector<std::int64_t> moments;  // microseconds
};

ReadBack ReadCapture(const fs::path& path) {
  ReadBack back;
  PcapReader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(path, error)) << error;
  PcapFrame f;
  while (reader.Next(f, error) == PcapReader::Result::Frame) {
    back.frames.emplace_back(f.bytes.begin(), f.bytes.end());
    back.moments.push_back(f.seconds * 1000000 + f.microseconds);
  }
  return back;
}

TEST_F(FileFramesTest, MarkedFramesSaveInEveryFormatWithEdits) {
  CaptureWindow window;
  OpenInPlace(dir_ / "big.pcap", window);
  window.Reorder(SortedOrder(window, kColLength, false));
  // Every 3rd row marked, every 5th of those hidden by a filter.
  std::vector<int> expected;  // frame indexes, in list order
  for (int pos = 0; pos < window.RowCount(); pos += 3) {
    window.SetMarkAt(pos, 1);
    if (pos % 5 == 0) {
      window.SetDisplayedAt(pos, false);
    } else {
      expected.push_back(window.FrameIndexAt(pos));
    }
  }
  EXPECT_EQ(window.MarkAt(3), 1);
  EXPECT_EQ(window.MarkAt(4), 0);
  EXPECT_FALSE(window.DisplayedAt(15));
  EXPECT_EQ(window.Row(3).mark, 1);
  EXPECT_FALSE(window.Row(15).displayed);
  // An edit lives in the overlay: Bytes and Save read it, the file is not written.
  const int edited = expected[5];
  const std::uint8_t before = window.Bytes(edited).u8(20);
  std::span<std::uint8_t> data = window.EditableData(edited);
  ASSERT_EQ(data.size(), std::size_t(4 * window.Length(edited)));
  data[20] = std::uint8_t(before ^ 0xFF);
  EXPECT_EQ(window.Bytes(edited).u8(20), std::uint8_t(before ^ 0xFF));

  // The original moments, as the file has them.
  const ReadBack original = ReadCapture(dir_ / "big.pcap");
  const std::pair<SaveFormat, const char*> formats[] = {{SaveFormat::Pcap, "marked.pcap"},
                                                        {SaveFormat::Pcapng, "marked.pcapng"}};
  for (const auto& [format, name] : formats) {
    const SaveResult r = bench_.Save(window, dir_ / name, format, SaveWhich::Marked);
    ASSERT_EQ(r.status, SaveResult::Status::Saved) << r.error;
    EXPECT_EQ(r.records, int(expected.size()));
    EXPECT_EQ(r.leftOut, 0);
    const ReadBack back = ReadCapture(dir_ / name);
    ASSERT_EQ(back.frames.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int k = expected[i];
      const FrameBytes b = window.Bytes(k);
      ASSERT_EQ(back.frames[i], Bytes(b.frame().begin(), b.frame().end())) << name << " record " << i;
      ASSERT_EQ(back.moments[i], original.moments[std::size_t(k)]) << name << " record " << i;
    }
    EXPECT_EQ(back.frames[5][20], std::uint8_t(before ^ 0xFF));
  }
  // The file listed is unchanged.
  EXPECT_EQ(ReadCapture(dir_ / "big.pcap").frames[std::size_t(edited)][20], before);

  // ".Net": the first 2048, the rest counted.
  const SaveResult net = bench_.Save(window, dir_ / "marked.Net", SaveFormat::Net, SaveWhich::Marked);
  ASSERT_EQ(net.status, SaveResult::Status::Saved) << net.error;
  EXPECT_EQ(net.records, kNetMaxRecords);
  EXPECT_EQ(net.leftOut, (long long)expected.size() - kNetMaxRecords);
  NetFileReader reader;
  std::string error;
  ASSERT_EQ(reader.Open(dir_ / "marked.Net", error), NetFileReader::Status::Ok);
  NetRecord rec;
  for (int i = 0; i < kNetMaxRecords; ++i) {
    ASSERT_TRUE(reader.Next(rec));
    const FrameBytes b = window.Bytes(expected[std::size_t(i)]);
    ASSERT_EQ(Bytes(rec.area.begin(), rec.area.begin() + rec.length),
              Bytes(b.frame().begin(), b.frame().end()));
  }
  EXPECT_FALSE(reader.Next(rec));

  // Nothing marked: a file with no frame, said so.
  CaptureWindow plain;
  OpenInPlace(dir_ / "big.pcap", plain);
  EXPECT_EQ(bench_.Save(plain, dir_ / "none.pcap", SaveFormat::Pcap, SaveWhich::Marked).status,
            SaveResult::Status::NothingMarked);
  EXPECT_EQ(bench_.Save(plain, "/nonexistent-dir/x.pcapng", SaveFormat::Pcapng, SaveWhich::Marked).status,
            SaveResult::Status::CannotCreate);
}

TEST_F(FileFramesTest, AFullDiskIsReportedAndTheOldFileKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
  if (::mount("tramlet-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  std::ofstream(disk / "out.pcap") << "old";
  CaptureWindow window;
  OpenInPlace(dir_ / "big.pcap", window);
  for (int pos = 0; pos < window.RowCount(); ++pos) window.SetMarkAt(pos, 1);
  const SaveResult r = bench_.Save(window, disk / "out.pcap", SaveFormat::Pcap, SaveWhich::Marked);
  EXPECT_EQ(r.status, SaveResult::Status::WriteFailed);
  EXPECT_FALSE(r.error.empty());
  std::ifstream in(disk / "out.pcap");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  ::umount2(disk.c_str(), MNT_DETACH);
}

// ---- damage ------------------------------------------------------------------

TEST_F(FileFramesTest, AFileTruncatedOrChangedWhileOpenReadsAsDamage) {
  const fs::path path = dir_ / "shrinking.pcap";
  fs::copy_file(dir_ / "big.pcap", path, fs::copy_options::overwrite_existing);
  CaptureWindow window;
  OpenInPlace(path, window);
  EXPECT_EQ(ListLine(window.Row(100)), cliList_[100]);
  fs::resize_file(path, fs::file_size(path) / 2);
  // Rows past the cut: built, empty, no crash.
  const FrameRow& last = window.Row(19999);
  EXPECT_EQ(last.number, 20000);
  EXPECT_EQ(last.length, 0);
  EXPECT_TRUE(window.file->Damaged());
  EXPECT_EQ(window.Bytes(19999).length(), 0);
  EXPECT_TRUE(window.EditableData(19999).empty());
  // Rows before it still read.
  EXPECT_EQ(ListLine(window.Row(100)), cliList_[100]);
  for (int pos = 0; pos < window.RowCount(); pos += 97) window.SetMarkAt(pos, 1);
  const SaveResult r = bench_.Save(window, dir_ / "partial.pcap", SaveFormat::Pcap, SaveWhich::Marked);
  EXPECT_EQ(r.status, SaveResult::Status::Unreadable);
  EXPECT_GT(r.unreadable, 0);
  EXPECT_EQ(r.records + r.unreadable, (20000 + 96) / 97);

  // Bytes changed under a record: its length no longer reads as indexed.
  const fs::path changed = dir_ / "changed.pcap";
  fs::copy_file(dir_ / "big.pcap", changed, fs::copy_options::overwrite_existing);
  CaptureWindow other;
  OpenInPlace(changed, other);
  {
    std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(24 + 8);  // the first record's captured length
    const char garbage[4] = {char(0xFF), char(0xFF), 0, 0};
    f.write(garbage, 4);
  }
  EXPECT_EQ(other.Row(0).length, 0);
  EXPECT_TRUE(other.file->Damaged());
  EXPECT_EQ(ListLine(other.Row(300)), cliList_[300]);
}

TEST_F(FileFramesTest, AFileDamagedAtItsEndKeepsTheFramesBefore) {
  const fs::path path = dir_ / "cut.pcap";
  fs::copy_file(dir_ / "big.pcap", path, fs::copy_options::overwrite_existing);
  fs::resize_file(path, fs::file_size(path) - 10);
  CaptureWindow window;
  OpenReport report;
  std::string error;
  ASSERT_EQ(bench_.Open(path, window, report, error), Workbench::OpenStatus::Opened) << error;
  EXPECT_EQ(window.RowCount(), 19999);
  EXPECT_NE(report.fileError.find("truncated"), std::string::npos) << report.fileError;
  EXPECT_EQ(ListLine(window.Row(19998)), cliList_[19998]);
}

// ---- pcapng ------------------------------------------------------------------

void AppendBlock(Bytes& out, std::uint32_t type, const Bytes& body) {
  const auto total = std::uint32_t(12 + body.size());
  AppendLe32(out, type);
  AppendLe32(out, total);
  out.insert(out.end(), body.begin(), body.end());
  AppendLe32(out, total);
}

Bytes SectionHeader() {
  Bytes b;
  AppendLe32(b, 0x1A2B3C4D);
  AppendLe16(b, 1);
  AppendLe16(b, 0);
  AppendLe32(b, 0xFFFFFFFF);
  AppendLe32(b, 0xFFFFFFFF);
  return b;
}

Bytes Interface(int resolution) {  // -1: the default (microseconds)
  Bytes b;
  AppendLe16(b, 1);
  AppendLe16(b, 0);
  AppendLe32(b, 0);
  if (resolution >= 0) {
    AppendLe16(b, 9);
    AppendLe16(b, 1);
    b.push_back(std::uint8_t(resolution));
    b.insert(b.end(), {0, 0, 0});
  }
  AppendLe32(b, 0);  // end of options
  return b;
}

Bytes Packet(std::uint32_t interface, std::uint64_t ts, const Bytes& frame) {
  Bytes b;
  AppendLe32(b, interface);
  AppendLe32(b, std::uint32_t(ts >> 32));
  AppendLe32(b, std::uint32_t(ts));
  AppendLe32(b, std::uint32_t(frame.size()));
  AppendLe32(b, std::uint32_t(frame.size()));
  b.insert(b.end(), frame.begin(), frame.end());
  while (b.size() % 4) b.push_back(0);
  return b;
}

TEST_F(FileFramesTest, PcapngOfTwoSectionsAndResolutions) {
  const std::uint64_t second = 1700000000;
  Bytes out;
  AppendBlock(out, 0x0A0D0D0A, SectionHeader());
  AppendBlock(out, 1, Interface(-1));  // microseconds
  AppendBlock(out, 1, Interface(9));   // nanoseconds
  for (int i = 0; i < 600; ++i) {
    const Bytes frame = Pad(UdpFrame(std::uint16_t(1000 + i), 53, Bytes(10, 0x01)));
    if (i % 2 == 0) AppendBlock(out, 6, Packet(0, (second + std::uint64_t(i)) * 1000000 + 123456, frame));
    else AppendBlock(out, 6, Packet(1, (second + std::uint64_t(i)) * 1000000000 + 654321987, frame));
  }
  // A second section whose interface 0 counts milliseconds.
  AppendBlock(out, 0x0A0D0D0A, SectionHeader());
  AppendBlock(out, 1, Interface(3));
  for (int i = 0; i < 10; ++i)
    AppendBlock(out, 6, Packet(0, (second + 1000 + std::uint64_t(i)) * 1000 + 789, Pad(TcpFrame({}, {}))));
  const fs::path path = dir_ / "two.pcapng";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));

  CaptureWindow window;
  OpenInPlace(path, window);
  ASSERT_EQ(window.RowCount(), 610);
  const std::vector<std::string> cli = Lines(RunCli("list '" + path.string() + "'"));
  ASSERT_EQ(cli.size(), 610u);
  for (int pos : {609, 0, 1, 256, 257, 599, 600, 605})
    EXPECT_EQ(ListLine(window.Row(pos)), cli[std::size_t(pos)]) << "row " << pos;
  EXPECT_EQ(window.Row(0).receiveTime, "2023/11/14 22:13:20.123");
  EXPECT_EQ(window.Row(1).receiveTime, "2023/11/14 22:13:21.654");
  EXPECT_EQ(window.Row(600).receiveTime, "2023/11/14 22:30:00.789");
  std::int64_t s = 0, us = 0;
  ASSERT_TRUE(window.file->Moment(1, s, us));
  EXPECT_EQ(us, 654321);
  ASSERT_TRUE(window.file->Moment(600, s, us));
  EXPECT_EQ(s, std::int64_t(second + 1000));
  EXPECT_EQ(us, 789000);
}

// ---- a file that grows, shrinks or is replaced while open ---------------------

// A made capture as its header and its records (pcap, or pcapng of one
// Ethernet interface in microseconds), to write part of it and append the rest.
struct Layout {
  Bytes header;
  std::vector<Bytes> records;
  // The header and the first `count` records.
  Bytes Head(std::size_t count) const {
    Bytes out = header;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), records[i].begin(), records[i].end());
    return out;
  }
};

Layout MadeLayout(bool ng, int frames) {
  Layout layout;
  if (ng) {
    AppendBlock(layout.header, 0x0A0D0D0A, SectionHeader());
    AppendBlock(layout.header, 1, Interface(-1));
  } else {
    layout.header = PcapHeader();
  }
  for (const Record& r : MadeCapture(frames)) {
    if (ng) {
      Bytes block;
      AppendBlock(block, 6,
                  Packet(0, std::uint64_t(r.seconds) * 1000000 + std::uint64_t(r.microseconds), r.bytes));
      layout.records.push_back(std::move(block));
    } else {
      layout.records.push_back(PcapRecord(r));
    }
  }
  return layout;
}

FileFrames::Step FinishPass(CaptureWindow& window, std::string& error) {
  FileFrames::Step step;
  while ((step = window.file->IndexMore(100, window.stats, error)) == FileFrames::Step::More) {
  }
  return step;
}

// A capture still writing the file (tcpdump -w): bytes come after the open,
// whole records or a record's remains. The pass lists what the file held
// when opened, whole records only, and says it grew when it did so during
// the pass; growth after the pass changes nothing listed.
TEST_F(FileFramesTest, AFileGrowingWhileOpenListsTheRecordsItHeldWhenOpened) {
  constexpr std::size_t kHeld = 500;  // whole records when opened (one of them empty)
  struct Case {
    const char* name;
    bool duringThePass;      // else after it
    std::size_t partAtOpen;  // bytes of the next record already written when opened
    std::size_t appended;    // bytes appended then (all the rest: SIZE_MAX)
    bool grew;
    // How the pass ends: a file ending inside a record at the end of the
    // pass, no longer than when opened, may have been cut short.
    FileFrames::Step step = FileFrames::Step::End;
  };
  const Case cases[] = {
      {"whole records appended after the pass", false, 0, SIZE_MAX, false},
      {"whole records appended during the pass", true, 0, SIZE_MAX, true},
      {"a record begun when opened, finished during the pass", true, 7, SIZE_MAX, true},
      {"a record begun when opened, still unfinished", true, 7, 5, true},
      {"a record begun when opened, finished after the pass", false, 7, SIZE_MAX, false,
       FileFrames::Step::Damaged},
  };
  for (const bool ng : {false, true}) {
    const Layout layout = MadeLayout(ng, 600);
    const Bytes all = layout.Head(layout.records.size());
    const Bytes held = layout.Head(kHeld);
    const fs::path base = dir_ / (ng ? "held.pcapng" : "held.pcap");
    WriteBytes(base, held);
    CaptureWindow expected;
    OpenInPlace(base, expected);
    // One case; an assertion ends only it.
    const auto run = [&](const Case& c) {
      const fs::path path = dir_ / (ng ? "growing.pcapng" : "growing.pcap");
      const std::size_t atOpen = held.size() + c.partAtOpen;
      const std::size_t end = c.appended == SIZE_MAX ? all.size() : atOpen + c.appended;
      WriteBytes(path, Bytes(all.begin(), all.begin() + std::ptrdiff_t(atOpen)));
      const Bytes more(all.begin() + std::ptrdiff_t(atOpen), all.begin() + std::ptrdiff_t(end));

      CaptureWindow window;
      std::string error;
      ASSERT_EQ(bench_.OpenInPlace(path, window, error), Workbench::OpenStatus::Opened) << error;
      ASSERT_EQ(window.file->IndexMore(100, window.stats, error), FileFrames::Step::More);
      if (c.duringThePass) AppendBytes(path, more);
      EXPECT_EQ(FinishPass(window, error), c.step) << error;
      if (!c.duringThePass) AppendBytes(path, more);
      ASSERT_EQ(fs::file_size(path), end);

      EXPECT_EQ(window.file->Grew(), c.grew);
      EXPECT_EQ(window.file->FileSize(), std::int64_t(atOpen));
      EXPECT_EQ(window.file->BytesIndexed(), window.file->FileSize());
      ASSERT_EQ(window.RowCount(), expected.RowCount());
      for (const int pos : {0, 256, 257, window.RowCount() - 1})
        EXPECT_EQ(ListLine(window.Row(pos)), ListLine(expected.Row(pos))) << "row " << pos;
      const FrameBytes last = window.Bytes(window.RowCount() - 1);
      const FrameBytes want = expected.Bytes(expected.RowCount() - 1);
      EXPECT_TRUE(
          std::equal(last.frame().begin(), last.frame().end(), want.frame().begin(), want.frame().end()));
      EXPECT_EQ(TableText(window.stats.Protocols()), TableText(expected.stats.Protocols()));
      EXPECT_FALSE(window.file->Damaged());
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ng ? "pcapng, " : "pcap, ") + c.name);
      run(c);
    }
  }
}

TEST_F(FileFramesTest, AFileEndingInsideARecordOrCutWhileReadIsDamage) {
  // Ends inside a record and stays so: the records before it are listed,
  // and the message gives both readings (cut short, or still being written).
  for (const bool ng : {false, true}) {
    SCOPED_TRACE(ng ? "pcapng" : "pcap");
    const Layout layout = MadeLayout(ng, 600);
    Bytes bytes = layout.Head(500);
    bytes.insert(bytes.end(), layout.records[500].begin(), layout.records[500].begin() + 7);
    const fs::path path = dir_ / (ng ? "unfinished.pcapng" : "unfinished.pcap");
    WriteBytes(path, bytes);
    CaptureWindow window;
    OpenReport report;
    std::string error;
    ASSERT_EQ(bench_.Open(path, window, report, error), Workbench::OpenStatus::Opened) << error;
    EXPECT_EQ(window.RowCount(), 499);
    EXPECT_FALSE(report.grew);
    EXPECT_NE(report.fileError.find("still being written"), std::string::npos) << report.fileError;
  }

  // Cut short while the pass reads it, past what the reader has read ahead:
  // at a record's end or inside a record.
  const Layout big = MadeLayout(false, 20000);
  ASSERT_EQ(big.Head(big.records.size()).size(), fs::file_size(dir_ / "big.pcap"));
  std::size_t boundary = big.header.size(), records = 0;
  while (boundary < (std::size_t(3) << 19)) boundary += big.records[records++].size();  // 1.5 MB
  for (const std::size_t cut : {boundary, boundary + 5}) {
    SCOPED_TRACE(cut);
    const fs::path path = dir_ / "cut-while-read.pcap";
    fs::copy_file(dir_ / "big.pcap", path, fs::copy_options::overwrite_existing);
    CaptureWindow window;
    std::string error;
    ASSERT_EQ(bench_.OpenInPlace(path, window, error), Workbench::OpenStatus::Opened) << error;
    ASSERT_EQ(window.file->IndexMore(100, window.stats, error), FileFrames::Step::More);
    fs::resize_file(path, cut);
    EXPECT_EQ(FinishPass(window, error), FileFrames::Step::Damaged);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("still being written"), std::string::npos) << error;
    EXPECT_FALSE(window.file->Grew());
    EXPECT_EQ(window.RowCount(), int(records) - 1);  // one record is empty
    EXPECT_EQ(ListLine(window.Row(window.RowCount() - 1)), cliList_[records - 2]);
  }
}

// Another file moved over the name (a rotation, `mv`), during the pass and
// after it: the window reads the file it opened.
TEST_F(FileFramesTest, AFileReplacedWhileOpenIsReadAsOpened) {
  const fs::path path = dir_ / "rotated.pcap";
  fs::copy_file(dir_ / "big.pcap", path, fs::copy_options::overwrite_existing);
  const auto replace = [&] {
    WritePcap(dir_ / "next.pcap", std::vector<Record>(300, Record{Pad(TcpFrame({}, {})), 1800000000, 0}));
    fs::rename(dir_ / "next.pcap", path);
  };
  CaptureWindow window;
  std::string error;
  ASSERT_EQ(bench_.OpenInPlace(path, window, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_EQ(window.file->IndexMore(100, window.stats, error), FileFrames::Step::More);
  replace();
  EXPECT_EQ(FinishPass(window, error), FileFrames::Step::End) << error;
  EXPECT_FALSE(window.file->Grew());
  ASSERT_EQ(window.RowCount(), 20000);
  replace();
  for (const int pos : {19999, 0, 12803, 256})
    EXPECT_EQ(ListLine(window.Row(pos)), cliList_[std::size_t(pos)]) << "row " << pos;
  EXPECT_EQ(window.Bytes(19999).length(), window.Length(19999));
  EXPECT_FALSE(window.file->Damaged());
}

// Marked frames a file no longer holds (cut short since it was opened) are
// counted and said, never passed over as if saved; the rest are saved, with
// an edit made before the cut as edited and at its own time. None readable:
// no file, an old one of the name kept.
TEST_F(FileFramesTest, SaveCountsTheMarkedFramesTheFileNoLongerHolds) {
  const fs::path path = dir_ / "cut-after-marks.pcap";
  fs::copy_file(dir_ / "big.pcap", path, fs::copy_options::overwrite_existing);
  CaptureWindow window;
  OpenInPlace(path, window);
  for (int pos = 0; pos < window.RowCount(); pos += 100) window.SetMarkAt(pos, 1);  // 200 frames
  std::span<std::uint8_t> edit = window.EditableData(19900);
  ASSERT_FALSE(edit.empty());
  edit[30] = std::uint8_t(edit[30] ^ 0xFF);
  const Bytes edited(edit.begin(), edit.begin() + window.Length(19900));
  const ReadBack original = ReadCapture(path);
  fs::resize_file(path, fs::file_size(path) / 2);

  const std::pair<SaveFormat, const char*> formats[] = {{SaveFormat::Pcap, "some.pcap"},
                                                        {SaveFormat::Pcapng, "some.pcapng"}};
  for (const auto& [format, name] : formats) {
    SCOPED_TRACE(name);
    const SaveResult r = bench_.Save(window, dir_ / name, format, SaveWhich::Marked);
    EXPECT_EQ(r.status, SaveResult::Status::Unreadable);
    EXPECT_GT(r.unreadable, 0);
    EXPECT_GT(r.records, 1);
    EXPECT_EQ(r.records + r.unreadable, 200);
    const ReadBack back = ReadCapture(dir_ / name);
    ASSERT_EQ(int(back.frames.size()), r.records);
    EXPECT_EQ(back.frames.back(), edited);
    EXPECT_EQ(back.moments.back(), original.moments[19900]);
    EXPECT_EQ(back.frames[1], original.frames[100]);
  }
  const SaveResult net = bench_.Save(window, dir_ / "some.Net", SaveFormat::Net, SaveWhich::Marked);
  EXPECT_EQ(net.status, SaveResult::Status::Unreadable);
  EXPECT_EQ(net.records + net.unreadable, 200);

  // Only frames past the cut marked (the edited one unmarked).
  for (int pos = 0; pos < window.RowCount(); ++pos)
    window.SetMarkAt(pos, pos >= 19990 && pos != 19900 ? 1 : 0);
  WriteBytes(dir_ / "old.pcap", {1, 2, 3});
  const SaveResult none = bench_.Save(window, dir_ / "old.pcap", SaveFormat::Pcap, SaveWhich::Marked);
  EXPECT_EQ(none.status, SaveResult::Status::Unreadable);
  EXPECT_EQ(none.records, 0);
  EXPECT_EQ(none.unreadable, 10);
  EXPECT_EQ(fs::file_size(dir_ / "old.pcap"), 3u);
  EXPECT_EQ(bench_.Save(window, dir_ / "none.pcapng", SaveFormat::Pcapng, SaveWhich::Marked).status,
            SaveResult::Status::Unreadable);
  EXPECT_FALSE(fs::exists(dir_ / "none.pcapng"));
}

// Files of forms a listing meets less often: read in place as tramlet-cli
// lists them, or refused with the reason.
Bytes InterfaceOfLink(std::uint16_t link) {
  Bytes b;
  AppendLe16(b, link);
  AppendLe16(b, 0);
  AppendLe32(b, 0);
  AppendLe32(b, 0);  // end of options
  return b;
}

TEST_F(FileFramesTest, UnusualFormsListInPlaceAsTheCliListsThemOrSayWhy) {
  const std::vector<Record> made = MadeCapture(40);
  const Bytes raw = Hex("4500001c 0001 0000 4011 0000 0a000001 0a000002 1234 0035 0008 0000");
  struct Case {
    const char* name;
    Bytes file;
    int rows;          // 0: refused
    const char* said;  // in the refusal, or in the message of frames passed over
  };
  std::vector<Case> cases;
  {
    Bytes b;  // frames of a raw IP interface between the Ethernet ones
    AppendBlock(b, 0x0A0D0D0A, SectionHeader());
    AppendBlock(b, 1, InterfaceOfLink(1));
    AppendBlock(b, 1, InterfaceOfLink(101));
    for (const Record& r : made) {
      if (r.bytes.empty()) continue;
      AppendBlock(b, 6, Packet(1, std::uint64_t(r.seconds) * 1000000, raw));
      AppendBlock(b, 6,
                  Packet(0, std::uint64_t(r.seconds) * 1000000 + std::uint64_t(r.microseconds), r.bytes));
    }
    cases.push_back({"pcapng with a raw IP interface", b, 40,
                     "40 frame(s) of interfaces that are not Ethernet skipped (link type RAW)"});
  }
  {
    Bytes b;
    AppendBlock(b, 0x0A0D0D0A, SectionHeader());
    AppendBlock(b, 1, InterfaceOfLink(101));
    AppendBlock(b, 6, Packet(0, 1, raw));
    cases.push_back({"pcapng of raw IP only", b, 0, "not a capture of Ethernet frames (link type RAW)"});
  }
  {
    Bytes b = PcapHeader(100);  // the last record holds more than the snapshot length
    for (std::size_t i = 0; i + 1 < made.size(); ++i) {
      const Bytes r = PcapRecord(made[i]);
      b.insert(b.end(), r.begin(), r.end());
    }
    const Bytes last = PcapRecord({Pad(UdpFrame(9, 9, Bytes(260, 0x77))), 1700006400, 5});
    b.insert(b.end(), last.begin(), last.end());
    cases.push_back({"pcap, last record over the snapshot length", b, 40, nullptr});
  }
  {
    Bytes b = PcapHeader(96);  // the last frame cut by the snapshot length, as captured
    for (std::size_t i = 0; i + 1 < made.size(); ++i) {
      const Bytes r = PcapRecord(made[i]);
      b.insert(b.end(), r.begin(), r.end());
    }
    const Bytes frame = Pad(UdpFrame(9, 9, Bytes(260, 0x77)));
    const Bytes last = PcapRecord({Bytes(frame.begin(), frame.begin() + 96), 1700006400, 5}, frame.size());
    b.insert(b.end(), last.begin(), last.end());
    cases.push_back({"pcap, last frame cut by the snapshot length", b, 40, nullptr});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path =
        dir_ / (std::string(c.name).find("pcapng") == 0 ? "unusual.pcapng" : "unusual.pcap");
    WriteBytes(path, c.file);
    CaptureWindow window;
    OpenReport report;
    std::string error;
    const Workbench::OpenStatus status = bench_.Open(path, window, report, error);
    if (c.rows == 0) {
      EXPECT_NE(status, Workbench::OpenStatus::Opened);
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(status, Workbench::OpenStatus::Opened) << error;
    ASSERT_TRUE(window.InPlace());
    EXPECT_TRUE(report.fileError.empty()) << report.fileError;
    const std::vector<std::string> cli = Lines(RunCli("list '" + path.string() + "'"));
    ASSERT_EQ(window.RowCount(), c.rows);
    ASSERT_EQ(cli.size(), std::size_t(c.rows));
    for (int pos = 0; pos < c.rows; ++pos) EXPECT_EQ(ListLine(window.Row(pos)), cli[std::size_t(pos)]) << pos;
    const std::string other = window.file->OtherLinkMessage();
    if (c.said) {
      EXPECT_NE(other.find(c.said), std::string::npos) << other;
    } else {
      EXPECT_TRUE(other.empty()) << other;
    }
    EXPECT_FALSE(window.file->Damaged());
  }
}

// ---- whole-window passes -------------------------------------------------------

TEST_F(FileFramesTest, VisitGivesListPositionsInFrameOrderAndTheFilterFlags) {
  CaptureWindow window;
  OpenInPlace(dir_ / "big.pcap", window);
  window.Reorder(SortedOrder(window, kColSummary, true));
  std::vector<int> seen;
  int calls = 0;
  VisitRows(
      window,
      [&](int pos, const FrameRow& row, const FrameBytes& bytes) {
        ASSERT_EQ(window.FrameIndexAt(pos), row.FrameIndex());
        ASSERT_EQ(bytes.length(), row.length);
        seen.push_back(row.FrameIndex());
      },
      [&](int, int) { ++calls; });
  std::vector<int> all(20000);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(seen, all);
  EXPECT_GT(calls, 0);

  FilterError error;
  const std::optional<DisplayFilter> filter = DisplayFilter::Compile("udp", error);
  ASSERT_TRUE(filter) << error.reason;
  const int kept = ApplyDisplayFilter(window, &*filter);
  int shown = 0;
  for (int pos = 0; pos < window.RowCount(); ++pos) {
    shown += window.DisplayedAt(pos) ? 1 : 0;
    if (pos % 1111 == 0) EXPECT_EQ(window.DisplayedAt(pos), RowKept(*filter, window, window.Row(pos))) << pos;
  }
  EXPECT_EQ(kept, shown);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 20000);
  EXPECT_EQ(ApplyDisplayFilter(window, nullptr), 20000);
}

}  // namespace
}  // namespace tramlet::test

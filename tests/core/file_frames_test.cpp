// A pcap or pcapng file listed in place: rows built on demand from pages and
// their checkpoints read exactly as `tramlet-cli list` of the same file
// (fragment trains and a TFTP transfer across page boundaries, a midnight,
// a cut frame, an empty record), the statistics as `tramlet-cli stats`, the
// sort as a window in memory sorts, marks and Save in the three formats, a
// file truncated or changed while open, and a pcapng file of two sections
// and interfaces of different timestamp resolutions.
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

void WritePcap(const fs::path& path, const std::vector<Record>& records) {
  Bytes out;
  AppendLe32(out, 0xA1B2C3D4);
  AppendLe16(out, 2);
  AppendLe16(out, 4);
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, 65535);
  AppendLe32(out, 1);
  for (const Record& r : records) {
    AppendLe32(out, std::uint32_t(r.seconds));
    AppendLe32(out, std::uint32_t(r.microseconds));
    AppendLe32(out, std::uint32_t(r.bytes.size()));
    AppendLe32(out, std::uint32_t(r.bytes.size()));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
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

// The list's rule as a window in memory has always applied it: texts of
// each row, a stable sort with numbers against numbers, else texts.
std::vector<int> ReferenceOrder(const CaptureWindow& window, int column, bool flag) {
  std::vector<std::pair<std::string, int>> keys;
  for (int pos = 0; pos < window.RowCount(); ++pos)
    keys.emplace_back(window.rows[std::size_t(pos)].Column(column), pos);
  std::stable_sort(keys.begin(), keys.end(), [flag](const auto& a, const auto& b) {
    if (AllDigits(a.first) && AllDigits(b.first)) {
      const long long x = ToInt(a.first), y = ToInt(b.first);
      return flag ? x < y : x > y;
    }
    const int c = CompareListTexts(a.first, b.first);
    return flag ? c > 0 : c < 0;
  });
  std::vector<int> order;
  for (const auto& k : keys) order.push_back(k.second);
  return order;
}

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
  EXPECT_EQ(r.status, SaveResult::Status::Saved);
  EXPECT_LT(r.records, (20000 + 96) / 97);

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

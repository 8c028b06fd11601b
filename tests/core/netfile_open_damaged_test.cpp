// Open of files that hold nothing to list (empty, all zeros, only corrupt or
// empty records): no rows and a reason, never an empty window without a
// word; and a long damaged file reports progress all the way through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "common/LittleEndian.h"
#include "files/NetFile.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes NetHeader(std::int16_t rowCount, std::string_view title) {
  Bytes b(kNetHeaderSize, 0);
  PutLe16(b.data(), std::uint16_t(rowCount));
  std::copy(title.begin(), title.end(), b.begin() + 2);
  return b;
}

// A pcap file header (microseconds, Ethernet) and records of `length` bytes.
Bytes PcapHeader() {
  Bytes b(24, 0);
  PutLe32(b.data(), 0xA1B2C3D4);
  PutLe16(b.data() + 4, 2);
  PutLe16(b.data() + 6, 4);
  PutLe32(b.data() + 16, 65535);
  PutLe32(b.data() + 20, 1);
  return b;
}

void AppendPcapRecords(Bytes& b, int count, std::uint32_t length) {
  for (int i = 0; i < count; ++i) {
    const std::size_t at = b.size();
    b.resize(at + 16 + length, 0);
    PutLe32(b.data() + at, 1797156000u + std::uint32_t(i));
    PutLe32(b.data() + at + 8, length);
    PutLe32(b.data() + at + 12, length);
    if (length >= 14) b[at + 16 + 12] = 0x08;  // an IPv4 type, the rest zeros
  }
}

class OpenDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.Tree().LoadProtocolFolder(TRAMLET_RUN_DIR "/Protocol");
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("open_damaged_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Workbench bench_;
  fs::path dir_;
};

TEST_F(OpenDamaged, FilesWithNothingToListSayWhyAndListNoRows) {
  Bytes zeroRecords = NetHeader(3, "three rows");
  zeroRecords.resize(kNetHeaderSize + 3 * kNetRecordSize, 0);  // three records of length 0
  Bytes emptyFrames = PcapHeader();
  AppendPcapRecords(emptyFrames, 5, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    Workbench::OpenStatus status;
    const char* says;
  };
  const Case cases[] = {
      {"empty.Net", {}, Workbench::OpenStatus::NotACaptureFile, ": not a capture file (the header is incomplete)"},
      {"zeros.Net", Bytes(4 * 1024, 0), Workbench::OpenStatus::NotACaptureFile,
       ": not a capture file (its header lists no rows)"},
      {"zeros-long.Net", Bytes(kNetHeaderSize + 5 * kNetRecordSize, 0), Workbench::OpenStatus::NotACaptureFile,
       ": not a capture file (its header lists no rows)"},
      {"corrupt-only.Net", zeroRecords, Workbench::OpenStatus::Corrupt,
       ": no frame could be read: 3 corrupt record(s) skipped (frame length not within 1..1514)"},
      {"header-only.pcap", PcapHeader(), Workbench::OpenStatus::Empty, ": the file holds no frames"},
      {"empty-frames.pcap", emptyFrames, Workbench::OpenStatus::Empty,
       ": the file holds no frames: 5 empty frame(s) skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    WriteBytes(path, c.bytes);
    CaptureWindow window;
    OpenReport report;
    std::string error;
    EXPECT_EQ(bench_.Open(path, window, report, error), c.status);
    EXPECT_TRUE(window.rows.empty());
    EXPECT_EQ(error, path.string() + c.says);
  }
}

TEST_F(OpenDamaged, ALongDamagedPcapReportsProgressByItsBytesToTheEnd) {
  // 2100 frames, then a long run of empty records.
  Bytes bytes = PcapHeader();
  AppendPcapRecords(bytes, 2100, 60);
  AppendPcapRecords(bytes, 200000, 0);
  const fs::path path = dir_ / "damaged.pcap";
  WriteBytes(path, bytes);

  int calls = 0, callsAfterRows = 0, lastDone = -1, total = -1;
  bool forward = true;
  CaptureWindow window;
  OpenReport report;
  std::string error;
  const auto status = bench_.Open(path, window, report, error, [&](int done, int all) {
    ++calls;
    if (window.RowCount() == 2100) ++callsAfterRows;
    forward = forward && done >= lastDone && done <= all;
    lastDone = done;
    total = all;
  });
  ASSERT_EQ(status, Workbench::OpenStatus::Opened) << error;
  EXPECT_EQ(window.RowCount(), 2100);
  EXPECT_EQ(report.leftOut, 0);
  EXPECT_EQ(report.emptyFrames, 200000);
  // The total is the file's size in kilobytes; the calls go on while the
  // empty records are passed over (one per 4096), up to the end.
  EXPECT_EQ(total, int(bytes.size() / 1024));
  EXPECT_EQ(lastDone, total);
  EXPECT_TRUE(forward);
  EXPECT_GE(callsAfterRows, 200000 / int(PcapReader::kPassOverStep));
}

}  // namespace
}  // namespace tramlet

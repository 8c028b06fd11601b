// Save and Open of capture windows through the workbench: marked rows,
// sorted lists, titles, the store slots and the row builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kData = TRAMLET_TEST_DATA "/files";

struct Frame {
  Bytes bytes;
  std::string time;
};

std::vector<Frame> MixedFrames() {
  std::vector<Frame> frames;
  PcapReader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(kData + "/mixed.pcap", error)) << error;
  PcapFrame f;
  char time[kReceiveTimeLength];
  while (reader.Next(f, error) == PcapReader::Result::Frame) {
    FormatReceiveTime(f.seconds, f.microseconds, time);
    frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), std::string(time, sizeof time)});
  }
  return frames;
}

class SaveOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.Tree().LoadProtocolFolder(TRAMLET_RUN_DIR "/Protocol");
    // One folder per test: ctest runs the tests in parallel processes.
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("save_open_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A window listing `frames` as Stop and Display would: store slots, rows.
  void List(CaptureWindow& w, const std::vector<Frame>& frames) {
    bench_.Builder().ResetFragments();
    bench_.Builder().ResetTimes();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      int slot = int(i % kCaptureRingSize);
      bench_.Store().LoadSlot(slot, frames[i].bytes, std::int16_t(frames[i].bytes.size()), frames[i].time);
      AddFrameRow(w, bench_.Builder(), bench_.Store().Slot(slot));
    }
  }
  CaptureWindow Reopen(const fs::path& p, OpenReport* reportOut = nullptr) {
    CaptureWindow w;
    OpenReport report;
    std::string error;
    EXPECT_EQ(bench_.Open(p, w, report, error), Workbench::OpenStatus::Opened) << error;
    if (reportOut) *reportOut = report;
    return w;
  }

  Workbench bench_;
  fs::path dir_;
};

TEST_F(SaveOpen, OnlyMarkedRowsAreSavedAndReopenNumbersThemFromOne) {
  std::vector<Frame> mixed = MixedFrames(), frames;
  for (int i = 0; i < 100; ++i) frames.push_back(mixed[std::size_t(i) % mixed.size()]);
  CaptureWindow w;
  w.title = "封包 1";
  List(w, frames);
  for (int i : {4, 50, 99}) w.rows[std::size_t(i)].mark = 1;
  SaveResult r = bench_.Save(w, (dir_ / "trace").string());
  ASSERT_EQ(r.status, SaveResult::Status::Saved) << r.error;
  EXPECT_EQ(r.records, 3);
  fs::path saved = dir_ / "trace.Net";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved), std::uintmax_t(kNetHeaderSize + 3 * kNetRecordSize));
  NetFileReader header;
  std::string error;
  ASSERT_EQ(header.Open(saved, error), NetFileReader::Status::Ok);
  EXPECT_EQ(header.RowCount(), 100);

  CaptureWindow back = Reopen(saved);
  EXPECT_EQ(back.title, "封包 1, File Name = " + fs::absolute(saved).string());
  ASSERT_EQ(back.rows.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.rows[std::size_t(i)].number, i + 1);
  EXPECT_EQ(back.rows[1].summary, w.rows[50].summary);
  EXPECT_EQ(back.rows[0].relTime, "00:00:00.000");
  EXPECT_EQ(back.stats.Protocols().RowCount() > 0, true);
}

TEST_F(SaveOpen, SortedListSavesEachRowsOwnFrameAndTime) {
  std::vector<Frame> frames = MixedFrames();
  CaptureWindow w;
  List(w, frames);
  std::reverse(w.rows.begin(), w.rows.end());  // as a sort by a column would leave it
  for (FrameRow& row : w.rows) row.mark = 1;
  ASSERT_EQ(SaveCaptureWindow(w, dir_ / "sorted.Net").status, SaveResult::Status::Saved);
  NetFileReader reader;
  std::string error;
  ASSERT_EQ(reader.Open(dir_ / "sorted.Net", error), NetFileReader::Status::Ok);
  NetRecord rec;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(reader.Next(rec));
    const Frame& want = frames[frames.size() - 1 - i];
    EXPECT_EQ(Bytes(rec.area.begin(), rec.area.begin() + rec.length), want.bytes) << i;
    EXPECT_EQ(std::string(rec.time.data()), want.time) << i;
  }
  // The longest frame (1514 bytes) survived unchanged, with its time, and
  // the reopened list computes its own relative and delta times.
  CaptureWindow back = Reopen(dir_ / "sorted.Net");
  EXPECT_EQ(back.frames.Length(0), 1514);
  EXPECT_EQ(back.rows[0].receiveTime, frames.back().time);
  EXPECT_EQ(back.rows[0].relTime, "00:00:00.000");
  EXPECT_EQ(back.rows[1].deltaTime, "00:00:00.011");  // 10:00:04.370 back to 10:00:04.359
}

TEST_F(SaveOpen, SavingAnOpenedWindowReplacesTheOldFileNameInItsTitle) {
  CaptureWindow w;
  w.title = "Capture, File Name = /old/place.Net";
  List(w, MixedFrames());
  w.rows[0].mark = 1;
  ASSERT_EQ(bench_.Save(w, (dir_ / "new.net").string()).status, SaveResult::Status::Saved);
  fs::path saved = dir_ / "new.net.Net";  // ".Net" is looked for case-sensitively
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(Reopen(saved).title, "Capture, File Name = " + fs::absolute(saved).string());
}

TEST_F(SaveOpen, NothingMarkedLeavesAHeaderOnlyFileAndUncreatableFileIsReported) {
  CaptureWindow w;
  List(w, MixedFrames());
  SaveResult r = bench_.Save(w, (dir_ / "none.Net").string());
  EXPECT_EQ(r.status, SaveResult::Status::NothingMarked);
  EXPECT_EQ(fs::file_size(dir_ / "none.Net"), std::uintmax_t(kNetHeaderSize));
  // Opened again it lists nothing, and says so rather than show an empty window.
  CaptureWindow reopened;
  OpenReport report;
  std::string error;
  EXPECT_EQ(bench_.Open(dir_ / "none.Net", reopened, report, error), Workbench::OpenStatus::Empty);
  EXPECT_TRUE(reopened.rows.empty());
  EXPECT_EQ(error, (dir_ / "none.Net").string() + ": the file holds no frames");
  EXPECT_EQ(bench_.Save(w, "/nonexistent/dir/x.Net").status, SaveResult::Status::CannotCreate);
}

TEST_F(SaveOpen, OpenStartsFragmentTrackingAfresh) {
  std::vector<Frame> mixed = MixedFrames();
  // Frames 22 and 23 of the sample: the first fragment of a datagram and its
  // continuation, saved to two files.
  for (int i : {21, 22}) {
    CaptureWindow w;
    List(w, {mixed[std::size_t(i)]});
    w.rows[0].mark = 1;
    ASSERT_EQ(SaveCaptureWindow(w, dir_ / ("f" + std::to_string(i) + ".Net")).status, SaveResult::Status::Saved);
  }
  CaptureWindow first = Reopen(dir_ / "f21.Net");
  ASSERT_TRUE(bench_.Builder().PendingTrain().Pending());  // the train is open now
  CaptureWindow second = Reopen(dir_ / "f22.Net");
  EXPECT_EQ(second.rows[0].summary.find("Continue for No."), std::string::npos) << second.rows[0].summary;
}

TEST_F(SaveOpen, OpenReadsCorruptAndForeignFilesAsFarAsTheyGo) {
  OpenReport report;
  CaptureWindow corrupt = Reopen(kData + "/corrupt.Net", &report);
  EXPECT_EQ(corrupt.rows.size(), 4u);
  EXPECT_EQ(report.skipped, 3);
  EXPECT_EQ(corrupt.title, "Corrupt records");

  CaptureWindow w;
  std::string error;
  EXPECT_EQ(bench_.Open(kData + "/short-header.Net", w, report, error), Workbench::OpenStatus::NotACaptureFile);
  EXPECT_EQ(bench_.Open(dir_ / "missing.Net", w, report, error), Workbench::OpenStatus::CannotOpen);

  // A pcap file opens too, every frame of it (listed in place).
  fs::path big = dir_ / "big.pcap";
  {
    PcapWriter writer;
    ASSERT_TRUE(writer.Create(big, CaptureFormat::Pcap, error)) << error;
    Bytes frame(60, 0);
    for (int i = 0; i < 2050; ++i) writer.Write(frame, 1797156000 + i / 1000, (i % 1000) * 1000);
    ASSERT_TRUE(writer.Close(error));
  }
  CaptureWindow many = Reopen(big, &report);
  EXPECT_EQ(many.RowCount(), 2050);
  EXPECT_EQ(report.leftOut, 0);
  EXPECT_EQ(many.title, "big.pcap");
}

}  // namespace
}  // namespace tramlet

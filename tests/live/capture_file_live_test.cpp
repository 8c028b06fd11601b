// Keeping every frame in a file on a live veth pair (pcap backend): a known
// number of frames, more than the ring holds, sent while the capture keeps
// them in a file; the file holds every frame kept, in order and byte for
// byte, with the kernel's arrival times. Needs root; skips elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "files/PcapFile.h"
#include "live/capture_netns.h"
#include "live/live_control_fixture.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LiveCaptureFileTest : public live::LiveControlTest {
 protected:
  LiveCaptureFileTest() : LiveControlTest(true) {}
  void SetUp() override {
    LiveControlTest::SetUp();
    if (!Ready()) return;
    control.SetMessageSink(
        [](std::string_view text, std::string_view) { ADD_FAILURE() << "message: " << text; });
    SelectLocalAdapter();
    dir = fs::path(::testing::TempDir()) / ("capture_file_live_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (control.AdapterOpen()) control.StopAndDisplay();
    if (!dir.empty()) fs::remove_all(dir);
    LiveControlTest::TearDown();
  }
  static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  fs::path dir;
  CaptureWindow w;
};

TEST_F(LiveCaptureFileTest, EveryFrameKeptIsInTheFileInOrder) {
  constexpr int kFrames = 5000;
  control.SetKeepFolder(dir);
  const std::int64_t startedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
  ASSERT_TRUE(control.Start([this] { return &w; }));
  live::TestFrame frame;
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(peer->Send(frame.Bytes(std::uint16_t(i))));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == kFrames; }))
      << CaptureCountersText(control.Counters());
  control.StopAndDisplay();
  const CaptureCounters counters = control.Counters();
  EXPECT_EQ(counters.kept, kFrames);
  EXPECT_EQ(counters.Lost(), 0);

  const CaptureFileStatus status = control.FileStatus();
  EXPECT_FALSE(status.Failed()) << status.error;
  EXPECT_EQ(status.frames, kFrames);
  PcapReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(status.path, error)) << error;
  PcapFrame f;
  int n = 0;
  std::int64_t previousUs = startedUs;
  while (reader.Next(f, error) == PcapReader::Result::Frame) {
    ASSERT_EQ(std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end()), frame.Bytes(std::uint16_t(n)))
        << "frame " << n;
    const std::int64_t us = f.seconds * 1'000'000 + f.microseconds;
    EXPECT_GE(us, previousUs) << "frame " << n;
    previousUs = us;
    ++n;
  }
  EXPECT_EQ(n, kFrames) << error;
  // The window lists the ring's last 2048 of them.
  ASSERT_EQ(w.RowCount(), 2048);
  EXPECT_EQ(live::TagOf(w.Bytes(w.FrameIndexAt(0)).frame()), kFrames - 2048);
}

}  // namespace
}  // namespace tramlet

// Live captures on a veth pair (pcap backend): a stop ends the reader at
// once with frames streaming in and with none, and the frame counters add up
// (received = kept + refused + not stored + dropped by the kernel) for a
// known number of frames, with and without the kernel's copy of the
// conditions, and when the kernel's buffer overflows during a pause.
// Needs root; skips elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "live/capture_netns.h"
#include "live/live_control_fixture.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using live::TestFrame;

// The same frame with an 802.1Q tag (VLAN 5) after the addresses: the kernel
// holds such a tag aside, so its filter leaves these frames to the process.
std::vector<std::uint8_t> Tagged(std::vector<std::uint8_t> frame) {
  const std::uint8_t tag[4] = {0x81, 0x00, 0x00, 0x05};
  frame.insert(frame.begin() + 12, tag, tag + 4);
  return frame;
}

class LiveCountersTest : public live::LiveControlTest {
 protected:
  LiveCountersTest() : LiveControlTest(true) {}
  void SetUp() override {
    LiveControlTest::SetUp();
    if (!Ready()) return;
    control.SetMessageSink([](std::string_view text, std::string_view) {
      ADD_FAILURE() << "message: " << text;
    });
    SelectLocalAdapter();
  }
  void TearDown() override {
    if (control.AdapterOpen()) control.StopAndDisplay();
    unsetenv("TRAMLET_KERNEL_FILTER");
    LiveControlTest::TearDown();
  }
  static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // Every frame the adapter received has been read.
  static bool AllRead(const CaptureCounters& c) {
    return c.received == c.kept + c.droppedByConditions + c.notStored + c.droppedByKernel;
  }
  // Stop and Display; returns the milliseconds until the reader had ended
  // (the first row listed, or the whole call when there is none).
  double TimedStop(CaptureWindow& window) {
    const auto t0 = Clock::now();
    double readerEnded = -1;
    control.StopAndDisplay({}, [&](int done, int) {
      if (done == 1) readerEnded = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    });
    const double whole = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (readerEnded < 0) readerEnded = whole;
    std::printf("    reader ended %.2f ms after the stop; Stop and Display of %zu rows %.2f ms\n",
                readerEnded, window.rows.size(), whole);
    return readerEnded;
  }

  // Outlives the test body, so a capture that an assertion left running is
  // stopped into a live window by TearDown.
  CaptureWindow w;
};

TEST_F(LiveCountersTest, StopEndsTheReaderAtOnceWithTrafficAndWithout) {
  // Without traffic: the reader waits in a read.
  {
    CaptureWindow window;
    ASSERT_TRUE(control.Start([&window] { return &window; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(TimedStop(window), 500);
    EXPECT_FALSE(control.ReaderRunning());
    EXPECT_FALSE(control.AdapterOpen());
  }
  // With frames streaming in until after the stop.
  {
    CaptureWindow window;
    ASSERT_TRUE(control.Start([&window] { return &window; }));
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      TestFrame f;
      for (std::uint16_t tag = 0; sending.load(); ++tag) {
        peer->Send(f.Bytes(tag));
        if (tag % 20 == 19) std::this_thread::sleep_for(2ms);
      }
    });
    ASSERT_TRUE(WaitFor([&] { return control.FramesKept() > 200; }));
    const double ms = TimedStop(window);
    sending.store(false);
    sender.join();
    EXPECT_LT(ms, 500);
    EXPECT_FALSE(control.ReaderRunning());
    EXPECT_FALSE(control.AdapterOpen());
    EXPECT_GT(window.rows.size(), 200u);
  }
}

// 100 frames of four kinds: 40 that meet the condition, 30 that do not, and
// 10 and 20 of each with a VLAN tag (which the kernel leaves to the process).
TEST_F(LiveCountersTest, CountersAddUpForAKnownNumberOfFrames) {
  struct Case {
    bool kernelFilter;
    long long received, droppedByConditions;
  } cases[] = {
      {true, 70, 20},    // the untagged frames that fail are dropped in the kernel, uncounted
      {false, 100, 50},  // every frame is received; the process refuses half
  };
  filter.List(kFilterListMac)[0] = {"020000000099", "<-->", "i"};  // the stranger's frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernelFilter ? "kernel filter" : "no kernel filter");
    if (c.kernelFilter)
      unsetenv("TRAMLET_KERNEL_FILTER");
    else
      setenv("TRAMLET_KERNEL_FILTER", "0", 1);
    CaptureWindow window;
    ASSERT_TRUE(control.Start([&window] { return &window; }));
    // The reader installs the kernel's copy of the conditions as it starts;
    // frames queued before that reach the process and would be refused there.
    std::this_thread::sleep_for(300ms);
    TestFrame meets, fails;
    meets.src = live::kMacStranger;
    std::uint16_t tag = 0;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(peer->Send(meets.Bytes(tag++)));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(peer->Send(fails.Bytes(tag++)));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(peer->Send(Tagged(meets.Bytes(tag++))));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(peer->Send(Tagged(fails.Bytes(tag++))));
    ASSERT_TRUE(WaitFor([&] {
      const CaptureCounters now = control.Counters();
      return now.kept == 50 && now.received == c.received && AllRead(now);
    })) << CaptureCountersText(control.Counters());
    std::this_thread::sleep_for(100ms);  // nothing more comes
    control.StopAndDisplay();
    const CaptureCounters end = control.Counters();
    std::printf("    %s\n", CaptureCountersText(end).c_str());
    EXPECT_EQ(end.received, c.received);
    EXPECT_EQ(end.kept, 50);
    EXPECT_EQ(end.droppedByConditions, c.droppedByConditions);
    EXPECT_EQ(end.notStored, 0);
    EXPECT_EQ(end.droppedByKernel, 0);
    EXPECT_EQ(end.droppedByInterface, 0);
    EXPECT_EQ(window.rows.size(), 50u);
  }
}

// A pause long enough for the kernel's buffer to fill: the frames it drops
// are counted, the rest are read after the resume, and the sums still hold.
TEST_F(LiveCountersTest, FramesTheKernelDropsAreCounted) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  std::this_thread::sleep_for(50ms);
  control.Pause();
  std::this_thread::sleep_for(1100ms);  // the paused pass's read has run out
  TestFrame f;
  long long sent = 0;
  while (control.Counters().droppedByKernel == 0 && sent < 400'000) {
    for (int i = 0; i < 200; ++i, ++sent) ASSERT_TRUE(peer->Send(f.Bytes(std::uint16_t(sent))));
    std::this_thread::sleep_for(1ms);  // the link's backlog drains
  }
  ASSERT_GT(control.Counters().droppedByKernel, 0) << sent << " frames sent";
  EXPECT_EQ(control.FramesKept(), 0);
  control.Pause();
  ASSERT_TRUE(WaitFor([&] { return AllRead(control.Counters()); }, 20s))
      << CaptureCountersText(control.Counters());
  control.StopAndDisplay();
  const CaptureCounters c = control.Counters();
  std::printf("    %lld frames sent: %s\n", sent, CaptureCountersText(c).c_str());
  EXPECT_TRUE(AllRead(c));
  EXPECT_LE(c.received, sent);
  EXPECT_GT(c.kept, 0);
  EXPECT_EQ(c.droppedByConditions, 0);
  EXPECT_EQ(c.notStored, 0);
  EXPECT_GT(c.Lost(), 0);
}

}  // namespace
}  // namespace tramlet

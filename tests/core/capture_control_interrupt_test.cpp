// The capture control's interrupted read on the simulated adapters: a stop
// or a change of the pause ends the reader's wait at once (in a read and in
// the pause) without changing which frames a pause leaves out, a stop racing
// the last frame, and the frame counters the status bar and tramlet-cli show.
// Part of the thread-sanitizer set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "capture/CaptureControl.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kSim0[6] = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x01};

// An ARP frame to sim0 (or to another station), with a tag at byte 60.
std::vector<std::uint8_t> TaggedFrame(std::uint16_t tag, std::uint8_t srcLast = 0x10,
                                      bool toSim0 = true) {
  std::vector<std::uint8_t> f(64, 0);
  std::copy(kSim0, kSim0 + 6, f.begin());
  if (!toSim0) f[5] = 0x77;
  f[6] = 0x02, f[11] = srcLast;
  f[12] = 0x08, f[13] = 0x06;
  f[60] = std::uint8_t(tag >> 8), f[61] = std::uint8_t(tag);
  return f;
}

std::uint16_t TagOf(const CaptureWindow& w, int row) {
  return w.frames.Bytes(w.rows[std::size_t(row)].FrameIndex()).be16(60);
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class CaptureInterruptTest : public ::testing::Test {
 protected:
  void Configure(double framesPerSecond = 0, bool generate = false) {
    auto adapters = sim::DefaultAdapters();
    for (auto& a : adapters) {
      a.generate = generate;
      a.framesPerSecond = framesPerSecond;
    }
    sim::Configure(adapters);
    ASSERT_TRUE(platform::LoadDriver("sim"));
    control.SetMessageSink([this](std::string_view text, std::string_view) {
      std::lock_guard lock(mutex);
      messages.emplace_back(text);
    });
    ASSERT_TRUE(control.EnumerateAdapters());
    control.SelectAdapter(0);
  }
  void TearDown() override {
    if (control.AdapterOpen()) control.StopAndDisplay();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    unsetenv("TRAMLET_KERNEL_FILTER");
  }
  bool StartInto(CaptureWindow& window) {
    return control.Start([&window] { return &window; });
  }
  void Inject(int from, int to) {
    for (int t = from; t < to; ++t) sim::Inject("sim0", TaggedFrame(std::uint16_t(t)));
  }
  // Stop and Display, timed; the figure is printed, the bound is generous:
  // what it tells apart is an ended wait from a read's whole second.
  double TimedStop(CaptureWindow&) {
    const auto t0 = Clock::now();
    control.StopAndDisplay();
    const double ms = MsSince(t0);
    std::printf("    Stop and Display took %.2f ms\n", ms);
    return ms;
  }

  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};
  std::mutex mutex;
  std::vector<std::string> messages;
  CaptureWindow w;
};

// A stop while the reader waits in a read, in a paused pass's read, and in
// the pause after it: each ends the reader at once, not when the read's
// second runs out.
TEST_F(CaptureInterruptTest, StopEndsTheReadersWaitAtOnceWhereverItWaits) {
  Configure();
  enum class Where { kRead, kPausedRead, kPause };
  for (Where where : {Where::kRead, Where::kPausedRead, Where::kPause}) {
    SCOPED_TRACE(int(where));
    CaptureWindow window;
    ASSERT_TRUE(StartInto(window));
    Inject(0, 2);
    ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));
    std::this_thread::sleep_for(50ms);  // a new read has begun its second
    if (where != Where::kRead) control.Pause();
    if (where == Where::kPause) {
      Inject(2, 3);  // the paused pass takes it and goes on to the pause
      ASSERT_TRUE(WaitFor([&] { return control.Counters().notStored == 1; }));
    }
    EXPECT_LT(TimedStop(window), 500);
    EXPECT_FALSE(control.ReaderRunning());
    EXPECT_FALSE(control.AdapterOpen());
    ASSERT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(TagOf(window, 1), 1);
  }
  EXPECT_TRUE(messages.empty());
}

// A pause and a resume inside one read's second: the pass ends with the
// resume, so the frame that comes next is stored, as it is when the read
// returns into a running capture. A frame taken while paused is not.
TEST_F(CaptureInterruptTest, PauseAndResumeDuringAReadKeepTheFramesAfterTheResume) {
  Configure();
  ASSERT_TRUE(StartInto(w));
  std::this_thread::sleep_for(50ms);
  control.Pause();
  std::this_thread::sleep_for(20ms);
  control.Pause();
  EXPECT_EQ(control.RunState(), CaptureRunState::kRunning);
  Inject(0, 2);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));

  control.Pause();  // this pass takes frame 2 and does not store it
  Inject(2, 4);
  ASSERT_TRUE(WaitFor([&] { return control.Counters().notStored == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(control.FramesKept(), 2);  // frame 3 waits in the driver
  control.Pause();
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 3; }));
  TimedStop(w);
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_EQ(TagOf(w, 0), 0);
  EXPECT_EQ(TagOf(w, 1), 1);
  EXPECT_EQ(TagOf(w, 2), 3);
}

// While frames stream in, a pause stops the storing with the frame in hand:
// at most the one being stored when Pause returned is added.
TEST_F(CaptureInterruptTest, APauseStopsStoringAStreamAtOnce) {
  Configure(/*framesPerSecond=*/20000, /*generate=*/true);
  ASSERT_TRUE(StartInto(w));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() > 200; }));
  control.Pause();
  const long long atPause = control.FramesKept();
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(control.FramesKept(), atPause + 1);
  control.Pause();
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() > atPause + 100; }));
  EXPECT_LT(TimedStop(w), 500);
  EXPECT_FALSE(control.ReaderRunning());
}

// A stop that comes as the last frame arrives: the frame is stored or not,
// never half; the rows are the frames kept, and every frame the reader took
// is kept or counted as not stored.
TEST_F(CaptureInterruptTest, AStopRacingTheLastFrame) {
  Configure();
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    CaptureWindow window;
    ASSERT_TRUE(StartInto(window));
    if (round % 3 == 1) std::this_thread::sleep_for(1ms);
    Inject(round, round + 1);
    if (round % 3 == 2) std::this_thread::yield();
    control.StopAndDisplay();
    EXPECT_FALSE(control.ReaderRunning());
    EXPECT_FALSE(control.AdapterOpen());
    const CaptureCounters c = control.Counters();
    EXPECT_EQ(c.kept, (long long)window.rows.size());
    EXPECT_LE(c.kept, 1);
    EXPECT_LE(c.kept + c.notStored, c.received);
    if (!window.rows.empty()) EXPECT_EQ(TagOf(window, 0), round);
    sim::Configure(sim::Adapters());  // a frame left in the driver goes
  }
}

// The counters add up: frames refused by the receive mode or the conditions
// (tested here in the process, the kernel's copy of the conditions left out),
// frames past the count, the frame of a paused pass; the sim link loses none.
TEST_F(CaptureInterruptTest, CountersAddUp) {
  Configure();
  setenv("TRAMLET_KERNEL_FILTER", "0", 1);
  filter.setReceiveMode(kPacketTypeDirected);
  filter.List(kFilterListMac)[0] = {"020000000010", "<-->", "i"};
  control.SetFrameLimit(5);
  ASSERT_TRUE(StartInto(w));
  for (int t = 0; t < 4; ++t) sim::Inject("sim0", TaggedFrame(std::uint16_t(t)));
  sim::Inject("sim0", TaggedFrame(100, 0x11));                // the conditions refuse it
  sim::Inject("sim0", TaggedFrame(101, 0x10, false));         // the receive mode refuses it
  ASSERT_TRUE(WaitFor([&] { return control.Counters().received == 6; }));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 4; }));
  control.Pause();
  sim::Inject("sim0", TaggedFrame(4));  // taken by the paused pass
  ASSERT_TRUE(WaitFor([&] { return control.Counters().notStored == 1; }));
  control.Pause();
  for (int t = 5; t < 8; ++t) sim::Inject("sim0", TaggedFrame(std::uint16_t(t)));  // 1 stored, 2 past the count
  ASSERT_TRUE(WaitFor([&] { return control.Counters().received == 10; }));
  ASSERT_TRUE(WaitFor([&] { return control.Counters().notStored == 3; }));
  control.StopAndDisplay();

  CaptureCounters expected;
  expected.received = 10;
  expected.kept = 5;
  expected.droppedByConditions = 2;
  expected.notStored = 3;
  const CaptureCounters c = control.Counters();  // as the capture ended
  EXPECT_EQ(c, expected);
  EXPECT_EQ(c.received, c.kept + c.droppedByConditions + c.notStored + c.droppedByKernel);
  EXPECT_EQ(w.rows.size(), 5u);
  EXPECT_EQ(CaptureCountersText(c),
            "Received = 10, Kept = 5, Dropped by conditions = 2, by kernel = 0, by interface = 0,"
            " Not stored = 3");
  CaptureCounters none;
  EXPECT_EQ(CaptureCountersText(none),
            "Received = 0, Kept = 0, Dropped by conditions = 0, by kernel = 0, by interface = 0");

  // The next capture counts from 0.
  CaptureWindow second;
  control.SetFrameLimit(0);
  ASSERT_TRUE(StartInto(second));
  sim::Inject("sim0", TaggedFrame(9));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 1; }));
  EXPECT_EQ(control.Counters().received, 1);
  EXPECT_EQ(control.Counters().notStored, 0);
  control.StopAndDisplay();
}

}  // namespace
}  // namespace tramlet

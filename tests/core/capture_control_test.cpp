// The capture control on the simulated adapters: the promiscuous fallback,
// the start and open failures, the reader's failure and condition messages,
// pause, the ring's wrap, Stop and Display with and without frames, and a
// reader that outlives Stop and Display's wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

std::vector<std::uint8_t> TaggedFrame(std::uint16_t tag, std::uint8_t srcLast = 0x10) {
  std::vector<std::uint8_t> f(64, 0);
  const std::uint8_t dst[6] = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x01};
  std::copy(dst, dst + 6, f.begin());
  f[6] = 0x02, f[11] = srcLast;
  f[12] = 0x08, f[13] = 0x06;  // ARP: summarised without the definitions
  f[60] = std::uint8_t(tag >> 8), f[61] = std::uint8_t(tag);
  return f;
}

std::uint16_t TagOf(const CaptureWindow& w, int row) {
  const FrameBytes b = w.frames.Bytes(w.rows[std::size_t(row)].FrameIndex());
  return b.be16(60);
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class CaptureControlSimTest : public ::testing::Test {
 protected:
  void Configure(bool refusePromiscuous = false, bool failOpen = false, long failReadsAfter = -1) {
    auto adapters = sim::DefaultAdapters();
    for (auto& a : adapters) a.generate = false;
    adapters[0].refusePromiscuous = refusePromiscuous;
    adapters[0].failOpen = failOpen;
    adapters[0].failReadsAfter = failReadsAfter;
    sim::Configure(adapters);
    ASSERT_TRUE(platform::LoadDriver("sim"));
    control.SetMessageSink([this](std::string_view text, std::string_view caption) {
      std::lock_guard lock(mutex);
      messages.emplace_back(std::string(text), std::string(caption));
    });
    ASSERT_TRUE(control.EnumerateAdapters());
    control.SelectAdapter(0);
  }
  void TearDown() override {
    if (control.AdapterOpen()) control.StopAndDisplay();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }
  bool StartInto(CaptureWindow& w) {
    return control.Start([&w] { return &w; });
  }
  std::vector<std::pair<std::string, std::string>> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }
  void Inject(int from, int to) {
    for (int t = from; t < to; ++t) sim::Inject("sim0", TaggedFrame(std::uint16_t(t)));
  }

  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> messages;
  // Outlives the test body, so a capture that an assertion left running is
  // stopped into a live window by TearDown.
  CaptureWindow w;
};

TEST_F(CaptureControlSimTest, RefusedPromiscuousModeFallsBackTo141AndTheNextStartTries32First) {
  Configure(/*refusePromiscuous=*/true);
  ASSERT_TRUE(StartInto(w));
  EXPECT_EQ(control.OpenedReceiveMode(), kReceiveModeFallback);
  EXPECT_EQ(filter.receiveMode(), kReceiveModeFallback);
  Inject(0, 2);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));
  control.StopAndDisplay();
  EXPECT_EQ(w.rows.size(), 2u);
  // sim1 takes promiscuous mode: the next open asks for 32 again.
  control.SelectAdapter(1);
  CaptureWindow second;
  ASSERT_TRUE(StartInto(second));
  EXPECT_EQ(control.OpenedReceiveMode(), kPacketTypePromiscuous);
  control.StopAndDisplay();
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CaptureControlSimTest, StartRefusalsAndOpenFailure) {
  Configure(false, /*failOpen=*/true);
  filter.SetAllPackets(false);  // mode 0
  bool asked = false;
  EXPECT_FALSE(control.Start([&]() -> CaptureWindow* { asked = true; return nullptr; }));
  EXPECT_FALSE(asked);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].first, kNoReceiveModeMessage);
  EXPECT_EQ(Messages()[0].second, "警告視窗");

  filter.SetAllPackets(true);
  EXPECT_FALSE(control.Start([] { return nullptr; }));  // no window: nothing opened
  EXPECT_TRUE(control.Flags().start);
  EXPECT_FALSE(control.AdapterOpen());
  EXPECT_FALSE(StartInto(w));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].first, kAdapterOpenFailedMessage);
  EXPECT_EQ(w.title, "Windows");  // the empty window stays
  EXPECT_TRUE(control.Flags().start);
  EXPECT_FALSE(control.AdapterOpen());
}

TEST_F(CaptureControlSimTest, ReadFailureEndsTheReaderAndTheFramesSoFarAreDisplayed) {
  Configure(false, false, /*failReadsAfter=*/3);
  ASSERT_TRUE(StartInto(w));
  Inject(0, 5);
  ASSERT_TRUE(WaitFor([&] { return !control.ReaderRunning(); }));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], std::make_pair(std::string("Read Failed"), std::string("Error!")));
  EXPECT_TRUE(control.AdapterOpen());  // left for Stop and Display to close
  control.StopAndDisplay();
  EXPECT_FALSE(control.AdapterOpen());
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_EQ(TagOf(w, 2), 2);
}

TEST_F(CaptureControlSimTest, MoreThanFourConditionsWarnsAndUsesTheFirstFour) {
  Configure();
  for (int r = 0; r < 5; ++r) {
    char mac[13];
    std::snprintf(mac, sizeof mac, "0200000000%02X", 0x20 + r);
    filter.List(kFilterListMac)[std::size_t(r)] = {mac, "<-->", "i"};
  }
  ASSERT_TRUE(StartInto(w));
  sim::Inject("sim0", TaggedFrame(1, 0x20));  // meets row 1
  sim::Inject("sim0", TaggedFrame(2, 0x24));  // meets only row 5, which is cut
  sim::Inject("sim0", TaggedFrame(3, 0x23));  // meets row 4
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));
  std::this_thread::sleep_for(50ms);
  control.StopAndDisplay();
  ASSERT_EQ(w.rows.size(), 2u);
  EXPECT_EQ(TagOf(w, 0), 1);
  EXPECT_EQ(TagOf(w, 1), 3);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages()[0].first, kTooManyConditionsMessage);
  EXPECT_EQ(Messages()[0].second, "警告視窗");
}

TEST_F(CaptureControlSimTest, StopWithoutFramesShowsAnEmptyWindowTitledWithSlotZerosTime) {
  Configure();
  store.LoadSlot(0, TaggedFrame(0), 64, std::span<const char>("2024/05/06 07:08:09.010", 24));
  ASSERT_TRUE(StartInto(w));
  EXPECT_EQ(w.title, "sim0 - Line speed at 100 Mbps");
  const auto t0 = std::chrono::steady_clock::now();
  control.StopAndDisplay();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_FALSE(control.ReaderRunning());
  EXPECT_TRUE(w.rows.empty());
  EXPECT_EQ(w.title, "sim0 - Line speed at 100 Mbps, Start Up Time =  07:08:09.010");
  EXPECT_TRUE(control.Flags().start);
  EXPECT_FALSE(control.Flags().stopAndDisplay);
}

TEST_F(CaptureControlSimTest, RingWrapsAt2048AndListsTheNewestFramesOldestFirst) {
  Configure();
  ASSERT_TRUE(StartInto(w));
  Inject(0, 2049);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2049; }, 20s));
  EXPECT_EQ(control.TotalFramesText(), "Total Frames = 1");
  control.StopAndDisplay();
  ASSERT_EQ(w.rows.size(), 2048u);
  EXPECT_EQ(TagOf(w, 0), 1);
  EXPECT_EQ(TagOf(w, 2047), 2048);
  EXPECT_EQ(w.rows[0].number, 1);
}

TEST_F(CaptureControlSimTest, PauseStopsStoringAndStopEndsAPausedReader) {
  Configure();
  ASSERT_TRUE(StartInto(w));
  Inject(0, 3);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 3; }));
  control.Pause();
  EXPECT_EQ(control.RunState(), CaptureRunState::kPaused);
  EXPECT_TRUE(control.PauseCheck());
  // Past one read's longest wait the reader sleeps; frames wait in the driver.
  std::this_thread::sleep_for(1200ms);
  Inject(3, 6);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.FramesKept(), 3);
  control.Pause();
  EXPECT_EQ(control.RunState(), CaptureRunState::kRunning);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 6; }));
  control.Pause();
  std::this_thread::sleep_for(1200ms);
  Inject(6, 8);
  std::this_thread::sleep_for(100ms);
  const auto t0 = std::chrono::steady_clock::now();
  control.StopAndDisplay();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // the paused reader ends within 200 ms
  EXPECT_FALSE(control.ReaderRunning());
  EXPECT_FALSE(control.PauseCheck());
  ASSERT_EQ(w.rows.size(), 6u);
  EXPECT_EQ(TagOf(w, 5), 5);
}

TEST_F(CaptureControlSimTest, TheFrameReadWhenThePauseBeginsIsNotStored) {
  Configure();
  ASSERT_TRUE(StartInto(w));
  std::this_thread::sleep_for(50ms);  // the reader waits in a read
  control.Pause();
  Inject(0, 3);
  std::this_thread::sleep_for(300ms);
  control.Pause();
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));
  std::this_thread::sleep_for(100ms);
  control.StopAndDisplay();
  ASSERT_EQ(w.rows.size(), 2u);
  EXPECT_EQ(TagOf(w, 0), 1);
}

TEST_F(CaptureControlSimTest, PauseWithoutAnOpenAdapterDoesNothing) {
  Configure();
  control.Pause();
  EXPECT_EQ(control.RunState(), CaptureRunState::kRunning);
  EXPECT_FALSE(control.PauseCheck());
}

// A reader held in a message past Stop and Display's wait: the capture is
// listed without it, Pause cannot take the stop back, and a Start is refused
// until the reader has closed the adapter and ended; then it starts afresh.
TEST_F(CaptureControlSimTest, ReaderThatOutlivesTheStopWaitKeepsTheAdapterUntilItEnds) {
  Configure();
  std::mutex held;
  std::condition_variable changed;
  bool entered = false, released = false;
  control.SetMessageSink([&](std::string_view text, std::string_view) {
    if (text != kTooManyConditionsMessage) return;
    std::unique_lock lock(held);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  const auto release = [&] {
    std::lock_guard lock(held);
    released = true;
    changed.notify_all();
  };
  // A failed assertion must not leave the reader held for TearDown to wait on.
  struct ReleaseAtEnd {
    decltype(release)& r;
    ~ReleaseAtEnd() { r(); }
  } releaseAtEnd{release};
  for (int r = 0; r < 5; ++r) {
    char mac[13];
    std::snprintf(mac, sizeof mac, "0200000000%02X", 0x20 + r);
    filter.List(kFilterListMac)[std::size_t(r)] = {mac, "<-->", "i"};
  }
  ASSERT_TRUE(StartInto(w));
  {
    std::unique_lock lock(held);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
  }
  control.StopAndDisplay();  // waits 3 s and lists the empty ring
  EXPECT_TRUE(w.rows.empty());
  EXPECT_TRUE(control.ReaderRunning());
  EXPECT_TRUE(control.AdapterOpen());
  control.Pause();
  control.Pause();
  EXPECT_EQ(control.RunState(), CaptureRunState::kStopRequested);
  CaptureWindow second;
  EXPECT_FALSE(StartInto(second));

  for (auto& row : filter.List(kFilterListMac)) row = {};
  release();  // the reader's next read returns within 1 s and it sees the stop
  // Started the moment the old reader allows it: never over a thread that
  // has not been joined.
  const auto end = std::chrono::steady_clock::now() + 5s;
  bool started = false;
  while (!(started = StartInto(second)) && std::chrono::steady_clock::now() < end) {
  }
  ASSERT_TRUE(started);
  Inject(1, 4);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 3; }));
  control.StopAndDisplay();
  ASSERT_EQ(second.rows.size(), 3u);
  EXPECT_EQ(TagOf(second, 0), 1);
}

}  // namespace
}  // namespace tramlet

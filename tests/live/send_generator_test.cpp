// The packet generator on a veth pair between two network namespaces: the
// frames are counted, in order and with their arrival times, by a raw socket
// on the peer; a link that goes down during a send. Needs root; skips
// elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/CaptureControl.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "files/ProtocolTree.h"
#include "live/capture_netns.h"
#include "live/live_control_fixture.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Arrival {
  int tag;
  Clock::time_point when;
};

// Sends on tltA; the frames are counted on tltB.
class LiveSendTest : public live::LiveControlTest {
 protected:
  LiveSendTest() : LiveControlTest(false) {}

  void SetUp() override {
    LiveControlTest::SetUp();
    if (!Ready()) return;
    control.SetMessageSink([](std::string_view, std::string_view) {});
    SelectLocalAdapter();
    if (!Ready()) return;
    live::TestFrame f;
    table.Add(f.Bytes(1));
    table.Add(f.Bytes(2));
    counting = std::thread([this] {
      while (!stopCounting) {
        if (auto frame = peer->Receive(50)) {
          std::lock_guard lock(mutex);
          arrivals.push_back({live::TagOf(*frame), Clock::now()});
        }
      }
    });
  }
  void TearDown() override {
    stopCounting = true;
    if (counting.joinable()) counting.join();
    LiveControlTest::TearDown();
  }
  // Sends to the end (bounded); returns how long the send ran.
  Clock::duration SendAll(GeneratorSettings& s, std::chrono::milliseconds stopAfter = 0ms) {
    std::atomic<bool> idle{false};
    const auto t0 = Clock::now();
    EXPECT_TRUE(control.StartSend(s, [&] { idle = true; }));
    if (stopAfter > 0ms) {
      std::this_thread::sleep_for(stopAfter);
      s.stopRequest = true;
    }
    while (!idle && Clock::now() - t0 < 20s) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(idle);
    const auto took = Clock::now() - t0;
    std::this_thread::sleep_for(200ms);  // the last frames reach the peer
    return took;
  }
  std::vector<Arrival> Arrivals() {
    std::lock_guard lock(mutex);
    return arrivals;
  }

  FrameTable table;
  std::thread counting;
  std::atomic<bool> stopCounting{false};
  std::mutex mutex;
  std::vector<Arrival> arrivals;
};

TEST_F(LiveSendTest, PassesArriveInOrderWithThePauseBetweenThem) {
  GeneratorSettings s;
  s.passesWanted = 3;
  s.pauseMs = GeneratorPauseMs(0.5);
  s.noListFrames = false;
  s.frames = FramesOfTable(table);
  s.listFrames = {0, 1};
  const auto took = SendAll(s);
  const std::vector<Arrival> a = Arrivals();
  std::vector<int> tags;
  for (const Arrival& x : a) tags.push_back(x.tag);
  EXPECT_EQ(tags, (std::vector<int>{1, 2, 1, 2, 1, 2}));
  ASSERT_EQ(a.size(), 6u);
  // A pause after every pass, the third one included, before the send ends.
  EXPECT_GE(a[2].when - a[1].when, 450ms);
  EXPECT_GE(a[4].when - a[3].when, 450ms);
  EXPECT_GE(took, 1450ms);
  EXPECT_EQ(s.passesDone, 3);
}

TEST_F(LiveSendTest, ContinuousSendingStopsAfterAWholePass) {
  GeneratorSettings s;
  s.passesWanted = kGeneratorContinuous;
  s.pauseMs = 20;
  s.noListFrames = false;
  s.frames = FramesOfTable(table);
  s.listFrames = {1, 0};
  SendAll(s, 300ms);
  const std::vector<Arrival> a = Arrivals();
  const int passes = s.passesDone;
  EXPECT_GE(passes, 2);
  ASSERT_EQ(a.size(), std::size_t(2 * passes));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].tag, i % 2 == 0 ? 2 : 1);
}

// The adapter goes down during a continuous send with no pause: the failed
// write's report holds the send thread (one report, no writes piling up
// behind it); once the link is back and the report done, the passes go on
// until Stop.
TEST_F(LiveSendTest, AFailedWriteOnALinkThatWentDownHoldsTheSendUntilItsReportIsDone) {
  GeneratorSettings s;
  s.passesWanted = kGeneratorContinuous;
  s.pauseMs = 0;
  s.noListFrames = false;
  s.frames = FramesOfTable(table);
  s.listFrames = {0};
  std::mutex reportMutex;
  std::condition_variable reportClosed;
  bool closed = false;
  std::atomic<int> reports{0};
  s.sendFailedReport = [&](std::string_view, std::string_view) {
    ++reports;
    std::unique_lock lock(reportMutex);
    reportClosed.wait(lock, [&] { return closed; });
  };
  auto waitFor = [](auto pred) {
    const auto end = Clock::now() + 5s;
    while (!pred() && Clock::now() < end) std::this_thread::sleep_for(2ms);
    return pred();
  };
  std::atomic<bool> idle{false};
  ASSERT_TRUE(control.StartSend(s, [&] { idle = true; }));
  ASSERT_TRUE(waitFor([&] { return Arrivals().size() >= 3; }));
  ASSERT_TRUE(live::RunQuiet("ip -n " + pair->nsA + " link set " + live::kIfA + " down"));
  ASSERT_TRUE(waitFor([&] { return reports == 1; }));
  const int done = s.passesDone;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(s.passesDone, done);
  ASSERT_TRUE(live::RunQuiet("ip -n " + pair->nsA + " link set " + live::kIfA + " up"));
  const std::size_t before = Arrivals().size();
  {
    std::lock_guard lock(reportMutex);
    closed = true;
  }
  reportClosed.notify_all();
  EXPECT_TRUE(waitFor([&] { return Arrivals().size() >= before + 3; }));
  s.stopRequest = true;
  EXPECT_TRUE(waitFor([&] { return idle.load(); }));
  // The packet socket keeps the link's going down as an error for one more
  // write, which fails once after the link is back.
  EXPECT_LE(reports, 2);
}

}  // namespace
}  // namespace tramlet

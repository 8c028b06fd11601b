// The packet generator's send thread on a simulated adapter: pass order,
// passes 0, the new frame, continuous sending until Stop, frame indices that
// name no frame, the frames copied when the send starts, a send beside the
// capture commands, a failed write that holds the thread until its report is
// done, and the pause setting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/CaptureControl.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Frame(std::uint8_t tag, std::size_t size = 60) {
  std::vector<std::uint8_t> f(size, 0);
  f[0] = 0xFF, f[12] = 0x08, f[13] = 0x06, f[20] = tag;
  return f;
}

class GeneratorSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto adapters = sim::DefaultAdapters();
    for (auto& a : adapters) a.generate = false;
    sim::Configure(adapters);
    ASSERT_TRUE(platform::LoadDriver("sim"));
    control.SetMessageSink([](std::string_view, std::string_view) {});
    ASSERT_TRUE(control.EnumerateAdapters());
    control.SelectAdapter(1);
    table.Add(Frame(1));
    table.Add(Frame(2, 1514));
    table.Add(Frame(3));
  }
  void TearDown() override {
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }
  // Runs one send to its end (bounded) and returns the tags sent.
  std::vector<int> Send(GeneratorSettings& s, std::chrono::milliseconds stopAfter = 0ms) {
    std::atomic<bool> idle{false};
    EXPECT_TRUE(control.StartSend(s, [&] { idle = true; }));
    if (stopAfter > 0ms) {
      std::this_thread::sleep_for(stopAfter);
      s.stopRequest = true;
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!idle && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(idle);
    EXPECT_FALSE(control.AdapterOpen());  // closed before the dialog hears of the end
    std::vector<int> tags;
    for (const auto& f : sim::SentFrames("sim1")) tags.push_back(f.size() > 20 ? f[20] : -1);
    return tags;
  }
  // The list frames by frame index ("No." - 1).
  void ListSettings(GeneratorSettings& s, int passes, std::vector<int> frames) {
    s.passesWanted = passes;
    s.noListFrames = false;
    s.mode = kGeneratorModeList;
    s.frames = FramesOfTable(table);
    s.listFrames = std::move(frames);
  }

  template <class Pred>
  static bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};
  FrameTable table;
};

TEST_F(GeneratorSendTest, PassesSendTheListFramesInOrder) {
  GeneratorSettings s;
  ListSettings(s, 3, {2, 0});
  EXPECT_EQ(Send(s), (std::vector<int>{3, 1, 3, 1, 3, 1}));
  EXPECT_EQ(s.passesDone, 3);
  EXPECT_FALSE(s.stopRequest);
  const auto sent = sim::SentFrames("sim1");
  EXPECT_EQ(sent[0].size(), 60u);
}

TEST_F(GeneratorSendTest, FramesAreTakenFromTheTablesAtSendAndIndicesOfNoFrameArePassedOver) {
  table.Data(1)[20] = 9;  // an edit in the window's hex pane before Send goes out
  GeneratorSettings s;
  ListSettings(s, 1, {1, -1, 3, 1 << 30, 0});
  EXPECT_EQ(Send(s), (std::vector<int>{9, 1}));
  EXPECT_EQ(sim::SentFrames("sim1")[0].size(), 1514u);
}

TEST_F(GeneratorSendTest, ZeroPassesSendNothing) {
  GeneratorSettings s;
  ListSettings(s, 0, {0});
  EXPECT_TRUE(Send(s).empty());
  EXPECT_EQ(s.passesDone, 0);
}

TEST_F(GeneratorSendTest, NoListFramesSendsTheNewFrame) {
  GeneratorSettings s;
  ListSettings(s, 2, {0, 1});
  s.noListFrames = true;
  s.newFrame = Frame(7, 64);
  EXPECT_EQ(Send(s), (std::vector<int>{7, 7}));
  s.noListFrames = false;
  s.mode = kGeneratorModeNewFrame;
  s.passesWanted = 1;
  sim::Configure(sim::Adapters());  // clear the record
  EXPECT_EQ(Send(s), (std::vector<int>{7}));
}

TEST_F(GeneratorSendTest, ContinuousUntilStopEndsOnAWholePass) {
  GeneratorSettings s;
  ListSettings(s, kGeneratorContinuous, {0, 1, 2});
  s.pauseMs = 5;
  const std::vector<int> tags = Send(s, 200ms);
  const int passes = s.passesDone;
  EXPECT_GT(passes, 1);
  ASSERT_EQ(tags.size(), std::size_t(3 * passes));
  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], int(i % 3) + 1);
  EXPECT_FALSE(s.stopRequest);  // reset when the send ends
}

TEST_F(GeneratorSendTest, ASendWhileTheAdapterIsOpenDoesNothing) {
  CaptureWindow w;
  ASSERT_TRUE(control.Start([&] { return &w; }));
  GeneratorSettings s;
  ListSettings(s, 1, {0});
  bool idle = false;
  EXPECT_FALSE(control.StartSend(s, [&] { idle = true; }));
  control.StopAndDisplay();
  EXPECT_TRUE(sim::SentFrames("sim1").empty());
}

TEST_F(GeneratorSendTest, TheSendKeepsItsOwnCopyWhileTheWindowIsEditedAndClosed) {
  GeneratorSettings s;
  ListSettings(s, kGeneratorContinuous, {0, 2});
  s.pauseMs = 2;
  std::atomic<bool> idle{false};
  ASSERT_TRUE(control.StartSend(s, [&] { idle = true; }));
  ASSERT_TRUE(WaitFor([&] { return s.passesDone >= 2; }));
  table.Data(0)[20] = 9;
  table = FrameTable{};  // the source window closes
  const int seen = s.passesDone;
  ASSERT_TRUE(WaitFor([&] { return s.passesDone >= seen + 2; }));
  s.stopRequest = true;
  ASSERT_TRUE(WaitFor([&] { return idle.load(); }));
  const auto sent = sim::SentFrames("sim1");
  ASSERT_EQ(sent.size(), std::size_t(2 * s.passesDone));
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i][20], i % 2 ? 3 : 1) << i;
}

TEST_F(GeneratorSendTest, CaptureCommandsDuringASendLeaveItsAdapterAlone) {
  GeneratorSettings s;
  ListSettings(s, kGeneratorContinuous, {0});
  s.pauseMs = 2;
  std::atomic<bool> idle{false};
  ASSERT_TRUE(control.StartSend(s, [&] { idle = true; }));
  control.StopAndDisplay();
  control.Pause();
  EXPECT_TRUE(control.AdapterOpen());
  EXPECT_TRUE(control.SendRunning());
  CaptureWindow w;
  EXPECT_FALSE(control.Start([&] { return &w; }));
  const int seen = s.passesDone;
  ASSERT_TRUE(WaitFor([&] { return s.passesDone >= seen + 3; }));  // still sending
  s.stopRequest = true;
  ASSERT_TRUE(WaitFor([&] { return idle.load(); }));
  EXPECT_FALSE(control.AdapterOpen());
  // The adapter is free again: a capture starts and ends on its own adapter.
  ASSERT_TRUE(control.Start([&] { return &w; }));
  control.StopAndDisplay();
  EXPECT_FALSE(control.AdapterOpen());
}

// An adapter without carrier: every write fails. The report holds the send
// thread, so nothing more is written or reported while it is up, and a Stop
// pressed meanwhile ends the send once it is done.
TEST_F(GeneratorSendTest, AFailedWriteHoldsTheThreadUntilItsReportIsDone) {
  auto adapters = sim::Adapters();
  adapters[1].failSendsAfter = 0;
  sim::Configure(adapters);
  GeneratorSettings s;
  ListSettings(s, kGeneratorContinuous, {0, 1});
  s.pauseMs = 0;
  std::mutex mutex;
  std::condition_variable closed;
  bool close = false;
  std::atomic<int> reports{0};
  s.sendFailedReport = [&](std::string_view text, std::string_view caption) {
    EXPECT_EQ(text, kPacketSendFailedMessage);
    EXPECT_EQ(caption, kCaptionWarning);
    ++reports;
    std::unique_lock lock(mutex);
    closed.wait(lock, [&] { return close; });
    close = false;
  };
  auto closeReport = [&] {
    std::lock_guard lock(mutex);
    close = true;
    closed.notify_all();
  };
  std::atomic<bool> idle{false};
  ASSERT_TRUE(control.StartSend(s, [&] { idle = true; }));
  ASSERT_TRUE(WaitFor([&] { return reports == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(sim::SendsFailed("sim1"), 1u);
  EXPECT_EQ(s.passesDone, 0);
  // Done: the pass ends at its failed write, the next one fails again.
  closeReport();
  ASSERT_TRUE(WaitFor([&] { return reports == 2; }));
  EXPECT_EQ(sim::SendsFailed("sim1"), 2u);
  s.stopRequest = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(idle);  // still waiting for the report
  closeReport();
  ASSERT_TRUE(WaitFor([&] { return idle.load(); }));
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(s.passesDone, 2);
  EXPECT_EQ(sim::FramesSent("sim1"), 0u);
}

TEST(GeneratorPauseTest, TheFieldHoldsZeroTo32767Milliseconds) {
  const std::pair<const char*, std::optional<std::int16_t>> cases[] = {
      {"1", 1000},          {"0.5", 500},         {" 0.05 ", 50},      {"0", 0},
      {".25", 250},         {"2.", 2000},         {"0.0019", 1},       {"32.767", 32767},
      {"32.7679", 32767},   {"032.767", 32767},   {"32.768", std::nullopt}, {"33", std::nullopt},
      {"100", std::nullopt}, {"99999999999", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
      {".", std::nullopt},  {"1e3", std::nullopt}, {"1,5", std::nullopt}, {"1.2.3", std::nullopt},
      {"abc", std::nullopt}, {"5s", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseGeneratorPause(text), ms) << '"' << text << '"';
}

TEST(GeneratorPauseTest, SecondsToMilliseconds) {
  EXPECT_EQ(GeneratorPauseMs(1), 1000);
  EXPECT_EQ(GeneratorPauseMs(0.5), 500);
  EXPECT_EQ(GeneratorPauseMs(0.0019), 1);
  EXPECT_EQ(GeneratorPauseMs(0), 0);
  EXPECT_EQ(GeneratorPauseMs(-3), 0);
  EXPECT_EQ(GeneratorPauseMs(32.767), 32767);
  EXPECT_EQ(GeneratorPauseMs(100), 32767);  // the longest pause the setting holds
}

}  // namespace
}  // namespace tramlet

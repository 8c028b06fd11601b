// Live captures through the pcap backend on a veth pair between two network
// namespaces: frames with known addresses, ports and protocols are sent from
// one side and captured on the other with condition tables and receive modes.
// Needs root; skips elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
using live::TestFrame;

// The frames every acceptance case sends; the tag is the index.
std::vector<std::vector<std::uint8_t>> AcceptanceFrames() {
  std::vector<TestFrame> f(9);
  // Only frame 0 has destination port 53: frame 5 has 53 as its source port, which is why the
  // "DNS: destination port only" case keeps {0} and not {0, 5}.
  f[0].dstPort = 53;                                                      // UDP 1000 -> 53
  f[1].protocol = 6, f[1].dstIp = {10, 0, 0, 3}, f[1].srcPort = 2000, f[1].dstPort = 80;
  f[2].protocol = 6, f[2].srcIp = {10, 0, 0, 3}, f[2].dstIp = {10, 0, 0, 1};
  f[2].srcPort = 80, f[2].dstPort = 2000;                                 // the TCP reply
  f[3].protocol = 1;                                                      // ICMP
  f[4].etherType = 0x0806;                                                // ARP
  f[5].src = live::kMacStranger, f[5].srcIp = {10, 0, 0, 5};
  f[5].srcPort = 53, f[5].dstPort = 1000;                                 // from another station
  // Sent to a MAC that is not B's, so the local receive mode drops it while all packets keeps it.
  f[6].dst = live::kMacOther, f[6].dstIp = {10, 0, 0, 7};                 // to another station
  f[7].dst = live::kMacBroadcast, f[7].dstIp = {10, 0, 0, 255};
  f[8].dst = live::kMacMulticast, f[8].dstIp = {224, 0, 0, 251};
  f[8].srcPort = 5353, f[8].dstPort = 5353;
  std::vector<std::vector<std::uint8_t>> out;
  // The tag is the index, stored in the two bytes at kTagOffset.
  for (std::size_t i = 0; i < f.size(); ++i) out.push_back(f[i].Bytes(std::uint16_t(i)));
  return out;
}

// Captures on tltB; the frames are sent from tltA.
class LiveCaptureTest : public live::LiveControlTest {
 protected:
  LiveCaptureTest() : LiveControlTest(true) {}

  void SetUp() override {
    LiveControlTest::SetUp();
    if (!Ready()) return;
    // SetUp stops at once unless both definitions report Loaded.
    ASSERT_EQ(tree.LoadProtocolText("Ethernet HTTP_(0050),54 Data,0", true),
              ProtocolTree::LoadStatus::Loaded);
    ASSERT_EQ(tree.LoadProtocolText("Ethernet DNS_(0035),42 Transaction_ID,2", true),
              ProtocolTree::LoadStatus::Loaded);
    // The sink may be called from the capture's own thread, so each message is appended under the
    // mutex that Messages() also takes.
    control.SetMessageSink([this](std::string_view text, std::string_view) {
      std::lock_guard lock(mutex);
      messages.emplace_back(text);
    });
    SelectLocalAdapter();
  }
  void TearDown() override {
    // A capture left open by a failed assertion is stopped here so the next test does not start
    // with the adapter still open.
    if (control.AdapterOpen()) control.StopAndDisplay();
    LiveControlTest::TearDown();
  }

  void Send(const std::vector<std::vector<std::uint8_t>>& frames) {
    // ASSERT_TRUE inside a void helper returns only from Send; the calling test goes on, with the
    // failure recorded.
    for (const auto& f : frames) ASSERT_TRUE(peer->Send(f));
  }
  // Polls the condition every 5 ms; false once the limit passes without it holding.
  static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // The tag of each listed row's frame in row order; TagOf gives -1 for a frame too short to hold
  // a tag.
  static std::vector<int> Tags(const CaptureWindow& w) {
    std::vector<int> tags;
    for (const FrameRow& row : w.rows)
      tags.push_back(live::TagOf(w.frames.Bytes(row.FrameIndex()).frame()));
    return tags;
  }
  // One capture: starts, sends, lets the frames arrive, stops; the tags kept.
  std::vector<int> CaptureWhileSending(const std::vector<std::vector<std::uint8_t>>& frames) {
    CaptureWindow window;
    // EXPECT rather than ASSERT, so a failed start still goes through the stop and returns
    // whatever tags were listed.
    EXPECT_TRUE(control.Start([&window] { return &window; }));
    Send(frames);
    std::this_thread::sleep_for(300ms);
    // The local window is only used up to this stop, before the function returns and it goes out
    // of scope.
    control.StopAndDisplay();
    return Tags(window);
  }
  std::vector<std::string> Messages() {
    // Returns a copy, so the caller reads it without holding the lock.
    std::lock_guard lock(mutex);
    return messages;
  }

  std::mutex mutex;
  std::vector<std::string> messages;
  // Outlives the test body, so a capture that an assertion left running is
  // stopped into a live window by TearDown.
  CaptureWindow w;
};

// One acceptance case: condition rows, checked tree items, and the sorted tags that must be kept.
struct AcceptanceCase {
  const char* name;
  std::vector<std::pair<int, FilterRow>> rows;  // list, row (from the top)
  std::vector<const char*> checked;             // protocol-tree items clicked on
  std::vector<int> kept;
};

TEST_F(LiveCaptureTest, ConditionTablesKeepExactlyTheFramesTheyDescribe) {
  const std::vector<AcceptanceCase> cases = {
      {"no conditions", {}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"MAC A either way", {{kFilterListMac, {"02000000000A", "<-->", "i"}}}, {},
       {0, 1, 2, 3, 4, 6, 7, 8}},
      {"MAC A either way, items swapped", {{kFilterListMac, {"i", "<-->", "02000000000a"}}}, {},
       {0, 1, 2, 3, 4, 6, 7, 8}},
      {"MAC stranger to B", {{kFilterListMac, {"020000000099", " -->", "02000000000B"}}}, {}, {5}},
      {"MAC B from stranger", {{kFilterListMac, {"02000000000B", " <--", "020000000099"}}}, {}, {5}},
      {"IP from 10.0.0.1", {{kFilterListIp, {"10.0.0.1", " -->", "i"}}}, {}, {0, 1, 3, 6, 7, 8}},
      {"address group then payload group",
       {{kFilterListIp, {"10.0.0.1", "<-->", "i"}}, {kFilterListPort, {"i", " -->", "80"}}}, {}, {1}},
      {"port 80 either way", {{kFilterListPort, {"i", "<-->", "80"}}}, {}, {1, 2}},
      {"ICMP or HTTP", {}, {"ICMP", "HTTP"}, {1, 2, 3}},
      {"DNS: destination port only", {}, {"DNS"}, {0}},
      {"ARP", {}, {"ARP"}, {4}},
      {"don't-care row first lets every frame through",
       {{kFilterListMac, {"i", "<-->", "i"}}, {kFilterListIp, {"10.0.0.9", "<-->", "i"}}}, {},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"payload condition every frame meets",
       {{kFilterListMac, {"02000000000A", "<-->", "i"}}, {kFilterListPort, {"i", "<-->", "i"}}}, {},
       {0, 1, 2, 3, 4, 6, 7, 8}},
  };
  const auto frames = AcceptanceFrames();
  for (const AcceptanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's rows and checks are cleared, so each case stands alone.
    filter.ClearLists();
    filter.Tree().ClearChecks();
    // Counts the rows placed in each list, so a case's rows fill each of its lists from the top in
    // the order given.
    std::array<int, kFilterListCount> next{};
    for (const auto& [list, row] : c.rows) filter.List(list)[std::size_t(next[std::size_t(list)]++)] = row;
    // Find is dereferenced without a check, so each checked name must exist in the filter's tree.
    for (const char* item : c.checked) filter.Tree().CheckBoxClicked(*filter.Tree().Find(item), true);
    std::vector<int> kept = CaptureWhileSending(frames);
    // The order of arrival is not compared; the kept tags are sorted and compared as a set.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
  }
  // Checked once, after all cases: no case may have raised a message.
  EXPECT_TRUE(Messages().empty());
}

// Local keeps frames 0 to 5, the ones addressed to B's MAC (frame 5 included, though it comes from
// a stranger); 6 goes to another station, 7 is broadcast and 8 is multicast.
TEST_F(LiveCaptureTest, ReceiveModesPromiscuousVersusLocal) {
  struct ModeCase {
    const char* name;
    bool all, local, broadcast, multicast;
    std::vector<int> kept;
  } cases[] = {
      {"all packets", true, false, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"local", false, true, false, false, {0, 1, 2, 3, 4, 5}},
      {"broadcast", false, false, true, false, {7}},
      {"multicast", false, false, false, true, {8}},
      {"local and broadcast", false, true, true, false, {0, 1, 2, 3, 4, 5, 7}},
  };
  const auto frames = AcceptanceFrames();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All four modes are set in every case, so none inherits the previous case's settings.
    filter.SetLocal(c.local);
    filter.SetBroadcast(c.broadcast);
    filter.SetMulticast(c.multicast);
    filter.SetAllPackets(c.all);
    std::vector<int> kept = CaptureWhileSending(frames);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(LiveCaptureTest, RingWrapsAt2048) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  TestFrame f;
  // In bursts that the link's backlog holds, each kept before the next.
  for (int i = 0; i < 2100; ++i) {
    ASSERT_TRUE(peer->Send(f.Bytes(std::uint16_t(i))));
    if (i % 50 == 49 || i == 2099) {
      ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == i + 1; }, 5s))
          << control.FramesKept() << " frames kept of " << i + 1;
    }
  }
  control.StopAndDisplay();
  const std::vector<int> tags = Tags(w);
  ASSERT_EQ(tags.size(), 2048u);
  // The ring keeps the last 2048 of 2100, so the oldest listed is tag 2100 - 2048 = 52.
  EXPECT_EQ(tags.front(), 52);
  EXPECT_EQ(tags.back(), 2099);
  EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
}

// A burst that fills several of the kernel ring's blocks (full-size frames
// between small ones) is taken in batches: every frame is kept whole, in
// the order sent, and its receive time is its arrival, between the moments
// before and after the burst was sent, never going back.
TEST_F(LiveCaptureTest, ABurstOfSeveralBlocksIsKeptWholeInOrderWithArrivalTimes) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  constexpr int kFrames = 900;  // under the veth's backlog of 1000
  std::vector<std::vector<std::uint8_t>> sent;
  TestFrame f;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<std::uint8_t> bytes = f.Bytes(std::uint16_t(i));
    // Every third frame is padded to 1514 bytes and the rest to 64 + i % 200 bytes (i = 4 gives
    // 68); the padding is byte i and starts after the first 64 bytes, so the tag stays intact.
    bytes.resize(i % 3 == 0 ? 1514 : 64 + i % 200, std::uint8_t(i));
    sent.push_back(std::move(bytes));
  }
  // Receive times are compared as text, with these two bounds taken before the send and after the
  // last frame was kept.
  const std::string before = ReceiveTimeText(std::chrono::system_clock::now());
  Send(sent);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == kFrames; }))
      << control.FramesKept() << " of " << kFrames << "; "
      << CaptureCountersText(control.Counters());
  const std::string after = ReceiveTimeText(std::chrono::system_clock::now());
  control.StopAndDisplay();
  ASSERT_EQ(w.rows.size(), std::size_t(kFrames));
  std::string previous = before;
  for (int r = 0; r < kFrames; ++r) {
    const FrameRow& row = w.rows[std::size_t(r)];
    const FrameBytes bytes = w.frames.Bytes(row.FrameIndex());
    ASSERT_EQ(std::vector<std::uint8_t>(bytes.frame().begin(), bytes.frame().end()), sent[std::size_t(r)])
        << "row " << r;
    // Each row's time is no earlier than the row before it, or than the moment before sending.
    ASSERT_GE(row.receiveTime, previous) << "row " << r;
    ASSERT_LE(row.receiveTime, after) << "row " << r;
    previous = row.receiveTime;
  }
}

// A lone frame is not held back until a block of the kernel's ring fills
// (which, with no more traffic, would be never).
TEST_F(LiveCaptureTest, ALoneFrameArrivesWithoutWaitingForABlockToFill) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  TestFrame f;
  for (int i = 0; i < 3; ++i) {
    Send({f.Bytes(std::uint16_t(i))});
    // Each frame must be kept before the next is sent, so nothing but a single frame can arrive to
    // fill a block.
    ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == i + 1; }, 3s)) << "frame " << i;
  }
  control.StopAndDisplay();
  EXPECT_EQ(Tags(w), (std::vector<int>{0, 1, 2}));
}

TEST_F(LiveCaptureTest, PausedCaptureStoresNothingAndStopsPromptly) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  TestFrame f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer->Send(f.Bytes(std::uint16_t(i))));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 3; }));
  // Frames 3 to 5 are sent while paused; the count must stay at 3, and the stop must still come in
  // under a second.
  control.Pause();
  std::this_thread::sleep_for(1200ms);
  for (int i = 3; i < 6; ++i) ASSERT_TRUE(peer->Send(f.Bytes(std::uint16_t(i))));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.FramesKept(), 3);
  const auto t0 = std::chrono::steady_clock::now();
  control.StopAndDisplay();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_FALSE(control.ReaderRunning());
  EXPECT_EQ(Tags(w), (std::vector<int>{0, 1, 2}));
}

TEST_F(LiveCaptureTest, StopWithNoFramesArrivingEndsWithinASecond) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  std::this_thread::sleep_for(200ms);
  const auto t0 = std::chrono::steady_clock::now();
  control.StopAndDisplay();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 1500ms);  // one read's wait, not the 3 s limit
  EXPECT_FALSE(control.ReaderRunning());
  EXPECT_FALSE(control.AdapterOpen());
  EXPECT_TRUE(w.rows.empty());
  // With no frames, the stop still sets the window title with the interface name and its line
  // speed.
  EXPECT_NE(w.title.find(std::string(live::kIfB) + " - Line speed at "), std::string::npos);
}

TEST_F(LiveCaptureTest, ReadFailureWhenTheAdapterDisappears) {
  ASSERT_TRUE(control.Start([this] { return &w; }));
  TestFrame f;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(peer->Send(f.Bytes(std::uint16_t(i))));
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 2; }));
  // Deleting tltB inside its namespace makes the reader end on its own, reporting exactly one
  // "Read Failed", while the two frames kept before stay listed.
  ASSERT_TRUE(live::RunQuiet("ip -n " + pair->nsB + " link del " + live::kIfB));
  ASSERT_TRUE(WaitFor([&] { return !control.ReaderRunning(); }, 5s));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Read Failed"}));
  control.StopAndDisplay();
  EXPECT_FALSE(control.AdapterOpen());
  EXPECT_EQ(Tags(w), (std::vector<int>{0, 1}));
}

// tramlet-cli capture and send run by an unprivileged user: refused with the
// adapter message and a line naming the missing capability without it, allowed
// with cap_net_raw alone (the default receive mode, promiscuous, included).
TEST_F(LiveCaptureTest, CapturingNeedsRootOrTheRawCapabilityAlone) {
  // Skipped, not failed, where setpriv is not installed.
  if (!live::RunQuiet("setpriv --version")) GTEST_SKIP() << "needs setpriv (util-linux)";
  namespace fs = std::filesystem;
  // A per-process folder with its own Config and a link to the shipped Protocol folder; mode 0777
  // lets the unprivileged CLI write x.Net into it.
  const fs::path dir = fs::temp_directory_path() / ("tramlet-nobody-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Config");
  fs::create_directory_symlink(fs::path(TRAMLET_RUN_DIR) / "Protocol", dir / "Protocol");
  fs::copy_file(fs::path(TRAMLET_RUN_DIR) / "Config" / "Tramlet.sys", dir / "Config" / "Tramlet.sys");
  chmod(dir.c_str(), 0777);
  const std::string cli = std::string(TRAMLET_RUN_DIR) + "/tramlet-cli -C " + dir.string() +
                          " capture -i " + live::kIfB + " -t 1 -w " + (dir / "x.Net").string();
  // Runs inside B's namespace as uid and gid 65534 with no supplementary groups.
  const std::string asNobody = "ip netns exec " + pair->nsB +
                               " setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // Inheritable plus ambient keeps cap_net_raw across the exec into tramlet-cli; without the
  // ambient set the capability would be dropped.
  const std::string caps = "--inh-caps +net_raw --ambient-caps +net_raw ";
  const std::string err = (dir / "err.txt").string();
  // Returns the exit status (-1 when the shell did not exit normally) and everything written to
  // standard error.
  auto run = [&](const std::string& command) {
    const int raw = std::system((command + " 2>" + err).c_str());
    std::ifstream in(err);
    return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                          std::string(std::istreambuf_iterator<char>(in), {}));
  };
  // Without the capability, the CLI exits with 1 and its error text joins the adapter message with
  // the line naming cap_net_raw.
  const auto refused = run(asNobody + cli);
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find(std::string(kAdapterOpenFailedMessage) + "Capturing and sending need "
                                "the capability cap_net_raw"),
            std::string::npos)
      << refused.second;
  const auto allowed = run(asNobody + caps + cli);
  EXPECT_EQ(allowed.first, 0) << allowed.second;
  // Nothing is sent: the adapter does not open.
  const auto sendRefused = run(asNobody + std::string(TRAMLET_RUN_DIR) + "/tramlet-cli -C " +
                               dir.string() + " send -i " + live::kIfB + " " + (dir / "x.Net").string());
  EXPECT_EQ(sendRefused.first, 1);
  EXPECT_NE(sendRefused.second.find("cap_net_raw"), std::string::npos) << sendRefused.second;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tramlet

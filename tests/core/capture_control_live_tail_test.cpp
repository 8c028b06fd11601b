// The live tail: the queue that hands kept frames from the reader to the
// windows without ever making the reader wait, and the tail's rows, which
// read as Stop and Display's rows of the same frames (time columns included,
// when frames in between were not shown) and leave the definitions that Stop
// and Display uses as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/CaptureControl.h"
#include "capture/LiveTail.h"
#include "core/frame_builders.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// A mix the row builder treats differently: UDP to DNS, TFTP, TCP, ARP, a
// first fragment and its continuation.
std::vector<Bytes> MixedFrames() {
  std::vector<Bytes> frames;
  frames.push_back(test::UdpFrame(1025, 53, Bytes(20, 1)));
  frames.push_back(test::UdpFrame(1026, 69, test::Concat({test::Hex("0001"), test::Text("a.bin"), Bytes(1, 0),
                                                           test::Text("octet"), Bytes(1, 0)})));
  frames.push_back(test::TcpFrame({}, Bytes(10, 2)));
  frames.push_back(test::Pad(test::EthernetFrame(0x0806, Bytes(28, 0))));
  test::Ip4 first;
  first.flags = 0x20;  // more fragments
  frames.push_back(test::IpFrame(first, test::UdpDatagram(7, 7, Bytes(40, 3))));
  test::Ip4 next;
  next.flags = 0x00;
  next.fragmentLow = 6;
  frames.push_back(test::IpFrame(next, Bytes(30, 4)));
  return frames;
}

class LiveTailTest : public ::testing::Test {
 protected:
  LiveTailTest() { tree.LoadProtocolFolder(std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol"); }

  // Stop and Display's rows of the frames as the ring holds them.
  CaptureWindow Displayed(const std::vector<Bytes>& frames, const std::vector<TailMoment>& times) {
    CaptureStore store;
    for (std::size_t k = 0; k < frames.size(); ++k) store.Append(frames[k], ReceiveTimeText(times[k].seconds, times[k].microseconds));
    RowBuilder builder(tree);
    builder.ResetFragments();
    builder.ResetTimes();
    CaptureWindow w;
    for (int slot : store.HeldFrames()) AddFrameRow(w, builder, store.Slot(slot));
    return w;
  }

  ProtocolTree tree;
};

std::vector<TailMoment> Moments(std::size_t n) {
  std::vector<TailMoment> t;
  for (std::size_t k = 0; k < n; ++k)
    t.push_back({1'700'000'000 + std::int64_t(k / 3), std::int64_t(k % 3) * 270'123 + 5});
  return t;
}

TEST_F(LiveTailTest, TailRowsReadAsStopAndDisplayRowsAndTheDefinitionsStayAsTheyWere) {
  const std::vector<Bytes> frames = MixedFrames();
  const std::vector<TailMoment> times = Moments(frames.size());
  const std::string tftpBefore = tree.ProtocolPort("TFTP (", "", 0);

  LiveTailQueue queue;
  LiveTailRows tail(tree);
  for (std::size_t k = 0; k < frames.size(); ++k)
    ASSERT_TRUE(queue.Offer(frames[k], times[k].seconds, times[k].microseconds));
  EXPECT_EQ(queue.Drain([&](const TailFrame& f) { tail.Add(f); }), int(frames.size()));
  // The tail's TFTP request moved its own copy's entry, not the shared one.
  EXPECT_EQ(tree.ProtocolPort("TFTP (", "", 0), tftpBefore);

  const CaptureWindow shown = Displayed(frames, times);
  ASSERT_EQ(tail.size(), int(shown.rows.size()));
  for (int r = 0; r < tail.size(); ++r) {
    for (int c = 0; c < kFrameColumnCount; ++c)
      EXPECT_EQ(tail.at(r).row.Column(c), shown.rows[std::size_t(r)].Column(c)) << "row " << r << " column " << c;
    const auto bytes = shown.frames.Data(r);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), tail.at(r).block.begin(), tail.at(r).block.end()));
  }
}

TEST_F(LiveTailTest, AFullQueueSkipsFramesButShownRowsKeepTheirNumbersAndTimes) {
  std::vector<Bytes> frames;
  for (int k = 0; k < LiveTailQueue::kSlots + 300; ++k)
    frames.push_back(test::UdpFrame(std::uint16_t(2000 + k % 50), 9, Bytes(std::size_t(10 + k % 40), 7)));
  const std::vector<TailMoment> times = Moments(frames.size());
  LiveTailQueue queue;
  LiveTailRows tail(tree);
  // The window is slow: the first frames fill the queue, the next are not
  // shown until it has been emptied.
  int k = 0;
  for (; k < LiveTailQueue::kSlots + 100; ++k) queue.Offer(frames[std::size_t(k)], times[std::size_t(k)].seconds, times[std::size_t(k)].microseconds);
  EXPECT_EQ(queue.NotShown(), 100);
  queue.Drain([&](const TailFrame& f) { tail.Add(f); });
  for (; k < int(frames.size()); ++k) EXPECT_TRUE(queue.Offer(frames[std::size_t(k)], times[std::size_t(k)].seconds, times[std::size_t(k)].microseconds));
  queue.Drain([&](const TailFrame& f) { tail.Add(f); });
  ASSERT_EQ(tail.size(), int(frames.size()) - 100);

  const CaptureWindow shown = Displayed(frames, times);
  // The first row after the gap is frame kSlots + 101, its delta taken from
  // frame kSlots + 100, which was not shown.
  const LiveTailRows::Row& afterGap = tail.at(LiveTailQueue::kSlots);
  const FrameRow& same = shown.rows[std::size_t(LiveTailQueue::kSlots + 100)];
  EXPECT_EQ(afterGap.row.number, LiveTailQueue::kSlots + 101);
  for (int c : {kColNumber, kColSummary, kColRelTime, kColDelta, kColReceived})
    EXPECT_EQ(afterGap.row.Column(c), same.Column(c)) << "column " << c;
}

TEST_F(LiveTailTest, TheTailKeepsTheNewestRowsOfARingsWorth) {
  LiveTailQueue queue;
  LiveTailRows tail(tree);
  const Bytes frame = test::UdpFrame(1, 2, Bytes(4, 0));
  int removed = 0;
  for (int k = 0; k < LiveTailRows::kRows + 10; ++k) {
    queue.Offer(frame, 1'700'000'000 + k, 0);
    queue.Drain([&](const TailFrame& f) { tail.Add(f); });
    removed += tail.Excess();
    tail.DropOldest(tail.Excess());
  }
  EXPECT_EQ(removed, 10);
  ASSERT_EQ(tail.size(), LiveTailRows::kRows);
  EXPECT_EQ(tail.at(0).row.number, 11);
  EXPECT_EQ(tail.at(tail.size() - 1).row.number, LiveTailRows::kRows + 10);
}

// The reader and the window at once (run under TSan): every frame is either
// shown, in order, or counted as not shown; the reader never waits.
TEST(LiveTailQueueThreads, AReaderAndASlowWindowLoseNoCount) {
  LiveTailQueue queue;
  constexpr int kFrames = 200'000;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::uint8_t bytes[60] = {};
    for (int k = 0; k < kFrames; ++k) {
      bytes[0] = std::uint8_t(k);
      queue.Offer(bytes, k, 0);
    }
    done.store(true);
  });
  long long shown = 0, last = 0;
  bool inOrder = true, bytesMatch = true;
  const auto take = [&](const TailFrame& f) {
    inOrder = inOrder && f.number > last;
    bytesMatch = bytesMatch && f.data[0] == std::uint8_t(f.number - 1) && f.received.seconds == f.number - 1;
    last = f.number;
    ++shown;
  };
  while (!done.load()) {
    queue.Drain(take);
    std::this_thread::sleep_for(100us);
  }
  reader.join();
  queue.Drain(take);
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(bytesMatch);
  EXPECT_EQ(shown + queue.NotShown(), kFrames);
  EXPECT_GT(shown, 0);
}

// On the simulated adapter: the kept-frame sink feeds the queue while the
// capture runs, and Stop and Display still lists every frame.
TEST(LiveTailCapture, TheSinkFeedsTheTailAndStopAndDisplayListsEveryFrame) {
  auto adapters = sim::DefaultAdapters();
  for (auto& a : adapters) a.generate = false;
  sim::Configure(adapters);
  ASSERT_TRUE(platform::LoadDriver("sim"));
  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};
  ASSERT_TRUE(control.EnumerateAdapters());
  control.SelectAdapter(0);
  LiveTailQueue queue;
  control.SetKeptFrameSink([&queue](std::span<const std::uint8_t> frame, std::int64_t s, std::int64_t us) {
    queue.Offer(frame, s, us);
  });
  CaptureWindow w;
  ASSERT_TRUE(control.Start([&w] { return &w; }));
  for (int k = 0; k < 30; ++k) sim::Inject("sim0", test::UdpFrame(std::uint16_t(3000 + k), 9, Bytes(12, 1)));
  LiveTailRows tail(tree);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (tail.size() < 30 && std::chrono::steady_clock::now() < end) {
    queue.Drain([&](const TailFrame& f) { tail.Add(f); });
    std::this_thread::sleep_for(2ms);
  }
  control.StopAndDisplay();
  control.SetKeptFrameSink({});
  platform::UnloadDriver();
  sim::ResetToDefaults();
  ASSERT_EQ(tail.size(), 30);
  ASSERT_EQ(w.rows.size(), 30u);
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < kFrameColumnCount; ++c)
      EXPECT_EQ(tail.at(r).row.Column(c), w.rows[std::size_t(r)].Column(c)) << "row " << r << " column " << c;
}

}  // namespace
}  // namespace tramlet

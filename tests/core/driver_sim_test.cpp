// The access layer over the sim backend: enumeration, opening, receive modes,
// the refusal of promiscuous mode, read failures, the read time-out, frame
// order, conditions in the adapter and in the layer, sending (the window of
// frames kept, sends that fail, a capture that sees the frames sent), link
// speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/DriverMessages.h"
#include "driver/PacketDriver.h"
#include "driver/platform/AdapterDevice.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every test starts from the sim's default adapters, sim0 and sim1, with the sim driver loaded and
// messages collected. TearDown resets the sim again, so one test's configuration, injected frames
// and counters do not reach the next.
class SimDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ResetToDefaults();
    ASSERT_TRUE(platform::LoadDriver("sim"));
    SetDriverMessageHandler([this](std::string_view text, std::string_view caption) {
      messages.push_back(std::string(caption) + ": " + std::string(text));
    });
  }
  void TearDown() override {
    SetDriverMessageHandler({});
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  // One adapter that delivers only what the test injects (or generates as
  // fast as read when generate is set).
  static sim::SimAdapterConfig Quiet(const std::string& name, bool generate = false) {
    // Starts from the first default adapter, so its MAC and link settings stay the defaults. A
    // frame rate of zero gives an adapter that makes no traffic of its own unless generate is set.
    sim::SimAdapterConfig c = sim::DefaultAdapters()[0];
    c.name = name;
    c.generate = generate;
    c.framesPerSecond = 0;
    return c;
  }

  std::unique_ptr<PacketAdapter> Open(const std::string& name) {
    // Device names have the form \Device\TRM_{name}; open uses the text after the first twelve
    // characters.
    return PacketOpenDevice("\\Device\\TRM_{" + name + "}");
  }

  // Reads until n frames were returned or `waits` waits ran out (a frame
  // that fails the conditions also returns 0 bytes, but at once).
  std::vector<Bytes> ReadFrames(PacketAdapter& adapter, PacketIoBlock& block, std::size_t n, int waits = 3) {
    std::vector<Bytes> frames;
    int idle = 0;
    while (frames.size() < n && idle < waits) {
      std::uint32_t count = 0;
      const auto start = std::chrono::steady_clock::now();
      // A failed read ends the loop at once and returns the frames read so far.
      if (!PacketReadFrame(adapter, block, true, count)) break;
      if (count == 0) {
        // A zero count counts as a wait only if the read took about the whole read time-out
        // (kPacketReadWaitMs minus 100 ms of slack). A frame refused by the conditions returns
        // zero at once and does not count, so with waits=3 the loop ends after three real
        // time-outs.
        idle += std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kPacketReadWaitMs - 100);
        continue;
      }
      // Copied out, because the next read writes over the shared buffer.
      frames.emplace_back(buffer.begin(), buffer.begin() + count);
    }
    return frames;
  }

  // The receive buffer handed to PacketSetConditions; each read fills it from the start.
  std::array<std::uint8_t, kPacketFrameMax> buffer{};
  std::vector<std::string> messages;
};

// Builds a 60-byte frame: destination in bytes 0-5, a fixed source in bytes 6-11, the type
// big-endian in bytes 12-13 (0x0800 by default, IPv4), and the tag in the last byte, 59, where the
// tests look for it.
Bytes FrameTo(const platform::MacAddress& dst, std::uint8_t tag, std::uint16_t type = 0x0800) {
  Bytes f(60, 0);
  std::copy(dst.begin(), dst.end(), f.begin());
  f[6] = 0x02, f[11] = 0x99;
  f[12] = std::uint8_t(type >> 8), f[13] = std::uint8_t(type);
  f[59] = tag;
  return f;
}

TEST_F(SimDriver, EnumeratesTheSimulatedAdapters) {
  AdapterList list;
  ASSERT_TRUE(PacketEnumAdapters(list));
  // Only the two default adapters are configured.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.descriptions[0], "sim0");
  EXPECT_EQ(list.deviceNames[0], "\\Device\\TRM_{sim0}");
  EXPECT_EQ(list.descriptions[1], "sim1");
  EXPECT_TRUE(messages.empty());
}

TEST_F(SimDriver, EnumerationFailuresShowTheirMessages) {
  // With no adapters, enumeration fails and shows its message; with the driver unloaded it fails
  // with a second message. Both use the caption "Error!", in that order.
  sim::Configure({});
  AdapterList list;
  EXPECT_FALSE(PacketEnumAdapters(list));
  platform::UnloadDriver();
  EXPECT_FALSE(PacketEnumAdapters(list));
  EXPECT_EQ(messages, (std::vector<std::string>{"Error!: 沒有任何網路卡 !!! ",
                                                "Error!: Driver is not loaded. Try reloading the app."}));
}

TEST_F(SimDriver, EnumerationTakesAtMostTenAdapters) {
  std::vector<sim::SimAdapterConfig> many;
  // Twelve adapters are configured, but the list keeps only the first ten, so the last entry is
  // simx9.
  for (int i = 0; i < 12; ++i) many.push_back(Quiet("simx" + std::to_string(i)));
  sim::Configure(many);
  AdapterList list;
  ASSERT_TRUE(PacketEnumAdapters(list));
  EXPECT_EQ(list.count, 10);
  EXPECT_EQ(list.descriptions[9], "simx9");
}

TEST(EnumReply, ParsesEntriesSkippingZeroBytesAndLeadingBlanks) {
  // Two entries, the second in 16-bit characters, and a count that claims
  // three though the reply ends: only whole entries are taken.
  Bytes reply = {3};
  // The two leading blanks are dropped from the description; the device name starts at
  // \Device\TRM_.
  for (char c : std::string("  Fast NIC\\Device\\TRM_{eth0}")) reply.push_back(std::uint8_t(c));
  // Each character is followed by a zero byte; the zero bytes are skipped, so this entry reads
  // like an 8-bit one.
  for (char c : std::string("wlan\\Device\\TRM_{wlan0}")) reply.push_back(std::uint8_t(c)), reply.push_back(0);
  // The third entry stops inside its device name, so it is not taken, though the count says three.
  for (char c : std::string("cut\\Device\\TRM_{")) reply.push_back(std::uint8_t(c));
  AdapterList list = ParseEnumReply(reply);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.descriptions[0], "Fast NIC");
  EXPECT_EQ(list.deviceNames[0], "\\Device\\TRM_{eth0}");
  EXPECT_EQ(list.descriptions[1], "wlan");
  EXPECT_EQ(list.deviceNames[1], "\\Device\\TRM_{wlan0}");
}

TEST_F(SimDriver, OpenTakesTheNameAfterTwelveCharactersAndIsExclusive) {
  auto adapter = Open("sim0");
  ASSERT_TRUE(adapter);
  // The symbolic name is "\\.\" followed by what comes after the twelve characters of
  // "\Device\TRM_".
  EXPECT_EQ(adapter->symbolicName(), "\\\\.\\{sim0}");
  // Only one handle may be open on an adapter at a time; after the close at the end, opening it
  // again succeeds.
  EXPECT_FALSE(Open("sim0")) << "a second open of an open adapter";
  EXPECT_FALSE(PacketOpenDevice("\\Device\\TRM"));  // shorter than 13: "\\.\" alone
  EXPECT_FALSE(Open("nosuch"));
  PacketCloseDevice(std::move(adapter));
  EXPECT_TRUE(Open("sim0"));
}

TEST_F(SimDriver, ReceiveModesSelectFramesByDestination) {
  sim::Configure({Quiet("sim0")});
  const platform::MacAddress own = sim::Adapters()[0].mac;
  const platform::MacAddress other{0x00, 0x0C, 0x29, 0x51, 0x7E, 0x22};
  const platform::MacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const platform::MacAddress multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  struct Mode {
    std::uint32_t mode;
    std::vector<std::uint8_t> tags;  // the frames kept, by tag
  };
  // Tags: 1 is sent to the adapter's own MAC, 2 to another host, 3 is broadcast, 4 is multicast.
  // The fallback mode keeps the same frames as directed, broadcast and all-multicast together.
  const std::vector<Mode> modes = {
      {kPacketTypePromiscuous, {1, 2, 3, 4}},
      {kPacketTypeDirected, {1}},
      {kPacketTypeBroadcast, {3}},
      {kPacketTypeMulticast, {4}},
      {kPacketTypeDirected | kPacketTypeBroadcast | kPacketTypeAllMulticast, {1, 3, 4}},
      {kReceiveModeFallback, {1, 3, 4}},
  };
  for (const Mode& m : modes) {
    auto adapter = Open("sim0");
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(PacketSetReceiveMode(*adapter, m.mode));
    for (auto [dst, tag] : {std::pair{own, 1}, {other, 2}, {broadcast, 3}, {multicast, 4}})
      sim::Inject("sim0", FrameTo(dst, std::uint8_t(tag)));
    // With false, the block serves for receiving rather than sending.
    auto block = PacketAllocateSendPacket(*adapter, false);
    ASSERT_TRUE(block);
    // Zero conditions: every frame the receive mode lets through is returned.
    PacketSetConditions(*block, buffer, 0, {});
    // Reads only as many frames as expected; any extra frames are left for the Configure at the
    // end of the round to drop.
    std::vector<Bytes> frames = ReadFrames(*adapter, *block, m.tags.size());
    std::vector<std::uint8_t> tags;
    for (const Bytes& f : frames) tags.push_back(f[59]);
    EXPECT_EQ(tags, m.tags) << "mode " << m.mode;
    PacketCloseDevice(std::move(adapter));
    PacketReleaseSendPacket(std::move(block));
    sim::Configure({Quiet("sim0")});  // drops what this mode did not take
  }
}

TEST_F(SimDriver, RefusedPromiscuousModeLeavesTheFallback) {
  sim::SimAdapterConfig c = Quiet("sim0", true);
  // The adapter refuses promiscuous mode but still accepts the fallback.
  c.refusePromiscuous = true;
  sim::Configure({c});
  auto adapter = Open("sim0");
  ASSERT_TRUE(adapter);
  EXPECT_FALSE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  EXPECT_TRUE(PacketSetReceiveMode(*adapter, kReceiveModeFallback));
  // Asks for the current packet filter as a 4-byte value, showing that the fallback mode is the
  // one in force.
  OidRequest query(kOidCurrentPacketFilter, 4);
  ASSERT_TRUE(PacketOidRequest(*adapter, false, query));
  EXPECT_EQ(query.Value32(), kReceiveModeFallback);
}

TEST_F(SimDriver, GeneratedTrafficShowsOtherHostsOnlyInPromiscuousMode) {
  sim::Configure({Quiet("sim0", true)});
  const platform::MacAddress own = sim::Adapters()[0].mac;
  for (bool promiscuous : {false, true}) {
    auto adapter = Open("sim0");
    ASSERT_TRUE(PacketSetReceiveMode(*adapter, promiscuous ? kPacketTypePromiscuous : kReceiveModeFallback));
    auto block = PacketAllocateSendPacket(*adapter, false);
    PacketSetConditions(*block, buffer, 0, {});
    // Generated traffic is read until sixty frames have arrived.
    std::vector<Bytes> frames = ReadFrames(*adapter, *block, 60);
    ASSERT_EQ(frames.size(), 60u);
    int foreign = 0, arp = 0, ip = 0;
    for (const Bytes& f : frames) {
      // The low bit of the first destination byte marks a group address. A unicast frame not sent
      // to the own MAC is foreign, and foreign frames may appear only in promiscuous mode.
      const bool group = f[0] & 1;
      foreign += !group && !std::equal(own.begin(), own.end(), f.begin());
      // Bytes 12-13 hold the type: 0x0806 is ARP and 0x0800 is IPv4; both modes have to see some
      // of each.
      arp += f[12] == 0x08 && f[13] == 0x06;
      ip += f[12] == 0x08 && f[13] == 0x00;
    }
    EXPECT_EQ(foreign > 0, promiscuous);
    EXPECT_GT(arp, 0);
    EXPECT_GT(ip, 0);
    PacketCloseDevice(std::move(adapter));
    PacketReleaseSendPacket(std::move(block));
  }
}

TEST_F(SimDriver, FramesKeepTheirOrderAcrossTheSixteenSlots) {
  sim::Configure({Quiet("sim0")});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  const platform::MacAddress own = sim::Adapters()[0].mac;
  // 200 frames is more than the sixteen read slots hold, so reads complete and are issued again
  // many times; the tags have to come back as 0 to 199.
  for (int i = 0; i < 200; ++i) sim::Inject("sim0", FrameTo(own, std::uint8_t(i)));
  auto block = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*block, buffer, 0, {});
  std::vector<Bytes> frames = ReadFrames(*adapter, *block, 200);
  ASSERT_EQ(frames.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(frames[std::size_t(i)][59], std::uint8_t(i)) << "frame " << i;
}

// Frames wait in the adapter and keep arriving while the reader takes them,
// so the reads complete in batches of every size; none may overtake an
// older frame, and none may be lost.
TEST_F(SimDriver, FramesKeepTheirOrderUnderAnyTiming) {
  sim::Configure({Quiet("sim0")});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  const platform::MacAddress own = sim::Adapters()[0].mac;
  constexpr std::uint32_t kFrames = 100'000;
  // Puts n big-endian into bytes 56-59, so frame numbers reach past the one-byte tag.
  auto numbered = [&](std::uint32_t n) {
    Bytes f = FrameTo(own, 0);
    for (int i = 0; i < 4; ++i) f[std::size_t(56 + i)] = std::uint8_t(n >> (24 - 8 * i));
    return f;
  };
  // Half of the frames wait in the adapter, the rest arrive while reading.
  for (std::uint32_t n = 0; n < kFrames / 2; ++n) sim::Inject("sim0", numbered(n));
  std::thread late([&] {
    for (std::uint32_t n = kFrames / 2; n < kFrames; ++n) sim::Inject("sim0", numbered(n));
  });
  auto block = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*block, buffer, 0, {});
  std::uint32_t expected = 0, outOfOrder = 0;
  // Three time-outs with no frame end the loop, so a lost frame ends it rather than hanging the
  // test.
  for (int idle = 0; expected < kFrames && idle < 3;) {
    std::uint32_t count = 0;
    if (!PacketReadFrame(*adapter, *block, true, count)) break;
    if (count == 0) {
      ++idle;
      continue;
    }
    const std::uint32_t n = std::uint32_t(buffer[56]) << 24 | std::uint32_t(buffer[57]) << 16 |
                            std::uint32_t(buffer[58]) << 8 | buffer[59];
    // expected follows the last frame read even after a mismatch, so one frame out of place counts
    // once and not for every later frame. A lost frame shows as a jump, and the final expected
    // equals kFrames only if the last frame arrived.
    outOfOrder += n != expected;
    expected = n + 1;
  }
  // Joined before the checks so the injecting thread has finished; it also has to end before the
  // adapter it writes to goes away.
  late.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(expected, kFrames);
}

// The batch read: the frames the sixteen reads already hold, in order, only
// those that pass the conditions; a taker that stops the batch loses nothing;
// a failed read ends it after the frames before it.
TEST_F(SimDriver, ReadFramesHandsOverBatchesInOrder) {
  sim::SimAdapterConfig c = Quiet("sim0");
  c.failReadsAfter = 50;  // frames that pass the adapter's compiled conditions
  sim::Configure({c});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  const platform::MacAddress own = sim::Adapters()[0].mac;
  // Even tags carry IPv4 and odd tags ARP, so the IP frames carry tags 0, 2, 4 and on.
  for (int i = 0; i < 200; ++i) sim::Inject("sim0", FrameTo(own, std::uint8_t(i), i % 2 ? 0x0806 : 0x0800));
  auto block = PacketAllocateSendPacket(*adapter, false);
  // Matches type 08 00 in either direction; the second item is ignored.
  const FilterCondition ipOnly{kConditionEtherType, kDirectionBoth, ConditionItem::Of({0x08, 0x00}),
                               ConditionItem::DontCare()};
  PacketSetConditions(*block, buffer, 1, std::span(&ipOnly, 1));
  std::vector<std::uint8_t> tags;
  std::size_t largest = 0;
  bool stopEarly = true, failed = false;
  for (int call = 0; call < 100 && !failed; ++call) {
    std::uint32_t frames = 0;
    const std::size_t before = tags.size();
    failed = !PacketReadFrames(*adapter, *block, [&](std::span<const std::uint8_t> f) {
      tags.push_back(f[59]);
      // std::exchange returns true only on the first call, so the taker returns false once, ending
      // the first batch after one frame, and true for every frame after that.
      return !std::exchange(stopEarly, false);
    }, frames);
    // The reported count equals the frames handed to the taker in this call.
    EXPECT_EQ(frames, tags.size() - before);
    largest = std::max(largest, std::size_t(frames));
    if (call == 0) EXPECT_EQ(frames, 1u) << "the taker ended the first batch";
  }
  EXPECT_TRUE(failed);
  // The 50 IP frames delivered before the failure, in order.
  ASSERT_EQ(tags.size(), 50u);
  // Tag 2*i: only IP frames came, in order, and the frame after the early stop was not lost.
  for (std::size_t i = 0; i < tags.size(); ++i) ASSERT_EQ(tags[i], std::uint8_t(2 * i)) << i;
  EXPECT_GT(largest, 1u) << "frames were taken one per call";
}

TEST_F(SimDriver, ConditionsDropFramesInTheAdapterAndInTheLayer) {
  sim::Configure({Quiet("sim0", true)});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  auto block = PacketAllocateSendPacket(*adapter, false);
  // UDP only (IP protocol 17, item 2).
  const FilterCondition udp{kConditionIpProtocol, kDirectionForward, ConditionItem::DontCare(),
                            ConditionItem::Of({17})};
  PacketSetConditions(*block, buffer, 1, std::span(&udp, 1));
  std::vector<Bytes> frames = ReadFrames(*adapter, *block, 40);
  ASSERT_EQ(frames.size(), 40u);
  for (const Bytes& f : frames) EXPECT_EQ(f[23], 17);
  // Frames read before the filter was installed were dropped by the layer;
  // the rest never left the adapter.
  EXPECT_LT(sim::FramesDelivered("sim0") + 20, sim::FramesOffered("sim0"));
}

TEST_F(SimDriver, ConditionCountAboveTheTableKeepsTen) {
  auto adapter = Open("sim0");
  auto block = PacketAllocateSendPacket(*adapter, false);
  // Twelve identical conditions, two more than the table holds.
  std::vector<FilterCondition> table(12, FilterCondition{kConditionEtherType, 1, ConditionItem::DontCare(),
                                                         ConditionItem::DontCare()});
  PacketSetConditions(*block, buffer, 12, table);
  // A count above the table is cut to ten.
  EXPECT_EQ(block->conditionCount(), 10);
  // A negative count leaves no conditions.
  PacketSetConditions(*block, buffer, -1, {});
  EXPECT_EQ(block->conditions().size(), 0u);
}

TEST_F(SimDriver, ReadFailureEndsTheReceive) {
  sim::SimAdapterConfig c = Quiet("sim0", true);
  // Five frames are delivered, then reads fail.
  c.failReadsAfter = 5;
  sim::Configure({c});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  auto block = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*block, buffer, 0, {});
  int frames = 0;
  bool failed = false;
  // The loop is bounded at 40 reads, so a read that never fails cannot hang the test.
  for (int i = 0; i < 40 && !failed; ++i) {
    std::uint32_t count = 0;
    failed = !PacketReadFrame(*adapter, *block, true, count);
    frames += !failed && count > 0;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(frames, 5);
}

TEST_F(SimDriver, AReceiveWithNoFrameReturnsAfterOneSecond) {
  sim::Configure({Quiet("sim0")});
  auto adapter = Open("sim0");
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  auto block = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*block, buffer, 0, {});
  const auto start = std::chrono::steady_clock::now();
  // Starts at 99, so the check below proves the read sets the count to zero.
  std::uint32_t count = 99;
  EXPECT_TRUE(PacketReadFrame(*adapter, *block, true, count));
  EXPECT_EQ(count, 0u);
  // At least 900 ms passed, showing the read waited for its time-out and did not return at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(SimDriver, SentFramesAreRecordedInOrder) {
  auto adapter = Open("sim1");
  ASSERT_TRUE(adapter);
  // With true, the block serves for sending.
  auto block = PacketAllocateSendPacket(*adapter, true);
  ASSERT_TRUE(block);
  std::array<std::uint8_t, kPacketFrameMax> send{};
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::size_t length = 60 + i * 100;
    std::fill(send.begin(), send.end(), i);
    // The span sets the frame to send: lengths 60, 160 and 260, each filled with its index. Count
    // -1 means no conditions.
    PacketSetConditions(*block, std::span(send).first(length), -1, {});
    ASSERT_TRUE(PacketWriteFrame(*adapter, *block, true));
  }
  auto sent = sim::SentFrames("sim1");
  ASSERT_EQ(sent.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i], Bytes(60 + i * 100u, i));
  PacketCloseDevice(std::move(adapter));
  PacketReleaseSendPacket(std::move(block));
}

// A send that runs for hours keeps memory flat: the adapter keeps the last
// frames sent and a count of them all.
TEST_F(SimDriver, SentFramesKeepABoundedWindowAndTheirCount) {
  // Bytes 56-59 of each frame carry its send number n, big-endian.
  sim::Configure({Quiet("sim1")});
  auto adapter = Open("sim1");
  ASSERT_TRUE(adapter);
  auto block = PacketAllocateSendPacket(*adapter, true);
  std::array<std::uint8_t, 60> send{};
  constexpr std::uint32_t kSends = 100'000;
  for (std::uint32_t n = 0; n < kSends; ++n) {
    for (int i = 0; i < 4; ++i) send[std::size_t(56 + i)] = std::uint8_t(n >> (24 - 8 * i));
    PacketSetConditions(*block, send, -1, {});
    ASSERT_TRUE(PacketWriteFrame(*adapter, *block, true));
  }
  // The count covers every send, though only a window of frames is kept.
  EXPECT_EQ(sim::FramesSent("sim1"), kSends);
  const auto sent = sim::SentFrames("sim1");
  ASSERT_EQ(sent.size(), sim::kSentWindow);
  // The newest frames, oldest first.
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const std::uint32_t n = std::uint32_t(sent[k][56]) << 24 | std::uint32_t(sent[k][57]) << 16 |
                            std::uint32_t(sent[k][58]) << 8 | sent[k][59];
    // The k-th kept frame is send number kSends - kSentWindow + k, so the window holds the newest
    // frames, oldest first.
    ASSERT_EQ(n, kSends - sim::kSentWindow + k) << k;
  }
  PacketCloseDevice(std::move(adapter));
  PacketReleaseSendPacket(std::move(block));
}

TEST_F(SimDriver, AnAdapterWithoutCarrierFailsItsSends) {
  sim::SimAdapterConfig c = Quiet("sim1");
  // The first two sends succeed and every later one fails.
  c.failSendsAfter = 2;
  sim::Configure({c});
  auto adapter = Open("sim1");
  auto block = PacketAllocateSendPacket(*adapter, true);
  Bytes frame(60, 7);
  PacketSetConditions(*block, frame, -1, {});
  std::vector<bool> written;
  for (int i = 0; i < 5; ++i) written.push_back(PacketWriteFrame(*adapter, *block, true));
  EXPECT_EQ(written, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(sim::FramesSent("sim1"), 2u);
  EXPECT_EQ(sim::SendsFailed("sim1"), 3u);
  // Only successful sends are recorded.
  EXPECT_EQ(sim::SentFrames("sim1").size(), 2u);
  PacketCloseDevice(std::move(adapter));
  PacketReleaseSendPacket(std::move(block));
}

// A capture on the adapter that sends sees the frames sent, as a capture on
// a real adapter sees its own sends: in promiscuous or all-local mode, and
// then only those that its receive mode and conditions keep.
TEST_F(SimDriver, ACaptureOnTheSendingAdapterSeesTheFramesSent) {
  const platform::MacAddress own = sim::DefaultAdapters()[0].mac;
  const platform::MacAddress other{0x00, 0x0C, 0x29, 0x51, 0x7E, 0x22};
  const platform::MacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Overwrites bytes 6-11 with the given source.
  auto sentFrame = [&](const platform::MacAddress& dst, const platform::MacAddress& src, std::uint8_t tag,
                       std::uint16_t type) {
    Bytes f = FrameTo(dst, tag, type);
    std::copy(src.begin(), src.end(), f.begin() + 6);
    return f;
  };
  // Tag 1: ours to another host (IP); 2: ours, broadcast (ARP); 3: a
  // foreign source to another host (a typed frame); 4: ours to ourselves.
  const std::vector<Bytes> frames = {sentFrame(other, own, 1, 0x0800), sentFrame(broadcast, own, 2, 0x0806),
                                     sentFrame(other, other, 3, 0x0800), sentFrame(own, own, 4, 0x0800)};
  const FilterCondition arpOnly{kConditionEtherType, kDirectionBoth, ConditionItem::Of({0x08, 0x06}),
                                ConditionItem::DontCare()};
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool arpOnly;
    std::vector<std::uint8_t> tags;
  };
  // All local keeps the frames with the own source (1, 2, 4) but not 3. Directed and broadcast
  // keep none of the sent frames, even 2 and 4, whose destinations would match.
  const std::vector<Case> cases = {
      {"promiscuous", kPacketTypePromiscuous, false, {1, 2, 3, 4}},
      {"all local", kPacketTypeAllLocal, false, {1, 2, 4}},
      {"fallback (all local among others)", kReceiveModeFallback, false, {1, 2, 4}},
      {"directed and broadcast", kPacketTypeDirected | kPacketTypeBroadcast, false, {}},
      {"promiscuous, ARP only", kPacketTypePromiscuous, true, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Configure({Quiet("sim0")});
    auto adapter = Open("sim0");
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(PacketSetReceiveMode(*adapter, c.mode));
    auto receive = PacketAllocateSendPacket(*adapter, false);
    PacketSetConditions(*receive, buffer, c.arpOnly ? 1 : 0, std::span(&arpOnly, c.arpOnly ? 1 : 0));
    auto send = PacketAllocateSendPacket(*adapter, true);
    std::array<std::uint8_t, kPacketFrameMax> sendBuffer{};
    for (const Bytes& f : frames) {
      std::copy(f.begin(), f.end(), sendBuffer.begin());
      PacketSetConditions(*send, std::span(sendBuffer).first(f.size()), -1, {});
      ASSERT_TRUE(PacketWriteFrame(*adapter, *send, true));
    }
    std::vector<std::uint8_t> tags;
    // One time-out ends the read, since a case may expect no frame at all.
    for (const Bytes& f : ReadFrames(*adapter, *receive, frames.size(), 1)) tags.push_back(f[59]);
    EXPECT_EQ(tags, c.tags);
    // The record of sent frames holds all four whatever the capture kept.
    EXPECT_EQ(sim::SentFrames("sim0").size(), frames.size());
    PacketCloseDevice(std::move(adapter));
    PacketReleaseSendPacket(std::move(receive));
    PacketReleaseSendPacket(std::move(send));
  }
}

// An adapter opened for sending alone (no receive mode, as the generator
// opens it) keeps nothing of what it sends, and a capture that does not read
// keeps a bounded queue of them.
TEST_F(SimDriver, SentFramesWaitOnlyForACaptureAndOnlySoMany) {
  sim::Configure({Quiet("sim0")});
  auto adapter = Open("sim0");
  auto send = PacketAllocateSendPacket(*adapter, true);
  Bytes frame = FrameTo(sim::DefaultAdapters()[0].mac, 9);
  PacketSetConditions(*send, frame, -1, {});
  // These 100 sends happen before any receive mode is set, so none of them waits for a capture.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(PacketWriteFrame(*adapter, *send, true));
  ASSERT_TRUE(PacketSetReceiveMode(*adapter, kPacketTypePromiscuous));
  // Three windows' worth of sends into a capture that has not read yet.
  for (std::size_t i = 0; i < 3 * sim::kSentWindow; ++i) ASSERT_TRUE(PacketWriteFrame(*adapter, *send, true));
  auto receive = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*receive, buffer, 0, {});
  const std::size_t read = ReadFrames(*adapter, *receive, 3 * sim::kSentWindow, 1).size();
  EXPECT_GT(read, 0u);
  // The capture queue holds at most one window of frames, so at least two windows were dropped.
  EXPECT_LE(read, sim::kSentWindow);
  // The send count covers every send, kept or not.
  EXPECT_EQ(sim::FramesSent("sim0"), 100 + 3 * sim::kSentWindow);
  PacketCloseDevice(std::move(adapter));
  PacketReleaseSendPacket(std::move(receive));
  PacketReleaseSendPacket(std::move(send));
}

TEST_F(SimDriver, LinkInfoReportsMediaAndSpeedInBitsPerSecond) {
  sim::SimAdapterConfig fast = Quiet("sim0");
  // Ten gigabits per second does not fit in 32 bits, so the speed has to travel as a 64-bit value.
  fast.linkSpeed = 10'000'000'000;  // beyond 32 bits in bit/s
  sim::SimAdapterConfig unknown = Quiet("sim1");
  unknown.linkSpeed = 0;
  sim::Configure({fast, unknown});
  for (auto [name, speed] : {std::pair{"sim0", 10'000'000'000ull}, {"sim1", 0ull}}) {
    auto adapter = Open(name);
    // Both fields start at 99, so each has to be written by the query.
    LinkInfo info{99, 99};
    EXPECT_TRUE(PacketQueryLinkInfo(*adapter, info));
    EXPECT_EQ(info.media, kMedium8023);
    // A speed of zero is reported as zero.
    EXPECT_EQ(info.linkSpeed, speed) << name;
  }
}

TEST_F(SimDriver, OidRequestLayout) {
  OidRequest r = OidRequest::WithValue(kOidCurrentPacketFilter, 141);
  // The request's buffer is 15 bytes; the value is 4 bytes long and comes back unchanged.
  EXPECT_EQ(r.buffer().size(), 15u);
  EXPECT_EQ(r.oid(), kOidCurrentPacketFilter);
  EXPECT_EQ(r.length(), 4u);
  EXPECT_EQ(r.Value32(), 141u);
  auto adapter = Open("sim0");
  OidRequest unknown(0x00010101, 4);
  // An OID the sim does not know fails the request.
  EXPECT_FALSE(PacketOidRequest(*adapter, false, unknown));
}

TEST(ReceiveMode, AllLocalKeepsOwnSentFrames) {
  const platform::MacAddress own{2, 0, 0, 0, 0, 1};
  Bytes fromUs(60, 0);
  // The destination is neither the own MAC nor a group address, so only the source makes the frame
  // local.
  fromUs[0] = 0x00, fromUs[5] = 0x33;
  std::copy(own.begin(), own.end(), fromUs.begin() + 6);
  // All-local accepts the frame by its own source; directed rejects it because the destination is
  // not the own MAC, and a mode of zero rejects it too.
  EXPECT_TRUE(platform::ReceiveModeAccepts(kPacketTypeAllLocal, own, fromUs));
  EXPECT_FALSE(platform::ReceiveModeAccepts(kPacketTypeDirected, own, fromUs));
  EXPECT_FALSE(platform::ReceiveModeAccepts(0, own, fromUs));
}

}  // namespace
}  // namespace tramlet

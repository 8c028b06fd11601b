// The pcap backend on a veth pair between two network namespaces that the
// test creates: receive modes set on the adapter (promiscuous against local
// with frames to another station), the kernel filter, writes seen on the
// peer, link speed, and a read failure when the adapter goes away. Runs as
// root only; skips elsewhere. Nothing outside the two namespaces is touched.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/ConditionFilter.h"
#include "driver/DriverMessages.h"
#include "driver/PacketDriver.h"
#include "driver/platform/Device.h"
#include "driver/platform/Driver.h"
#include "live/capture_netns.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using live::kIfA;
using live::kIfB;
using live::kMacA;
using live::kMacB;
using live::kMacOther;
using live::Mac;
constexpr Mac kBroadcast = live::kMacBroadcast;
constexpr std::uint8_t kEndTag = 0xEE;

// Up to n frames whose source is `from`, each within timeoutMs of the last.
std::vector<Bytes> ReceiveFrom(live::RawLink& link, const Mac& from, std::size_t n, int timeoutMs) {
  std::vector<Bytes> out;
  while (out.size() < n) {
    std::optional<Bytes> frame = link.Receive(timeoutMs);
    if (!frame) break;
    if (frame->size() >= 12 && std::equal(from.begin(), from.end(), frame->begin() + 6))
      out.push_back(std::move(*frame));
  }
  return out;
}

// A UDP/IPv4 frame with a tag in its last byte.
Bytes Frame(const Mac& dst, const Mac& src, std::uint8_t tag, std::uint16_t dport = 9) {
  Bytes f(64, 0);
  std::copy(dst.begin(), dst.end(), f.begin());
  std::copy(src.begin(), src.end(), f.begin() + 6);
  f[12] = 0x08, f[13] = 0x00, f[14] = 0x45, f[23] = 17;
  f[26] = 10, f[29] = 1, f[30] = 10, f[33] = 2;
  f[34] = 0x30, f[35] = 0x39, f[36] = std::uint8_t(dport >> 8), f[37] = std::uint8_t(dport);
  f[63] = tag;
  return f;
}

class PcapOnVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = live::NetnsUnavailable(); !why.empty()) GTEST_SKIP() << why;
    pair_ = std::make_unique<live::VethPair>();
    if (!pair_->ok()) GTEST_SKIP() << "cannot create network namespaces with a veth pair here";
    inB_ = std::make_unique<live::EnterNetns>(pair_->nsB);
    ASSERT_TRUE(inB_->ok());
    ASSERT_TRUE(platform::LoadDriver("pcap"));
    SetDriverMessageHandler([](std::string_view, std::string_view) {});
  }
  void TearDown() override {
    SetDriverMessageHandler({});
    platform::UnloadDriver();
    inB_.reset();
    pair_.reset();
  }

  std::unique_ptr<PacketAdapter> OpenB() {
    AdapterList list;
    if (!PacketEnumAdapters(list) || list.count != 1 || list.descriptions[0] != kIfB) return nullptr;
    return PacketOpenDevice(list.deviceNames[0]);
  }

  // Sends the frames from A, then an end frame to B, and reads on B until it
  // arrives; returns the tags read before it.
  std::vector<std::uint8_t> Exchange(PacketAdapter& b, const std::vector<Bytes>& frames,
                                     std::span<const FilterCondition> conditions = {}) {
    auto block = PacketAllocateSendPacket(b, false);
    PacketSetConditions(*block, buffer_, int(conditions.size()), conditions);
    live::RawLink a(pair_->nsA, kIfA);
    EXPECT_TRUE(a.ok());
    for (const Bytes& f : frames) EXPECT_TRUE(a.Send(f));
    EXPECT_TRUE(a.Send(Frame(kMacB, kMacA, kEndTag)));
    std::vector<std::uint8_t> tags;
    for (int idle = 0; idle < 5;) {
      std::uint32_t n = 0;
      if (!PacketReadFrame(b, *block, true, n)) break;
      if (n == 0) {
        ++idle;
        continue;
      }
      if (n < 64 || buffer_[12] != 0x08 || buffer_[13] != 0x00) continue;  // not ours
      if (buffer_[63] == kEndTag) break;
      tags.push_back(buffer_[63]);
    }
    PacketReleaseSendPacket(std::move(block));
    return tags;
  }

  // The adapter's promiscuity count as the kernel reports it ("ip -d link").
  bool Promiscuous(const char* ifname) {
    std::string command = "ip -n " + pair_->nsB + " -d link show " + ifname;
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) text += buf;
    if (p) pclose(p);
    return text.find("promiscuity 0") == std::string::npos && text.find("promiscuity ") != std::string::npos;
  }

  std::unique_ptr<live::VethPair> pair_;
  std::unique_ptr<live::EnterNetns> inB_;
  std::array<std::uint8_t, kPacketFrameMax> buffer_{};
};

TEST_F(PcapOnVeth, ReceiveModesDecideWhatReachesTheCapture) {
  const std::vector<Bytes> frames = {Frame(kMacB, kMacA, 1), Frame(kMacOther, kMacA, 2),
                                     Frame(kBroadcast, kMacA, 3)};
  struct Mode {
    std::uint32_t mode;
    std::vector<std::uint8_t> tags;
  };
  for (const Mode& m : {Mode{kPacketTypeDirected, {1}}, Mode{kPacketTypeDirected | kPacketTypeBroadcast, {1, 3}},
                        Mode{kReceiveModeFallback, {1, 3}}, Mode{kPacketTypePromiscuous, {1, 2, 3}}}) {
    auto b = OpenB();
    ASSERT_TRUE(b) << "open " << kIfB;
    ASSERT_TRUE(PacketSetReceiveMode(*b, m.mode));
    EXPECT_EQ(Promiscuous(kIfB), m.mode == kPacketTypePromiscuous) << "mode " << m.mode;
    EXPECT_EQ(Exchange(*b, frames), m.tags) << "mode " << m.mode;
    PacketCloseDevice(std::move(b));
    EXPECT_FALSE(Promiscuous(kIfB)) << "promiscuous mode left on after close";
  }
}

TEST_F(PcapOnVeth, ConditionsHoldWithTheKernelFilter) {
  auto b = OpenB();
  ASSERT_TRUE(b);
  ASSERT_TRUE(PacketSetReceiveMode(*b, kPacketTypePromiscuous));
  // Port 53 or 80 towards item 2, and the end frame's port 9 too.
  const std::vector<FilterCondition> table = {
      {kConditionPort, kDirectionForward, ConditionItem::DontCare(), ConditionItem::Of({0, 53})},
      {kConditionPort, kDirectionBoth, ConditionItem::DontCare(), ConditionItem::Of({0, 80})},
      {kConditionPort, kDirectionForward, ConditionItem::DontCare(), ConditionItem::Of({0, 9})},
  };
  const std::vector<Bytes> frames = {Frame(kMacB, kMacA, 1, 53), Frame(kMacB, kMacA, 2, 54),
                                     Frame(kMacOther, kMacA, 3, 80), Frame(kMacB, kMacA, 4, 443)};
  EXPECT_EQ(Exchange(*b, frames, table), (std::vector<std::uint8_t>{1, 3}));
}

// Read straight from the device, below the layer's own test: frames that
// fail the compiled conditions never arrive.
TEST_F(PcapOnVeth, TheKernelFilterDropsFramesBeforeTheyReachTheProcess) {
  // Event and record outlive the device, which completes reads into them.
  auto event = platform::Event::Create(true, false);
  platform::Overlapped ov;
  ov.event = event.get();
  auto device = platform::Device::Open("\\\\.\\{" + std::string(kIfB) + "}");
  ASSERT_TRUE(device);
  std::uint32_t returned = 0;
  OidRequest mode = OidRequest::WithValue(kOidCurrentPacketFilter, kPacketTypePromiscuous);
  ASSERT_TRUE(device->IoControl(kIoctlSetOid, mode.buffer(), mode.buffer(), returned));
  const FilterCondition port9{kConditionPort, kDirectionForward, ConditionItem::DontCare(), ConditionItem::Of({0, 9})};
  const std::vector<sock_filter> program = CompileConditions(std::span(&port9, 1));
  ASSERT_TRUE(device->IoControl(kIoctlSetKernelFilter,
                                std::span(reinterpret_cast<const std::uint8_t*>(program.data()),
                                          program.size() * sizeof(sock_filter)),
                                {}, returned));
  live::RawLink a(pair_->nsA, kIfA);
  ASSERT_TRUE(a.ok());
  for (std::uint8_t tag = 1; tag <= 20; ++tag) ASSERT_TRUE(a.Send(Frame(kMacB, kMacA, tag, tag % 5 ? 54 : 9)));
  std::vector<std::uint8_t> tags;
  while (tags.size() < 4) {
    event->Reset();
    device->Read(buffer_, ov);
    if (!event->Wait(2000)) break;
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::GetOverlappedResult(ov, n, false));
    tags.push_back(buffer_[63]);
  }
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{5, 10, 15, 20}));
}

// The kernel program finds the UDP port after an IPv4 header with options
// and after an IPv6 header, and the IPv6 source address; option bytes and
// other protocols' bytes that look like the port are no port.
TEST_F(PcapOnVeth, TheKernelFilterReadsIpv4OptionsAndIpv6) {
  auto event = platform::Event::Create(true, false);
  platform::Overlapped ov;
  ov.event = event.get();
  auto device = platform::Device::Open("\\\\.\\{" + std::string(kIfB) + "}");
  ASSERT_TRUE(device);
  std::uint32_t returned = 0;
  OidRequest mode = OidRequest::WithValue(kOidCurrentPacketFilter, kPacketTypePromiscuous);
  ASSERT_TRUE(device->IoControl(kIoctlSetOid, mode.buffer(), mode.buffer(), returned));
  std::array<std::uint8_t, 16> fe801{0xFE, 0x80};
  fe801[15] = 1;
  const std::vector<FilterCondition> table = {
      {kConditionIpv6, kDirectionBoth, ConditionItem::Of(fe801), ConditionItem::DontCare()},
      {kConditionIp, kDirectionBoth, ConditionItem::Of({10, 0, 0, 1}), ConditionItem::DontCare()},
      {kConditionPort, kDirectionForward, ConditionItem::DontCare(), ConditionItem::Of({0, 9})},
  };
  const std::vector<sock_filter> program = CompileConditions(table);
  ASSERT_TRUE(device->IoControl(kIoctlSetKernelFilter,
                                std::span(reinterpret_cast<const std::uint8_t*>(program.data()),
                                          program.size() * sizeof(sock_filter)),
                                {}, returned));
  // UDP from 10.0.0.1 in a 24-byte IPv4 header whose option word reads 00 09 00 09.
  auto v4 = [](std::uint8_t tag, std::uint16_t port) {
    Bytes f = Frame(kMacB, kMacA, tag, port);
    f[14] = 0x46;
    f.insert(f.begin() + 34, {0x00, 0x09, 0x00, 0x09});
    f[63] = tag;
    return f;
  };
  // UDP (or ICMPv6) over IPv6 from fe80::<last>.
  auto v6 = [&](std::uint8_t tag, std::uint8_t last, std::uint8_t next, std::uint16_t port) {
    Bytes f(80, 0);
    std::copy(kMacB.begin(), kMacB.end(), f.begin());
    std::copy(kMacA.begin(), kMacA.end(), f.begin() + 6);
    f[12] = 0x86, f[13] = 0xDD, f[14] = 0x60, f[19] = 26, f[20] = next, f[21] = 64;
    f[22] = 0xFE, f[23] = 0x80, f[37] = last;
    f[38] = 0xFE, f[39] = 0x80, f[53] = 2;
    f[54] = 0x13, f[55] = 0x88, f[56] = std::uint8_t(port >> 8), f[57] = std::uint8_t(port);
    f[63] = tag;
    return f;
  };
  live::RawLink a(pair_->nsA, kIfA);
  ASSERT_TRUE(a.ok());
  for (const Bytes& f : {v4(1, 9), v4(2, 54), v6(3, 1, 17, 9), v6(4, 1, 17, 54), v6(5, 2, 17, 9),
                         v6(6, 1, 58, 9), v6(7, 1, 6, 9)})
    ASSERT_TRUE(a.Send(f));
  std::vector<std::uint8_t> tags;
  while (tags.size() < 3) {
    event->Reset();
    device->Read(buffer_, ov);
    if (!event->Wait(2000)) break;
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::GetOverlappedResult(ov, n, false));
    tags.push_back(buffer_[63]);
  }
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{1, 3, 7}));
}

TEST_F(PcapOnVeth, WritesArriveAtThePeer) {
  auto b = OpenB();
  ASSERT_TRUE(b);
  live::RawLink a(pair_->nsA, kIfA);
  ASSERT_TRUE(a.ok());
  auto block = PacketAllocateSendPacket(*b, true);
  ASSERT_TRUE(block);
  std::vector<Bytes> sent;
  for (std::uint8_t i = 0; i < 5; ++i) {
    Bytes f = Frame(kMacA, kMacB, i);
    f.resize(64 + i * 300, i);
    sent.push_back(f);
    std::array<std::uint8_t, kPacketFrameMax> send{};
    std::copy(f.begin(), f.end(), send.begin());
    PacketSetConditions(*block, std::span(send).first(f.size()), -1, {});
    ASSERT_TRUE(PacketWriteFrame(*b, *block, true));
  }
  EXPECT_EQ(ReceiveFrom(a, kMacB, 5, 2000), sent);
  PacketCloseDevice(std::move(b));
  PacketReleaseSendPacket(std::move(block));
}

TEST_F(PcapOnVeth, LinkSpeedComesFromTheSystem) {
  auto b = OpenB();
  ASSERT_TRUE(b);
  LinkInfo info;
  ASSERT_TRUE(PacketQueryLinkInfo(*b, info));
  EXPECT_EQ(info.media, kMedium8023);
  EXPECT_EQ(info.linkSpeed, 10'000'000'000ull);  // veth reports 10000 Mb/s
}

TEST_F(PcapOnVeth, AReadFailsWhenTheAdapterGoesAway) {
  auto b = OpenB();
  ASSERT_TRUE(b);
  ASSERT_TRUE(PacketSetReceiveMode(*b, kPacketTypePromiscuous));
  auto block = PacketAllocateSendPacket(*b, false);
  PacketSetConditions(*block, buffer_, 0, {});
  ASSERT_TRUE(live::RunQuiet("ip -n " + pair_->nsB + " link del " + kIfB));
  bool failed = false;
  for (int i = 0; i < 5 && !failed; ++i) {
    std::uint32_t n = 0;
    failed = !PacketReadFrame(*b, *block, true, n);
  }
  EXPECT_TRUE(failed);
  PacketCloseDevice(std::move(b));
  PacketReleaseSendPacket(std::move(block));
}

}  // namespace
}  // namespace tramlet

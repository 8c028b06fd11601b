// The pcap backend on a veth pair between two network namespaces that the
// test creates: receive modes set on the adapter (promiscuous against local
// with frames to another station), the kernel filter, writes seen on the
// peer, link speed, and a read failure when the adapter goes away. Runs as
// root only; skips elsewhere. Nothing outside the two namespaces is touched.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/ConditionFilter.h"
#include "driver/DriverMessages.h"
#include "driver/PacketDriver.h"
#include "driver/platform/Device.h"
#include "driver/platform/Driver.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

constexpr const char* kIfA = "tdrvA";
constexpr const char* kIfB = "tdrvB";
constexpr Mac kMacA{0x02, 0, 0, 0, 0xD0, 0x0A};
constexpr Mac kMacB{0x02, 0, 0, 0, 0xD0, 0x0B};
constexpr Mac kMacOther{0x02, 0, 0, 0, 0xD0, 0x77};
constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kEndTag = 0xEE;

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string MacText(const Mac& m) {
  char t[18];
  snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return t;
}

// Namespaces "<base>a" (holding tdrvA) and "<base>b" (holding tdrvB).
class VethPair {
 public:
  VethPair() : base_("tdrv" + std::to_string(getpid())) {
    Remove();
    const std::string a = base_ + "a", b = base_ + "b";
    ok_ = Shell("ip netns add " + a) && Shell("ip netns add " + b) &&
          Shell("ip -n " + a + " link add " + kIfA + " type veth peer name " + kIfB + " netns " + b);
    for (auto [ns, ifname, mac] : {std::tuple{a, kIfA, kMacA}, {b, kIfB, kMacB}}) {
      ok_ = ok_ && Shell("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1") &&
            Shell("ip -n " + ns + " link set " + ifname + " address " + MacText(mac)) &&
            Shell("ip -n " + ns + " link set " + ifname + " up");
    }
  }
  ~VethPair() { Remove(); }
  bool ok() const { return ok_; }
  std::string ns(char side) const { return base_ + side; }

 private:
  void Remove() {
    Shell("ip netns del " + base_ + "a");
    Shell("ip netns del " + base_ + "b");
  }
  std::string base_;
  bool ok_ = false;
};

// Puts the calling thread into a namespace until destroyed.
class EnterNetns {
 public:
  explicit EnterNetns(const std::string& name) {
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) close(target);
  }
  ~EnterNetns() {
    if (home_ >= 0) {
      setns(home_, CLONE_NEWNET);
      close(home_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

// A raw packet socket on an interface of a namespace (opened there, used from
// anywhere).
class RawSocket {
 public:
  RawSocket(const std::string& ns, const char* ifname) {
    EnterNetns in(ns);
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = int(if_nametoindex(ifname));
    ok_ = in.ok() && fd_ >= 0 && addr.sll_ifindex > 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  bool Send(const Bytes& frame) { return send(fd_, frame.data(), frame.size(), 0) == ssize_t(frame.size()); }
  // Frames that arrive within timeoutMs whose source is `from`.
  std::vector<Bytes> ReceiveFrom(const Mac& from, std::size_t n, int timeoutMs) {
    std::vector<Bytes> out;
    pollfd p{fd_, POLLIN, 0};
    while (out.size() < n && poll(&p, 1, timeoutMs) == 1) {
      Bytes buf(2048);
      sockaddr_ll from_addr{};
      socklen_t len = sizeof from_addr;
      ssize_t got = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from_addr), &len);
      if (got <= 0) break;
      if (from_addr.sll_pkttype == PACKET_OUTGOING) continue;
      buf.resize(std::size_t(got));
      if (std::equal(from.begin(), from.end(), buf.begin() + 6)) out.push_back(std::move(buf));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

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
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (!Shell("ip -V")) GTEST_SKIP() << "needs iproute2 (the ip command)";
    pair_ = std::make_unique<VethPair>();
    if (!pair_->ok()) GTEST_SKIP() << "cannot create network namespaces with a veth pair here";
    inB_ = std::make_unique<EnterNetns>(pair_->ns('b'));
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
    RawSocket a(pair_->ns('a'), kIfA);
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
    std::string command = "ip -n " + pair_->ns('b') + " -d link show " + ifname;
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) text += buf;
    if (p) pclose(p);
    return text.find("promiscuity 0") == std::string::npos && text.find("promiscuity ") != std::string::npos;
  }

  std::unique_ptr<VethPair> pair_;
  std::unique_ptr<EnterNetns> inB_;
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
  auto device = platform::Device::Open("\\\\.\\{tdrvB}");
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
  RawSocket a(pair_->ns('a'), kIfA);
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

TEST_F(PcapOnVeth, WritesArriveAtThePeer) {
  auto b = OpenB();
  ASSERT_TRUE(b);
  RawSocket a(pair_->ns('a'), kIfA);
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
  EXPECT_EQ(a.ReceiveFrom(kMacB, 5, 2000), sent);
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
  ASSERT_TRUE(Shell("ip -n " + pair_->ns('b') + " link del " + kIfB));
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

// Helpers of the live capture and send tests: two network namespaces joined
// by a veth pair, made for one test and removed after it; entering a
// namespace on the calling thread; a raw packet socket inside a namespace;
// and test frames with known addresses, ports, protocols and a tag.
//
// Nothing here touches the host's own interfaces: every interface and frame
// lives inside the two namespaces.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramlet::live {

using Mac = std::array<std::uint8_t, 6>;

inline constexpr const char* kIfA = "tltA";
inline constexpr const char* kIfB = "tltB";
inline constexpr Mac kMacA = {0x02, 0, 0, 0, 0, 0x0A};
inline constexpr Mac kMacB = {0x02, 0, 0, 0, 0, 0x0B};
inline constexpr Mac kMacStranger = {0x02, 0, 0, 0, 0, 0x99};  // a sender that is not A
inline constexpr Mac kMacOther = {0x02, 0, 0, 0, 0, 0x77};     // a station that is not B
inline constexpr Mac kMacBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Mac kMacMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
inline constexpr std::size_t kTagOffset = 60;  // two bytes, in every test frame

inline bool RunQuiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Why the namespace tests cannot run here; empty when they can.
inline std::string NetnsUnavailable() {
  if (geteuid() != 0) return "needs root to create network namespaces";
  if (!RunQuiet("ip -V")) return "needs iproute2 (the ip command)";
  return {};
}

// Two namespaces "tltcap<pid>a" and "...b" with tltA (MAC A) in the first and
// tltB (MAC B) in the second, both up, without IPv6 so that the link stays
// silent. Removing the namespaces removes the pair.
class VethPair {
 public:
  VethPair() {
    RemoveStale();
    const std::string id = std::to_string(getpid());
    nsA = "tltcap" + id + "a";
    nsB = "tltcap" + id + "b";
    ok_ = RunQuiet("ip netns add " + nsA) && RunQuiet("ip netns add " + nsB);
    for (const std::string& ns : {nsA, nsB})
      ok_ = ok_ && RunQuiet("ip netns exec " + ns +
                            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
                            " net.ipv6.conf.default.disable_ipv6=1");
    ok_ = ok_ && RunQuiet("ip -n " + nsA + " link add " + kIfA + " address 02:00:00:00:00:0a" +
                          " type veth peer name " + kIfB + " address 02:00:00:00:00:0b netns " + nsB);
    ok_ = ok_ && RunQuiet("ip -n " + nsA + " link set " + kIfA + " up") &&
          RunQuiet("ip -n " + nsB + " link set " + kIfB + " up");
  }
  ~VethPair() {
    RunQuiet("ip netns del " + nsA);
    RunQuiet("ip netns del " + nsB);
  }
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;
  bool ok() const { return ok_; }

  std::string nsA, nsB;

 private:
  // Namespaces left by a test process that died before its clean-up.
  static void RemoveStale() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/run/netns", ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("tltcap", 0) != 0 || name.size() < 8) continue;
      const pid_t pid = pid_t(std::atol(name.substr(6, name.size() - 7).c_str()));
      if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) RunQuiet("ip netns del " + name);
    }
  }
  bool ok_ = false;
};

// Moves the calling thread into a namespace until destroyed. Threads it
// starts meanwhile, and sockets it opens, belong to that namespace.
class EnterNetns {
 public:
  explicit EnterNetns(const std::string& ns) {
    self_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = self_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~EnterNetns() {
    if (self_ >= 0) {
      (void)setns(self_, CLONE_NEWNET);
      close(self_);
    }
  }
  EnterNetns(const EnterNetns&) = delete;
  EnterNetns& operator=(const EnterNetns&) = delete;
  bool ok() const { return ok_; }

 private:
  int self_ = -1;
  bool ok_ = false;
};

// A raw packet socket on one interface of a namespace: sends frames and
// receives the frames that arrive (not those it sends).
class RawLink {
 public:
  RawLink(const std::string& ns, const char* ifname) {
    EnterNetns in(ns);
    if (!in.ok()) return;
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ifindex_ = int(if_nametoindex(ifname));
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = ifindex_;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      int size = 8 << 20;
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    }
  }
  ~RawLink() {
    if (fd_ >= 0) close(fd_);
  }
  RawLink(const RawLink&) = delete;
  RawLink& operator=(const RawLink&) = delete;
  bool ok() const { return fd_ >= 0 && ifindex_ > 0; }

  bool Send(std::span<const std::uint8_t> frame) {
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = ifindex_;
    addr.sll_halen = 6;
    return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == ssize_t(frame.size());
  }

  // The next frame that arrives within timeoutMs; none on time-out.
  std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      std::vector<std::uint8_t> frame(2048);
      sockaddr_ll from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(fd_, frame.data(), frame.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      frame.resize(std::size_t(n));
      return frame;
    }
  }

 private:
  int fd_ = -1;
  int ifindex_ = 0;
};

// One test frame: Ethernet II, then (for IPv4) a 20-byte IP header and the
// two ports of a UDP or TCP header; 64 bytes with the tag at kTagOffset.
struct TestFrame {
  Mac dst = kMacB;
  Mac src = kMacA;
  std::uint16_t etherType = 0x0800;
  std::uint8_t protocol = 17;
  std::array<std::uint8_t, 4> srcIp{10, 0, 0, 1};
  std::array<std::uint8_t, 4> dstIp{10, 0, 0, 2};
  std::uint16_t srcPort = 1000;
  std::uint16_t dstPort = 2000;

  std::vector<std::uint8_t> Bytes(std::uint16_t tag) const {
    std::vector<std::uint8_t> f(64, 0);
    std::copy(dst.begin(), dst.end(), f.begin());
    std::copy(src.begin(), src.end(), f.begin() + 6);
    f[12] = std::uint8_t(etherType >> 8), f[13] = std::uint8_t(etherType);
    if (etherType == 0x0800) {
      f[14] = 0x45, f[16] = 0, f[17] = 50, f[22] = 64, f[23] = protocol;
      std::copy(srcIp.begin(), srcIp.end(), f.begin() + 26);
      std::copy(dstIp.begin(), dstIp.end(), f.begin() + 30);
      f[34] = std::uint8_t(srcPort >> 8), f[35] = std::uint8_t(srcPort);
      f[36] = std::uint8_t(dstPort >> 8), f[37] = std::uint8_t(dstPort);
    }
    f[kTagOffset] = std::uint8_t(tag >> 8), f[kTagOffset + 1] = std::uint8_t(tag);
    return f;
  }
};

inline int TagOf(std::span<const std::uint8_t> frame) {
  if (frame.size() < kTagOffset + 2) return -1;
  return frame[kTagOffset] << 8 | frame[kTagOffset + 1];
}

}  // namespace tramlet::live

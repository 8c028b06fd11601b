// The pcap backend: real Ethernet adapters through libpcap.
//
// The receive mode is set on the adapter itself: promiscuous and
// all-multicast as packet-socket memberships, frames this host sends only
// with promiscuous or all-local. The compiled conditions go into the socket's
// kernel filter behind a prologue that applies the receive mode by the
// kernel's packet type, so frames the capture does not keep are dropped in
// the kernel.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include "common/UniqueFd.h"
#include "driver/platform/Bpf.h"
#include "driver/platform/Device.h"
#include "driver/platform/Backend.h"
#include "driver/platform/DriverInterface.h"

namespace tramlet::platform {
namespace {

// A read takes at most 1514 bytes; 4 more keep a VLAN tag that libpcap puts
// back.
constexpr int kSnapLength = kPacketFrameMax + 4;
// The kernel's capture ring. Frames are packed into it by their own length
// (TPACKET_V3 blocks), so it holds about 200,000 small frames: a quarter of
// a second at a million frames a second, while the reader is kept off the
// processor by other work.
constexpr int kKernelBufferBytes = 32 << 20;
// A block of the ring is handed over when it is full, or this long after its
// first frame: a slow trickle of frames reaches the reader within this time,
// a fast stream wakes it once per block (a thousand frames and more) rather
// than once per frame.
constexpr int kBlockTimeoutMs = 40;

struct PcapCloser {
  void operator()(pcap_t* p) const { pcap_close(p); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

// Link speed by the ethtool request, then by sysfs; none when unknown.
std::optional<std::uint64_t> QueryLinkSpeed(const std::string& name) {
  UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() >= 0) {
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char*>(&cmd);
    if (ioctl(sock.get(), SIOCETHTOOL, &ifr) == 0) {
      std::uint32_t mbps = ethtool_cmd_speed(&cmd);
      if (mbps != 0 && mbps != std::uint32_t(SPEED_UNKNOWN)) return std::uint64_t(mbps) * 1'000'000;
    }
  }
  std::ifstream in("/sys/class/net/" + name + "/speed");
  long long mbps = -1;
  if (in >> mbps && mbps > 0) return std::uint64_t(mbps) * 1'000'000;
  return std::nullopt;
}

std::uint64_t InterfaceStatistic(const std::string& name, const char* which) {
  std::ifstream in("/sys/class/net/" + name + "/statistics/" + which);
  std::uint64_t value = 0;
  return in >> value ? value : 0;
}

// Frames the interface lost before the kernel's capture saw them (as libpcap
// counts them: dropped and overrun on receive).
std::uint64_t InterfaceDrops(const std::string& name) {
  return InterfaceStatistic(name, "rx_dropped") + InterfaceStatistic(name, "rx_fifo_errors");
}

class PcapPort final : public LinkPort {
 public:
  PcapPort(PcapHandle pcap, std::string name, int ifindex, MacAddress mac)
      : pcap_(std::move(pcap)),
        name_(std::move(name)),
        ifindex_(ifindex),
        mac_(mac),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        interfaceDropsAtOpen_(InterfaceDrops(name_)) {}

  MacAddress Mac() const override { return mac_; }

  bool ApplyReceiveMode(std::uint32_t mode) override {
    std::lock_guard lock(mutex_);
    const bool promisc = mode & kPacketTypePromiscuous;
    const bool allmulti = mode & kPacketTypeAllMulticast;
    if (!Membership(PACKET_MR_PROMISC, promisc, promisc_)) return false;
    if (!Membership(PACKET_MR_ALLMULTI, allmulti, allmulti_)) return false;
    const bool ownFrames = promisc || (mode & kPacketTypeAllLocal);
    pcap_setdirection(pcap_.get(), ownFrames ? PCAP_D_INOUT : PCAP_D_IN);
    mode_ = mode;
    AttachFilter();
    return true;
  }

  std::optional<std::uint64_t> LinkSpeed() override { return QueryLinkSpeed(name_); }

  ReceiveResult Receive(std::span<std::uint8_t> buffer, std::uint32_t& length, int timeoutMs) override {
    // A frame already in the ring is taken without looking at the clock.
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
      pcap_pkthdr* header = nullptr;
      const u_char* data = nullptr;
      int rc = pcap_next_ex(pcap_.get(), &header, &data);
      if (rc == 1) {
        length = std::min<std::uint32_t>(header->caplen, std::uint32_t(buffer.size()));
        std::memcpy(buffer.data(), data, length);
        return ReceiveResult::kFrame;
      }
      if (rc != 0) return ReceiveResult::kError;
      if (timeoutMs <= 0) return ReceiveResult::kTimeout;
      if (deadline == std::chrono::steady_clock::time_point{})
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) return ReceiveResult::kTimeout;
      switch (WaitReadable(int(left))) {
        case Readiness::kReadable: break;
        case Readiness::kWoken: return ReceiveResult::kTimeout;
        case Readiness::kFailed: return ReceiveResult::kError;
      }
    }
  }

  // The frames of the ring's filled blocks go to the sink straight from the
  // ring (pcap_dispatch), with the kernel's arrival stamp.
  int ReceiveBatch(int max, int timeoutMs, FrameSink& sink) override {
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
      Batch batch{&sink, pcap_.get(), 0};
      const int rc = pcap_dispatch(pcap_.get(), max, &PcapPort::OnFrame, reinterpret_cast<u_char*>(&batch));
      if (batch.handed > 0) return batch.handed;  // (PCAP_ERROR_BREAK: the sink ended it)
      if (rc < 0) return -1;
      if (timeoutMs <= 0) return 0;
      if (deadline == std::chrono::steady_clock::time_point{})
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return 0;
      switch (WaitReadable(int(left))) {
        case Readiness::kReadable: break;
        case Readiness::kWoken: return 0;
        case Readiness::kFailed: return -1;
      }
    }
  }

  void Wake() override {
    std::uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
  }

  bool Send(std::span<const std::uint8_t> frame) override {
    return pcap_inject(pcap_.get(), frame.data(), frame.size()) == int(frame.size());
  }

  bool SetKernelFilter(std::span<const sock_filter> program) override {
    std::lock_guard lock(mutex_);
    conditions_.assign(program.begin(), program.end());
    return AttachFilter();
  }

  // pcap_stats reads (and clears) the socket's kernel counts and adds them
  // up in the handle; the read path of a memory-mapped capture does not
  // touch those sums, so this may run while another thread receives. Calls
  // of it are serialised by the mutex. libpcap counts interface drops only
  // for its own promiscuous mode, which this port sets by membership
  // instead, so they are taken from the interface's statistics here.
  std::optional<Counters> LinkCounters() override {
    std::lock_guard lock(mutex_);
    pcap_stat stats{};
    if (pcap_stats(pcap_.get(), &stats) != 0) return std::nullopt;
    Counters c;
    c.received = stats.ps_recv;
    c.droppedByKernel = stats.ps_drop;
    const std::uint64_t interfaceDrops = InterfaceDrops(name_);
    c.droppedByInterface =
        interfaceDrops > interfaceDropsAtOpen_ ? interfaceDrops - interfaceDropsAtOpen_ : 0;
    return c;
  }

 private:
  struct Batch {
    FrameSink* sink;
    pcap_t* pcap;
    int handed;
  };
  // One frame of pcap_dispatch. A sink that ends the batch stops the
  // dispatch right after this frame (pcap_breakloop, seen before the next
  // one), so the frames after it stay in the ring.
  static void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    Batch& batch = *reinterpret_cast<Batch*>(user);
    const std::int64_t arrivedUs = std::int64_t(header->ts.tv_sec) * 1'000'000 + header->ts.tv_usec;
    ++batch.handed;
    if (!batch.sink->Frame(std::span<const std::uint8_t>(data, header->caplen), arrivedUs))
      pcap_breakloop(batch.pcap);
  }

  enum class Readiness { kReadable, kWoken, kFailed };
  // Waits up to timeoutMs for the capture to have frames (or for the time
  // to pass: kReadable then too, the caller looks and finds none) or for a
  // wake, which it consumes.
  Readiness WaitReadable(int timeoutMs) {
    pollfd fds[2] = {{pcap_get_selectable_fd(pcap_.get()), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno != EINTR) return Readiness::kFailed;
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      (void)!read(wake_.get(), &v, sizeof v);
      return Readiness::kWoken;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Readiness::kFailed;
    return Readiness::kReadable;
  }

  bool Membership(int type, bool wanted, bool& current) {
    if (wanted == current) return true;
    packet_mreq mr{};
    mr.mr_ifindex = ifindex_;
    mr.mr_type = std::uint16_t(type);
    int fd = pcap_fileno(pcap_.get());
    if (setsockopt(fd, SOL_PACKET, wanted ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &mr, sizeof mr) !=
        0)
      return false;
    current = wanted;
    return true;
  }

  // The receive-mode prologue, then the conditions (or accept all).
  bool AttachFilter() {
    std::vector<sock_filter> program;
    const auto k = [](std::uint32_t v) { return v; };
    // A frame whose VLAN tag the kernel holds aside looks different here than
    // in user space, where the tag is put back: leave it to user space.
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, k(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, kBpfAcceptLength));
    if (!(mode_ & kPacketTypePromiscuous)) {
      std::vector<std::uint32_t> types;
      if (mode_ & kPacketTypeDirected) types.push_back(PACKET_HOST);
      if (mode_ & kPacketTypeBroadcast) types.push_back(PACKET_BROADCAST);
      if (mode_ & (kPacketTypeMulticast | kPacketTypeAllMulticast)) types.push_back(PACKET_MULTICAST);
      if (mode_ & kPacketTypeAllLocal) types.push_back(PACKET_OUTGOING);
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, k(SKF_AD_OFF + SKF_AD_PKTTYPE)));
      for (std::size_t i = 0; i < types.size(); ++i)
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, types[i], std::uint8_t(types.size() - i), 0));
      program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    }
    if (conditions_.empty()) program.push_back(BPF_STMT(BPF_RET | BPF_K, kBpfAcceptLength));
    else program.insert(program.end(), conditions_.begin(), conditions_.end());
    sock_fprog fprog{std::uint16_t(program.size()), program.data()};
    return setsockopt(pcap_fileno(pcap_.get()), SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) == 0;
  }

  PcapHandle pcap_;
  std::string name_;
  int ifindex_;
  MacAddress mac_;
  UniqueFd wake_;
  std::uint64_t interfaceDropsAtOpen_;
  std::mutex mutex_;
  bool promisc_ = false;
  bool allmulti_ = false;
  std::uint32_t mode_ = 0;
  std::vector<sock_filter> conditions_;
};

std::uint32_t PcapOpenError(int rc) {
  switch (rc) {
    case PCAP_ERROR_PERM_DENIED:
    case PCAP_ERROR_PROMISC_PERM_DENIED: return kErrorAccessDenied;
    case PCAP_ERROR_NO_SUCH_DEVICE: return kErrorFileNotFound;
    default: return kErrorGenFailure;
  }
}

class PcapBackend final : public Backend {
 public:
  std::string_view name() const override { return "pcap"; }
  std::vector<LinkInfoEntry> Adapters() override { return SystemEthernetAdapters(); }

  std::unique_ptr<LinkPort> OpenLink(std::string_view name) override {
    std::vector<LinkInfoEntry> adapters = SystemEthernetAdapters();
    auto it = std::find_if(adapters.begin(), adapters.end(),
                           [&](const LinkInfoEntry& a) { return a.name == name; });
    if (it == adapters.end()) {
      SetLastError(kErrorFileNotFound);
      return nullptr;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    PcapHandle p(pcap_create(it->name.c_str(), errbuf));
    if (!p) {
      SetLastError(kErrorGenFailure);
      return nullptr;
    }
    pcap_set_snaplen(p.get(), kSnapLength);
    pcap_set_promisc(p.get(), 0);
    // Not immediate: libpcap then uses the ring's TPACKET_V3 blocks.
    pcap_set_immediate_mode(p.get(), 0);
    pcap_set_timeout(p.get(), kBlockTimeoutMs);
    pcap_set_buffer_size(p.get(), kKernelBufferBytes);
    int rc = pcap_activate(p.get());
    if (rc < 0) {
      SetLastError(PcapOpenError(rc));
      return nullptr;
    }
    if (pcap_datalink(p.get()) != DLT_EN10MB || pcap_setnonblock(p.get(), 1, errbuf) != 0) {
      SetLastError(kErrorNotSupported);
      return nullptr;
    }
    pcap_setdirection(p.get(), PCAP_D_IN);
    int ifindex = int(if_nametoindex(it->name.c_str()));
    return std::make_unique<PcapPort>(std::move(p), it->name, ifindex, it->mac);
  }
};

}  // namespace

std::vector<LinkInfoEntry> SystemEthernetAdapters() {
  std::vector<LinkInfoEntry> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
    if (!NameFitsEnumReply(a->ifa_name)) continue;
    LinkInfoEntry e;
    e.name = a->ifa_name;
    std::memcpy(e.mac.data(), ll->sll_addr, 6);
    out.push_back(std::move(e));
  }
  freeifaddrs(list);
  return out;
}

std::unique_ptr<Backend> MakePcapBackend() { return std::make_unique<PcapBackend>(); }

}  // namespace tramlet::platform

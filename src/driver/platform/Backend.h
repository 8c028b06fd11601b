// The backends a packet driver is built on: the adapters a backend offers and
// the link under one open adapter device (LinkPort). There are two backends,
// "pcap" (real Ethernet adapters through libpcap, PcapBackend.cpp) and "sim"
// (simulated adapters, SimNetwork.h); both depend on this file alone. The
// driver that loads a backend (Driver.h) and the adapter devices that run on
// its links (AdapterDevice.h) stand above it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sock_filter;

namespace tramlet::platform {

using MacAddress = std::array<std::uint8_t, 6>;

// One adapter a backend offers.
struct LinkInfoEntry {
  std::string name;  // the adapter's name: its description and its device name "{name}"
  MacAddress mac{};
};

// The link under one open adapter device. Receive is called only from the
// device's pump thread; the other calls come from the threads of the access
// layer.
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual MacAddress Mac() const = 0;
  // Applies an NDIS packet filter value on the adapter (promiscuous,
  // all-multicast, own sent frames). False: the adapter refuses it.
  virtual bool ApplyReceiveMode(std::uint32_t mode) = 0;
  // Link speed in bit/s; none when the system does not know it.
  virtual std::optional<std::uint64_t> LinkSpeed() = 0;

  enum class ReceiveResult { kFrame, kTimeout, kError };
  // Waits up to timeoutMs for one frame and copies at most buffer.size()
  // bytes of it; length gets the copied count.
  virtual ReceiveResult Receive(std::span<std::uint8_t> buffer, std::uint32_t& length, int timeoutMs) = 0;
  // What a batch receive hands its frames to: each frame as a view that
  // lasts for the call, with the time it arrived (microseconds since the
  // epoch, the link's own stamp). False ends the batch after this frame:
  // the frames after it stay in the link for the next receive.
  class FrameSink {
   public:
    virtual bool Frame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs) = 0;

   protected:
    ~FrameSink() = default;
  };
  // Receives a batch: waits up to timeoutMs while no frame is there, then
  // hands the frames that are there, oldest first and at most max, to the
  // sink without waiting again (or until the sink ends the batch). Returns
  // how many it handed (0: none came in time, or the wait was woken), or -1
  // when the link failed before it handed any. Called only from the thread that fills reads. The default
  // takes the frames one at a time through Receive, stamped as they come.
  virtual int ReceiveBatch(int max, int timeoutMs, FrameSink& sink);
  // Ends a Receive (or ReceiveBatch) that waits, as a time-out (used when
  // the device closes and when a reader is interrupted). A wake while none
  // waits ends the next one's wait instead. Safe from any thread.
  virtual void Wake() = 0;
  virtual bool Send(std::span<const std::uint8_t> frame) = 0;
  // Installs the compiled conditions (an empty program removes them).
  // False when the link cannot filter; frames are then tested in user space
  // only.
  virtual bool SetKernelFilter(std::span<const sock_filter> program) = 0;

  // What the system counts for this open link since it was opened: frames
  // handed to it (after its kernel filter, those it dropped included),
  // dropped because its buffer was full, and lost by the interface before
  // the kernel saw them. None when the link keeps no such counts (the device
  // then counts the frames it receives). May be called from any thread while
  // another one receives.
  struct Counters {
    std::uint64_t received = 0;
    std::uint64_t droppedByKernel = 0;
    std::uint64_t droppedByInterface = 0;
  };
  virtual std::optional<Counters> LinkCounters() { return std::nullopt; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;
  // The adapters in enumeration order.
  virtual std::vector<LinkInfoEntry> Adapters() = 0;
  // Opens the link of an adapter by name; none with the last error set.
  virtual std::unique_ptr<LinkPort> OpenLink(std::string_view name) = 0;
};

std::unique_ptr<Backend> MakePcapBackend();
// The system's Ethernet adapters as the pcap backend enumerates them
// (loopback and non-Ethernet links left out), in interface index order.
std::vector<LinkInfoEntry> SystemEthernetAdapters();
std::unique_ptr<Backend> MakeSimBackend();

// Whether an adapter name can stand in the device namespace: in the
// enumerate reply and in the device name "{name}" (1 to 64 characters, no
// '\\', '{', '}', space or control characters).
bool NameFitsEnumReply(std::string_view name);

}  // namespace tramlet::platform

// The sim backend: simulated adapters (SimNetwork.h).
#include <linux/filter.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "driver/platform/Bpf.h"
#include "driver/platform/Device.h"
#include "driver/platform/Backend.h"
#include "driver/platform/DriverInterface.h"
#include "driver/platform/SimNetwork.h"

namespace tramlet::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Frames sent on an adapter wait at most this many deep for a capture that
// does not read them, as in a full kernel buffer; later ones are dropped.
constexpr std::size_t kLoopQueueMax = 4096;

// Declared ahead so that Network can hold pointers to open ports before SimPort is defined.
class SimPort;

// One record per adapter name, shared by every port open on that adapter. Configure clears the
// whole map; Inject, Receive and Send create an entry again on first use.
struct AdapterState {
  std::deque<std::vector<std::uint8_t>> injected;
  std::deque<std::vector<std::uint8_t>> sent;  // the last kSentWindow
  std::uint64_t sentTotal = 0;
  std::uint64_t sendsFailed = 0;
  // offered counts every frame a Receive took from any source, even one the filter then rejects;
  // delivered counts only frames handed to the caller.
  std::uint64_t offered = 0;
  std::uint64_t delivered = 0;
};

// Every simulated adapter and port shares this one instance, and all its fields are guarded by
// mutex. The std::less<> comparators let lookups take a string_view without building a string.
struct Network {
  std::mutex mutex;
  std::condition_variable arrived;  // an injected or looped frame, or a wake
  std::vector<SimAdapterConfig> adapters = DefaultAdapters();
  std::map<std::string, AdapterState, std::less<>> state;
  // The open ports by adapter name (kept across Configure: they stay open).
  std::multimap<std::string, SimPort*, std::less<>> ports;
};

// A function-local static is built on first use, once only, even when several threads make the
// first call at the same time.
Network& Net() {
  static Network net;
  return net;
}

class SimPort final : public platform::LinkPort {
 public:
  // The port registers itself so that Send on any port of the same adapter can loop frames into
  // it. OpenLink has already replaced a zero seed.
  explicit SimPort(SimAdapterConfig config) : config_(std::move(config)), random_(config_.seed) {
    next_ = Clock::now();
    std::lock_guard lock(Net().mutex);
    Net().ports.emplace(config_.name, this);
  }

  // Only this port's entry is removed; other ports open on the same adapter name stay registered.
  // The erase happens under the mutex, so no Send can call Loop on this port while it is being
  // destroyed.
  ~SimPort() override {
    std::lock_guard lock(Net().mutex);
    auto [first, last] = Net().ports.equal_range(config_.name);
    for (auto it = first; it != last; ++it) {
      if (it->second != this) continue;
      Net().ports.erase(it);
      break;
    }
  }

  platform::MacAddress Mac() const override { return config_.mac; }

  // A refused mode leaves the previous mode in place. mode_ is written under the network mutex
  // because Loop reads it from the sending thread.
  bool ApplyReceiveMode(std::uint32_t mode) override {
    if (config_.refusePromiscuous && (mode & kPacketTypePromiscuous)) return false;
    std::lock_guard lock(Net().mutex);
    mode_ = mode;
    return true;
  }

  std::optional<std::uint64_t> LinkSpeed() override {
    if (config_.linkSpeed == 0) return std::nullopt;
    return config_.linkSpeed;
  }

  ReceiveResult Receive(std::span<std::uint8_t> buffer, std::uint32_t& length,
                        int timeoutMs) override {
    // With a timeoutMs of 0 or less the deadline has already passed, so the call returns kTimeout
    // as soon as no frame is at hand.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Network& net = Net();
    std::unique_lock lock(net.mutex);
    // A port that was not read for a while does not make up for it in a burst.
    if (Clock::now() - next_ > std::chrono::seconds(1)) next_ = Clock::now();
    // Each pass looks the state up again because wait_until releases the mutex, and a Configure
    // meanwhile would leave an earlier reference dangling.
    for (;;) {
      AdapterState& state = net.state[config_.name];  // Configure may have replaced it
      // A pending Wake ends this call with kTimeout and is consumed, so one Wake interrupts one
      // Receive.
      if (woken_) {
        woken_ = false;
        return ReceiveResult::kTimeout;
      }
      // With failReadsAfter 2, the third read and every read after it return kError before any
      // frame is taken.
      if (config_.failReadsAfter >= 0 && state.delivered >= std::uint64_t(config_.failReadsAfter))
        return ReceiveResult::kError;
      std::vector<std::uint8_t> frame;
      // Frames are taken in priority order: injected frames first, then this port's looped sends,
      // then a generated frame once one is due.
      if (!state.injected.empty()) {
        frame = std::move(state.injected.front());
        state.injected.pop_front();
      } else if (!looped_.empty()) {
        frame = std::move(looped_.front());
        looped_.pop_front();
      } else if (config_.generate && Clock::now() >= next_) {
        frame = MakeTrafficFrame(config_, index_++, NextRandom());
        // At 200 frames per second next_ advances 5000 µs per frame. At 0 it never advances, so a
        // frame is due at every read.
        if (config_.framesPerSecond > 0)
          next_ += std::chrono::microseconds(std::int64_t(1e6 / config_.framesPerSecond));
      } else {
        // The wait ends at the deadline, or earlier when the next generated frame falls due.
        // Inject, Send and Wake notify the condition to cut it short.
        auto until = config_.generate ? std::min(deadline, next_) : deadline;
        if (Clock::now() >= deadline) return ReceiveResult::kTimeout;
        net.arrived.wait_until(lock, until);
        continue;
      }
      // A frame the filter rejects is discarded, and the loop goes on to the next source.
      ++state.offered;
      // The compiled conditions run here as the kernel would run them.
      if (!filter_.empty() && !RunBpfProgram(filter_, frame)) continue;
      ++state.delivered;
      // A frame longer than the buffer is cut to the buffer's size, and length reports the cut
      // size.
      length = std::uint32_t(std::min(frame.size(), buffer.size()));
      std::memcpy(buffer.data(), frame.data(), length);
      return ReceiveResult::kFrame;
    }
  }

  void Wake() override {
    std::lock_guard lock(Net().mutex);
    woken_ = true;
    Net().arrived.notify_all();
  }

  bool Send(std::span<const std::uint8_t> frame) override {
    Network& net = Net();
    std::lock_guard lock(net.mutex);
    AdapterState& state = net.state[config_.name];
    // Only successful sends are counted against the limit: with failSendsAfter 3, the first three
    // succeed and every later one adds to sendsFailed.
    if (config_.failSendsAfter >= 0 && state.sentTotal >= std::uint64_t(config_.failSendsAfter)) {
      ++state.sendsFailed;
      return false;
    }
    state.sent.emplace_back(frame.begin(), frame.end());
    // Only the newest kSentWindow frames are kept for SentFrames, while sentTotal keeps counting
    // all of them.
    if (state.sent.size() > kSentWindow) state.sent.pop_front();
    ++state.sentTotal;
    auto [first, last] = net.ports.equal_range(config_.name);
    // Every open port on this adapter gets the frame, the sender included, and each one's receive
    // mode decides whether it keeps it.
    for (auto it = first; it != last; ++it) it->second->Loop(frame);
    net.arrived.notify_all();
    return true;
  }

  // The program is stored for Receive to run, so this never fails; an empty program lets every
  // frame through.
  bool SetKernelFilter(std::span<const sock_filter> program) override {
    std::lock_guard lock(Net().mutex);
    filter_.assign(program.begin(), program.end());
    return true;
  }

 private:
  // A frame sent on this port's adapter (the network's mutex held). The
  // adapter shows its own sends in promiscuous and all-local mode only; a
  // port opened for sending alone has no receive mode and keeps none.
  void Loop(std::span<const std::uint8_t> frame) {
    // A port whose mode was never set still has mode_ 0, so it keeps no looped frame.
    if (!(mode_ & (kPacketTypePromiscuous | kPacketTypeAllLocal))) return;
    if (looped_.size() >= kLoopQueueMax) return;
    looped_.emplace_back(frame.begin(), frame.end());
  }

  // From seed 1 the first step gives 0x2001, the second leaves it unchanged, and the third gives
  // 0x42021. A zero state would stay zero forever.
  std::uint32_t NextRandom() {  // xorshift: deterministic per seed
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
  }

  SimAdapterConfig config_;
  std::uint32_t random_;
  // Counts the generated frames; MakeTrafficFrame picks the kind of frame from it.
  std::uint32_t index_ = 0;
  // When the next generated frame is due.
  Clock::time_point next_;
  // Guarded by the network's mutex:
  bool woken_ = false;
  std::uint32_t mode_ = 0;  // the receive mode; 0 until one is set
  std::deque<std::vector<std::uint8_t>> looped_;  // frames sent on the adapter, to receive
  std::vector<sock_filter> filter_;
};

class SimBackend final : public platform::Backend {
 public:
  std::string_view name() const override { return "sim"; }

  std::vector<platform::LinkInfoEntry> Adapters() override {
    std::vector<platform::LinkInfoEntry> out;
    for (const SimAdapterConfig& a : sim::Adapters()) out.push_back({a.name, a.mac});
    return out;
  }

  // The port gets its own copy of the adapter's settings, so a later Configure does not change a
  // port that is already open.
  std::unique_ptr<platform::LinkPort> OpenLink(std::string_view name) override {
    for (SimAdapterConfig& a : sim::Adapters()) {
      if (a.name != name) continue;
      if (a.failOpen) {
        platform::SetLastError(platform::kErrorGenFailure);
        return nullptr;
      }
      // xorshift state 0 would only ever produce 0.
      if (a.seed == 0) a.seed = 1;
      return std::make_unique<SimPort>(std::move(a));
    }
    platform::SetLastError(platform::kErrorFileNotFound);
    return nullptr;
  }
};

}  // namespace

std::vector<SimAdapterConfig> DefaultAdapters() {
  SimAdapterConfig a;
  a.name = "sim0";
  a.mac = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x01};
  a.ip = "192.168.50.10", a.mask = "255.255.255.0", a.gateway = "192.168.50.1";
  a.dhcpServer = "192.168.50.1", a.dnsServer = "192.168.50.1";
  a.linkSpeed = 100'000'000;
  a.seed = 1;
  SimAdapterConfig b;
  b.name = "sim1";
  b.mac = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x02};
  b.ip = "10.77.0.2", b.mask = "255.255.0.0", b.gateway = "10.77.0.1";
  b.dnsServer = "10.77.0.53";
  b.linkSpeed = 1'000'000'000;
  b.seed = 2;
  return {a, b};
}

// Open ports keep their settings and their looped queues. Only the injected frames, the sent
// records and the counters of all adapters are dropped.
void Configure(std::vector<SimAdapterConfig> adapters) {
  std::lock_guard lock(Net().mutex);
  Net().adapters = std::move(adapters);
  Net().state.clear();
}

void ResetToDefaults() { Configure(DefaultAdapters()); }

std::vector<SimAdapterConfig> Adapters() {
  std::lock_guard lock(Net().mutex);
  return Net().adapters;
}

// The adapter's record is created if missing, so a frame can be queued for a name before any port
// opens on it.
void Inject(std::string_view adapter, std::span<const std::uint8_t> frame) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  if (it == Net().state.end()) it = Net().state.emplace(std::string(adapter), AdapterState{}).first;
  it->second.injected.emplace_back(frame.begin(), frame.end());
  Net().arrived.notify_all();
}

std::vector<std::vector<std::uint8_t>> SentFrames(std::string_view adapter) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  if (it == Net().state.end()) return {};
  return {it->second.sent.begin(), it->second.sent.end()};
}

// For a name with no record, this and the following counters report 0.
std::uint64_t FramesSent(std::string_view adapter) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  return it == Net().state.end() ? 0 : it->second.sentTotal;
}

std::uint64_t SendsFailed(std::string_view adapter) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  return it == Net().state.end() ? 0 : it->second.sendsFailed;
}

std::uint64_t FramesDelivered(std::string_view adapter) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  return it == Net().state.end() ? 0 : it->second.delivered;
}

std::uint64_t FramesOffered(std::string_view adapter) {
  std::lock_guard lock(Net().mutex);
  auto it = Net().state.find(adapter);
  return it == Net().state.end() ? 0 : it->second.offered;
}

}  // namespace tramlet::sim

namespace tramlet::platform {
std::unique_ptr<Backend> MakeSimBackend() { return std::make_unique<sim::SimBackend>(); }
}  // namespace tramlet::platform

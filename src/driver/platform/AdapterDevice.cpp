#include "driver/platform/AdapterDevice.h"

#include <linux/filter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/platform/DriverInterface.h"

namespace tramlet::platform {
namespace {

constexpr int kPumpWaitMs = 200;  // how often an idle pump looks at its stop flag

using Clock = std::chrono::steady_clock;

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
}

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The queued reads, oldest first: a ring that allocates only when more reads
// are queued than ever before, so a busy capture that restarts each read as
// it takes the frame allocates nothing.
template <class T>
class ReadQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  T& front() { return items_[head_]; }
  void pop_front() {
    head_ = (head_ + 1) % items_.size();
    --count_;
  }
  void push_back(const T& item) {
    if (count_ == items_.size()) Grow();
    items_[(head_ + count_) % items_.size()] = item;
    ++count_;
  }
  void swap(ReadQueue& other) noexcept {
    items_.swap(other.items_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }
  template <class F>
  void ForEach(F f) {
    for (std::size_t i = 0; i < count_; ++i) f(items_[(head_ + i) % items_.size()]);
  }

 private:
  void Grow() {
    std::vector<T> bigger(std::max<std::size_t>(32, items_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) % items_.size()];
    items_.swap(bigger);
    head_ = 0;
  }
  std::vector<T> items_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

class AdapterDevice final : public DeviceObject, private LinkPort::FrameSink {
 public:
  AdapterDevice(std::shared_ptr<Backend> backend, std::unique_ptr<LinkPort> port,
                std::function<void()> onClose)
      : backend_(std::move(backend)),
        port_(std::move(port)),
        onClose_(std::move(onClose)),
        mac_(port_->Mac()) {}

  ~AdapterDevice() override {
    CancelIo();
    port_.reset();
    if (onClose_) onClose_();
  }

  bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
    // Request and reply may share one buffer: take the request apart first.
    std::vector<std::uint8_t> request(in.begin(), in.end());
    switch (code) {
      case kIoctlSetOid: return SetOid(request, returned);
      case kIoctlQueryOid: return QueryOid(request, out, returned);
      case kIoctlSetKernelFilter: return SetKernelFilter(request);
      case kIoctlQueryCounters: return QueryCounters(out, returned);
      default: SetLastError(kErrorInvalidParameter); return false;
    }
  }

  bool Read(std::span<std::uint8_t> buffer, Overlapped& overlapped) override {
    std::lock_guard lock(mutex_);
    reads_.push_back(PendingRead{buffer, &overlapped});
    if (!onCaller_) {
      if (!pump_.joinable()) {
        stop_ = false;
        pump_ = std::thread([this] { Pump(); });
      }
      wake_.notify_one();
    }
    SetLastError(kErrorIoPending);
    return false;
  }

  // The reads a busy reader restarts after a batch, queued under one lock.
  int ReadMany(std::span<const ReadRequest> reads) override {
    {
      std::lock_guard lock(mutex_);
      for (const ReadRequest& r : reads) reads_.push_back(PendingRead{r.buffer, r.overlapped});
      if (!onCaller_) {
        if (!pump_.joinable()) {
          stop_ = false;
          pump_ = std::thread([this] { Pump(); });
        }
        wake_.notify_one();
      }
    }
    SetLastError(kErrorIoPending);
    return int(reads.size());
  }

  bool Write(std::span<const std::uint8_t> frame) override {
    if (frame.empty() || frame.size() > std::size_t(kPacketFrameMax)) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    if (!port_->Send(frame)) {
      SetLastError(kErrorGenFailure);
      return false;
    }
    return true;
  }

  void CancelIo() override {
    std::thread pump;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      cancelled_.store(true);
      pump = std::move(pump_);
    }
    wake_.notify_all();
    port_->Wake();
    if (pump.joinable()) pump.join();
    // A caller inside CompleteReads sees the flag when its wait ends.
    std::lock_guard caller(callerMutex_);
    ReadQueue<PendingRead> aborted;
    {
      std::lock_guard lock(mutex_);
      aborted.swap(reads_);
    }
    aborted.ForEach([](PendingRead& r) { CompleteOverlapped(*r.overlapped, kErrorOperationAborted, 0); });
    cancelled_.store(false);  // reads queued from now on are served again
  }

  // Ends the caller's wait in CompleteReads: the flag says so, the wake ends
  // a Receive that waits (or the next one). Either may come first: a Receive
  // ended by the wake before the flag is seen waits again only until the loop
  // looks at the flag, which it does before every Receive.
  void Interrupt() override {
    interrupted_.store(true);
    port_->Wake();
  }

  void CompleteReadsOnCaller() override {
    std::thread pump;
    {
      std::lock_guard lock(mutex_);
      if (onCaller_) return;
      onCaller_ = true;
      stop_ = true;
      pump = std::move(pump_);
    }
    wake_.notify_all();
    if (pump.joinable()) {
      port_->Wake();
      pump.join();
    }
    std::lock_guard lock(mutex_);
    stop_ = false;
  }

  // The frames straight from the link to the visitor, while no queued read
  // holds one (the caller's promise): the queued reads stay as they are, as
  // if each frame had completed the oldest one, been taken and the read
  // queued again at once. Waits like CompleteReads, for the first frame the
  // receive mode lets through.
  int DeliverFrames(int max, int timeoutMs, FrameVisitor& visitor) override {
    {
      std::lock_guard lock(mutex_);
      if (!onCaller_ || reads_.empty()) return kDeliverUnsupported;
    }
    std::lock_guard caller(callerMutex_);
    const Clock::time_point deadline =
        timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point{};
    int waitMs = timeoutMs < 0 ? kPumpWaitMs : timeoutMs;
    for (;;) {
      if (cancelled_.load() || interrupted_.exchange(false)) return 0;
      Delivery delivery(*this, visitor);
      const int taken = port_->ReceiveBatch(max, waitMs, delivery);
      if (delivery.handed > 0) return delivery.handed;
      if (taken < 0) return -1;
      // None came in time, the wait was woken, or the receive mode refused
      // every frame: the wait goes on for what is left of it.
      if (timeoutMs == 0) return 0;
      if (timeoutMs > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        waitMs = int(left);
      }
    }
  }

  bool CompleteReads(const Overlapped& until, int timeoutMs) override {
    {
      std::lock_guard lock(mutex_);
      if (!onCaller_) return DeviceObject::CompleteReads(until, timeoutMs);
    }
    std::lock_guard caller(callerMutex_);
    // The clock is read only when the call has to wait.
    Clock::time_point deadline{};
    bool deadlineSet = false;
    while (!cancelled_.load()) {
      // An interrupt ends the wait; frames already completed stay done.
      if (interrupted_.exchange(false)) break;
      std::size_t queued = 0;
      {
        // The oldest reads are the ones the batch fills; only this thread
        // takes reads from the queue, so they stay there, oldest first, until
        // the batch has filled them.
        std::lock_guard lock(mutex_);
        queued = std::min(reads_.size(), batch_.size());
        std::size_t i = 0;
        reads_.ForEach([&](const PendingRead& r) {
          if (i < queued) batch_[i++] = r;
        });
      }
      if (queued == 0) break;
      // Wait only for the read the caller waits for; after it, take what is
      // already there.
      int waitMs = 0;
      if (!until.done.load(std::memory_order_acquire)) {
        if (timeoutMs < 0) {
          waitMs = kPumpWaitMs;
        } else {
          const auto now = Clock::now();
          if (!deadlineSet) {
            deadline = now + std::chrono::milliseconds(timeoutMs);
            deadlineSet = true;
          }
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
          if (left <= 0) break;
          waitMs = int(left);
        }
      }
      if (ReceiveBatchInto(queued, waitMs) == 0 && waitMs == 0) break;
    }
    return until.done.load(std::memory_order_acquire);
  }

 private:
  struct PendingRead {
    std::span<std::uint8_t> buffer;
    Overlapped* overlapped;
  };

  bool SetOid(std::span<const std::uint8_t> request, std::uint32_t& returned) {
    const std::uint32_t oid = Get32(request, 0);
    const std::uint32_t length = Get32(request, 4);
    if (request.size() < 8 || length > request.size() - 8) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    if (oid != kOidCurrentPacketFilter || length < 4) {
      SetLastError(kErrorNotSupported);
      return false;
    }
    const std::uint32_t wanted = Get32(request, 8);
    if (!port_->ApplyReceiveMode(wanted)) {
      SetLastError(kErrorGenFailure);
      return false;
    }
    mode_.store(wanted);
    returned = std::uint32_t(request.size());
    return true;
  }

  bool QueryOid(std::span<const std::uint8_t> request, std::span<std::uint8_t> out, std::uint32_t& returned) {
    const std::uint32_t oid = Get32(request, 0);
    std::uint32_t value = 0;
    if (oid == kOidMediaInUse) {
      value = kMedium8023;
    } else if (oid == kOidLinkSpeed) {
      // In units of 100 bit/s; an unknown speed is reported as 0.
      std::uint64_t bps = port_->LinkSpeed().value_or(0);
      value = std::uint32_t(std::min<std::uint64_t>(bps / 100, std::numeric_limits<std::uint32_t>::max()));
    } else if (oid == kOidCurrentPacketFilter) {
      value = mode_.load();
    } else {
      SetLastError(kErrorNotSupported);
      return false;
    }
    if (out.size() < 12) {
      SetLastError(kErrorInsufficientBuffer);
      return false;
    }
    Put32(out, 0, oid);
    Put32(out, 4, 4);
    Put32(out, 8, value);
    returned = 12;
    return true;
  }

  bool SetKernelFilter(std::span<const std::uint8_t> request) {
    if (request.size() % sizeof(sock_filter) != 0) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    std::vector<sock_filter> program(request.size() / sizeof(sock_filter));
    if (!program.empty()) std::memcpy(program.data(), request.data(), request.size());
    if (!port_->SetKernelFilter(program)) {
      SetLastError(kErrorNotSupported);
      return false;
    }
    return true;
  }

  bool QueryCounters(std::span<std::uint8_t> out, std::uint32_t& returned) {
    constexpr std::size_t bytes = kCounterReplyWords * sizeof(std::uint64_t);
    if (out.size() < bytes) {
      SetLastError(kErrorInsufficientBuffer);
      return false;
    }
    std::uint64_t words[kCounterReplyWords] = {};
    // Frames the receive mode refused are among those received, whoever counts.
    if (const std::optional<LinkPort::Counters> link = port_->LinkCounters()) {
      words[kCounterReceived] = link->received;
      words[kCounterDroppedByKernel] = link->droppedByKernel;
      words[kCounterDroppedByInterface] = link->droppedByInterface;
    } else {
      words[kCounterReceived] = fromLink_.load(std::memory_order_relaxed);
    }
    words[kCounterDroppedByReceiveMode] = refusedByMode_.load(std::memory_order_relaxed);
    std::memcpy(out.data(), words, bytes);
    returned = std::uint32_t(bytes);
    return true;
  }

  enum class Step { kNothing, kDropped, kCompleted };

  // Receives one frame (waiting up to waitMs for it) and completes the read
  // with it, unless the receive mode drops it; a failed receive completes
  // the read with the failure. kNothing: no frame came, or the device is
  // being cancelled. The read must be the oldest queued one, and
  // only one thread at a time fills reads.
  Step ReceiveInto(const PendingRead& read, int waitMs = 0) {
    std::uint32_t length = 0;
    const LinkPort::ReceiveResult result = port_->Receive(read.buffer, length, waitMs);
    if (result == LinkPort::ReceiveResult::kTimeout) return Step::kNothing;
    if (result == LinkPort::ReceiveResult::kFrame) {
      // Counted only by the thread that fills reads.
      fromLink_.store(fromLink_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      if (!ReceiveModeAccepts(mode_.load(), mac_, read.buffer.first(length))) {
        refusedByMode_.store(refusedByMode_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return Step::kDropped;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (cancelled_.load()) return Step::kNothing;  // CancelIo completes it
      reads_.pop_front();
    }
    if (result == LinkPort::ReceiveResult::kFrame) {
      read.overlapped->arrivedUs = NowUs();
      CompleteOverlapped(*read.overlapped, kErrorSuccess, length);
    } else {
      CompleteOverlapped(*read.overlapped, kErrorGenFailure, 0);
    }
    return Step::kCompleted;
  }

  // Fills up to `queued` reads, oldest first, with the frames the link holds
  // (waiting up to waitMs for the first): the link hands each frame to
  // Frame(), which copies it straight into the read's buffer. A link that
  // fails completes the oldest read with the failure. Returns the frames
  // taken from the link, those the receive mode refused included. Only the
  // thread that fills reads calls it, and nothing else takes reads from the
  // queue meanwhile, so the reads it fills stay queued until it fills them.
  int ReceiveBatchInto(std::size_t queued, int waitMs) {
    batchFilled_ = 0;
    int taken = port_->ReceiveBatch(int(queued), waitMs, *this);
    if (taken < 0) {
      CompleteOverlapped(*batch_[0].overlapped, kErrorGenFailure, 0);
      batchFilled_ = 1;
      taken = 1;
    }
    if (batchFilled_ > 0) {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < batchFilled_; ++i) reads_.pop_front();
    }
    return taken;
  }

  // One frame of a batch: counted, tested against the receive mode, and
  // copied into the batch's next read, which completes with its arrival.
  // (CancelIo waits for the batch to end before it completes what is left.)
  bool Frame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs) override {
    if (!PassesReceiveMode(frame)) return true;
    const PendingRead& read = batch_[batchFilled_++];
    const std::size_t n = std::min(frame.size(), read.buffer.size());
    std::memcpy(read.buffer.data(), frame.data(), n);
    read.overlapped->arrivedUs = arrivedUs;
    CompleteOverlapped(*read.overlapped, kErrorSuccess, std::uint32_t(n));
    return true;
  }

  // Counts a frame taken from the link and tests it against the receive
  // mode (those it refuses are counted too). Only the filling thread calls it.
  bool PassesReceiveMode(std::span<const std::uint8_t> frame) {
    fromLink_.store(fromLink_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (ReceiveModeAccepts(mode_.load(std::memory_order_relaxed), mac_, frame)) return true;
    refusedByMode_.store(refusedByMode_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return false;
  }

  // The frames of DeliverFrames: past the receive mode, to the visitor.
  class Delivery final : public LinkPort::FrameSink {
   public:
    Delivery(AdapterDevice& device, FrameVisitor& visitor) : device_(device), visitor_(visitor) {}
    bool Frame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs) override {
      if (!device_.PassesReceiveMode(frame)) return true;
      ++handed;
      return visitor_.Frame(frame.first(std::min<std::size_t>(frame.size(), kPacketFrameMax)), arrivedUs);
    }
    int handed = 0;

   private:
    AdapterDevice& device_;
    FrameVisitor& visitor_;
  };

  // The adapter's own thread: completes the oldest outstanding read with
  // each frame the receive mode lets through. Only the thread that fills
  // reads removes them from the queue, so the oldest one stays valid while
  // its buffer is filled.
  void Pump() {
    for (;;) {
      PendingRead read;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !reads_.empty(); });
        if (stop_) return;
        read = reads_.front();
      }
      ReceiveInto(read, kPumpWaitMs);
    }
  }

  std::shared_ptr<Backend> backend_;  // keeps the backend while the device is open
  std::unique_ptr<LinkPort> port_;
  std::function<void()> onClose_;
  const MacAddress mac_;
  std::atomic<std::uint32_t> mode_{0};  // no frames until a receive mode is set

  std::mutex mutex_;  // the queue and the flags below
  std::condition_variable wake_;
  ReadQueue<PendingRead> reads_;
  // The reads a batch fills, oldest first (the filling thread's own).
  std::array<PendingRead, 64> batch_{};
  std::size_t batchFilled_ = 0;
  std::thread pump_;
  bool stop_ = false;      // the pump ends
  bool onCaller_ = false;  // reads complete in CompleteReads only
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> interrupted_{false};  // the next (or current) CompleteReads returns
  std::mutex callerMutex_;                // held by the thread inside CompleteReads
  // Frames taken from the link, and those the receive mode refused; written
  // by the thread that fills reads, read by any.
  std::atomic<std::uint64_t> fromLink_{0};
  std::atomic<std::uint64_t> refusedByMode_{0};
};

}  // namespace

int LinkPort::ReceiveBatch(int max, int timeoutMs, FrameSink& sink) {
  std::array<std::uint8_t, kPacketFrameMax> buffer;
  int handed = 0;
  while (handed < max) {
    std::uint32_t length = 0;
    const ReceiveResult r = Receive(buffer, length, handed == 0 ? timeoutMs : 0);
    if (r == ReceiveResult::kTimeout) break;
    if (r == ReceiveResult::kError) return handed > 0 ? handed : -1;
    ++handed;
    if (!sink.Frame(std::span<const std::uint8_t>(buffer).first(length), NowUs())) break;
  }
  return handed;
}

bool ReceiveModeAccepts(std::uint32_t mode, const MacAddress& own, std::span<const std::uint8_t> frame) {
  if (mode & kPacketTypePromiscuous) return true;
  if (frame.size() < 12) return false;
  auto dst = frame.first(6);
  auto src = frame.subspan(6, 6);
  if ((mode & kPacketTypeAllLocal) && std::equal(src.begin(), src.end(), own.begin())) return true;
  if (std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0xFF; }))
    return mode & kPacketTypeBroadcast;
  if (dst[0] & 1) return mode & (kPacketTypeMulticast | kPacketTypeAllMulticast);
  if (std::equal(dst.begin(), dst.end(), own.begin())) return mode & kPacketTypeDirected;
  return false;
}

std::unique_ptr<DeviceObject> MakeAdapterDevice(std::shared_ptr<Backend> backend,
                                                std::unique_ptr<LinkPort> port,
                                                std::function<void()> onClose) {
  return std::make_unique<AdapterDevice>(std::move(backend), std::move(port), std::move(onClose));
}

}  // namespace tramlet::platform

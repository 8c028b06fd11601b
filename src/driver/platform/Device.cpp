/*
 * Provides the device layer's primitives: a per-thread last error, events that are atomic flags
 * sharing one process-wide sleeper list, waits on several events, overlapped completion records,
 * and the Device handle that forwards to its DeviceObject. A read goes through Device::Read or
 * ReadMany, which clears its Overlapped; the object later fills it through CompleteOverlapped,
 * which stores the result, marks it done and sets its event. GetOverlappedResult then reads the
 * record back. Set and WaitForMultipleEvents meet through the sleeper list, so a set is never lost
 * between a waiter's poll and its sleep.
 */
#include "driver/platform/Device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "driver/platform/DeviceObject.h"

namespace tramlet::platform {
namespace {

// Each thread keeps its own code, so a failure on one thread cannot overwrite the code another
// thread is about to read.
thread_local std::uint32_t lastError = kErrorSuccess;

using Clock = std::chrono::steady_clock;

// Threads asleep in WaitForMultipleEvents. One list for the process: only
// the reader or the send thread ever sleeps on events.
struct SleeperList {
  std::mutex mutex;
  std::condition_variable wake;
  // How many threads are registered as sleeping; Set reads it to skip the lock and the notify when
  // it is zero.
  std::atomic<int> count{0};
};

SleeperList& Sleepers() {
  static SleeperList list;
  return list;
}

}  // namespace

std::uint32_t GetLastError() { return lastError; }
void SetLastError(std::uint32_t code) { lastError = code; }

std::unique_ptr<Event> Event::Create(bool manualReset, bool initiallySignalled) {
  return std::unique_ptr<Event>(new (std::nothrow) Event(manualReset, initiallySignalled));
}

bool Event::Set() {
  signalled_.store(true);
  // Paired with the waiter, which counts itself before it looks at the flags:
  // either it sees this flag, or this sees it counted and wakes it.
  if (Sleepers().count.load() > 0) {
    { std::lock_guard lock(Sleepers().mutex); }
    Sleepers().wake.notify_all();
  }
  return true;
}

bool Event::Reset() {
  // No waiter needs to see a reset at once (only a set wakes), and whoever
  // sets the event next is ordered after this by the read it completes.
  signalled_.store(false, std::memory_order_release);
  return true;
}

bool Event::Take() {
  if (manualReset_) return signalled_.load();
  bool expected = true;
  // The compare-exchange lets only one of several racing waiters take an auto-reset signal; the
  // others see false and skip the event.
  return signalled_.compare_exchange_strong(expected, false);
}

bool Event::Wait(int timeoutMs) {
  Event* self = this;
  return WaitForMultipleEvents(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitForMultipleEvents(std::span<Event* const> events, int timeoutMs, std::uint32_t* mask) {
  // The lowest signalled index whose signal could be taken, or -1.
  auto poll = [&]() -> int {
    std::uint32_t bits = 0;
    int first = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (!events[i] || !events[i]->IsSignalled()) continue;
      if (first < 0) {
        // Only the first signalled event is taken. Later ones are just recorded in the mask, so
        // with two signalled auto-reset events the call returns 0 and the mask is 0b11, but event
        // 1 stays signalled.
        if (!events[i]->Take()) continue;  // another waiter took it
        first = int(i);
      }
      // Events at index 32 or above can be returned but are never recorded in the mask.
      if (i < 32) bits |= 1u << i;
    }
    // On a time-out the mask is left as the caller had it.
    if (first >= 0 && mask) *mask = bits;
    return first;
  };
  int first = poll();
  if (first >= 0 || timeoutMs == 0) return first >= 0 ? first : kWaitTimeout;
  // A negative timeout never reads the deadline, because that branch waits without a limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  SleeperList& sleepers = Sleepers();
  std::unique_lock lock(sleepers.mutex);
  // The waiter counts itself while holding the mutex and before it polls again, which pairs with
  // the lock and notify in Set.
  sleepers.count.fetch_add(1);
  while ((first = poll()) < 0) {
    if (timeoutMs < 0) {
      // Spurious wakes and wakes for unrelated events just loop back to poll.
      sleepers.wake.wait(lock);
    } else if (sleepers.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last poll catches a set that landed right at the deadline.
      first = poll();
      break;
    }
  }
  sleepers.count.fetch_sub(1);
  return first >= 0 ? first : kWaitTimeout;
}

void CompleteOverlapped(Overlapped& overlapped, std::uint32_t error, std::uint32_t bytes) {
  overlapped.error = error;
  overlapped.bytes = bytes;
  // Error and bytes are written before the release store of done, so a reader that acquires done
  // sees them.
  overlapped.done.store(true, std::memory_order_release);
  if (overlapped.event) overlapped.event->Set();
}

bool GetOverlappedResult(Overlapped& overlapped, std::uint32_t& bytes, bool wait) {
  if (!overlapped.done.load(std::memory_order_acquire)) {
    // Without an event there is nothing to sleep on, so the call reports that the operation is
    // still running.
    if (!wait || !overlapped.event) {
      SetLastError(kErrorIoIncomplete);
      return false;
    }
    while (!overlapped.done.load(std::memory_order_acquire)) overlapped.event->Wait(100);
  }
  bytes = overlapped.bytes;
  if (overlapped.error != kErrorSuccess) {
    SetLastError(overlapped.error);
    return false;
  }
  return true;
}

std::unique_ptr<Device> Device::Open(std::string_view name) {
  std::unique_ptr<DeviceObject> object = OpenDeviceObject(name);
  if (!object) return nullptr;
  return std::unique_ptr<Device>(new Device(std::move(object)));
}

Device::Device(std::unique_ptr<DeviceObject> object) : object_(std::move(object)) {}

Device::~Device() {
  // Cancelling first completes the queued reads while the object that holds them still exists.
  object_->CancelIo();
  object_.reset();
}

bool Device::IoControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::uint32_t& returned) {
  returned = 0;
  return object_->IoControl(code, in, out, returned);
}

bool Device::Read(std::span<std::uint8_t> buffer, Overlapped& overlapped) {
  overlapped.done.store(false, std::memory_order_relaxed);
  // A record read before the device completes it reports kErrorIoIncomplete with no bytes.
  overlapped.error = kErrorIoIncomplete;
  overlapped.bytes = 0;
  overlapped.arrivedUs = 0;
  return object_->Read(buffer, overlapped);
}

int Device::ReadMany(std::span<const ReadRequest> reads) {
  for (const ReadRequest& r : reads) {
    r.overlapped->done.store(false, std::memory_order_relaxed);
    r.overlapped->error = kErrorIoIncomplete;
    r.overlapped->bytes = 0;
    r.overlapped->arrivedUs = 0;
  }
  return object_->ReadMany(reads);
}

int DeviceObject::ReadMany(std::span<const ReadRequest> reads) {
  int started = 0;
  for (const ReadRequest& r : reads) {
    // A read queued with kErrorIoPending counts as started; any other failure stops the loop and
    // leaves its error as the last error.
    if (!Read(r.buffer, *r.overlapped) && GetLastError() != kErrorIoPending) break;
    ++started;
  }
  return started;
}

bool Device::Write(std::span<const std::uint8_t> frame, Overlapped& overlapped) {
  overlapped.done.store(false, std::memory_order_relaxed);
  // Writes are synchronous: the record is completed and its event set before returning, on failure
  // as well.
  if (!object_->Write(frame)) {
    CompleteOverlapped(overlapped, GetLastError(), 0);
    return false;
  }
  CompleteOverlapped(overlapped, kErrorSuccess, std::uint32_t(frame.size()));
  return true;
}

void Device::CancelIo() { object_->CancelIo(); }

void Device::CompleteReadsOnCaller() { object_->CompleteReadsOnCaller(); }

void Device::Interrupt() { object_->Interrupt(); }

int Device::DeliverFrames(int max, int timeoutMs, FrameVisitor& visitor) {
  return object_->DeliverFrames(max, timeoutMs, visitor);
}

bool Device::CompleteReads(const Overlapped& until, int timeoutMs) {
  return object_->CompleteReads(until, timeoutMs);
}

bool DeviceObject::CompleteReads(const Overlapped& until, int timeoutMs) {
  // Without an event the call does not wait; it only reports whether `until` is already done.
  if (!until.done.load(std::memory_order_acquire) && until.event) until.event->Wait(timeoutMs);
  return until.done.load(std::memory_order_acquire);
}

}  // namespace tramlet::platform

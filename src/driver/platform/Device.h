// The small operating-system layer under the packet driver access layer:
// devices opened by name, device I/O control, events, and asynchronous reads
// into caller buffers that signal an event when they complete.
//
// Devices live in an in-process namespace. The loaded driver (Driver.h)
// answers for the control device "\\.\Tramlet" and one device per adapter,
// "\\.\{NAME}"; with no driver loaded every open fails with
// kErrorFileNotFound. Calls report failure as false and leave an error code
// in the calling thread's last error, as the access layer expects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tramlet::platform {

// Error codes (the numbers the access layer tests).
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorIoIncomplete = 996;
inline constexpr std::uint32_t kErrorIoPending = 997;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorInvalidUserBuffer = 1784;
inline constexpr std::uint32_t kErrorNotEnoughQuota = 1816;

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// An event: manual-reset events stay signalled until Reset, auto-reset events
// are reset by the wait that sees them. Signalling and resetting are atomic
// flags; only a wait that finds nothing signalled sleeps, so a busy reader
// and the device that completes its reads pass frames without system calls.
class Event {
 public:
  static std::unique_ptr<Event> Create(bool manualReset, bool initiallySignalled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set();
  bool Reset();
  bool IsSignalled() const { return signalled_.load(); }
  // True when signalled within timeoutMs (negative: no limit).
  bool Wait(int timeoutMs);
  bool manualReset() const { return manualReset_; }

 private:
  friend int WaitForMultipleEvents(std::span<Event* const>, int, std::uint32_t*);
  Event(bool manualReset, bool signalled) : signalled_(signalled), manualReset_(manualReset) {}
  // Takes the signal: true for a signalled manual-reset event, or for the
  // waiter that resets a signalled auto-reset event.
  bool Take();
  std::atomic<bool> signalled_;
  const bool manualReset_;
};

inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Waits until at least one of the events is signalled or timeoutMs pass
// (null entries are skipped). Returns the lowest signalled index or
// kWaitTimeout; when mask is given it receives every signalled index (bit i
// for event i, at most 32 events). Auto-reset events are reset only when they
// are the index returned.
int WaitForMultipleEvents(std::span<Event* const> events, int timeoutMs, std::uint32_t* mask = nullptr);

// The record of one asynchronous operation. The device writes the result and
// then signals the event; the caller reads it with GetOverlappedResult.
struct Overlapped {
  std::uint32_t offset = 0;
  std::uint32_t offsetHigh = 0;
  Event* event = nullptr;

  // Written by the device.
  std::atomic<bool> done{false};
  std::uint32_t error = kErrorSuccess;
  std::uint32_t bytes = 0;
  // A completed read: when its frame arrived on the link, in microseconds
  // since the epoch (0 when the device does not know).
  std::int64_t arrivedUs = 0;
};

class DeviceObject;

// What Device::DeliverFrames hands frames to.
class FrameVisitor {
 public:
  // One frame (a view valid during the call) with the time it arrived on the
  // link (microseconds since the epoch). False ends the batch after it.
  virtual bool Frame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs) = 0;

 protected:
  ~FrameVisitor() = default;
};

// Device::DeliverFrames: the device cannot hand frames over directly.
inline constexpr int kDeliverUnsupported = -2;

// One read for Device::ReadMany.
struct ReadRequest {
  std::span<std::uint8_t> buffer;
  Overlapped* overlapped = nullptr;
};

// An open device handle (exclusive: a second open of the same adapter fails
// with kErrorSharingViolation while the first is open).
class Device {
 public:
  // name: "\\.\Tramlet" or "\\.\{NAME}". None on failure, last error set.
  static std::unique_ptr<Device> Open(std::string_view name);
  ~Device();  // cancels outstanding reads, then closes
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Synchronous request: in and out may be the same buffer. Returns false
  // with the last error set on failure; `returned` gets the reply's length.
  bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned);

  // Starts a read of one whole frame into buffer (it must stay valid until
  // the read completes or the device is closed). Returns true when it
  // completed at once; false with kErrorIoPending when it is queued (its
  // event is signalled on completion); false with another error on failure.
  bool Read(std::span<std::uint8_t> buffer, Overlapped& overlapped);

  // Starts several reads, in their order, as that many Read calls would
  // (each queued: a read that completes at once counts as started too).
  // Returns how many were started; the first that fails ends it, with its
  // error as the last error.
  int ReadMany(std::span<const ReadRequest> reads);

  // Sends one frame. Completes at once: true, or false with the last error.
  bool Write(std::span<const std::uint8_t> frame, Overlapped& overlapped);

  // Completes every outstanding read with kErrorOperationAborted.
  void CancelIo();

  // By default an adapter completes queued reads by itself, on a thread of
  // its own, as frames arrive. After this call it completes them only inside
  // CompleteReads, on the thread that waits for them: a frame then goes from
  // the adapter's buffer to the reader without a thread hop. A read that the
  // adapter's own thread is filling at the moment is completed first.
  void CompleteReadsOnCaller();

  // Completes queued reads, oldest first, with the frames the adapter holds:
  // waits up to timeoutMs (negative: no limit) while `until` is incomplete,
  // then goes on with the frames already there, so one call can complete
  // every queued read. Returns whether `until` is complete. For a device that
  // completes reads by itself it only waits for `until`'s event.
  bool CompleteReads(const Overlapped& until, int timeoutMs);

  // For a device that completes reads on the caller, while none of its
  // queued reads is complete: hands the frames the adapter holds straight to
  // the visitor, oldest first, at most max, without copying them into the
  // reads' buffers. It is as if each frame completed the oldest queued read,
  // was taken from it and the read was queued again at once: the queued
  // reads stay as they are. Waits like CompleteReads (up to timeoutMs for the
  // first frame; Interrupt ends the wait). Returns the frames handed (0: none
  // in time, or interrupted), -1 when the adapter failed before any frame, or
  // kDeliverUnsupported (a device that completes reads by itself, or one
  // with no read queued: the reads' own path applies).
  int DeliverFrames(int max, int timeoutMs, FrameVisitor& visitor);

  // Ends the wait of a CompleteReads on another thread at once, as a time-out
  // would (a call that is not waiting yet returns at once instead; one
  // interrupt ends one wait). The reads stay queued. Safe from any thread
  // while the device is open.
  void Interrupt();

 private:
  explicit Device(std::unique_ptr<DeviceObject> object);
  std::unique_ptr<DeviceObject> object_;
};

// The result of an operation: true with its byte count, or false with its
// error as the last error (kErrorIoIncomplete while it runs and wait is
// false).
bool GetOverlappedResult(Overlapped& overlapped, std::uint32_t& bytes, bool wait);

}  // namespace tramlet::platform

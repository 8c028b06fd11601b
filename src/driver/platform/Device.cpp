#include "driver/platform/Device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "driver/platform/DeviceObject.h"

namespace tramlet::platform {
namespace {

thread_local std::uint32_t lastError = kErrorSuccess;

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(); -1 without a limit.
int RemainingMs(int timeoutMs, Clock::time_point start) {
  if (timeoutMs < 0) return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

// Takes the signal of an auto-reset event; false when another waiter was
// faster.
bool Consume(int fd) {
  std::uint64_t value;
  return read(fd, &value, sizeof value) == sizeof value;
}

}  // namespace

std::uint32_t GetLastError() { return lastError; }
void SetLastError(std::uint32_t code) { lastError = code; }

std::unique_ptr<Event> Event::Create(bool manualReset, bool initiallySignalled) {
  int fd = eventfd(initiallySignalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    SetLastError(kErrorNotEnoughQuota);
    return nullptr;
  }
  return std::unique_ptr<Event>(new Event(fd, manualReset));
}

Event::~Event() { close(fd_); }

bool Event::Set() {
  std::uint64_t one = 1;
  // A full counter (EAGAIN) is still signalled.
  return write(fd_, &one, sizeof one) == sizeof one || errno == EAGAIN;
}

bool Event::Reset() {
  std::uint64_t value;
  return read(fd_, &value, sizeof value) == sizeof value || errno == EAGAIN;
}

bool Event::IsSignalled() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Event::Wait(int timeoutMs) {
  Event* self = this;
  return WaitForMultipleEvents(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitForMultipleEvents(std::span<Event* const> events, int timeoutMs, std::uint32_t* mask) {
  std::vector<pollfd> fds(events.size());
  for (std::size_t i = 0; i < events.size(); ++i)
    fds[i] = pollfd{events[i] ? events[i]->fd() : -1, POLLIN, 0};  // poll skips fd -1
  const auto start = Clock::now();
  for (;;) {
    int n = poll(fds.data(), fds.size(), RemainingMs(timeoutMs, start));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    if (n == 0) return kWaitTimeout;
    std::uint32_t bits = 0;
    int first = -1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      if (i < 32) bits |= 1u << i;
      if (first < 0) first = int(i);
    }
    if (first < 0) {  // only errors reported
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    if (!events[first]->manualReset() && !Consume(fds[first].fd)) continue;
    if (mask) *mask = bits;
    return first;
  }
}

void CompleteOverlapped(Overlapped& overlapped, std::uint32_t error, std::uint32_t bytes) {
  overlapped.error = error;
  overlapped.bytes = bytes;
  overlapped.done.store(true, std::memory_order_release);
  if (overlapped.event) overlapped.event->Set();
}

bool GetOverlappedResult(Overlapped& overlapped, std::uint32_t& bytes, bool wait) {
  if (!overlapped.done.load(std::memory_order_acquire)) {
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
  object_->CancelIo();
  object_.reset();
}

bool Device::IoControl(std::uint32_t code, std::span<const std::uint8_t> in,
                       std::span<std::uint8_t> out, std::uint32_t& returned) {
  returned = 0;
  return object_->IoControl(code, in, out, returned);
}

bool Device::Read(std::span<std::uint8_t> buffer, Overlapped& overlapped) {
  overlapped.done.store(false, std::memory_order_relaxed);
  overlapped.error = kErrorIoIncomplete;
  overlapped.bytes = 0;
  return object_->Read(buffer, overlapped);
}

bool Device::Write(std::span<const std::uint8_t> frame, Overlapped& overlapped) {
  overlapped.done.store(false, std::memory_order_relaxed);
  if (!object_->Write(frame)) {
    CompleteOverlapped(overlapped, GetLastError(), 0);
    return false;
  }
  CompleteOverlapped(overlapped, kErrorSuccess, std::uint32_t(frame.size()));
  return true;
}

void Device::CancelIo() { object_->CancelIo(); }

}  // namespace tramlet::platform

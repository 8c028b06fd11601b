// Inside the device layer: what an open device does. Device (Device.h) is the
// handle callers hold; the loaded driver creates the object behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "driver/platform/Device.h"

namespace tramlet::platform {

class DeviceObject {
 public:
  virtual ~DeviceObject() = default;
  virtual bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& returned) = 0;
  virtual bool Read(std::span<std::uint8_t> buffer, Overlapped& overlapped) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // See Device::ReadMany; by default one Read after the other.
  virtual int ReadMany(std::span<const ReadRequest> reads);
  virtual bool Write(std::span<const std::uint8_t> frame) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  virtual void CancelIo() {}
  // See Device::CompleteReadsOnCaller and Device::CompleteReads.
  virtual void CompleteReadsOnCaller() {}
  virtual bool CompleteReads(const Overlapped& until, int timeoutMs);
  // See Device::Interrupt.
  virtual void Interrupt() {}
  // See Device::DeliverFrames.
  virtual int DeliverFrames(int /*max*/, int /*timeoutMs*/, FrameVisitor& /*visitor*/) {
    return kDeliverUnsupported;
  }
};

// Opens the object behind a device name of the loaded driver (Driver.cpp).
std::unique_ptr<DeviceObject> OpenDeviceObject(std::string_view name);

// Records the result of an operation and signals its event.
void CompleteOverlapped(Overlapped& overlapped, std::uint32_t error, std::uint32_t bytes);

}  // namespace tramlet::platform

// The device of one adapter, the same for every backend: property requests
// (receive mode, media, link speed), the kernel filter request, the queue of
// outstanding reads and the pump thread that completes them with the frames
// the adapter's receive mode lets through.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "driver/platform/DeviceObject.h"
#include "driver/platform/Backend.h"

namespace tramlet::platform {

std::unique_ptr<DeviceObject> MakeAdapterDevice(std::shared_ptr<Backend> backend,
                                                std::unique_ptr<LinkPort> port,
                                                std::function<void()> onClose);

// Whether a frame passes an NDIS packet filter value on an adapter with the
// given address: promiscuous passes all; otherwise the frame's destination
// decides (own address: directed; broadcast; multicast: multicast or
// all-multicast), and all-local passes frames this adapter sent.
bool ReceiveModeAccepts(std::uint32_t mode, const MacAddress& own,
                        std::span<const std::uint8_t> frame);

}  // namespace tramlet::platform

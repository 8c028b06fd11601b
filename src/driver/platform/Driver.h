// The driver behind the device namespace.
//
// Loading a driver makes the control device and the adapter devices
// available to Device::Open. A driver is one backend (Backend.h): "pcap"
// (real Ethernet adapters through libpcap) or "sim" (simulated adapters,
// SimNetwork.h). The
// adapter devices share one implementation (AdapterDevice.cpp): property
// requests, receive-mode selection of frames, the read queue and its pump
// thread; a backend supplies only the link below it (LinkPort).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "driver/platform/Backend.h"

namespace tramlet::platform {

// "pcap" or "sim"; none for any other name.
std::unique_ptr<Backend> MakeBackend(std::string_view name);

// Loads the backend as the process's packet driver, replacing any loaded one
// (devices already open keep working on the old one until closed).
bool LoadDriver(std::string_view backendName);
void UnloadDriver();

// The enumerate reply for a list of adapters (at most 10 are listed, and only
// names that the reply format can carry: NameFitsEnumReply).
std::vector<std::uint8_t> FormatEnumReply(std::span<const LinkInfoEntry> adapters,
                                          std::size_t bufferSize);

}  // namespace tramlet::platform

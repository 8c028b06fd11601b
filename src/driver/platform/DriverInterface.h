// The interface between the packet driver and the access layer above it
// (driver/PacketDriver.h): the device names, the request codes, the NDIS
// object identifiers and the receive-mode bits both sides use. The driver's
// backends answer these requests; the access layer issues them. Nothing here
// depends on the access layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kControlDeviceName = "\\\\.\\Tramlet";
inline constexpr std::uint32_t kIoctlEnumAdapters = 0x8000000C;  // type 0x8000, function 3
inline constexpr std::uint32_t kIoctlSetOid = 0x80000000;        // function 0
inline constexpr std::uint32_t kIoctlQueryOid = 0x80000004;      // function 1
// Our own addition (function 4): installs a classic BPF program compiled from
// the condition table on the adapter, so that frames which fail the
// conditions are dropped before they reach this process.
inline constexpr std::uint32_t kIoctlSetKernelFilter = 0x80000010;
// Our own addition (function 5): the adapter's frame counters since it was
// opened, as kCounterReplyWords 64-bit values in host order (kCounter...
// below say which is where). No input.
inline constexpr std::uint32_t kIoctlQueryCounters = 0x80000014;
inline constexpr int kCounterReceived = 0;             // frames the link handed to the capture
inline constexpr int kCounterDroppedByKernel = 1;      // the capture's kernel buffer was full
inline constexpr int kCounterDroppedByInterface = 2;   // lost by the interface itself
inline constexpr int kCounterDroppedByReceiveMode = 3; // received, then refused by the receive mode
inline constexpr int kCounterReplyWords = 4;

inline constexpr std::uint32_t kOidCurrentPacketFilter = 0x0001010E;  // set, 4 bytes
inline constexpr std::uint32_t kOidMediaInUse = 0x00010104;           // query, 4 bytes
inline constexpr std::uint32_t kOidLinkSpeed = 0x00010107;            // query, 4 bytes, 100 bit/s

inline constexpr std::uint32_t kMedium8023 = 0;  // the media value of an Ethernet adapter

// Receive modes: NDIS packet filter bits.
inline constexpr std::uint32_t kPacketTypeDirected = 0x01;
inline constexpr std::uint32_t kPacketTypeMulticast = 0x02;
inline constexpr std::uint32_t kPacketTypeAllMulticast = 0x04;
inline constexpr std::uint32_t kPacketTypeBroadcast = 0x08;
inline constexpr std::uint32_t kPacketTypePromiscuous = 0x20;
inline constexpr std::uint32_t kPacketTypeAllLocal = 0x80;
// Directed + all-multicast + broadcast + all-local: what a capture falls back
// to when the adapter refuses promiscuous mode.
inline constexpr std::uint32_t kReceiveModeFallback = 141;

inline constexpr int kPacketFrameMax = 1514;     // bytes of one read or write
inline constexpr int kPacketMaxAdapters = 10;    // adapters taken from the enumeration
inline constexpr int kEnumReplyBytes = 2560;     // enumerate reply buffer
inline constexpr std::size_t kDeviceNamePrefixLength = 12;  // cut from a device name on open

}  // namespace tramlet

// The simulated network of the "sim" backend: adapters that deliver a
// realistic mix of frames (ARP, IP with TCP, UDP and ICMP, DNS, broadcast and
// multicast, and traffic between other hosts that only promiscuous mode
// shows), record the frames sent (the last kSentWindow of them, and their
// count), and can be told to refuse promiscuous mode, to fail reads, to fail
// sends (an adapter without carrier) or to fail opening. A frame sent on an
// adapter also arrives at an open capture on it, as a real adapter's capture
// sees its own sends: in promiscuous or all-local mode, then subject to the
// receive mode and the compiled conditions as any received frame. Tests
// configure it through these calls; tramlet-cli and the GUI use it when the
// driver file names "sim" or TRAMLET_BACKEND=sim is set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/platform/Backend.h"

namespace tramlet::sim {

struct SimAdapterConfig {
  std::string name;  // the adapter's description and device name
  platform::MacAddress mac{};
  // The IP configuration tramlet-ipconfig reports for it (empty: none).
  std::string ip, mask, gateway, dhcpServer, dnsServer;
  std::uint64_t linkSpeed = 100'000'000;  // bit/s; 0: unknown
  bool refusePromiscuous = false;
  bool failOpen = false;
  long failReadsAfter = -1;   // after this many delivered frames every read fails; -1 never
  long failSendsAfter = -1;   // after this many frames sent every send fails (no carrier); -1 never
  bool generate = true;       // generate the traffic mix
  double framesPerSecond = 200;  // generated frames per second; 0 as fast as read
  std::uint32_t seed = 1;
};

// The two default adapters "sim0" and "sim1".
std::vector<SimAdapterConfig> DefaultAdapters();

// Replaces the simulated adapters (for devices opened from now on) and clears
// the injected and sent frames.
void Configure(std::vector<SimAdapterConfig> adapters);
void ResetToDefaults();
std::vector<SimAdapterConfig> Adapters();

// Queues a frame to arrive on an adapter before any generated one.
void Inject(std::string_view adapter, std::span<const std::uint8_t> frame);
// How many of the last frames sent an adapter keeps for SentFrames: a send
// that runs for hours must not keep every frame.
inline constexpr std::size_t kSentWindow = 4096;
// The last frames sent on an adapter (at most kSentWindow), oldest first.
std::vector<std::vector<std::uint8_t>> SentFrames(std::string_view adapter);
// Every frame sent on an adapter since it was configured, and the sends it
// refused (failSendsAfter).
std::uint64_t FramesSent(std::string_view adapter);
std::uint64_t SendsFailed(std::string_view adapter);
// Frames that passed the adapter's receive mode and its compiled conditions
// and reached the access layer (what the kernel filter saves is counted by
// the difference to FramesOffered).
std::uint64_t FramesDelivered(std::string_view adapter);
std::uint64_t FramesOffered(std::string_view adapter);

// One generated frame of the traffic mix for an adapter: index picks the kind
// of frame, rng the varying fields. Exposed for tests and the benchmark.
std::vector<std::uint8_t> MakeTrafficFrame(const SimAdapterConfig& adapter, std::uint32_t index,
                                           std::uint32_t random);

}  // namespace tramlet::sim

// The access layer's read path without a network: frames queued on a sim
// adapter, read back through PacketReadFrame one at a time and through
// PacketReadFrames in batches. Prints the nanoseconds each costs per frame
// (the sim adapter's own queue is part of the figure).
//
//   tramlet_read_bench [FRAMES]   (default 500000)
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/PacketDriver.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"

using namespace tramlet;

namespace {

// Returns the nanoseconds per frame of one reading strategy: it queues `frames` copies of one
// frame on the sim adapter, then times only the `read` call. It returns -1 if the device won't
// open, promiscuous mode is refused, or `read` reports fewer frames than were queued. Example:
// 500000 frames read in 0.05 s give 0.05 * 1e9 / 500000 = 100 ns.
template <typename Read>
double NsPerFrame(const sim::SimAdapterConfig& config, std::uint32_t frames, Read read) {
  auto adapter = PacketOpenDevice("\\Device\\TRM_{" + config.name + "}");
  if (!adapter || !PacketSetReceiveMode(*adapter, kPacketTypePromiscuous)) return -1;
  std::vector<std::uint8_t> frame(64, 0);
  // The first six bytes, the destination, are the adapter's own MAC, and byte 12 set to 0x08 makes
  // the EtherType 0x0800 (IPv4).
  std::copy(config.mac.begin(), config.mac.end(), frame.begin());
  frame[12] = 0x08;
  for (std::uint32_t i = 0; i < frames; ++i) sim::Inject(config.name, frame);
  std::array<std::uint8_t, kPacketFrameMax> buffer{};
  auto block = PacketAllocateSendPacket(*adapter, false);
  PacketSetConditions(*block, buffer, 0, {});
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t got = read(*adapter, *block, frames);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PacketCloseDevice(std::move(adapter));
  PacketReleaseSendPacket(std::move(block));
  return got == frames ? s * 1e9 / frames : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t frames = argc > 1 ? std::uint32_t(std::atol(argv[1])) : 500'000;
  sim::SimAdapterConfig config = sim::DefaultAdapters()[0];
  config.generate = false;
  sim::Configure({config});
  if (!platform::LoadDriver("sim")) return 1;

  const double single = NsPerFrame(config, frames, [](PacketAdapter& a, PacketIoBlock& b, std::uint32_t n) {
    std::uint32_t got = 0;
    while (got < n) {
      std::uint32_t count = 0;
      // Stops on a failed read or an empty one, so a short count reaches NsPerFrame and turns the
      // result into -1.
      if (!PacketReadFrame(a, b, true, count) || count == 0) break;
      ++got;
    }
    return got;
  });
  sim::Configure({config});
  const double batch = NsPerFrame(config, frames, [](PacketAdapter& a, PacketIoBlock& b, std::uint32_t n) {
    std::uint32_t got = 0;
    while (got < n) {
      std::uint32_t count = 0;
      // The callback keeps every frame; count is the number of frames in this batch, and the
      // counts are summed until all queued frames are read.
      if (!PacketReadFrames(a, b, [](std::span<const std::uint8_t>) { return true; }, count) || count == 0) break;
      got += count;
    }
    return got;
  });
  std::printf("%-34s %10.0f ns/frame\n", "PacketReadFrame, one at a time", single);
  std::printf("%-34s %10.0f ns/frame\n", "PacketReadFrames, in batches", batch);
  // Exits with 1 if either measurement failed.
  return single < 0 || batch < 0;
}

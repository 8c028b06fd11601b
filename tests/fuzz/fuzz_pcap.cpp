// Fuzzes pcap and pcapng reading through libpcap and Open's listing of the
// frames through the store slots, the row builder and the statistics tables.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "FuzzBench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  if (size == 0) return 0;
  Workbench& bench = fuzz::Bench();
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  PcapReader reader;
  std::string error;
  if (!reader.Open(stream, "fuzz", error)) return 0;
  CaptureWindow window;
  OpenReport report;
  bench.Load(reader, window, report, error);
  for (int i = 0; i < window.frames.size(); ++i)
    if (window.frames.Length(i) < 1 || window.frames.Length(i) > kMaxFrameLength) __builtin_trap();
  return 0;
}

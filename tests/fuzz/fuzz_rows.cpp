// Fuzzes the row builder on one frame: the input is the frame's bytes (at
// most 1514), read from a store slot as every listing does. Each input is
// built twice, the second time with a fragment train left pending by the
// first, so both branches of the train bookkeeping are reached.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzBench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  if (size == 0) return 0;
  Workbench& bench = fuzz::Bench();
  const std::size_t n = size < std::size_t(kMaxFrameLength) ? size : std::size_t(kMaxFrameLength);
  bench.Store().LoadSlot(0, std::span(data, n), std::int16_t(n), std::span("2026/12/13 10:00:00.000"));
  bench.Builder().ResetFragments();
  bench.Builder().ResetTimes();
  CaptureWindow window;
  AddFrameRow(window, bench.Builder(), bench.Store().Slot(0));
  AddFrameRow(window, bench.Builder(), bench.Store().Slot(0));
  return 0;
}

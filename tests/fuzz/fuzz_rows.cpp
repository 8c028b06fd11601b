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
  CaptureWindow window;
  fuzz::ListFrameTwice(bench, std::span(data, size), window);
  return 0;
}

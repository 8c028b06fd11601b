// Fuzzes the ".Net" reader and Open's listing of its records through the
// store slots, the row builder and the statistics tables.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzBench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  Workbench& bench = fuzz::Bench();
  NetFileReader reader;
  if (reader.OpenBytes(std::span(data, size)) != NetFileReader::Status::Ok) return 0;
  CaptureWindow window;
  window.title = reader.Title();
  OpenReport report;
  bench.Load(reader, window, report);
  // Every row refers to its own frame.
  for (const FrameRow& row : window.rows)
    if (row.FrameIndex() < 0 || row.FrameIndex() >= window.frames.size()) __builtin_trap();
  return 0;
}

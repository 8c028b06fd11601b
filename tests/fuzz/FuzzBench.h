// The workbench the fuzz targets list frames with: the shipped protocol
// definitions and port map, loaded once; and the listing of one input frame
// that the frame targets share.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "capture/CaptureWindow.h"
#include "frames/CapturedFrame.h"
#include "capture/Workbench.h"

namespace tramlet::fuzz {

inline Workbench& Bench() {
  static Workbench* bench = [] {
    if (chdir(TRAMLET_SOURCE_DIR) != 0) std::abort();
    static Workbench b;
    std::string error;
    if (!b.Start(error)) std::abort();
    return &b;
  }();
  return *bench;
}

// The input as one frame (cut to the longest frame) in store slot 0, listed
// twice into the window as a window lists frames; the fragment and time
// bookkeeping of earlier inputs is reset first, so each input starts alike.
inline void ListFrameTwice(Workbench& bench, std::span<const std::uint8_t> input,
                           CaptureWindow& window) {
  const std::size_t n = input.size() < std::size_t(kMaxFrameLength) ? input.size()
                                                                     : std::size_t(kMaxFrameLength);
  bench.Store().LoadSlot(0, input.first(n), std::int16_t(n), std::span("2026/12/13 10:00:00.000"));
  bench.Builder().ResetFragments();
  bench.Builder().ResetTimes();
  AddFrameRow(window, bench.Builder(), bench.Store().Slot(0));
  AddFrameRow(window, bench.Builder(), bench.Store().Slot(0));
}

}  // namespace tramlet::fuzz

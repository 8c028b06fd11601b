// Fuzzes the detail decoder: the input is one frame (at most 1514 bytes),
// listed twice as a window lists frames; each row is then selected (its
// definitions restored and its decode tree rebuilt, with and without the
// checksum repair); every decode line's byte range must lie in the frame and
// agree with the range its text gives over the decoder's definitions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FuzzBench.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/detail/FieldRange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  if (size == 0) return 0;
  Workbench& bench = fuzz::Bench();
  CaptureWindow window;
  fuzz::ListFrameTwice(bench, std::span(data, size), window);
  static DetailDecoder decoder(bench.Tree());
  DecodeTree tree;
  for (const FrameRow& row : window.rows) {
    for (bool repair : {false, true}) {
      decoder.ShowFrame(window.frames, row, tree, repair);
      const int length = window.frames.Length(row.FrameIndex());
      for (int k = 1; k <= tree.LineCount(); ++k) {
        const DecodeItem& line = *tree.Line(k);
        const auto r = line.Selection();
        if (r && (r->start < 0 || r->end > length || r->start >= r->end)) std::abort();
        if (r != SelectionRange(bench.Tree(), line.text, line.shift, length, true, &decoder.Overlay())) std::abort();
      }
    }
  }
  return 0;
}

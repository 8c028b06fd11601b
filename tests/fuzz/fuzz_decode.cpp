// Fuzzes the detail decoder: the input is one frame (at most 1514 bytes),
// listed twice as a window lists frames; each row is then selected (its
// definitions restored and its decode tree rebuilt, with and without the
// checksum repair) and every decode line is selected for its byte range.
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
        auto r = SelectionRange(bench.Tree(), tree.Line(k)->text, tree.shift, length);
        if (r && (r->start < 0 || r->end > length || r->start >= r->end)) std::abort();
      }
    }
  }
  return 0;
}

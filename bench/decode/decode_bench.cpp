// Prints the median time to decode one frame as a selection does
// (ResetVariableDefinitions + DecodeFrameDetail, the whole tree with every
// line's byte range), over every frame of a capture file, and the same per
// protocol. Goal: under 50 us.
//   tramlet-bench-decode [CAPTURE [RUN_DIR [ROUNDS]]]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "common/FrameBytes.h"
#include "common/Text.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/detail/FieldRange.h"

using namespace tramlet;

namespace {

struct Listed {
  FrameRow row;
  std::vector<std::uint8_t> block;
  std::int16_t length;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string capture = argc > 1 ? argv[1] : TRAMLET_SAMPLE;
  const std::string runDir = argc > 2 ? argv[2] : TRAMLET_RUN_DIR;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2000;
  if (chdir(runDir.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", runDir.c_str());
    return 1;
  }
  Workbench bench;
  std::string error;
  if (!bench.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CaptureWindow window;
  OpenReport report;
  if (bench.Open(capture, window, report, error) != Workbench::OpenStatus::Opened) {
    std::fprintf(stderr, "cannot open %s: %s\n", capture.c_str(), error.c_str());
    return 1;
  }
  // Every listed frame as a selection hands it to the decoder: its row and
  // its block of 4 x its length (a file listed in place is read once here,
  // so the timing holds the decode only).
  std::vector<Listed> listed;
  for (int pos = 0; pos < window.RowCount(); ++pos) {
    Listed l{window.Row(pos), {}, 0};
    const FrameBytes bytes = window.Bytes(l.row.FrameIndex());
    l.length = std::int16_t(bytes.length());
    l.block.assign(std::size_t(std::max(4 * bytes.length(), 1)), 0);
    std::copy_n(bytes.frame().data(), bytes.length(), l.block.data());
    listed.push_back(std::move(l));
  }
  if (listed.empty()) {
    std::fprintf(stderr, "%s lists no frames\n", capture.c_str());
    return 1;
  }
  DetailDecoder decoder(bench.Tree());
  DecodeTree tree;
  std::vector<double> all;
  std::map<std::string, std::vector<double>> byProtocol;
  std::size_t lines = 0;
  for (int r = 0; r < rounds; ++r) {
    for (Listed& l : listed) {
      const FrameRow& row = l.row;
      const auto t0 = std::chrono::steady_clock::now();
      decoder.ShowFrame(l.block, l.length, row, tree);
      const auto t1 = std::chrono::steady_clock::now();
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      all.push_back(us);
      byProtocol[std::string(TextBeforeFirst(row.summary, ':'))].push_back(us);
      lines += std::size_t(tree.LineCount());
    }
  }
  // Finding a line's byte range again from its text alone (what selecting a
  // line cost before the lines carried their ranges), for scale.
  std::vector<double> select;
  for (Listed& l : listed) {
    decoder.ShowFrame(l.block, l.length, l.row, tree);
    const auto t0 = std::chrono::steady_clock::now();
    const int n = tree.LineCount();
    for (int k = 1; k <= n; ++k)
      SelectionRange(bench.Tree(), tree.Line(k)->text, tree.Line(k)->shift, l.length, true,
                     &decoder.Overlay());
    const auto t1 = std::chrono::steady_clock::now();
    if (n) select.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / n);
  }
  std::printf(
      "decode one frame (reset + whole tree + line ranges): median %.2f us over %zu decodes of %zu frames "
      "(%.1f lines per frame); goal < 50 us\n",
      Median(all), all.size(), listed.size(), double(lines) / double(all.size()));
  std::printf("byte range of one line from its text: median %.2f us\n", Median(select));
  for (const auto& [name, times] : byProtocol)
    std::printf("  %-45s median %7.2f us\n", name.empty() ? "(empty summary)" : name.c_str(), Median(times));
  return 0;
}

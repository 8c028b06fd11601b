// tramlet-bench-index FILE: what a capture window over a pcap or pcapng file
// of any size costs in the core, step by step as the window takes them:
//   first page   OpenInPlace, the pass's first 4096 frames and row 0 built
//   index        the rest of the pass with the statistics tables
//   sort         by "封包內容" (summary) and by "長度" (length), keys and order
//   select       the row and the bytes of a frame near the end (median of 50)
// and the peak resident memory of the process (VmHWM) after each step.
// Run in the run directory (Protocol/ and Config/). One line a figure, as
// "name value unit", for the bench script that sets them beside the peers.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "capture/FileFrames.h"
#include "capture/ListSort.h"
#include "capture/Workbench.h"

using namespace tramlet;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The process's CPU time, milliseconds: steadier than the wall clock on a
// busy machine.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long PeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: tramlet-bench-index FILE\n"), 2;
  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;

  const auto t0 = Clock::now();
  const double c0 = CpuMs();
  CaptureWindow window;
  if (bench.OpenInPlace(argv[1], window, error) != Workbench::OpenStatus::Opened || !window.file)
    return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  FileFrames::Step step = window.file->IndexMore(4096, window.stats, error);
  if (window.RowCount() > 0) (void)window.Row(0);
  std::printf("first_page_ms %.1f ms\n", Ms(t0));

  while (step == FileFrames::Step::More) step = window.file->IndexMore(65536, window.stats, error);
  if (step == FileFrames::Step::Damaged) std::fprintf(stderr, "%s\n", error.c_str());
  const double indexMs = Ms(t0);
  const int rows = window.RowCount();
  std::printf("frames %d\n", rows);
  std::printf("index_ms %.1f ms\n", indexMs);
  std::printf("index_cpu_ms %.1f ms\n", CpuMs() - c0);
  std::printf("index_peak_mb %.1f MB\n", PeakKb() / 1024.0);
  std::printf("window_core_mb %.1f MB\n", double(window.file->MemoryBytes()) / (1 << 20));

  // What the text sort pays to build every row once (its keys come from a
  // visit like this one).
  auto t1 = Clock::now();
  double c1 = CpuMs();
  std::size_t textBytes = 0;
  VisitRows(window, [&](int, const FrameRow& row, const FrameBytes&) { textBytes += row.summary.size(); });
  std::printf("rows_built_ms %.1f ms\n", Ms(t1));
  std::printf("rows_built_cpu_ms %.1f ms\n", CpuMs() - c1);
  std::printf("summary_text_mb %.1f MB\n", double(textBytes) / (1 << 20));

  t1 = Clock::now();
  c1 = CpuMs();
  window.Reorder(SortedOrder(window, kColSummary, true));
  std::printf("sort_summary_ms %.1f ms\n", Ms(t1));
  std::printf("sort_summary_cpu_ms %.1f ms\n", CpuMs() - c1);
  t1 = Clock::now();
  c1 = CpuMs();
  window.Reorder(SortedOrder(window, kColLength, true));
  std::printf("sort_length_ms %.1f ms\n", Ms(t1));
  std::printf("sort_length_cpu_ms %.1f ms\n", CpuMs() - c1);
  std::printf("sort_peak_mb %.1f MB\n", PeakKb() / 1024.0);

  std::vector<double> select;
  long long sum = 0;
  for (int i = 0; i < 50 && rows > 0; ++i) {
    const int pos = std::max(0, rows - 1 - i * 997 % std::max(1, std::min(rows, 100000)));
    const auto t2 = Clock::now();
    const FrameRow& row = window.Row(pos);
    const FrameBytes bytes = window.Bytes(row.FrameIndex());
    sum += row.length + bytes.length();
    select.push_back(Ms(t2));
  }
  std::sort(select.begin(), select.end());
  if (!select.empty()) std::printf("select_ms %.3f ms\n", select[select.size() / 2]);
  std::printf("peak_mb %.1f MB\n", PeakKb() / 1024.0);
  return sum < 0;
}

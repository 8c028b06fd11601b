// tramlet-bench-window [CAPTURE]: times building the rows and statistics of
// a full capture window (2048 frames) as Stop and Display and Open do: the
// frames are taken from the store's slots through AddFrameRow. Run in the
// run directory (Protocol/ and Config/). CAPTURE defaults to the sample.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "files/PcapFile.h"

using namespace tramlet;

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : TRAMLET_SAMPLE;
  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  PcapReader reader;
  if (!reader.Open(file, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::string> times;
  PcapFrame f;
  char time[kReceiveTimeLength];
  while (frames.size() < std::size_t(kCaptureRingSize) && reader.Next(f, error) == PcapReader::Result::Frame) {
    frames.emplace_back(f.bytes.begin(), f.bytes.end());
    FormatReceiveTime(f.seconds, f.microseconds, time);
    times.emplace_back(time, sizeof time);
  }
  if (frames.empty()) return std::fprintf(stderr, "%s: no frames\n", file.c_str()), 1;
  // Fill the ring as a capture of 2048 frames would (the file's frames in turn).
  bench.Store().Reset();
  for (int i = 0; i < kCaptureRingSize; ++i) {
    const std::size_t k = std::size_t(i) % frames.size();
    bench.Store().Append(frames[k], times[k]);
  }
  std::vector<double> ms;
  for (int round = 0; round < 30; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    CaptureWindow window;
    window.frames.Reserve(kCaptureRingSize);
    window.rows.reserve(kCaptureRingSize);
    bench.Builder().ResetTimes();
    for (int slot : bench.Store().HeldFrames()) AddFrameRow(window, bench.Builder(), bench.Store().Slot(slot));
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("window of %d frames (rows + statistics): median %.2f ms, best %.2f ms (goal < 5 ms)\n",
              kCaptureRingSize, ms[ms.size() / 2], ms.front());
  return 0;
}

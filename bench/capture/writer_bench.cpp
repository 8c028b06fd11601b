// What writing a capture file costs per frame, apart from capturing: the
// frames a live capture streams to its -w file go through PcapWriter on the
// reader's thread, so its cost is part of tramlet-cli capture's CPU time per
// frame (bench/capture/run.sh). Writes FRAMES frames of 64 bytes through
// PcapWriter as pcap and as pcapng, and, for comparison, the same pcap
// records gathered in a 1 MB buffer of our own and written with write(2).
// Prints the CPU seconds (user and system) per million frames of each.
//
//   tramlet_writer_bench [FRAMES] [FOLDER]   (default 5000000, the system's temporary folder)
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/PcapFile.h"

using namespace tramlet;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PerMillion(long frames, const std::function<bool(long)>& run) {
  const double start = CpuSeconds();
  if (!run(frames)) return -1;
  return (CpuSeconds() - start) * 1e6 / double(frames);
}

std::array<std::uint8_t, 64> Frame() {
  std::array<std::uint8_t, 64> f{};
  f[12] = 0x08;
  f[14] = 0x45;
  return f;
}

bool ThroughPcapWriter(const std::filesystem::path& path, CaptureFormat format, long frames) {
  PcapWriter writer;
  std::string error;
  if (!writer.Create(path, format, error)) return false;
  const auto frame = Frame();
  for (long i = 0; i < frames; ++i) {
    if (!writer.Write(frame, 1797112800 + i / 1000000, i % 1000000)) return false;
    if (i % 150000 == 0 && !writer.Flush()) return false;  // as the capture flushes every 168 ms
  }
  return writer.Close(error);
}

// pcap records (16-byte header, then the frame) in a buffer written out
// when full: one copy per frame and no stream lock.
bool ThroughOwnBuffer(const std::filesystem::path& path, long frames) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const int fd = fileno(f);
  const std::uint32_t fileHeader[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
  std::vector<std::uint8_t> buffer(1 << 20);
  std::size_t used = 0;
  std::memcpy(buffer.data(), fileHeader, sizeof fileHeader);
  used = sizeof fileHeader;
  const auto frame = Frame();
  bool ok = true;
  for (long i = 0; i < frames && ok; ++i) {
    if (used + 16 + frame.size() > buffer.size()) {
      ok = write(fd, buffer.data(), used) == ssize_t(used);
      used = 0;
    }
    const std::uint32_t header[4] = {std::uint32_t(1797112800 + i / 1000000), std::uint32_t(i % 1000000),
                                     std::uint32_t(frame.size()), std::uint32_t(frame.size())};
    std::memcpy(buffer.data() + used, header, 16);
    std::memcpy(buffer.data() + used + 16, frame.data(), frame.size());
    used += 16 + frame.size();
  }
  ok = ok && write(fd, buffer.data(), used) == ssize_t(used);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 5'000'000;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const std::filesystem::path path = folder / ("tramlet-writer-bench-" + std::to_string(getpid()));
  const double pcap = PerMillion(frames, [&](long n) {
    return ThroughPcapWriter(path.string() + ".pcap", CaptureFormat::Pcap, n);
  });
  const double pcapng = PerMillion(frames, [&](long n) {
    return ThroughPcapWriter(path.string() + ".pcapng", CaptureFormat::PcapNg, n);
  });
  const double own = PerMillion(frames, [&](long n) { return ThroughOwnBuffer(path.string() + ".raw", n); });
  for (const char* ext : {".pcap", ".pcapng", ".raw"}) std::filesystem::remove(path.string() + ext);
  std::printf("%-44s %8.3f CPU s / M frames\n", "PcapWriter, pcap", pcap);
  std::printf("%-44s %8.3f CPU s / M frames\n", "PcapWriter, pcapng", pcapng);
  std::printf("%-44s %8.3f CPU s / M frames\n", "pcap records in a 1 MB buffer, write(2)", own);
  return pcap < 0 || pcapng < 0 || own < 0;
}

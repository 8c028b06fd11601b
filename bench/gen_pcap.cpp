// tramlet-bench-gen TEMPLATE.pcap OUT.pcap N: writes N Ethernet frames made
// from the template capture's frames in turn, with addresses, IP
// identifications and ports varied and timestamps 1 ms apart, so a listing
// meets many hosts, ports and seconds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/PcapFile.h"

using namespace tramlet;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tramlet-bench-gen TEMPLATE.pcap OUT.pcap N\n");
    return 2;
  }
  std::string error;
  PcapReader reader;
  if (!reader.Open(argv[1], error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  std::vector<std::vector<std::uint8_t>> templates;
  PcapFrame f;
  while (reader.Next(f, error) == PcapReader::Result::Frame) templates.emplace_back(f.bytes.begin(), f.bytes.end());
  if (templates.empty()) return std::fprintf(stderr, "%s: no frames\n", argv[1]), 1;

  const long long n = std::atoll(argv[3]);
  PcapWriter writer;
  if (!writer.Create(argv[2], CaptureFormat::Pcap, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  const std::int64_t start = 1797156000;
  std::vector<std::uint8_t> frame;
  for (long long i = 0; i < n; ++i) {
    frame = templates[std::size_t(i % (long long)templates.size())];
    const bool ip = frame.size() >= 38 && frame[12] == 0x08 && frame[13] == 0x00;
    if (ip) {
      const auto v = std::uint32_t(i / (long long)templates.size());
      frame[18] = std::uint8_t(v >> 8);   // identification
      frame[19] = std::uint8_t(v);
      frame[29] = std::uint8_t(v % 200 + 1);  // source host
      const bool ports = (frame[23] == 6 || frame[23] == 17) && (frame[20] & 0x3F) == 0 && frame[21] == 0;
      if (ports && frame.size() >= 38) {
        // The high (client) port of the two varies.
        int at = (frame[34] << 8 | frame[35]) > (frame[36] << 8 | frame[37]) ? 34 : 36;
        const int port = 32768 + int(v % 20000);
        frame[std::size_t(at)] = std::uint8_t(port >> 8);
        frame[std::size_t(at) + 1] = std::uint8_t(port);
      }
    }
    writer.Write(frame, start + i / 1000, (i % 1000) * 1000);
  }
  if (!writer.Close(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  return 0;
}

// tramlet-bench-filter FILE.pcap [EXPR ...]: for each expression, the time
// the display filter takes to test every frame of the file, and the time to
// search every frame for a hex byte string (the window's Search), measured
// apart from reading the file. Prints, never judges; the goal is under 1 s
// for 10^6 frames.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "filter/DisplayFilter.h"
#include "files/PcapFile.h"

using namespace tramlet;

namespace {

// The frames of the file, packed into one buffer (a window's frame table is
// laid out alike).
struct Frames {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> starts;  // one more than the frames: the end
  std::size_t Count() const { return starts.size() - 1; }
  FrameBytes At(std::size_t i) const {
    return FrameBytes(std::span(bytes.data() + starts[i], starts[i + 1] - starts[i]), int(starts[i + 1] - starts[i]));
  }
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tramlet-bench-filter FILE.pcap [EXPR ...]\n");
    return 2;
  }
  std::vector<std::string> expressions(argv + 2, argv + argc);
  if (expressions.empty())
    expressions = {"tcp.port == 443",
                   "ip.addr == 10.0.0.0/8 && tcp.flags.syn == 1",
                   "dns || (ipv6 && icmpv6.type == 135)",
                   "vlan.id == 5 || eth.type == 0x0806",
                   "!(tcp.len == 0) && http",
                   "frame contains \"HTTP/1.1\""};
  std::vector<DisplayFilter> filters;
  for (const std::string& text : expressions) {
    FilterError e;
    std::optional<DisplayFilter> filter = DisplayFilter::Compile(text, e);
    if (!filter) {
      std::fprintf(stderr, "%s: %s at %d\n", text.c_str(), e.reason.c_str(), e.position);
      return 2;
    }
    filters.push_back(std::move(*filter));
  }
  FilterError e;
  const std::vector<std::uint8_t> needle = *ParseHexBytes("de ad be ef", e);

  PcapReader reader;
  std::string error;
  if (!reader.Open(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The file is read a block of frames at a time (memory stays small); only
  // the tests of the frames in memory are timed.
  constexpr std::size_t kBlock = 65536;
  std::vector<double> seconds(filters.size() + 1, 0.0);
  std::vector<std::size_t> kept(filters.size() + 1, 0);
  std::size_t n = 0;
  Frames frames;
  PcapFrame frame;
  for (bool more = true; more;) {
    frames.bytes.clear();
    frames.starts.assign(1, 0);
    while (frames.Count() < kBlock && (more = reader.Next(frame, error) == PcapReader::Result::Frame)) {
      frames.bytes.insert(frames.bytes.end(), frame.bytes.begin(), frame.bytes.end());
      frames.starts.push_back(frames.bytes.size());
    }
    for (std::size_t f = 0; f <= filters.size(); ++f) {
      const auto start = std::chrono::steady_clock::now();
      std::size_t k = 0;
      if (f < filters.size()) {
        for (std::size_t i = 0; i < frames.Count(); ++i)
          k += filters[f].Matches(FilterFrame{int(n + i + 1), frames.At(i), {}});
      } else {
        // Search: every frame's bytes for a byte string.
        for (std::size_t i = 0; i < frames.Count(); ++i) k += ContainsBytes(frames.At(i).frame(), needle);
      }
      seconds[f] += Seconds(std::chrono::steady_clock::now() - start);
      kept[f] += k;
    }
    n += frames.Count();
  }
  std::printf("%zu frames\n", n);
  for (std::size_t f = 0; f <= filters.size(); ++f) {
    const std::string name = f < filters.size() ? "filter '" + expressions[f] + "'" : "search bytes 'de ad be ef'";
    std::printf("%-58s %8zu kept %7.3f s %6.1f ns/frame %7.3f s per 10^6 frames (goal < 1 s)\n", name.c_str(),
                kept[f], seconds[f], seconds[f] * 1e9 / double(n ? n : 1), seconds[f] * 1e6 / double(n ? n : 1));
  }
  return 0;
}

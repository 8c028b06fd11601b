// tramlet-cli convert IN OUT: ".Net" <-> pcap / pcapng. The output format
// comes from OUT's extension, the input format from IN's first bytes.
// Receive times map to timestamps in local time and back. A ".Net" file
// holds at most 2048 frames; frames past those are counted on stderr.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Cli.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

namespace fs = std::filesystem;

struct Frame {
  std::vector<std::uint8_t> bytes;
  std::string receiveTime;
};

// Where the frames go: a ".Net" file is written once its frames are known
// (the header holds their count); pcap files are written as they come.
class Sink {
 public:
  Sink(const fs::path& out, CaptureFormat format) : out_(out), format_(format) {}

  bool Begin(std::string& error) {
    return format_ == CaptureFormat::Net || pcap_.Create(out_, format_, error);
  }
  void Add(std::span<const std::uint8_t> bytes, std::string_view receiveTime, std::int64_t seconds,
           std::int64_t microseconds) {
    if (format_ != CaptureFormat::Net) {
      pcap_.Write(bytes, seconds, microseconds);
    } else if (frames_.size() < std::size_t(kNetMaxRecords)) {
      frames_.push_back({{bytes.begin(), bytes.end()}, std::string(receiveTime)});
    } else {
      ++leftOut_;
    }
  }
  bool Finish(std::string_view title, std::string& error) {
    if (format_ != CaptureFormat::Net) return pcap_.Close(error);
    std::error_code ec;
    fs::path full = fs::absolute(out_, ec);
    NetFileWriter w;
    if (!w.Create(out_, int(frames_.size()), SavedTitleCp950(title, (ec ? out_ : full).string()), error))
      return false;
    for (const Frame& f : frames_) w.Write(f.bytes, f.receiveTime);
    return w.Close(error);
  }
  long long LeftOut() const { return leftOut_; }

 private:
  fs::path out_;
  CaptureFormat format_;
  PcapWriter pcap_;
  std::vector<Frame> frames_;
  long long leftOut_ = 0;
};

// A ".Net" input: every good record.
int FromNet(const fs::path& in, Sink& sink, std::string& title) {
  NetFileReader reader;
  std::string error;
  if (reader.Open(in, error) != NetFileReader::Status::Ok) return Fail(error);
  title = reader.Title();
  if (!sink.Begin(error)) return Fail(error);
  NetRecord rec;
  while (reader.Next(rec)) {
    std::string_view time(rec.time.data(), std::find(rec.time.begin(), rec.time.end(), '\0') - rec.time.begin());
    std::int64_t s = 0, us = 0;
    ParseReceiveTime(time, s, us);
    sink.Add(rec.area.first(std::size_t(rec.length)), time, s, us);
  }
  if (reader.Skipped() > 0)
    std::fprintf(stderr, "%d corrupt record(s) skipped (frame length not within 1..1514)\n", reader.Skipped());
  return kExitOk;
}

// A pcap or pcapng input: every frame, streamed.
int FromPcap(const fs::path& in, Sink& sink, std::string& title, std::string& damage) {
  PcapReader reader;
  std::string error;
  if (!reader.Open(in, error)) return Fail(error);
  title = in.filename().string();
  if (!sink.Begin(error)) return Fail(error);
  PcapFrame f;
  char time[kReceiveTimeLength];
  PcapReader::Result r;
  while ((r = reader.Next(f, damage)) == PcapReader::Result::Frame) {
    FormatReceiveTime(f.seconds, f.microseconds, time);
    sink.Add(f.bytes, std::string_view(time, sizeof time), f.seconds, f.microseconds);
  }
  if (r != PcapReader::Result::Error) damage.clear();
  if (reader.CutFrames() > 0)
    std::fprintf(stderr, "%lld frame(s) longer than 1514 bytes cut to 1514 bytes\n", reader.CutFrames());
  if (reader.EmptyFrames() > 0) std::fprintf(stderr, "%lld empty frame(s) skipped\n", reader.EmptyFrames());
  return kExitOk;
}

int Convert(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("convert takes an input and an output file");
  const fs::path in = args[0], out = args[1];
  std::optional<CaptureFormat> outFormat = CaptureFormatFromName(out);
  if (!outFormat) return UsageError("cannot tell the output format from " + args[1] + " (.Net, .pcap, .cap or .pcapng)");
  std::optional<CaptureFormat> inFormat = SniffCaptureFormat(in);
  if (!inFormat) {
    NetFileReader probe;
    std::string error;
    probe.Open(in, error);
    return Fail(error);
  }
  std::error_code ec;
  if (fs::equivalent(in, out, ec)) return Fail(args[1] + ": the output would overwrite the input");

  Sink sink(out, *outFormat);
  std::string title, damage;
  int status = *inFormat == CaptureFormat::Net ? FromNet(in, sink, title) : FromPcap(in, sink, title, damage);
  if (status != kExitOk) return status;
  std::string error;
  if (!sink.Finish(title, error)) return Fail(error);
  if (sink.LeftOut() > 0)
    std::fprintf(stderr, "%lld frame(s) after the first 2048 not written (a .Net file holds at most 2048)\n",
                 sink.LeftOut());
  // Damage in the input: what came before it was converted.
  return damage.empty() ? kExitOk : Fail(damage);
}

}  // namespace

TRAMLET_CLI_COMMAND("convert", "convert IN OUT", Convert);

}  // namespace tramlet::cli

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/PcapFile.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Per-process names: ctest runs tests of this file in parallel processes.
fs::path Temp(const std::string& name) {
  return fs::path(::testing::TempDir()) / ("tramlet-" + std::to_string(::getpid()) + "-" + name);
}

struct Frame {
  Bytes bytes;
  std::int64_t seconds;
  std::int64_t microseconds;
};

std::vector<Frame> SomeFrames() {
  std::vector<Frame> frames;
  const int lengths[] = {60, 1514, 1, 61, 342};
  for (int i = 0; i < 5; ++i) {
    Bytes b(std::size_t(lengths[i]));
    for (std::size_t j = 0; j < b.size(); ++j) b[j] = std::uint8_t(i * 31 + j);
    frames.push_back({b, 1797112800 + i, i * 200000 + 7});
  }
  return frames;
}

void WriteFile(const fs::path& path, CaptureFormat format, const std::vector<Frame>& frames) {
  PcapWriter w;
  std::string error;
  ASSERT_TRUE(w.Create(path, format, error)) << error;
  for (const Frame& f : frames) ASSERT_TRUE(w.Write(f.bytes, f.seconds, f.microseconds));
  ASSERT_TRUE(w.Close(error)) << error;
}

std::vector<Frame> ReadFile(const fs::path& path, PcapReader& reader, std::string& error,
                            PcapReader::Result& last) {
  std::vector<Frame> out;
  EXPECT_TRUE(reader.Open(path, error)) << error;
  PcapFrame f;
  while ((last = reader.Next(f, error)) == PcapReader::Result::Frame)
    out.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.seconds, f.microseconds});
  return out;
}

TEST(PcapFile, PcapAndPcapNgRoundTripEveryFrameAndTimestamp) {
  for (CaptureFormat format : {CaptureFormat::Pcap, CaptureFormat::PcapNg}) {
    fs::path path = Temp(format == CaptureFormat::Pcap ? "rt.pcap" : "rt.pcapng");
    std::vector<Frame> frames = SomeFrames();
    WriteFile(path, format, frames);
    EXPECT_EQ(SniffCaptureFormat(path), format);
    PcapReader reader;
    std::string error;
    PcapReader::Result last;
    std::vector<Frame> back = ReadFile(path, reader, error, last);
    EXPECT_EQ(last, PcapReader::Result::End) << error;
    ASSERT_EQ(back.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(back[i].bytes, frames[i].bytes) << i;
      EXPECT_EQ(back[i].seconds, frames[i].seconds);
      EXPECT_EQ(back[i].microseconds, frames[i].microseconds);
    }
    EXPECT_EQ(reader.CutFrames(), 0);
    fs::remove(path);
  }
}

TEST(PcapFile, FramesOver1514AreCutAndCounted) {
  fs::path path = Temp("long.pcap");
  std::vector<Frame> frames = {{Bytes(9000, 0x11), 1, 0}, {Bytes(60, 0x22), 2, 0}, {Bytes(1515, 0x33), 3, 0}};
  WriteFile(path, CaptureFormat::Pcap, frames);
  PcapReader reader;
  std::string error;
  PcapReader::Result last;
  std::vector<Frame> back = ReadFile(path, reader, error, last);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].bytes.size(), 1514u);
  EXPECT_EQ(back[1].bytes.size(), 60u);
  EXPECT_EQ(back[2].bytes.size(), 1514u);
  EXPECT_EQ(reader.CutFrames(), 2);
  fs::remove(path);
}

TEST(PcapFile, TruncatedFileGivesTheGoodFramesThenAnError) {
  fs::path path = Temp("cut.pcap");
  WriteFile(path, CaptureFormat::Pcap, SomeFrames());
  fs::resize_file(path, fs::file_size(path) - 100);  // into the last frame (342 bytes)
  PcapReader reader;
  std::string error;
  PcapReader::Result last;
  std::vector<Frame> back = ReadFile(path, reader, error, last);
  EXPECT_EQ(back.size(), 4u);
  EXPECT_EQ(last, PcapReader::Result::Error);
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  fs::remove(path);
}

TEST(PcapFile, UnreadableInputsAreRefusedWithAReason) {
  PcapReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open("/nonexistent/x.pcap", error));
  EXPECT_FALSE(error.empty());

  fs::path garbage = Temp("garbage.pcap");
  std::ofstream(garbage) << "this is not a capture file at all";
  error.clear();
  EXPECT_FALSE(reader.Open(garbage, error));
  EXPECT_FALSE(error.empty());

  // A capture of another link type (raw IP) is not Ethernet frames.
  fs::path raw = Temp("raw.pcap");
  {
    pcap_t* dead = pcap_open_dead(DLT_RAW, 65535);
    pcap_dumper_t* d = pcap_dump_open(dead, raw.c_str());
    pcap_dump_close(d);
    pcap_close(dead);
  }
  error.clear();
  EXPECT_FALSE(reader.Open(raw, error));
  EXPECT_NE(error.find("Ethernet"), std::string::npos) << error;
  fs::remove(garbage);
  fs::remove(raw);
}

TEST(PcapFile, FormatsByNameAndByContent) {
  const std::pair<const char*, std::optional<CaptureFormat>> names[] = {
      {"a.Net", CaptureFormat::Net},     {"a.net", CaptureFormat::Net},       {"a.pcap", CaptureFormat::Pcap},
      {"a.CAP", CaptureFormat::Pcap},    {"a.pcapng", CaptureFormat::PcapNg}, {"a.txt", std::nullopt},
      {"pcap", std::nullopt},
  };
  for (const auto& [name, want] : names) EXPECT_EQ(CaptureFormatFromName(name), want) << name;
  fs::path net = Temp("sniff.Net");
  std::ofstream(net) << "\x03\x00title";
  EXPECT_EQ(SniffCaptureFormat(net), CaptureFormat::Net);
  EXPECT_EQ(SniffCaptureFormat("/nonexistent/x"), std::nullopt);
  fs::remove(net);
}

TEST(PcapFile, ReceiveTimesAndTimestampsMapThroughLocalTime) {
  // Under TZ=UTC (as the tests run) 1797112800 is 2026/12/12 22:00:00.
  char text[24] = {};
  FormatReceiveTime(1797112800, 375999, text);
  std::int64_t s = 0, us = 0;
  ASSERT_TRUE(ParseReceiveTime(text, s, us));
  EXPECT_EQ(s, 1797112800);
  EXPECT_EQ(us, 375000);
  if (std::string(getenv("TZ") ? getenv("TZ") : "") == "UTC") {
    EXPECT_STREQ(text, "2026/12/12 22:00:00.375");
  }
  const char* bad[] = {"", "2026/13/01 00:00:00.000", "garbage", "2026-12-13 10:00:00.000", "2026/12/13 24:00:00"};
  for (const char* b : bad) EXPECT_FALSE(ParseReceiveTime(b, s, us)) << b;
  EXPECT_TRUE(ParseReceiveTime("2026/12/13 10:00:00", s, us));  // milliseconds may be missing
}

TEST(PcapFile, TsharkReadsOurPcapNg) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  fs::path path = Temp("tshark.pcapng");
  std::vector<Frame> frames = SomeFrames();
  WriteFile(path, CaptureFormat::PcapNg, frames);
  fs::path out = Temp("tshark.out");
  std::string cmd = "tshark -n -r '" + path.string() + "' -T fields -e frame.len -e frame.time_epoch > '" +
                    out.string() + "' 2>'" + out.string() + ".err'";
  int status = std::system(cmd.c_str());
  if (status != 0) {
    std::ifstream err(out.string() + ".err");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    FAIL() << "tshark failed with status " << status << ": " << text;
  }
  fs::remove(out.string() + ".err");
  std::ifstream in(out);
  std::string len, epoch;
  for (const Frame& f : frames) {
    ASSERT_TRUE(in >> len >> epoch);
    EXPECT_EQ(len, std::to_string(f.bytes.size()));
    EXPECT_EQ(epoch.substr(0, epoch.find('.')), std::to_string(f.seconds));
  }
  EXPECT_FALSE(in >> len);
  fs::remove(path);
  fs::remove(out);
}

}  // namespace
}  // namespace tramlet

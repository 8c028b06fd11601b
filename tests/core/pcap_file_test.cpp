/*
 * Tests PcapReader and PcapWriter. Files the writer makes in pcap and pcapng are read back frame
 * for frame, frames over 1514 bytes are cut and counted, and damaged files give their good frames
 * and then an error. Pcap files made byte by byte are read both by the reader and by libpcap, and
 * every frame, count and error text must agree. NgBuilder makes pcapng files as other programs
 * would, in either byte order; ReadNg reads them from memory and catches what is sent to the file
 * message sink. Format sniffing, receive-time text, tshark reading and special files are covered
 * too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/FileMessages.h"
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

// Five frames of lengths 60, 1514, 1, 61 and 342, with byte j of frame i being i*31 + j. Frame i
// is at base + i seconds and i*200000 + 7 microseconds, so none of the five falls on a whole tenth
// of a second.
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

// Writes all frames and closes the file, failing at the first step the writer refuses.
void WriteFile(const fs::path& path, CaptureFormat format, const std::vector<Frame>& frames) {
  PcapWriter w;
  std::string error;
  ASSERT_TRUE(w.Create(path, format, error)) << error;
  for (const Frame& f : frames) ASSERT_TRUE(w.Write(f.bytes, f.seconds, f.microseconds));
  ASSERT_TRUE(w.Close(error)) << error;
}

// Reads frames until Next returns anything but Frame. That last result (End or Error) is left in
// last, and any message in error.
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
    // Sniffing the content finds the format the file was written in.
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
    // No frame exceeds 1514 bytes, so none is cut.
    EXPECT_EQ(reader.CutFrames(), 0);
    fs::remove(path);
  }
}

TEST(PcapFile, FramesOver1514AreCutAndCounted) {
  fs::path path = Temp("long.pcap");
  // 9000 and 1515 bytes both exceed 1514 and are cut to it; the 60-byte frame between them stays
  // whole.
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
  // The four whole frames come through before Next reports Error, and the message names the file.
  EXPECT_EQ(back.size(), 4u);
  EXPECT_EQ(last, PcapReader::Result::Error);
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  fs::remove(path);
}

// pcap records are read by the reader itself (for the usual file forms);
// what it gives must be what libpcap gives for the same file, damage
// included. A file made byte by byte: its header, then records whose
// captured length field may differ from the bytes that follow.
struct RawRecord {
  // captured is written into both the captured-length and the original-length fields of the record
  // header.
  std::uint32_t seconds, fraction, captured;
  std::size_t present;  // data bytes written after the record header
};

// Appends v as four bytes in the chosen byte order.
void PutWord(Bytes& b, std::uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

fs::path RawPcap(const std::string& name, bool bigEndian, bool nanoseconds, std::uint16_t minor,
                 std::uint32_t snaplen, const std::vector<RawRecord>& records, std::size_t cutTail = 0) {
  Bytes b;
  // The two values are pcap's microsecond and nanosecond magics; record fraction fields are read
  // in that unit.
  PutWord(b, nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4, bigEndian);
  // Packs major 2 and the minor so that the major comes first in the file in either order.
  // Big-endian writes 00 02 and then the minor; little-endian writes 02 00 and then the minor, low
  // byte first.
  PutWord(b, bigEndian ? (2u << 16 | minor) : (std::uint32_t(minor) << 16 | 2u), bigEndian);
  PutWord(b, 0, bigEndian);
  PutWord(b, 0, bigEndian);
  PutWord(b, snaplen, bigEndian);
  PutWord(b, 1, bigEndian);  // Ethernet
  for (const RawRecord& r : records) {
    PutWord(b, r.seconds, bigEndian);
    PutWord(b, r.fraction, bigEndian);
    PutWord(b, r.captured, bigEndian);
    PutWord(b, r.captured, bigEndian);
    // Data byte i is i*7 + seconds, mod 256, so records with different seconds carry different
    // bytes.
    for (std::size_t i = 0; i < r.present; ++i) b.push_back(std::uint8_t(i * 7 + r.seconds));
  }
  // cutTail bytes come off the end of the whole file, records included, to make truncated files.
  b.resize(b.size() - cutTail);
  fs::path path = Temp(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

struct Reading {
  std::vector<Frame> frames;
  long long cut = 0, empty = 0;
  std::string error;  // empty when the file ended cleanly
};

// error is kept only when reading ended in Error, so a clean end leaves it empty, as on the
// libpcap side.
Reading ThroughReader(const fs::path& path) {
  Reading out;
  PcapReader reader;
  std::string error;
  PcapReader::Result last;
  out.frames = ReadFile(path, reader, error, last);
  if (last == PcapReader::Result::Error) out.error = error;
  out.cut = reader.CutFrames();
  out.empty = reader.EmptyFrames();
  return out;
}

// libpcap's own reading, with the reader's rules for empty and long frames.
Reading ThroughLibpcap(const fs::path& path) {
  Reading out;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  // Microsecond precision makes libpcap convert nanosecond files into the microseconds the reader
  // gives.
  pcap_t* p = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf);
  EXPECT_NE(p, nullptr) << errbuf;
  if (!p) return out;
  pcap_pkthdr* h = nullptr;
  const u_char* data = nullptr;
  int r;
  while ((r = pcap_next_ex(p, &h, &data)) == 1) {
    // Empty frames are counted and dropped, and long ones are cut at 1514 and counted. These are
    // the reader's rules, so the counts compare directly.
    if (h->caplen == 0) {
      ++out.empty;
      continue;
    }
    std::uint32_t n = h->caplen;
    if (n > 1514) {
      ++out.cut;
      n = 1514;
    }
    out.frames.push_back({Bytes(data, data + n), std::int64_t(h->ts.tv_sec), std::int64_t(h->ts.tv_usec)});
  }
  // pcap_next_ex returns PCAP_ERROR_BREAK when a file ends cleanly. Any other end gives "path: "
  // plus libpcap's message, and the reader must give that same text.
  if (r != PCAP_ERROR_BREAK) out.error = path.string() + ": " + pcap_geterr(p);
  pcap_close(p);
  return out;
}

TEST(PcapFile, RecordsAreReadAsLibpcapReadsThemDamageIncluded) {
  // The good records include an empty frame and second and fraction values with the top bit set.
  // They also hold a 1600-byte frame to cut, a full 1514-byte frame, and a fraction of 999999999,
  // which is in range only for nanosecond files.
  const std::vector<RawRecord> good = {{1797112800, 999999, 60, 60},  {1797112801, 0, 0, 0},
                                       {0xF0000000u, 0x80000001u, 1600, 1600},
                                       {1797112802, 7, 1514, 1514}, {1797112803, 999999999, 1, 1}};
  const struct {
    const char* name;
    bool bigEndian, nanoseconds;
    std::uint16_t minor;
    std::uint32_t snaplen;
    std::vector<RawRecord> records;
    std::size_t cutTail;
  } cases[] = {
      {"le-usec", false, false, 4, 65535, good, 0},
      {"be-usec", true, false, 4, 65535, good, 0},
      {"le-nsec", false, true, 4, 65535, good, 0},
      {"be-nsec", true, true, 4, 262144, good, 0},
      {"version-2.3", false, false, 3, 65535, good, 0},
      {"snaplen-0", false, false, 4, 0, good, 0},
      {"over-snaplen", false, false, 4, 100, {{1, 0, 300, 300}, {2, 0, 50, 50}}, 0},
      {"over-largest", false, false, 4, 65535, {{1, 0, 60, 60}, {2, 0, 300000, 300000}}, 0},
      {"just-over-largest", false, false, 4, 100, {{1, 0, 262145, 262145}}, 0},
      {"at-largest", false, false, 4, 100, {{1, 0, 262144, 262144}}, 0},
      {"huge-snaplen", false, false, 4, 0x7FFFFFFF, {{1, 0, 300000, 300000}, {2, 0, 60, 60}}, 0},
      {"snaplen-all-ones", true, false, 4, 0xFFFFFFFF, {{1, 0, 300000, 300000}, {2, 0, 60, 60}}, 0},
      {"cut-in-header", false, false, 4, 65535, {{1, 0, 60, 60}, {2, 0, 60, 0}}, 10},
      {"cut-in-data", false, true, 4, 65535, {{1, 0, 60, 60}, {2, 0, 600, 600}}, 100},
      {"cut-in-snapshot", false, false, 4, 100, {{1, 0, 60, 60}, {2, 0, 300, 300}}, 250},
      {"cut-after-snapshot", false, false, 4, 100, {{1, 0, 60, 60}, {2, 0, 300, 300}}, 50},
      {"only-header", false, false, 4, 65535, {}, 0},
  };
  // Cases cover both byte orders and precisions, minor version 3, a snapshot length of 0, records
  // longer than the snapshot length or near 262144 bytes, and huge snapshot lengths. Cut files end
  // inside a record header (6 of its 16 bytes left) or inside data. "cut-in-snapshot" keeps 50 of
  // 300 data bytes, below the snapshot length of 100, and "cut-after-snapshot" keeps 250.
  for (const auto& c : cases) {
    const fs::path path = RawPcap(std::string(c.name) + ".pcap", c.bigEndian, c.nanoseconds, c.minor, c.snaplen,
                                  c.records, c.cutTail);
    const Reading ours = ThroughReader(path), theirs = ThroughLibpcap(path);
    ASSERT_EQ(ours.frames.size(), theirs.frames.size()) << c.name;
    for (std::size_t i = 0; i < ours.frames.size(); ++i) {
      EXPECT_EQ(ours.frames[i].bytes, theirs.frames[i].bytes) << c.name << " frame " << i;
      EXPECT_EQ(ours.frames[i].seconds, theirs.frames[i].seconds) << c.name << " frame " << i;
      EXPECT_EQ(ours.frames[i].microseconds, theirs.frames[i].microseconds) << c.name << " frame " << i;
    }
    EXPECT_EQ(ours.cut, theirs.cut) << c.name;
    EXPECT_EQ(ours.empty, theirs.empty) << c.name;
    // Error texts must match exactly, and both are empty when the file ended cleanly.
    EXPECT_EQ(ours.error, theirs.error) << c.name;
    fs::remove(path);
  }
}

// A file larger than the reader's piece: records lie across the pieces' ends.
TEST(PcapFile, ALargeFileIsReadWholeAcrossThePiecesItIsReadIn) {
  std::vector<RawRecord> records;
  // Lengths 60 + i % 1455 cycle through 60 to 1514, so record sizes vary all through the file.
  for (std::uint32_t i = 0; i < 3000; ++i) records.push_back({i, i, 60 + i % 1455, 60 + i % 1455});
  const fs::path path = RawPcap("large.pcap", false, false, 4, 65535, records);
  const Reading ours = ThroughReader(path), theirs = ThroughLibpcap(path);
  ASSERT_EQ(ours.frames.size(), 3000u);
  ASSERT_EQ(theirs.frames.size(), 3000u);
  for (std::size_t i = 0; i < ours.frames.size(); ++i) {
    ASSERT_EQ(ours.frames[i].bytes, theirs.frames[i].bytes) << i;
    ASSERT_EQ(ours.frames[i].seconds, theirs.frames[i].seconds) << i;
  }
  // Reading the whole file ends cleanly, with no error.
  EXPECT_EQ(ours.error, "");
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
    // pcap_open_dead with DLT_RAW and an immediate pcap_dump_close leave a file holding only a
    // header that names the raw IP link type.
    pcap_t* dead = pcap_open_dead(DLT_RAW, 65535);
    pcap_dumper_t* d = pcap_dump_open(dead, raw.c_str());
    pcap_dump_close(d);
    pcap_close(dead);
  }
  error.clear();
  EXPECT_FALSE(reader.Open(raw, error));
  // The refusal names Ethernet as what is expected.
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
  // Names map by extension regardless of case (.net, .CAP); a name with no extension, even "pcap",
  // has no format.
  for (const auto& [name, want] : names) EXPECT_EQ(CaptureFormatFromName(name), want) << name;
  fs::path net = Temp("sniff.Net");
  std::ofstream(net) << "\x03\x00title";
  EXPECT_EQ(SniffCaptureFormat(net), CaptureFormat::Net);
  // A missing file has no sniffed format.
  EXPECT_EQ(SniffCaptureFormat("/nonexistent/x"), std::nullopt);
  fs::remove(net);
}

TEST(PcapFile, ReceiveTimesAndTimestampsMapThroughLocalTime) {
  // Under TZ=UTC (as the tests run) 1797112800 is 2026/12/12 22:00:00.
  char text[24] = {};
  // The text keeps only milliseconds, so 375999 µs is written as .375 and parses back as 375000.
  FormatReceiveTime(1797112800, 375999, text);
  std::int64_t s = 0, us = 0;
  ASSERT_TRUE(ParseReceiveTime(text, s, us));
  EXPECT_EQ(s, 1797112800);
  EXPECT_EQ(us, 375000);
  // The exact text is known only under TZ=UTC, since the mapping goes through local time.
  if (std::string(getenv("TZ") ? getenv("TZ") : "") == "UTC") {
    EXPECT_STREQ(text, "2026/12/12 22:00:00.375");
  }
  // Rejected: empty text, month 13, text that is no date, dashes in place of slashes, and hour 24.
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
  // Both paths are single-quoted for the shell; stderr goes to a side file whose text is shown if
  // tshark fails.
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
    // frame.time_epoch is compared only up to its decimal point, in whole seconds.
    EXPECT_EQ(epoch.substr(0, epoch.find('.')), std::to_string(f.seconds));
  }
  // tshark printed exactly one line per frame and nothing more.
  EXPECT_FALSE(in >> len);
  fs::remove(path);
  fs::remove(out);
}

}  // namespace
}  // namespace tramlet

namespace tramlet {
namespace {

// ---- pcapng files as other programs write them ----

// Builds pcapng blocks in either byte order.
class NgBuilder {
 public:
  // The byte order given here holds only until the first Section call, as for a lone Packet
  // appended to another file.
  explicit NgBuilder(bool bigEndian = false) : big_(bigEndian) {}

  // Starts a section whose byte order governs every later block until the next Section. The body
  // is the byte-order magic, version 1.0, then 0xFFFFFFFF twice, the 64-bit -1 that means the
  // section length is not given.
  NgBuilder& Section(bool bigEndian) {
    big_ = bigEndian;
    Bytes body;
    U32(body, 0x1A2B3C4D);
    U16(body, 1);
    U16(body, 0);
    U32(body, 0xFFFFFFFF);
    U32(body, 0xFFFFFFFF);
    return Block(0x0A0D0D0A, body);
  }
  // An interface; tsresol < 0 leaves the default (microseconds).
  NgBuilder& Interface(std::uint16_t linkType, int tsresol = -1, std::int64_t tsoffset = 0) {
    Bytes body;
    U16(body, linkType);
    U16(body, 0);
    // Reserved field, then a snapshot length of 0.
    U32(body, 0);
    if (tsresol >= 0) {
      // Option 9 (if_tsresol): one value byte, padded to four.
      U16(body, 9);
      U16(body, 1);
      body.insert(body.end(), {std::uint8_t(tsresol), 0, 0, 0});
    }
    if (tsoffset != 0) {
      // Option 14 (if_tsoffset), a 64-bit offset in seconds. The high half is written first in
      // big-endian sections and the low half first in little-endian ones, so the eight bytes read
      // as one 64-bit value in the section's order.
      U16(body, 14);
      U16(body, 8);
      U32(body, big_ ? std::uint32_t(std::uint64_t(tsoffset) >> 32) : std::uint32_t(tsoffset));
      U32(body, big_ ? std::uint32_t(tsoffset) : std::uint32_t(std::uint64_t(tsoffset) >> 32));
    }
    U32(body, 0);  // end of options
    return Block(1, body);
  }
  // Enhanced Packet Block: interface index, the 64-bit timestamp in the interface's units (high
  // word then low), captured and original length, then the data padded to a multiple of 4.
  NgBuilder& Packet(std::uint32_t interface, std::uint64_t ts, const Bytes& frame) {
    Bytes body;
    U32(body, interface);
    U32(body, std::uint32_t(ts >> 32));
    U32(body, std::uint32_t(ts));
    U32(body, std::uint32_t(frame.size()));
    U32(body, std::uint32_t(frame.size()));
    body.insert(body.end(), frame.begin(), frame.end());
    while (body.size() % 4) body.push_back(0);
    return Block(6, body);
  }
  // Interface statistics block with 12 zero body bytes, placed among the others so the reader has
  // to pass over it.
  NgBuilder& Statistics() { return Block(5, Bytes(12, 0)); }
  NgBuilder& Block(std::uint32_t type, const Bytes& body) {
    // The total counts the type, both length fields and the body: a 60-byte packet has a body of
    // 20 + 60 = 80 bytes and a total of 92.
    const auto total = std::uint32_t(body.size() + 12);
    U32(bytes_, type);
    U32(bytes_, total);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    U32(bytes_, total);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void U16(Bytes& b, std::uint16_t v) const {
    if (big_) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  // Writes the two 16-bit halves, the high half first when big-endian.
  void U32(Bytes& b, std::uint32_t v) const {
    U16(b, std::uint16_t(big_ ? v >> 16 : v));
    U16(b, std::uint16_t(big_ ? v : v >> 16));
  }
  bool big_;
  Bytes bytes_;
};

struct NgRead {
  std::vector<Frame> frames;
  // Stays Error when Open refuses the file, so a refusal reads as an error ending.
  PcapReader::Result last = PcapReader::Result::Error;
  std::string error;
  long long otherLink = 0;
  std::vector<std::string> messages;  // shown through the file message sink
};

NgRead ReadNg(const Bytes& file) {
  NgRead out;
  // The sink is swapped in for this read only and the earlier one put back after, so messages land
  // in out.messages.
  MessageSink previous = SetFileMessageSink([&](std::string_view text, std::string_view) {
    out.messages.emplace_back(text);
  });
  // fmemopen lets the reader take the bytes as a stream; the const_cast only satisfies its
  // non-const buffer parameter, and mode "rb" opens it for reading. "t.pcapng" is the name used in
  // messages.
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
  PcapReader reader;
  if (reader.Open(stream, "t.pcapng", out.error)) {
    PcapFrame f;
    while ((out.last = reader.Next(f, out.error)) == PcapReader::Result::Frame)
      out.frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.seconds, f.microseconds});
    // Counts frames skipped because their interface is not Ethernet.
    out.otherLink = reader.OtherLinkFrames();
  }
  SetFileMessageSink(std::move(previous));
  return out;
}

// kRaw is the body used for frames of non-Ethernet interfaces; those bytes are never expected
// back.
const Bytes kEth60(60, 0xE1), kEth61(61, 0xE2), kRaw(40, 0x45);

TEST(PcapNgFile, EverySectionInItsOwnByteOrderIsRead) {
  NgBuilder b;
  // In the default microseconds, 1'000'000'500'000 is 1'000'000 s and 500'000 µs.
  b.Section(false).Interface(1).Packet(0, 1'000'000'500'000ull, kEth60);
  // The second section is big-endian and has a statistics block before its packet, and the reader
  // still gets through it.
  b.Section(true).Interface(1).Statistics().Packet(0, 2'000'000'250'000ull, kEth61);
  NgRead r = ReadNg(b.bytes());
  EXPECT_EQ(r.last, PcapReader::Result::End) << r.error;
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].bytes, kEth60);
  EXPECT_EQ(r.frames[0].seconds, 1'000'000);
  EXPECT_EQ(r.frames[0].microseconds, 500'000);
  EXPECT_EQ(r.frames[1].bytes, kEth61);
  EXPECT_EQ(r.frames[1].seconds, 2'000'000);
  EXPECT_EQ(r.frames[1].microseconds, 250'000);
}

TEST(PcapNgFile, FramesOfInterfacesThatAreNotEthernetAreSkippedCountedAndNamed) {
  NgBuilder b;
  b.Section(false).Interface(101).Interface(1);  // raw IP, then Ethernet
  b.Packet(0, 1, kRaw).Packet(1, 2, kEth60).Packet(0, 3, kRaw).Packet(1, 4, kEth61);
  // Interface indexes start over in each section, so interface 0 there is the Linux cooked one.
  b.Section(false).Interface(113).Packet(0, 5, kRaw);  // a section of Linux cooked frames only
  NgRead r = ReadNg(b.bytes());
  EXPECT_EQ(r.last, PcapReader::Result::End) << r.error;
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].bytes, kEth60);
  EXPECT_EQ(r.frames[1].bytes, kEth61);
  // Three frames are skipped: the two raw IP ones of the first section and the cooked one of the
  // second. They are reported together in a single message.
  EXPECT_EQ(r.otherLink, 3);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("t.pcapng: 3 frame(s)"), std::string::npos) << r.messages[0];
  EXPECT_NE(r.messages[0].find("not Ethernet"), std::string::npos) << r.messages[0];
}

TEST(PcapNgFile, AFileWithoutAnEthernetInterfaceIsRefused) {
  NgBuilder b;
  // With no Ethernet interface at all, the file is refused rather than read as empty.
  b.Section(false).Interface(101).Packet(0, 1, kRaw);
  NgRead r = ReadNg(b.bytes());
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(r.last, PcapReader::Result::Error);
  EXPECT_NE(r.error.find("not a capture of Ethernet frames"), std::string::npos) << r.error;
}

TEST(PcapNgFile, TimestampResolutionAndOffsetOfEachInterface) {
  NgBuilder b;
  b.Section(false)
      .Interface(1, 9)           // nanoseconds
      .Interface(1, 0x80 | 10)   // 1/1024 s
      .Interface(1, 0, 100)      // seconds, 100 s added
      .Packet(0, 1'797'112'800'123'456'789ull, kEth60)
      .Packet(1, 1024ull * 5 + 512, kEth60)
      .Packet(2, 7, kEth60);
  // 1'797'112'800'123'456'789 ns gives 1'797'112'800 s and 123'456 µs, dropping 789 ns. 5*1024 +
  // 512 units of 1/1024 s give 5 s and 500'000 µs. 7 s plus the 100 s offset give 107.
  NgRead r = ReadNg(b.bytes());
  ASSERT_EQ(r.frames.size(), 3u) << r.error;
  EXPECT_EQ(r.frames[0].seconds, 1'797'112'800);
  EXPECT_EQ(r.frames[0].microseconds, 123'456);
  EXPECT_EQ(r.frames[1].seconds, 5);
  EXPECT_EQ(r.frames[1].microseconds, 500'000);
  EXPECT_EQ(r.frames[2].seconds, 107);
}

TEST(PcapNgFile, FarFutureTimestampsInSecondsShowTheLatestTimeTheTextHolds) {
  NgBuilder b;
  // With a resolution of whole seconds, ~0 and 2^62 seconds both lie past anything the time text
  // can show.
  b.Section(false).Interface(1, 0).Packet(0, ~0ull, kEth60).Packet(0, 1ull << 62, kEth61);
  NgRead r = ReadNg(b.bytes());
  ASSERT_EQ(r.frames.size(), 2u) << r.error;
  for (const Frame& f : r.frames) {
    char text[kReceiveTimeLength + 1] = {};
    FormatReceiveTime(f.seconds, f.microseconds, text);
    EXPECT_STREQ(text, "9999/12/31 23:59:59.999") << f.seconds;
  }
}

TEST(PcapNgFile, DamageEndsTheFileAfterTheGoodFrames) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"cut inside the last block", [](Bytes& f) { f.resize(f.size() - 10); }},
      {"cut inside a block header", [](Bytes& f) { f.push_back(6); }},
      {"trailing length differs", [](Bytes& f) { f[f.size() - 4] ^= 4; }},
      {"impossible block length", [](Bytes& f) { f.insert(f.end(), {6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}); }},
      {"packet of an interface not described",
       [](Bytes& f) {
         Bytes more = NgBuilder().Packet(7, 1, kEth60).bytes();
         f.insert(f.end(), more.begin(), more.end());
       }},
  };
  for (const Case& c : cases) {
    NgBuilder b;
    b.Section(false).Interface(1).Packet(0, 1, kEth60).Packet(0, 2, kEth61);
    Bytes file = b.bytes();
    c.damage(file);
    NgRead r = ReadNg(file);
    EXPECT_EQ(r.last, PcapReader::Result::Error) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
    // The first frame is kept in every case before the error ends the reading.
    EXPECT_GE(r.frames.size(), 1u) << c.name;
    EXPECT_EQ(r.frames[0].bytes, kEth60) << c.name;
  }
}

// Whatever is put where a capture file is expected, reading it neither waits
// nor runs away: only regular files are read.
TEST(PcapFile, SpecialFilesAreRefusedWithoutWaiting) {
  fs::path fifo = Temp("capture.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path link = Temp("zero.pcap");
  // A capture-named symlink that leads to /dev/zero must be refused just like the device itself.
  fs::create_symlink("/dev/zero", link);
  ::alarm(20);  // a reader that blocks fails the test instead of hanging it
  // The temp directory is a folder, also not a regular file.
  for (const fs::path& p : {fifo, link, fs::path("/dev/zero"), fs::temp_directory_path()}) {
    EXPECT_EQ(SniffCaptureFormat(p), std::nullopt) << p;
    PcapReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(p, error)) << p;
    // Every message begins with the path and a colon.
    EXPECT_NE(error.find(p.string() + ": "), std::string::npos) << error;
  }
  ::alarm(0);
  fs::remove(fifo);
  fs::remove(link);
}

}  // namespace
}  // namespace tramlet

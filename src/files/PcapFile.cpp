#include "files/PcapFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace tramlet {
namespace {

constexpr std::uint32_t kPcapMagics[] = {0xA1B2C3D4, 0xD4C3B2A1, 0xA1B23C4D, 0x4D3CB2A1,
                                         0xA1B2CD34, 0x34CDB2A1};
constexpr std::uint32_t kPcapNgMagic = 0x0A0D0D0A;
constexpr int kWriteSnapLength = 65535;

// pcapng block types and fixed parts.
constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint16_t kLinkTypeEthernet = 1;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v));
  Put16(out, std::uint16_t(v >> 16));
}

// Fills in the block's total length at both ends.
void FinishBlock(std::vector<std::uint8_t>& block) {
  auto total = std::uint32_t(block.size() + 4);
  Put32(block, total);
  for (int i = 0; i < 4; ++i) block[std::size_t(4 + i)] = std::uint8_t(total >> (8 * i));
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads `n` decimal digits at text[pos]; -1 when they are not all digits.
int Digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::optional<CaptureFormat> SniffCaptureFormat(const std::filesystem::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::uint8_t b[4] = {};
  std::size_t n = std::fread(b, 1, 4, f.get());
  if (n < 4) return CaptureFormat::Net;
  std::uint32_t le = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                     std::uint32_t(b[3]) << 24;
  if (le == kPcapNgMagic) return CaptureFormat::PcapNg;
  for (std::uint32_t m : kPcapMagics)
    if (le == m) return CaptureFormat::Pcap;
  return CaptureFormat::Net;
}

std::optional<CaptureFormat> CaptureFormatFromName(const std::filesystem::path& path) {
  std::string ext = Lower(path.extension().string());
  if (ext == ".net") return CaptureFormat::Net;
  if (ext == ".pcap" || ext == ".cap") return CaptureFormat::Pcap;
  if (ext == ".pcapng") return CaptureFormat::PcapNg;
  return std::nullopt;
}

bool ParseReceiveTime(std::string_view text, std::int64_t& seconds, std::int64_t& microseconds) {
  seconds = microseconds = 0;
  int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '/' || text[7] != '/' ||
      text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return false;
  int ms = 0;
  if (text.size() > 19 && text[19] == '.') ms = std::max(Digits(text, 20, 3), 0);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return false;
  seconds = t;
  microseconds = std::int64_t(ms) * 1000;
  return true;
}

// ---- reading ----

bool PcapReader::Open(const std::filesystem::path& path, std::string& error) {
  // Opened here rather than by name so that a file called "-" is a file, not
  // standard input.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  return Open(f, path.string(), error);
}

bool PcapReader::Open(std::FILE* stream, std::string_view name, std::string& error) {
  *this = PcapReader();
  name_ = name;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_.reset(pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_MICRO, errbuf));
  if (!pcap_) {
    std::fclose(stream);
    error = name_ + ": " + errbuf;
    return false;
  }
  return CheckLinkType(error);
}

bool PcapReader::CheckLinkType(std::string& error) {
  int link = pcap_datalink(pcap_.get());
  if (link == DLT_EN10MB) return true;
  const char* linkName = pcap_datalink_val_to_name(link);
  error = name_ + ": not a capture of Ethernet frames (link type " +
          (linkName ? std::string(linkName) : std::to_string(link)) + ")";
  pcap_.reset();
  return false;
}

PcapReader::Result PcapReader::Next(PcapFrame& frame, std::string& error) {
  if (!pcap_) return Result::End;
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int r = pcap_next_ex(pcap_.get(), &header, &data);
    if (r == PCAP_ERROR_BREAK) return Result::End;
    if (r != 1) {
      error = name_ + ": " + pcap_geterr(pcap_.get());
      return Result::Error;
    }
    std::uint32_t length = header->caplen;
    if (length == 0) {
      ++empty_;
      continue;
    }
    if (length > std::uint32_t(kMaxFrameLength)) {
      ++cut_;
      length = kMaxFrameLength;
    }
    frame.bytes = std::span<const std::uint8_t>(data, length);
    frame.seconds = header->ts.tv_sec;
    frame.microseconds = header->ts.tv_usec;
    return Result::Frame;
  }
}

// ---- writing ----

bool PcapWriter::Create(const std::filesystem::path& path, CaptureFormat format, std::string& error) {
  *this = PcapWriter();
  format_ = format;
  path_ = path;
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (format == CaptureFormat::PcapNg) {
    ng_ = std::move(f);
    std::vector<std::uint8_t> shb;
    Put32(shb, kSectionHeaderBlock);
    Put32(shb, 0);
    Put32(shb, kByteOrderMagic);
    Put16(shb, 1);  // version 1.0
    Put16(shb, 0);
    Put32(shb, 0xFFFFFFFF);  // section length not given
    Put32(shb, 0xFFFFFFFF);
    FinishBlock(shb);
    std::vector<std::uint8_t> idb;
    Put32(idb, kInterfaceDescriptionBlock);
    Put32(idb, 0);
    Put16(idb, kLinkTypeEthernet);
    Put16(idb, 0);
    Put32(idb, 0);  // no snapshot length limit; timestamps in microseconds (default)
    FinishBlock(idb);
    if (!WriteNg(shb) || !WriteNg(idb)) {
      Close(error);
      return false;
    }
    return true;
  }
  dead_.reset(pcap_open_dead_with_tstamp_precision(DLT_EN10MB, kWriteSnapLength,
                                                   PCAP_TSTAMP_PRECISION_MICRO));
  if (!dead_) {
    error = path.string() + ": cannot set up a pcap writer";
    return false;
  }
  dumper_.reset(pcap_dump_fopen(dead_.get(), f.get()));
  if (!dumper_) {
    error = path.string() + ": " + pcap_geterr(dead_.get());
    return false;
  }
  f.release();  // the dumper closes it
  return true;
}

bool PcapWriter::WriteNg(std::span<const std::uint8_t> block) {
  if (std::fwrite(block.data(), 1, block.size(), ng_.get()) != block.size()) {
    failed_ = true;
    errno_ = errno;
    return false;
  }
  return true;
}

bool PcapWriter::Write(std::span<const std::uint8_t> frame, std::int64_t seconds,
                       std::int64_t microseconds) {
  if (failed_ || frame.empty()) return false;
  if (microseconds < 0 || microseconds >= 1000000) {
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (microseconds < 0) {
      microseconds += 1000000;
      --seconds;
    }
  }
  if (format_ == CaptureFormat::PcapNg) {
    if (!ng_) return false;
    auto ts = std::uint64_t(seconds) * 1000000u + std::uint64_t(microseconds);
    std::vector<std::uint8_t> epb;
    epb.reserve(frame.size() + 40);
    Put32(epb, kEnhancedPacketBlock);
    Put32(epb, 0);
    Put32(epb, 0);  // interface 0
    Put32(epb, std::uint32_t(ts >> 32));
    Put32(epb, std::uint32_t(ts));
    Put32(epb, std::uint32_t(frame.size()));
    Put32(epb, std::uint32_t(frame.size()));
    epb.insert(epb.end(), frame.begin(), frame.end());
    while (epb.size() % 4) epb.push_back(0);
    FinishBlock(epb);
    if (!WriteNg(epb)) return false;
  } else {
    if (!dumper_) return false;
    pcap_pkthdr header{};
    header.ts.tv_sec = time_t(seconds);
    header.ts.tv_usec = suseconds_t(microseconds);
    header.caplen = header.len = std::uint32_t(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_.get()), &header, frame.data());
  }
  ++written_;
  return true;
}

bool PcapWriter::Write(std::span<const std::uint8_t> frame, std::string_view receiveTime) {
  std::int64_t s = 0, us = 0;
  ParseReceiveTime(receiveTime, s, us);
  return Write(frame, s, us);
}

bool PcapWriter::Close(std::string& error) {
  bool ok = !failed_;
  if (dumper_) {
    std::FILE* f = pcap_dump_file(dumper_.get());
    if (pcap_dump_flush(dumper_.get()) != 0 || std::ferror(f)) {
      ok = false;
      errno_ = errno;
    }
    dumper_.reset();
  }
  if (ng_) {
    if (std::fflush(ng_.get()) != 0 && ok) {
      ok = false;
      errno_ = errno;
    }
    if (std::fclose(ng_.release()) != 0 && ok) {
      ok = false;
      errno_ = errno;
    }
  }
  dead_.reset();
  if (!ok) error = path_.string() + ": " + std::strerror(errno_ ? errno_ : EIO);
  return ok;
}

}  // namespace tramlet

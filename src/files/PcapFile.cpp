/*
 * Detects capture formats by their first bytes or by extension, parses receive-time text, and
 * reads and writes classic pcap and pcapng files. PcapReader::Open picks a path from the first
 * four bytes: pcapng goes through its own block reader (PcapNgState, ReadNgBlock, AddNgInterface),
 * and classic pcap through libpcap, which TakeOverRecords then bypasses with its own read(2)
 * buffer for version 2.4 files. Next dispatches to NextNg, NextRecord or pcap_next_ex, and all
 * three pass frame bytes through HandOut. Layout and ReadRecordAgain decode a record again from
 * its bytes. PcapWriter gathers records in one large buffer that Spill hands to its file.
 */
#include "files/PcapFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/LittleEndian.h"
#include "common/Messages.h"
#include "files/FileMessages.h"

namespace tramlet {
namespace {

// Each magic is followed by its byte-swapped twin; SniffCaptureFormat accepts all six, but
// TakeOverRecords takes over only the first four and leaves the last pair to libpcap.
constexpr std::uint32_t kPcapMagics[] = {0xA1B2C3D4, 0xD4C3B2A1, 0xA1B23C4D,
                                         0x4D3CB2A1, 0xA1B2CD34, 0x34CDB2A1};
// Every pcapng file starts with a section header, so its first four bytes equal
// kSectionHeaderBlock.
constexpr std::uint32_t kPcapNgMagic = 0x0A0D0D0A;
// The snapshot length in the classic header and the most frame bytes a written record stores; it
// also sizes the buffer's spare room.
constexpr int kWriteSnapLength = 65535;
// Once used_ reaches this, Write spills the buffer to the file.
constexpr std::size_t kWriteBufferSize = std::size_t(1) << 20;
// Sizes both the stdio buffer given to a read stream and the piece that NextRecord fills with
// read(2).
constexpr std::size_t kReadBufferSize = 1 << 20;

// pcapng block types and fixed parts.
constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
// Written as is; a reader that sees kByteOrderMagicSwapped instead takes the section as
// big-endian.
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint16_t kLinkTypeEthernet = 1;

// Fills in the block's total length at both ends.
void FinishBlock(std::vector<std::uint8_t>& block) {
  // The total also counts the trailing length still to be appended: a 24-byte section header so
  // far gives 28. The length field at offset 4 must already hold a placeholder.
  auto total = std::uint32_t(block.size() + 4);
  AppendLe32(block, total);
  PutLe32(block.data() + 4, total);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads `n` decimal digits at text[pos]; -1 when they are not all digits.
int Digits(std::string_view text, std::size_t pos, std::size_t n) {
  // The bounds check comes before any index, so a short text gives -1 rather than reading past its
  // end.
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
  // The result is nullopt only when no regular file can be opened; any readable file gets a
  // format.
  RegularFile f = OpenRegularFile(path);
  if (!f.file) return std::nullopt;
  std::uint8_t b[4] = {};
  std::size_t n = std::fread(b, 1, 4, f.file.get());
  // A file shorter than four bytes has no magic to test and is taken for .Net, the format without
  // one.
  if (n < 4) return CaptureFormat::Net;
  const std::uint32_t le = GetLe32(b);
  if (le == kPcapNgMagic) return CaptureFormat::PcapNg;
  for (std::uint32_t m : kPcapMagics)
    if (le == m) return CaptureFormat::Pcap;
  // Any other start is also .Net, since that format cannot be recognised by its first bytes.
  return CaptureFormat::Net;
}

std::optional<CaptureFormat> CaptureFormatFromName(const std::filesystem::path& path) {
  // extension() keeps the dot and Lower folds the case, so "TRACE.PCAPNG" gives ".pcapng".
  std::string ext = Lower(path.extension().string());
  if (ext == ".net") return CaptureFormat::Net;
  if (ext == ".pcap" || ext == ".cap") return CaptureFormat::Pcap;
  if (ext == ".pcapng") return CaptureFormat::PcapNg;
  // An unknown or missing extension gives nullopt, which leaves the choice to the caller.
  return std::nullopt;
}

// Expects "YYYY/MM/DD hh:mm:ss", optionally followed by "." and three digits of milliseconds at
// offset 19; ".678" gives 678000 microseconds. The seconds are those of local time, as mktime
// counts them.
bool ParseReceiveTime(std::string_view text, std::int64_t& seconds, std::int64_t& microseconds) {
  // Both outputs are zeroed first, so after a failed parse they stay 0, and PcapWriter's text
  // Write then stores time zero.
  seconds = microseconds = 0;
  int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // The separator checks come last and are reached only when every digit field parsed, which needs
  // at least 19 characters, so text[4] to text[16] are in range. The day is checked only against
  // 31; mktime normalises the rest, so the 31st of a 30-day month becomes the first of the next.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60 || text[4] != '/' || text[7] != '/' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':')
    return false;
  int ms = 0;
  // Milliseconds that are not three digits count as 0 and do not fail the parse.
  if (text.size() > 19 && text[19] == '.') ms = std::max(Digits(text, 20, 3), 0);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide for itself whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // Only mktime's error value fails the parse here.
  if (t == std::time_t(-1)) return false;
  seconds = t;
  microseconds = std::int64_t(ms) * 1000;
  return true;
}

// ---- reading ----

// The pcapng side of the reader: the current section's byte order and
// interfaces, and one block at a time.
struct PcapNgState {
  // One described interface of the current section, indexed by the interface number in its packet
  // blocks.
  struct Interface {
    std::uint16_t linkType = 0;
    std::uint64_t unitsPerSecond = 1000000;  // if_tsresol, microseconds by default
    std::int64_t offsetSeconds = 0;          // if_tsoffset
  };
  FilePtr file;
  bool bigEndian = false;
  std::vector<Interface> interfaces;
  std::vector<std::uint8_t> body;  // the current block without its type and lengths
  bool sawEthernet = false;
  std::optional<std::uint16_t> otherLinkType;  // the first interface that is not Ethernet
  // Set once the reader stops, at the end of the file or after damage; NextNg then returns End.
  bool ended = false;
  // Where the current block starts and the next one does.
  std::uint64_t blockAt = 0;
  // Byte offsets in the file. ReadNgBlock advances nextBlock by each good block's total length,
  // counting from offset 0, where Open rewinds the stream.
  std::uint64_t nextBlock = 0;
  // The number of this section's first interface among the file's.
  std::size_t sectionFirst = 0;

  // These read body fields in the section's byte order; each caller checks the body's size first.
  std::uint16_t U16(std::size_t at) const { return Get16(body.data() + at, bigEndian); }
  std::uint32_t U32(std::size_t at) const { return Get32(body.data() + at, bigEndian); }
};

namespace {

// Read like an enhanced packet block, except that its interface number is 16 bits.
constexpr std::uint32_t kPacketBlockObsolete = 2;
constexpr std::uint32_t kSimplePacketBlock = 3;
constexpr std::uint32_t kByteOrderMagicSwapped = 0x4D3C2B1A;
constexpr std::uint32_t kMaxNgBlock = 16u << 20;  // as libpcap: larger is damage
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionTsResol = 9;
constexpr std::uint16_t kOptionTsOffset = 14;

// End is a clean end of file between blocks; Damage also fills `why`.
enum class BlockRead { Block, End, Damage };

// Reads one block into state.body; `type` gets its type. A new section's
// header sets the byte order first.
BlockRead ReadNgBlock(PcapNgState& ng, std::uint32_t& type, std::string& why) {
  std::uint8_t head[8];
  const std::size_t got = std::fread(head, 1, sizeof head, ng.file.get());
  // Zero bytes at the end of the file is a clean end; any other short read is damage.
  if (got == 0 && std::feof(ng.file.get())) return BlockRead::End;
  if (got != sizeof head) {
    why = "the file ends inside a block header";
    return BlockRead::Damage;
  }
  type = GetLe32(head);  // the section header's type reads the same in both orders
  // The byte-order mark must be read before the length, because the mark decides the length's
  // order.
  if (type == kSectionHeaderBlock) {
    std::uint8_t magic[4];
    if (std::fread(magic, 1, 4, ng.file.get()) != 4) {
      why = "the file ends inside a section header";
      return BlockRead::Damage;
    }
    const std::uint32_t m = GetLe32(magic);
    if (m != kByteOrderMagic && m != kByteOrderMagicSwapped) {
      why = "a section header with a bad byte-order mark";
      return BlockRead::Damage;
    }
    ng.bigEndian = m == kByteOrderMagicSwapped;
    // Stepping back makes the mark the body's first four bytes, which puts the major version at
    // body offset 4, as Open and NextNg check. The length arithmetic below is then the same as for
    // any other block.
    if (std::fseek(ng.file.get(), -4, SEEK_CUR) != 0) {
      why = "cannot read the section header again";
      return BlockRead::Damage;
    }
  } else {
    type = Get32(head, ng.bigEndian);
  }
  const std::uint32_t total = Get32(head + 4, ng.bigEndian);
  // The minimum of 12 covers the type and both lengths; a total of 32 leaves a 20-byte body.
  if (total < 12 || total % 4 != 0 || total > kMaxNgBlock) {
    why = "a block with an impossible length (" + std::to_string(total) + " bytes)";
    return BlockRead::Damage;
  }
  ng.body.resize(total - 12);
  std::uint8_t tail[4];
  if (std::fread(ng.body.data(), 1, ng.body.size(), ng.file.get()) != ng.body.size() ||
      std::fread(tail, 1, 4, ng.file.get()) != 4) {
    why = "the file ends inside a block";
    return BlockRead::Damage;
  }
  // A trailing length that differs from the leading one means the reader has lost its place among
  // the blocks.
  if (Get32(tail, ng.bigEndian) != total) {
    why = "a block whose two lengths differ";
    return BlockRead::Damage;
  }
  // Offsets advance only for good blocks; after damage the reader stops anyway.
  ng.blockAt = ng.nextBlock;
  ng.nextBlock += total;
  return BlockRead::Block;
}

// Units per second of an if_tsresol value: 10^v, or 2^v with the top bit set.
std::optional<std::uint64_t> TsResolution(std::uint8_t v) {
  // A value of 6 gives 10^6 (microseconds); 0x89 gives 2^9 = 512 units per second.
  const unsigned exponent = v & 0x7F;
  if (v & 0x80)
    return exponent < 64 ? std::optional<std::uint64_t>(std::uint64_t(1) << exponent) : std::nullopt;
  // 10^19 still fits in 64 bits, but 10^20 does not.
  if (exponent > 19) return std::nullopt;  // beyond 64 bits
  std::uint64_t units = 1;
  for (unsigned i = 0; i < exponent; ++i) units *= 10;
  return units;
}

// An interface description: link type, then the options that fix its timestamps.
bool AddNgInterface(PcapNgState& ng, std::string& why) {
  // The body holds the link type (2 bytes), reserved (2) and the snapshot length (4) before its
  // options begin at 8.
  if (ng.body.size() < 8) {
    why = "an interface description that is too short";
    return false;
  }
  PcapNgState::Interface iface;
  iface.linkType = ng.U16(0);
  // Each option is a code, a length and a value padded to four bytes. The walk stops at
  // opt_endofopt, at an option that runs past the body, or when fewer than four bytes remain.
  for (std::size_t at = 8; at + 4 <= ng.body.size();) {
    const std::uint16_t code = ng.U16(at), length = ng.U16(at + 2);
    const std::size_t value = at + 4;
    if (code == kOptionEnd || value + length > ng.body.size()) break;
    // An impossible resolution fails the whole file, and its packets are not read with a wrong
    // clock.
    if (code == kOptionTsResol && length >= 1) {
      std::optional<std::uint64_t> units = TsResolution(ng.body[value]);
      if (!units) {
        why = "an interface with an impossible timestamp resolution";
        return false;
      }
      iface.unitsPerSecond = *units;
    } else if (code == kOptionTsOffset && length >= 8) {
      // if_tsoffset is 64 bits in the section's byte order; a big-endian value is joined from two
      // 32-bit halves, high half first.
      const std::uint64_t raw = ng.bigEndian ? std::uint64_t(ng.U32(value)) << 32 | ng.U32(value + 4)
                                             : GetLe64(ng.body.data() + value);
      // The offset is signed seconds, so the unsigned bits are reinterpreted.
      iface.offsetSeconds = std::int64_t(raw);
    }
    // An option of length 1 advances 4 + 4 bytes; one of length 8 advances 4 + 8.
    at = value + ((std::size_t(length) + 3) & ~std::size_t(3));
  }
  // Only the first non-Ethernet link type is kept, for the texts in EndNg.
  if (iface.linkType == kLinkTypeEthernet) {
    ng.sawEthernet = true;
  } else if (!ng.otherLinkType) {
    ng.otherLinkType = iface.linkType;
  }
  ng.interfaces.push_back(iface);
  return true;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  // On overflow the sum is clamped in the direction of b.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// A timestamp in the interface's units as seconds and microseconds, the
// seconds held at the int64 range (the receive-time text clamps further).
void NgTimestamp(const PcapNgState::Interface& iface, std::uint64_t ts, PcapFrame& frame) {
  // With nanosecond units (10^9) and ts 1500000000, whole is 1 and part is 500000000, giving 1
  // second and 500000 microseconds.
  const std::uint64_t whole = ts / iface.unitsPerSecond, part = ts % iface.unitsPerSecond;
  const std::int64_t seconds = whole > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(whole);
  frame.seconds = SaturatingAdd(seconds, iface.offsetSeconds);
  // The 128-bit product keeps part * 10^6 from overflowing when the units are large, such as 2^63.
  frame.microseconds = std::int64_t((unsigned __int128)part * 1000000u / iface.unitsPerSecond);
}

// libpcap's name for a DLT value, or the number itself when libpcap has no name for it.
std::string LinkTypeName(int link) {
  const char* name = pcap_datalink_val_to_name(link);
  return name ? std::string(name) : std::to_string(link);
}

// A pcapng interface's link type (a LINKTYPE_ value, which libpcap names by
// its DLT_ value where the two differ: raw IP).
std::string NgLinkTypeName(int link) { return LinkTypeName(link == 101 ? DLT_RAW : link); }

}  // namespace

// Defaulted out of line, after PcapNgState is complete, as members holding it through unique_ptr
// need.
PcapReader::PcapReader() = default;
PcapReader::~PcapReader() = default;
PcapReader::PcapReader(PcapReader&&) noexcept = default;
PcapReader& PcapReader::operator=(PcapReader&&) noexcept = default;

bool PcapReader::Open(const std::filesystem::path& path, std::string& error) {
  // Opened here rather than by name so that a file called "-" is a file, not
  // standard input, and so that a FIFO or a device is refused, not waited on.
  RegularFile opened = OpenRegularFile(path);
  if (!opened.file) {
    error = std::move(opened.error);
    return false;
  }
  // The stream's ownership passes to the other Open, which closes it when it fails.
  return Open(opened.file.release(), path.string(), error);
}

bool PcapReader::Open(std::FILE* stream, std::string_view name, std::string& error) {
  *this = PcapReader();
  // The reader was reset just before, so a reused reader starts with no state from its last file.
  name_ = name;
  // size_ is set only when fstat gives a positive size.
  if (struct stat st{}; ::fstat(fileno(stream), &st) == 0 && st.st_size > 0)
    size_ = std::uint64_t(st.st_size);
  // stdio's own buffer (a few kilobytes) costs a read(2) every few frames.
  streamBuffer_ =
      std::make_unique_for_overwrite<char[]>(kReadBufferSize);  // not cleared: stdio writes before it reads
  // setvbuf must run before the first read on the stream, which is why it comes before the magic
  // probe.
  std::setvbuf(stream, streamBuffer_.get(), _IOFBF, kReadBufferSize);
  std::uint8_t magic[4] = {};
  // Peeks at the magic and then rewinds, so the chosen reader sees the file from its start. A file
  // too short for the magic goes to libpcap, which reports it.
  const bool ng = std::fread(magic, 1, 4, stream) == 4 && GetLe32(magic) == kPcapNgMagic;
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    error = name_ + ": " + std::strerror(errno);
    return false;
  }
  if (ng) {
    ng_ = std::make_unique<PcapNgState>();
    ng_->file.reset(stream);
    layout_.ng = true;
    std::uint32_t type = 0;
    std::string why;
    // The first block must be a section header of major version 1; anything else means the file is
    // not read at all.
    if (ReadNgBlock(*ng_, type, why) != BlockRead::Block || type != kSectionHeaderBlock ||
        ng_->body.size() < 16 || ng_->U16(4) != 1) {
      error = name_ + ": not a pcapng file of a known version" + (why.empty() ? "" : " (" + why + ")");
      // ng_->file owns the stream, so this reset also closes it.
      ng_.reset();
      return false;
    }
    return true;
  }
  std::uint8_t header[24] = {};
  // The header is read here only for TakeOverRecords. A short header just turns that off, and
  // libpcap decides whether the file is valid.
  const bool wholeHeader = std::fread(header, 1, sizeof header, stream) == sizeof header;
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    error = name_ + ": " + std::strerror(errno);
    return false;
  }
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  // With microsecond precision, libpcap scales nanosecond files to the same units that NextRecord
  // produces.
  pcap_.reset(pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_MICRO, errbuf));
  if (!pcap_) {
    std::fclose(stream);
    error = name_ + ": " + errbuf;
    return false;
  }
  // A capture that is not Ethernet is refused before any record is read.
  if (!CheckLinkType(error)) return false;
  // libpcap keeps owning the stream and closes it, even when records are then read through the
  // descriptor.
  if (wholeHeader) TakeOverRecords(stream, header);
  return true;
}

void PcapReader::TakeOverRecords(std::FILE* stream, const std::uint8_t (&header)[24]) {
  const std::uint32_t magic = GetLe32(header);
  // Only version 2.4 files with the four microsecond and nanosecond magics are taken over; all
  // others stay with libpcap's own reading.
  const bool swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
  const bool nanoseconds = magic == 0xA1B23C4D || magic == 0x4D3CB2A1;
  if (!swapped && !nanoseconds && magic != 0xA1B2C3D4) return;
  if (Get16(header + 4, swapped) != 2 || Get16(header + 6, swapped) != 4) return;
  // libpcap has read the file header through the stream; the records start
  // where that read ended.
  const off_t start = ftello(stream);
  const int fd = fileno(stream);
  // Reading then continues on the descriptor, whose offset must be 24. stdio may have read further
  // ahead, so lseek puts the offset back to where libpcap's read ended; any mismatch leaves the
  // records to libpcap.
  if (start != off_t(sizeof header) || fd < 0 || lseek(fd, start, SEEK_SET) != start) return;
  auto records = std::make_unique<Records>();
  records->fd = fd;
  records->swapped = swapped;
  records->nanoseconds = nanoseconds;
  // Each record's bytes are cut to this snapshot length, as libpcap cuts them.
  records->snapshot = pcap_snapshot(pcap_.get());
  records->pieceStart = std::uint64_t(start);
  records->piece =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadBufferSize);  // only bytes read(2) wrote are read
  records_ = std::move(records);
  // layout_ lets ReadRecordAgain decode a record later without this reader.
  layout_.swapped = swapped;
  layout_.nanoseconds = nanoseconds;
  layout_.snapshot = std::uint32_t(records_->snapshot);
}

// Makes at least `need` unread bytes lie in the piece, unless the file ends
// first. False on a read error (`error` says which).
bool PcapReader::Fill(std::size_t need, std::string& error) {
  // Returns at once when enough bytes are there or the file is exhausted; in the second case the
  // caller sees fewer bytes than it asked for.
  Records& r = *records_;
  if (r.end - r.at >= need || r.atEnd) return true;
  // The unread bytes move to the front and pieceStart follows them, so pieceStart + at stays the
  // file offset of the next unread byte.
  std::memmove(r.piece.get(), r.piece.get() + r.at, r.end - r.at);
  r.end -= r.at;
  r.pieceStart += r.at;
  r.at = 0;
  // need never exceeds the piece, because NextRecord caps captured at 262144 before asking for 16
  // + captured bytes.
  while (r.end < need && !r.atEnd) {
    const ssize_t n = ::read(r.fd, r.piece.get() + r.end, kReadBufferSize - r.end);
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      error = name_ + ": error reading dump file: " + std::strerror(errno);
      r.atEnd = true;
      return false;
    }
    // A zero-byte read marks the end, and later calls return at once.
    if (n == 0) r.atEnd = true;
    r.end += std::size_t(n);
  }
  return true;
}

// One record, read as libpcap reads it: the file may end between records;
// a record cut short is damage; a captured length above the snapshot length
// keeps the snapshot length's bytes; one above the largest snapshot length
// is damage.
PcapReader::Result PcapReader::NextRecord(PcapFrame& frame, std::string& error) {
  constexpr std::size_t kRecordHeader = 16;
  constexpr std::uint32_t kLargestSnapshot = 262144;
  Records& r = *records_;
  for (;;) {
    // A false Fill is a read error; no bytes left is a clean end between records.
    if (!Fill(kRecordHeader, error)) return Result::Error;
    const std::size_t available = r.end - r.at;
    if (available == 0) return Result::End;
    // Between 1 and 15 bytes left is a record header cut short.
    if (available < kRecordHeader) {
      error = name_ + ": truncated dump file; tried to read 16 header bytes, only got " +
              std::to_string(available);
      r.at = r.end;
      r.atEnd = true;  // nothing more is read after damage
      endedInside_ = true;
      return Result::Error;
    }
    const std::uint8_t* h = r.piece.get() + r.at;
    // libpcap takes the two time fields as signed in the host's byte order
    // and as unsigned in the other; so does this reader.
    const std::uint32_t rawSeconds = Get32(h, r.swapped), rawFraction = Get32(h + 4, r.swapped);
    // 0xFFFFFFFF seconds is -1 in a file in this machine's order, but 4294967295 in a swapped one.
    const std::int64_t seconds =
        r.swapped ? std::int64_t(rawSeconds) : std::int64_t(std::int32_t(rawSeconds));
    std::int64_t fraction = r.swapped ? std::int64_t(rawFraction) : std::int64_t(std::int32_t(rawFraction));
    const std::uint32_t captured = Get32(h + 8, r.swapped);
    // Nanosecond fractions are truncated to microseconds.
    if (r.nanoseconds) fraction /= 1000;
    // Checked before the second Fill, so no record needs more than 16 + 262144 bytes in the piece.
    if (captured > kLargestSnapshot) {
      error = name_ + ": invalid packet capture length " + std::to_string(captured) +
              (captured > std::uint32_t(r.snapshot)
                   ? ", bigger than snaplen of " + std::to_string(r.snapshot)
                   : ", bigger than maximum of " + std::to_string(kLargestSnapshot));
      r.at = r.end;
      r.atEnd = true;  // nothing more is read after damage
      return Result::Error;
    }
    const std::uint32_t snapshot = std::uint32_t(r.snapshot);
    if (!Fill(kRecordHeader + captured, error)) return Result::Error;
    // When the record was to be cut to the snapshot length and fewer bytes than that arrived, the
    // message names the snapshot length instead of the captured length.
    if (r.end - r.at < kRecordHeader + captured) {
      const std::size_t got = r.end - r.at - kRecordHeader;
      error = name_ + ": truncated dump file; tried to read " +
              std::to_string(captured > snapshot && got < snapshot ? snapshot : captured) +
              " captured bytes, only got " + std::to_string(got);
      r.at = r.end;
      r.atEnd = true;  // nothing more is read after damage
      endedInside_ = true;
      return Result::Error;
    }
    const std::uint8_t* data = r.piece.get() + r.at + kRecordHeader;
    // The file offsets of this record's header and of the next record.
    recordOffset_ = r.pieceStart + r.at;
    r.at += kRecordHeader + captured;
    recordEnd_ = r.pieceStart + r.at;
    // A record with no bytes is counted and passed over, and the loop reads the next one.
    if (!HandOut(data, std::min(captured, snapshot), frame)) continue;
    frame.seconds = seconds;
    frame.microseconds = fraction;
    return Result::Frame;
  }
}

void PcapReader::PassedOver() {
  // The hook runs at every kPassOverStep-th frame passed over, not at each one.
  if (++passedOver_ % kPassOverStep == 0 && passOverHook_) passOverHook_();
}

// Shared by all three reading paths. An empty frame is counted in empty_ and passed over; a frame
// longer than kMaxFrameLength is cut to that length and counted in cut_.
bool PcapReader::HandOut(const std::uint8_t* data, std::size_t captured, PcapFrame& frame) {
  if (captured == 0) {
    ++empty_;
    PassedOver();
    return false;
  }
  if (captured > std::size_t(kMaxFrameLength)) {
    ++cut_;
    captured = kMaxFrameLength;
  }
  frame.bytes = std::span<const std::uint8_t>(data, captured);
  return true;
}

std::uint64_t PcapReader::Position() const {
  // Under the record reader the stream no longer moves, so the position comes from the piece.
  // Otherwise it is the stream's ftello, or 0 when that is unknown.
  if (records_) return records_->pieceStart + records_->at;
  std::FILE* f = ng_ ? ng_->file.get() : pcap_ ? pcap_file(pcap_.get()) : nullptr;
  const off_t at = f ? ftello(f) : -1;
  return at > 0 ? std::uint64_t(at) : 0;
}

// A refused link type releases pcap_, which also closes the stream it took over; Next then returns
// End.
bool PcapReader::CheckLinkType(std::string& error) {
  int link = pcap_datalink(pcap_.get());
  if (link == DLT_EN10MB) return true;
  error = name_ + ": not a capture of Ethernet frames (link type " + LinkTypeName(link) + ")";
  pcap_.reset();
  return false;
}

// The order matters: pcapng state first, then whether libpcap opened the file, then the record
// reader that works beside libpcap.
PcapReader::Result PcapReader::Next(PcapFrame& frame, std::string& error) {
  if (ng_) return NextNg(frame, error);
  if (!pcap_) return Result::End;
  if (records_) return NextRecord(frame, error);
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int r = pcap_next_ex(pcap_.get(), &header, &data);
    // This is how pcap_next_ex reports the end of a savefile.
    if (r == PCAP_ERROR_BREAK) return Result::End;
    if (r != 1) {
      error = name_ + ": " + pcap_geterr(pcap_.get());
      return Result::Error;
    }
    // caplen goes through HandOut, so empty records are passed over here too.
    if (!HandOut(data, header->caplen, frame)) continue;
    frame.seconds = header->ts.tv_sec;
    frame.microseconds = header->ts.tv_usec;
    return Result::Frame;
  }
}

// A file that described interfaces, none of them Ethernet, is an error. A mix of link types only
// warns about the frames that were skipped. A file with no interfaces ends silently.
PcapReader::Result PcapReader::EndNg(std::string& error) {
  PcapNgState& ng = *ng_;
  // ended makes any call after the error or warning return End quietly.
  if (ng.ended) return Result::End;
  ng.ended = true;
  if (!ng.sawEthernet && ng.otherLinkType) {
    error =
        name_ + ": not a capture of Ethernet frames (link type " + NgLinkTypeName(*ng.otherLinkType) + ")";
    return Result::Error;
  }
  if (otherLink_ > 0)
    ShowFileMessage(name_ + ": " + std::to_string(otherLink_) +
                        " frame(s) of interfaces that are not Ethernet skipped (link type " +
                        NgLinkTypeName(*ng.otherLinkType) + ")",
                    kCaptionWarning);
  return Result::End;
}

PcapReader::Result PcapReader::NextNg(PcapFrame& frame, std::string& error) {
  PcapNgState& ng = *ng_;
  if (ng.ended) return Result::End;
  for (;;) {
    std::uint32_t type = 0;
    std::string why;
    switch (ReadNgBlock(ng, type, why)) {
      case BlockRead::End: return EndNg(error);
      case BlockRead::Damage:
        // Damage stops the reader for good; endedInside_ tells a file that was cut short from a
        // malformed one.
        ng.ended = true;
        // A short read is the file ending inside the block.
        endedInside_ = std::feof(ng.file.get()) != 0;
        error = name_ + ": " + why;
        return Result::Error;
      case BlockRead::Block: break;
    }
    std::size_t interface = 0, dataAt = 0, captured = 0;
    std::uint64_t ts = 0;
    switch (type) {
      case kSectionHeaderBlock:
        if (ng.body.size() < 16 || ng.U16(4) != 1) {
          ng.ended = true;
          error = name_ + ": a section of an unknown pcapng version";
          return Result::Error;
        }
        // Interface numbering restarts with each section, while sectionFirst keeps counting across
        // the file, so recordInterface_ indexes layout_.interfaces uniquely.
        ng.interfaces.clear();  // interfaces are numbered per section
        ng.sectionFirst = layout_.interfaces.size();
        continue;
      case kInterfaceDescriptionBlock:
        if (!AddNgInterface(ng, why)) {
          ng.ended = true;
          error = name_ + ": " + why;
          return Result::Error;
        } else {
          const PcapNgState::Interface& added = ng.interfaces.back();
          // Every described interface is mirrored in layout_ for ReadRecordAgain, including those
          // of earlier sections.
          layout_.interfaces.push_back(
              {ng.bigEndian, added.linkType, added.unitsPerSecond, added.offsetSeconds});
        }
        continue;
      case kEnhancedPacketBlock:
      case kPacketBlockObsolete:
        if (ng.body.size() < 20) {
          ng.ended = true;
          error = name_ + ": a packet block that is too short";
          return Result::Error;
        }
        // The body holds the interface, the timestamp's high and low halves, the captured length
        // and the original length; the data starts at 20.
        interface = type == kEnhancedPacketBlock ? ng.U32(0) : ng.U16(0);
        ts = std::uint64_t(ng.U32(4)) << 32 | ng.U32(8);
        captured = ng.U32(12);
        dataAt = 20;
        break;
      case kSimplePacketBlock:
        if (ng.body.size() < 4) {
          ng.ended = true;
          error = name_ + ": a packet block that is too short";
          return Result::Error;
        }
        // A simple packet has no captured length, so its original length is cut to the bytes the
        // block holds. interface stays 0, so interface 0 must have been described.
        captured = std::min<std::size_t>(ng.U32(0), ng.body.size() - 4);
        dataAt = 4;
        break;
      default: continue;  // statistics, name resolution, custom blocks ...
    }
    // These checks guard the reads below: the index into interfaces, and the frame bytes within
    // the body.
    if (interface >= ng.interfaces.size() || captured > ng.body.size() - dataAt) {
      ng.ended = true;
      error = name_ + (interface >= ng.interfaces.size() ? ": a packet of an interface that was not described"
                                                         : ": a packet longer than its block");
      return Result::Error;
    }
    const PcapNgState::Interface& iface = ng.interfaces[interface];
    // Frames of other link types are only counted, for EndNg's warning.
    if (iface.linkType != kLinkTypeEthernet) {
      ++otherLink_;
      PassedOver();
      continue;
    }
    if (!HandOut(ng.body.data() + dataAt, captured, frame)) continue;
    recordOffset_ = ng.blockAt;
    recordEnd_ = ng.nextBlock;
    recordInterface_ = int(ng.sectionFirst + interface);
    if (type == kSimplePacketBlock) {
      frame.seconds = frame.microseconds = 0;  // a simple packet carries no time
    } else {
      NgTimestamp(iface, ts, frame);
    }
    return Result::Frame;
  }
}

// nullptr when frames came through pcap_next_ex, whose records this layout cannot describe.
const PcapRecordLayout* PcapReader::Layout() const { return ng_ || records_ ? &layout_ : nullptr; }

// Decodes one record from its bytes as they lie in the file: for classic pcap, the 16-byte record
// header followed by the data; for pcapng, the whole block starting with its type. `interface`
// gives the pcapng byte order and clock.
bool PcapReader::ReadRecordAgain(const PcapRecordLayout& layout, int interface,
                                 std::span<const std::uint8_t> bytes, PcapFrame& frame) {
  const auto handOut = [&frame, &bytes](std::size_t at, std::size_t captured) {
    captured = std::min<std::size_t>(captured, kMaxFrameLength);
    // Frames are cut to kMaxFrameLength as in HandOut. An empty or short record just gives false,
    // and nothing is counted.
    if (captured == 0 || bytes.size() < at + captured) return false;
    frame.bytes = bytes.subspan(at, captured);
    return true;
  };
  if (!layout.ng) {
    constexpr std::size_t kRecordHeader = 16;
    if (bytes.size() < kRecordHeader) return false;
    const std::uint8_t* h = bytes.data();
    const std::uint32_t rawSeconds = Get32(h, layout.swapped), rawFraction = Get32(h + 4, layout.swapped);
    frame.seconds = layout.swapped ? std::int64_t(rawSeconds) : std::int64_t(std::int32_t(rawSeconds));
    frame.microseconds = layout.swapped ? std::int64_t(rawFraction) : std::int64_t(std::int32_t(rawFraction));
    if (layout.nanoseconds) frame.microseconds /= 1000;
    const std::uint32_t captured = Get32(h + 8, layout.swapped);
    if (captured > 262144) return false;
    return handOut(kRecordHeader, std::min(captured, layout.snapshot));
  }
  // The byte order comes from the interface's section, because the block alone does not carry it.
  if (interface < 0 || std::size_t(interface) >= layout.interfaces.size() || bytes.size() < 12) return false;
  const PcapRecordLayout::Interface& known = layout.interfaces[std::size_t(interface)];
  const bool big = known.bigEndian;
  const std::uint32_t type = Get32(bytes.data(), big), total = Get32(bytes.data() + 4, big);
  if (total < 12 || total > kMaxNgBlock) return false;
  const std::size_t body = total - 12;
  const std::uint8_t* b = bytes.data() + 8;
  if (type == kSimplePacketBlock) {
    if (body < 4) return false;
    frame.seconds = frame.microseconds = 0;
    return handOut(12, std::min<std::size_t>(Get32(b, big), body - 4));
  }
  // 28 covers the type, the total length and the 20 fixed body bytes; handOut checks the bytes of
  // the frame itself.
  if ((type != kEnhancedPacketBlock && type != kPacketBlockObsolete) || body < 20 || bytes.size() < 28)
    return false;
  const std::size_t captured = Get32(b + 12, big);
  if (captured > body - 20) return false;
  // Only the clock fields matter to NgTimestamp; linkType is left unset.
  PcapNgState::Interface iface;
  iface.unitsPerSecond = known.unitsPerSecond;
  iface.offsetSeconds = known.offsetSeconds;
  NgTimestamp(iface, std::uint64_t(Get32(b + 4, big)) << 32 | Get32(b + 8, big), frame);
  return handOut(28, captured);
}

// ---- writing ----
//
// Both formats are written by this writer itself: records are gathered in a
// buffer of about 1 MB and handed to the file in one write, so a live
// capture that writes a record per frame costs a copy per frame and a write
// call per megabyte.

bool PcapWriter::Create(const std::filesystem::path& path, CaptureFormat format, std::string& error) {
  *this = PcapWriter();
  format_ = format;
  path_ = path;
  // The headers go into the buffer, not the file, and reach the file with the first Spill.
  if (!file_.Create(path, error)) return false;
  if (format == CaptureFormat::PcapNg) {
    std::vector<std::uint8_t> shb;
    AppendLe32(shb, kSectionHeaderBlock);
    AppendLe32(shb, 0);
    AppendLe32(shb, kByteOrderMagic);
    AppendLe16(shb, 1);  // version 1.0
    AppendLe16(shb, 0);
    AppendLe32(shb, 0xFFFFFFFF);  // section length not given
    AppendLe32(shb, 0xFFFFFFFF);
    FinishBlock(shb);
    std::vector<std::uint8_t> idb;
    AppendLe32(idb, kInterfaceDescriptionBlock);
    AppendLe32(idb, 0);
    AppendLe16(idb, kLinkTypeEthernet);
    AppendLe16(idb, 0);
    AppendLe32(idb, 0);  // no snapshot length limit; timestamps in microseconds (default)
    FinishBlock(idb);
    buffer_.insert(buffer_.end(), shb.begin(), shb.end());
    buffer_.insert(buffer_.end(), idb.begin(), idb.end());
  } else {
    // The classic header in this machine's order, microsecond timestamps,
    // as libpcap writes it.
    AppendLe32(buffer_, kPcapMagics[0]);
    AppendLe16(buffer_, 2);  // version 2.4
    AppendLe16(buffer_, 4);
    AppendLe32(buffer_, 0);  // this zone
    AppendLe32(buffer_, 0);  // significant figures
    AppendLe32(buffer_, kWriteSnapLength);
    // This classic header is 24 bytes, the size TakeOverRecords reads back.
    AppendLe32(buffer_, kLinkTypeEthernet);
  }
  // The buffer is made whole once, so a record is written into it without
  // clearing its bytes first.
  used_ = buffer_.size();
  // Room for kWriteBufferSize plus one largest record. A pcapng record of 65535 bytes takes 32 +
  // 65536, within the 64 spare bytes, and used_ is below kWriteBufferSize before each Write.
  buffer_.resize(kWriteBufferSize + kWriteSnapLength + 64);
  return true;
}

bool PcapWriter::Spill() {
  // An empty buffer still reports an earlier failure.
  if (used_ == 0) return !failed_;
  std::FILE* f = file_.Stream();
  if (!f || failed_) return false;
  // After a failed write the buffer is dropped and failed_ stays set, so every later Write, Spill
  // and Close fails.
  if (std::fwrite(buffer_.data(), 1, used_, f) != used_) {
    failed_ = true;
    errno_ = errno;
  }
  used_ = 0;
  return !failed_;
}

bool PcapWriter::Write(std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds) {
  if (failed_ || frame.empty() || !file_.Stream()) return false;
  // Moves microseconds into 0..999999: -1 gives seconds - 1 and 999999; 2500000 gives seconds + 2
  // and 500000.
  if (microseconds < 0 || microseconds >= 1000000) {
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (microseconds < 0) {
      microseconds += 1000000;
      --seconds;
    }
  }
  // Data beyond 65535 bytes is not stored, but the original-length field keeps frame.size().
  const std::size_t length = std::min<std::size_t>(frame.size(), kWriteSnapLength);
  // A record fits: used_ is below kWriteBufferSize, and the buffer holds a
  // record of kWriteSnapLength more.
  std::uint8_t* p = buffer_.data() + used_;
  if (format_ == CaptureFormat::PcapNg) {
    // A 60-byte frame pads to 60 and totals 92; a 61-byte frame pads to 64 and totals 96.
    const std::size_t padded = (length + 3) & ~std::size_t(3);
    const auto total = std::uint32_t(32 + padded);
    // The units are microseconds, matching the interface block, which leaves if_tsresol at its
    // default.
    const auto ts = std::uint64_t(seconds) * 1000000u + std::uint64_t(microseconds);
    used_ += total;
    PutLe32(p, kEnhancedPacketBlock);
    PutLe32(p + 4, total);
    PutLe32(p + 8, 0);  // interface 0
    PutLe32(p + 12, std::uint32_t(ts >> 32));
    PutLe32(p + 16, std::uint32_t(ts));
    PutLe32(p + 20, std::uint32_t(length));
    PutLe32(p + 24, std::uint32_t(frame.size()));
    std::memcpy(p + 28, frame.data(), length);
    std::memset(p + 28 + length, 0, padded - length);
    PutLe32(p + 28 + padded, total);
  } else {
    used_ += 16 + length;
    // Classic records hold 32-bit seconds and microseconds, so only the low 32 bits are stored.
    PutLe32(p, std::uint32_t(seconds));
    PutLe32(p + 4, std::uint32_t(microseconds));
    PutLe32(p + 8, std::uint32_t(length));
    PutLe32(p + 12, std::uint32_t(frame.size()));
    std::memcpy(p + 16, frame.data(), length);
  }
  ++written_;
  // Spills once the buffer holds a megabyte or more, so the result also reports that write.
  return used_ < kWriteBufferSize || Spill();
}

bool PcapWriter::Write(std::span<const std::uint8_t> frame, std::string_view receiveTime) {
  std::int64_t s = 0, us = 0;
  // A time that cannot be parsed is ignored, and both values are then 0.
  ParseReceiveTime(receiveTime, s, us);
  return Write(frame, s, us);
}

bool PcapWriter::Flush() {
  const bool flushed = Spill() && file_.Stream() && std::fflush(file_.Stream()) == 0;
  // A flush failure is recorded like a write failure, so a later Close discards the file.
  if (!flushed && !failed_) {
    failed_ = true;
    errno_ = errno;
  }
  std::string ignored;  // Close reports what fails
  return flushed && file_.Publish(ignored);
}

bool PcapWriter::Close(std::string& error) {
  // Spill runs only for an open file; a writer without one reports failure.
  bool ok = file_.IsOpen() && Spill();
  if (!file_.IsOpen()) {
    error = path_.string() + ": " + std::strerror(errno_ ? errno_ : EIO);
    return false;
  }
  if (!ok) {
    // Any failed write discards what was written instead of committing it.
    file_.Discard();
    error = path_.string() + ": " + std::strerror(errno_ ? errno_ : EIO);
    return false;
  }
  return file_.Commit(error);
}

void PcapWriter::Discard() {
  // The buffered records are dropped too, so a later Close cannot spill them.
  used_ = 0;
  file_.Discard();
}

}  // namespace tramlet

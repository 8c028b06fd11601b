// pcap and pcapng files, read streaming: pcapng block by block by our own
// reader, pcap files opened through libpcap (which checks the file header)
// and their records then read by our own reader too, except those of an
// unusual form, which libpcap reads (PcapReader below says which). Written
// through libpcap (pcap) or by our own small writer (pcapng: section header,
// interface description and enhanced packet blocks). Timestamps map to
// receive-time texts in local time and back.
#pragma once

#include "frames/CapturedFrame.h"  // FormatReceiveTime

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "files/NetFile.h"

namespace tramlet {

enum class CaptureFormat { Net, Pcap, PcapNg };

// The format a file's first bytes announce (pcap or pcapng magic); anything
// else is taken for a ".Net" capture file. A file that cannot be opened or
// is not a regular file (a FIFO, a device, a folder) gives nullopt.
std::optional<CaptureFormat> SniffCaptureFormat(const std::filesystem::path& path);
// The format an output name asks for by its extension (".Net", ".pcap",
// ".cap", ".pcapng"; letter case ignored); nullopt for any other.
std::optional<CaptureFormat> CaptureFormatFromName(const std::filesystem::path& path);

// The timestamp of a receive-time text, read as local time. False (and 0)
// for a text that is not of that form.
bool ParseReceiveTime(std::string_view text, std::int64_t& seconds, std::int64_t& microseconds);

struct PcapCloser {
  void operator()(pcap_t* p) const { pcap_close(p); }
};

struct PcapFrame {
  std::span<const std::uint8_t> bytes;  // at most 1514 bytes
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

struct PcapNgState;

// How the records of a pcap or pcapng file are read again from their bytes
// once a pass has found where they lie (a file listed in place).
struct PcapRecordLayout {
  bool ng = false;
  // pcap: the file's byte order is not this machine's, the fractions are
  // nanoseconds, and libpcap's snapshot length for the file.
  bool swapped = false;
  bool nanoseconds = false;
  std::uint32_t snapshot = 0;
  // pcapng: every interface of every section, in file order.
  struct Interface {
    bool bigEndian = false;
    std::uint16_t linkType = 0;
    std::uint64_t unitsPerSecond = 1000000;
    std::int64_t offsetSeconds = 0;
  };
  std::vector<Interface> interfaces;
};

// Reads every frame of a pcap or pcapng file of Ethernet frames, one at a
// time (constant memory). A frame longer than 1514 bytes is cut to 1514; an
// empty record is passed over; both are counted.
//
// pcap files are opened through libpcap, which checks the file header and
// gives the link type and snapshot length. The records of a file of the
// usual form (Records below) are then read here, a large piece of the file at
// a time, and taken as libpcap takes them; libpcap reads the records of any
// other form. pcapng files are read block by block here, because libpcap
// stops at what a capture of several interfaces holds:
// every section (each in its own byte order) and every interface is taken,
// frames of interfaces that are not Ethernet are passed over and counted
// (and named in one message through the file message sink at the end), and
// each interface's timestamp resolution and offset are applied. A file with
// no Ethernet interface at all is refused as a pcap file of another link type is.
class PcapReader {
 public:
  PcapReader();
  ~PcapReader();
  PcapReader(PcapReader&&) noexcept;
  PcapReader& operator=(PcapReader&&) noexcept;

  // Only a regular file is opened (a FIFO or a device gives false, with the
  // reason in `error`).
  bool Open(const std::filesystem::path& path, std::string& error);
  // Reads from an open stream, which must allow seeking back to its start;
  // the reader takes it over (closes it).
  bool Open(std::FILE* stream, std::string_view name, std::string& error);

  enum class Result { Frame, End, Error };
  // Error: a corrupt or truncated file; `error` says what was found.
  Result Next(PcapFrame& frame, std::string& error);
  // After an Error: the file ended inside a record or block (cut short, or
  // still being written), rather than holding bytes that are no record.
  bool EndedInsideRecord() const { return endedInside_; }

  long long CutFrames() const { return cut_; }
  long long EmptyFrames() const { return empty_; }
  // pcapng frames of interfaces that are not Ethernet, passed over.
  long long OtherLinkFrames() const { return otherLink_; }

  // How far the reading has come: the bytes of the file read so far (up to
  // the end of the last record handed out or passed over), and the file's
  // size when it was opened.
  std::uint64_t Position() const;
  std::uint64_t FileSize() const { return size_; }
  // Called every kPassOverStep records that Next passes over without
  // returning (empty frames, frames of other interfaces), so that a reader
  // of a long damaged file can show progress and let events run.
  static constexpr long long kPassOverStep = 4096;
  void SetPassOverHook(std::function<void()> hook) { passOverHook_ = std::move(hook); }

  // Where the frame Next handed out last lies: the file offset of its record
  // (pcap) or block (pcapng), the offset just past it, and for pcapng its
  // interface, numbered across the file's sections (Layout().interfaces).
  std::uint64_t RecordOffset() const { return recordOffset_; }
  std::uint64_t RecordEnd() const { return recordEnd_; }
  int RecordInterface() const { return recordInterface_; }
  // How the file's records read again; null when libpcap reads them (a pcap
  // file of an unusual form), whose offsets are not known here.
  const PcapRecordLayout* Layout() const;

  // The bytes ReadRecordAgain needs at most: a record's or block's header
  // and the frame's first 1514 bytes.
  static constexpr std::size_t kRecordAgainBytes = 28 + 1514;
  // Reads the frame of one record again, as Next handed it out: `bytes` hold
  // the record (pcap) or block (pcapng) from its start, at least up to the
  // end of its first 1514 frame bytes; `interface` is RecordInterface's. The
  // frame's bytes point into `bytes`. False when they hold no such record
  // (the file changed since).
  static bool ReadRecordAgain(const PcapRecordLayout& layout, int interface,
                              std::span<const std::uint8_t> bytes, PcapFrame& frame);

 private:
  void PassedOver();
  // The one way a record's frame is handed out: `captured` bytes at `data`.
  // An empty record is counted and passed over (false); a frame longer than
  // 1514 bytes is counted and cut. Sets frame.bytes only.
  bool HandOut(const std::uint8_t* data, std::size_t captured, PcapFrame& frame);
  bool CheckLinkType(std::string& error);
  void TakeOverRecords(std::FILE* stream, const std::uint8_t (&header)[24]);
  Result NextRecord(PcapFrame& frame, std::string& error);
  bool Fill(std::size_t need, std::string& error);
  Result NextNg(PcapFrame& frame, std::string& error);
  Result EndNg(std::string& error);

  // A pcap file of the usual form (version 2.4, microsecond or nanosecond
  // timestamps, either byte order) has its records read here, a large piece
  // of the file at a time, and each frame handed out where it lies in that
  // piece; libpcap (which opened the file and checked its header) reads the
  // records of any other form.
  struct Records {
    int fd = -1;  // the stream's descriptor, read from where libpcap's header read ended
    bool swapped = false;
    bool nanoseconds = false;
    int snapshot = 0;  // libpcap's snapshot length for the file
    std::unique_ptr<std::uint8_t[]> piece;
    std::size_t at = 0, end = 0;   // unread bytes of the piece
    std::uint64_t pieceStart = 0;  // the file offset of the piece's first byte
    bool atEnd = false;            // the file has no more bytes
  };
  std::unique_ptr<Records> records_;

  // The stream's buffer: large, so that a big file is read in few system
  // calls. Declared before pcap_ (which owns the stream), so the stream is
  // closed before its buffer goes.
  std::unique_ptr<char[]> streamBuffer_;
  std::unique_ptr<pcap_t, PcapCloser> pcap_;
  std::unique_ptr<PcapNgState> ng_;  // set while a pcapng file is read
  std::string name_;
  long long cut_ = 0;
  long long empty_ = 0;
  long long otherLink_ = 0;
  long long passedOver_ = 0;
  std::uint64_t size_ = 0;
  std::function<void()> passOverHook_;
  PcapRecordLayout layout_;
  std::uint64_t recordOffset_ = 0;
  std::uint64_t recordEnd_ = 0;
  int recordInterface_ = 0;
  bool endedInside_ = false;
};

// Writes frames to a pcap (through libpcap) or pcapng (our own blocks) file
// of link type Ethernet. The frames go to a temporary file beside the old
// one, which Close puts in the old one's place only when all of them are on
// the disk (see AtomicFile): a save that fails leaves the old file as it was.
class PcapWriter {
 public:
  bool Create(const std::filesystem::path& path, CaptureFormat format, std::string& error);
  bool Write(std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds);
  bool Write(std::span<const std::uint8_t> frame, std::string_view receiveTime);
  // Hands what is written so far to the file, for a capture written as it
  // runs: the first Flush puts the file in the old one's place, and from
  // then on it grows there (a reader sees it, a kill keeps it). A writer
  // that is never flushed (a save) replaces the old file only at Close.
  bool Flush();
  // Writes out and replaces the file; false (the old file kept, `error`
  // saying why) when a write failed or the file could not be replaced.
  bool Close(std::string& error);
  // Ends without replacing anything: the old file stays (as it does when a
  // writer is destroyed without Close), unless a Flush has replaced it.
  void Discard();
  long long Written() const { return written_; }

 private:
  // Hands the gathered records to the file; false once a write failed.
  bool Spill();

  CaptureFormat format_ = CaptureFormat::Pcap;
  std::filesystem::path path_;
  AtomicFile file_;
  std::vector<std::uint8_t> buffer_;  // its first used_ bytes: records not yet handed to the file
  std::size_t used_ = 0;
  long long written_ = 0;
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace tramlet

// Capture files ".Net": a 258-byte header (16-bit row count, 256-byte CP950
// title) and frame records of 6084 bytes (the 6056-byte data area, a 16-bit
// length, a 26-byte receive-time text), all little-endian, no padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/AtomicFile.h"
#include "common/RegularFile.h"
#include "frames/CapturedFrame.h"

namespace tramlet {

inline constexpr int kNetHeaderSize = 258;
inline constexpr int kNetTitleSize = 256;
inline constexpr int kNetRecordSize = 6084;
inline constexpr int kNetLengthOffset = kFrameDataAreaSize;   // 6056
inline constexpr int kNetTimeOffset = kFrameDataAreaSize + 2; // 6058
inline constexpr int kNetTimeFieldSize = 26;
inline constexpr int kNetMaxRecords = kCaptureRingSize;       // a file lists at most 2048 rows

inline constexpr std::string_view kNetSuffix = ".Net";
inline constexpr std::string_view kNetFileNameMarker = ", File Name = ";

// Message texts of Save and Open.
inline constexpr std::string_view kNoDataToSave = "沒有可供存檔的資料 !!!";          // caption "Error!"
inline constexpr std::string_view kSaveNothingMarked = "存檔失敗 !!! 請選擇欲存檔的資料 .\n";  // caption "警告視窗"
inline constexpr std::string_view kSaveDialogTitle = "請輸入檔案名稱";
inline constexpr std::string_view kOpenDialogTitle = "請選擇開啟的檔案";
inline constexpr std::string_view kNetFileFilter = "Net File (*.Net)";
inline constexpr std::string_view kAllFilesFilter = "All Files (*.*)";

// A chosen file name with ".Net" appended unless it already contains ".Net"
// (case-sensitive: "trace.net" becomes "trace.net.Net").
std::string NetFileName(std::string_view name);

// The header title of a saved window, CP950: the UTF-8 window title without
// anything from an old ", File Name = " on, then ", File Name = " and the
// path; cut on a character boundary so that it and its NUL fit 256 bytes.
std::string SavedTitleCp950(std::string_view windowTitle, std::string_view path);

// Writes a capture file: the header first, then one record per Write. The
// records go to a temporary file beside the old one, which Close puts in
// the old one's place only when all of them are on the disk (see
// AtomicFile): a save that fails leaves the old file as it was.
class NetFileWriter {
 public:
  // Creates the file and writes the header. False when the file cannot be
  // created or written; `error` then says why.
  bool Create(const std::filesystem::path& path, int rowCount, std::string_view titleCp950,
              std::string& error);
  // One record: the first `length` (1..1514) bytes of `frame`, zeros after.
  bool Write(std::span<const std::uint8_t> frame, std::string_view receiveTime);
  // Writes out and replaces the file; false (the old file kept, `error`
  // saying why) when a write failed on the way or the file could not be
  // replaced. A writer destroyed without Close leaves the old file too.
  bool Close(std::string& error);
  int Written() const { return written_; }

 private:
  AtomicFile file_;
  std::filesystem::path path_;
  int written_ = 0;
  bool failed_ = false;
  int writeErrno_ = 0;
};

// One record as read back.
struct NetRecord {
  std::span<const std::uint8_t> area;  // the 6056-byte data area
  std::int16_t length = 0;             // 1..1514
  std::span<const char> time;          // the first 25 bytes of the time field
};

// Reads a capture file record by record, as Open does: at most
// min(row count, 2048) records, none for a count of 0 or less, stopping at
// the end of the file (a short last record is ignored). A record whose
// length is not 1..1514 is corrupt: it is skipped and counted.
//
// The file has no magic number, so a header is taken for a capture file's
// only when its title is text as a window title is: up to the NUL (or the
// end of the field) no control byte other than TAB and no broken CP950
// character. A program or a text file of lines fails that and is "not a
// capture file" instead of a list of garbage rows.
class NetFileReader {
 public:
  // NotACaptureFile: a header that is short or not a capture file's.
  enum class Status { Ok, CannotOpen, ShortHeader, NotACaptureFile = ShortHeader };
  // Only a regular file is opened (a FIFO or a device is CannotOpen, with
  // the reason in `error`).
  Status Open(const std::filesystem::path& path, std::string& error);
  // The same from bytes in memory (tests, fuzzing).
  Status OpenBytes(std::span<const std::uint8_t> bytes);

  const std::string& Title() const { return title_; }  // UTF-8, trailing blanks removed
  int RowCount() const { return rowCount_; }            // as stored
  int RecordLimit() const { return limit_; }            // records Open will read at most

  // The next good record; false at the end. The record's spans stay valid
  // until the next call.
  bool Next(NetRecord& record);
  int Skipped() const { return skipped_; }  // corrupt records passed over
  int RecordsRead() const { return read_; }  // good and corrupt, of RecordLimit()

 private:
  bool ReadBlock(std::uint8_t* into, std::size_t size);
  Status ReadHeader();

  FilePtr file_;
  std::span<const std::uint8_t> memory_;
  std::size_t memoryPos_ = 0;
  std::unique_ptr<std::uint8_t[]> record_ = std::make_unique<std::uint8_t[]>(kNetRecordSize);
  std::string title_;
  int rowCount_ = 0;
  int limit_ = 0;
  int read_ = 0;
  int skipped_ = 0;
};

}  // namespace tramlet

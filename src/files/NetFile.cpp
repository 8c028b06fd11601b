#include "files/NetFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/LittleEndian.h"
#include "common/Text.h"

namespace tramlet {
namespace {

// Length of the longest prefix of CP950 text `s` that is at most `limit`
// bytes and does not end inside a double-byte character.
std::size_t Cp950Prefix(std::string_view s, std::size_t limit) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto b = std::uint8_t(s[pos]);
    std::size_t step = (b >= 0x81 && b <= 0xFE && pos + 1 < s.size()) ? 2 : 1;
    if (pos + step > limit) break;
    pos += step;
  }
  return pos;
}

// Whether a header title is text as a saved window title is (see
// NetFileReader): no control byte but TAB, every CP950 lead byte followed by
// a trail byte. `title` ends at its NUL or with the field.
bool TitleLooksSaved(std::span<const std::uint8_t> title) {
  for (std::size_t i = 0; i < title.size(); ++i) {
    const std::uint8_t b = title[i];
    if ((b < 0x20 && b != '\t') || b == 0x7F || b == 0xFF) return false;
    if (b >= 0x81) {  // a lead byte (0x81..0xFE) and its trail
      // A writer that cut a long title to the field may have cut a character.
      if (i + 1 >= title.size()) return title.size() >= std::size_t(kNetTitleSize - 1);
      const std::uint8_t t = title[++i];
      if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
    }
  }
  return true;
}

}  // namespace

std::string NetFileName(std::string_view name) {
  std::string out(name);
  if (out.find(kNetSuffix) == std::string::npos) out.append(kNetSuffix);
  return out;
}

std::string SavedTitleCp950(std::string_view windowTitle, std::string_view path) {
  std::string title = Utf8ToCp950(windowTitle);
  // The window title control gives at most 255 characters.
  title.resize(Cp950Prefix(title, kNetTitleSize - 1));
  if (std::size_t at = title.find(kNetFileNameMarker); at != std::string::npos) title.resize(at);
  title.append(kNetFileNameMarker);
  title.append(Utf8ToCp950(path));
  title.resize(Cp950Prefix(title, kNetTitleSize - 1));
  // A control character would make the header look like no capture file's
  // (see NetFileReader); a title or path has none worth keeping.
  for (char& c : title)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = '?';
  return title;
}

// ---- writing ----

bool NetFileWriter::Create(const std::filesystem::path& path, int rowCount,
                           std::string_view titleCp950, std::string& error) {
  path_ = path;
  written_ = 0;
  failed_ = false;
  writeErrno_ = 0;
  if (!file_.Create(path, error)) return false;
  std::uint8_t header[kNetHeaderSize] = {};
  PutLe16(header, std::uint16_t(std::clamp(rowCount, -32768, 32767)));
  std::size_t n = std::min<std::size_t>(titleCp950.size(), kNetTitleSize - 1);
  std::memcpy(header + 2, titleCp950.data(), n);
  if (std::fwrite(header, 1, sizeof header, file_.Stream()) != sizeof header) {
    error = path.string() + ": " + std::strerror(errno);
    file_.Discard();
    return false;
  }
  return true;
}

bool NetFileWriter::Write(std::span<const std::uint8_t> frame, std::string_view receiveTime) {
  if (!file_.Stream() || failed_) return false;
  std::size_t n = std::min<std::size_t>(frame.size(), kMaxFrameLength);
  if (n == 0) return false;  // an empty frame is never stored
  std::uint8_t record[kNetRecordSize] = {};
  std::memcpy(record, frame.data(), n);
  PutLe16(record + kNetLengthOffset, std::uint16_t(n));
  std::memcpy(record + kNetTimeOffset, receiveTime.data(),
              std::min<std::size_t>(receiveTime.size(), kNetTimeFieldSize - 1));
  if (std::fwrite(record, 1, sizeof record, file_.Stream()) != sizeof record) {
    failed_ = true;
    writeErrno_ = errno;
    return false;
  }
  ++written_;
  return true;
}

bool NetFileWriter::Close(std::string& error) {
  if (!file_.IsOpen()) return !failed_;
  if (failed_) {
    file_.Discard();
    error = path_.string() + ": " + std::strerror(writeErrno_ ? writeErrno_ : EIO);
    return false;
  }
  return file_.Commit(error);
}

// ---- reading ----

bool NetFileReader::ReadBlock(std::uint8_t* into, std::size_t size) {
  if (file_) return std::fread(into, 1, size, file_.get()) == size;
  if (memory_.size() - memoryPos_ < size) {
    memoryPos_ = memory_.size();
    return false;
  }
  std::memcpy(into, memory_.data() + memoryPos_, size);
  memoryPos_ += size;
  return true;
}

NetFileReader::Status NetFileReader::ReadHeader() {
  std::uint8_t header[kNetHeaderSize];
  if (!ReadBlock(header, sizeof header)) return Status::ShortHeader;
  rowCount_ = GetLeS16(header);
  limit_ = std::clamp(rowCount_, 0, kNetMaxRecords);
  // The title ends at its NUL; a title without one ends with the field.
  const auto* t = header + 2;
  std::size_t n = 0;
  while (n < std::size_t(kNetTitleSize) && t[n] != 0) ++n;
  if (!TitleLooksSaved(std::span(t, n))) {
    limit_ = 0;
    return Status::NotACaptureFile;
  }
  title_ = std::string(TrimRight(Cp950ToUtf8(std::span(t, n))));
  return Status::Ok;
}

NetFileReader::Status NetFileReader::Open(const std::filesystem::path& path, std::string& error) {
  *this = NetFileReader();
  RegularFile opened = OpenRegularFile(path);
  if (!opened.file) {
    error = std::move(opened.error);
    return Status::CannotOpen;
  }
  file_ = std::move(opened.file);
  Status s = ReadHeader();
  if (s != Status::Ok) {
    if (std::ferror(file_.get())) {
      error = path.string() + ": " + std::strerror(errno);
      s = Status::CannotOpen;
    } else {
      error = path.string() + (std::feof(file_.get()) ? ": not a capture file (the header is incomplete)"
                                                      : ": not a capture file");
    }
    file_.reset();
  }
  return s;
}

NetFileReader::Status NetFileReader::OpenBytes(std::span<const std::uint8_t> bytes) {
  *this = NetFileReader();
  memory_ = bytes;
  return ReadHeader();
}

bool NetFileReader::Next(NetRecord& record) {
  while (read_ < limit_) {
    if (!ReadBlock(record_.get(), kNetRecordSize)) {
      limit_ = read_;  // end of file: a short last record is ignored
      return false;
    }
    ++read_;
    const auto length = std::int16_t(GetLe16(record_.get() + kNetLengthOffset));
    if (length <= 0 || length > kMaxFrameLength) {
      ++skipped_;
      continue;
    }
    record.area = std::span<const std::uint8_t>(record_.get(), kFrameDataAreaSize);
    record.length = length;
    record.time = std::span<const char>(reinterpret_cast<const char*>(record_.get() + kNetTimeOffset),
                                        kReceiveTimeSize);
    return true;
  }
  return false;
}

}  // namespace tramlet

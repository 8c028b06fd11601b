#include "capture/CaptureFileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tramlet {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 1000;  // tramlet-...-2 up to -1000 in one second
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint32_t kPcapngMinBlock = 12;
constexpr std::size_t kPcapRecordHeader = 16;
constexpr std::uint32_t kPcapLargestRecord = 65535;

std::string Reason(const fs::path& path, int err) { return path.string() + ": " + std::strerror(err); }

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Walks the records this writer wrote from `from` (the end of a whole record)
// to the end of the file and cuts the file after the last whole one. Returns
// the frames in the records kept. The writer writes little-endian records
// only: pcapng blocks (total length before and after) or pcap records (a
// 16-byte header with the captured length).
long long CutBackToWholeRecords(const fs::path& path, CaptureFormat format, std::uint64_t from) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  long long frames = 0;
  std::uint64_t at = from;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::uint64_t size = std::uint64_t(st.st_size);
    std::array<std::uint8_t, kPcapRecordHeader> head{};
    for (;;) {
      if (format == CaptureFormat::PcapNg) {
        if (size - at < kPcapngMinBlock || ::pread(fd, head.data(), 8, off_t(at)) != 8) break;
        const std::uint32_t total = Le32(head.data() + 4);
        std::uint8_t tail[4];
        if (total < kPcapngMinBlock || total % 4 != 0 || total > size - at ||
            ::pread(fd, tail, 4, off_t(at + total - 4)) != 4 || Le32(tail) != total)
          break;
        if (Le32(head.data()) == kEnhancedPacketBlock) ++frames;
        at += total;
      } else {
        if (size - at < kPcapRecordHeader ||
            ::pread(fd, head.data(), kPcapRecordHeader, off_t(at)) != off_t(kPcapRecordHeader))
          break;
        const std::uint32_t captured = Le32(head.data() + 8);
        if (captured > kPcapLargestRecord || captured > size - at - kPcapRecordHeader) break;
        ++frames;
        at += kPcapRecordHeader + captured;
      }
    }
    if (at < size) (void)!::ftruncate(fd, off_t(at));
  }
  ::close(fd);
  return frames;
}

}  // namespace

std::string KeptCaptureFileName(std::chrono::system_clock::time_point started, int n) {
  const std::time_t t = std::chrono::system_clock::to_time_t(started);
  std::tm tm{};
  char stamp[32] = "00000000-000000";
  if (localtime_r(&t, &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string name = std::string("tramlet-") + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".pcapng";
}

CaptureFileOutput::~CaptureFileOutput() { Close(); }

bool CaptureFileOutput::CreateInFolder(const fs::path& folder, std::chrono::system_clock::time_point started,
                                       std::string& error) {
  // The name is taken by creating the file, so two captures (or programs)
  // never share one; the writer's own file then replaces this empty one and
  // keeps its mode.
  for (int n = 1; n <= kNameAttempts; ++n) {
    const fs::path path = folder / KeptCaptureFileName(started, n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = Reason(path, errno);
      return false;
    }
    ::close(fd);
    if (!writer_.Create(path, CaptureFormat::PcapNg, error)) {
      ::unlink(path.c_str());
      return false;
    }
    format_ = CaptureFormat::PcapNg;
    path_ = path;
    created_ = madeName_ = true;
    return true;
  }
  error = Reason(folder / KeptCaptureFileName(started, kNameAttempts), EEXIST);
  return false;
}

bool CaptureFileOutput::CreateAt(const fs::path& path, CaptureFormat format, std::string& error) {
  if (!writer_.Create(path, format, error)) return false;
  format_ = format;
  path_ = path;
  created_ = true;
  return true;
}

void CaptureFileOutput::Publish() {
  if (!created_ || stopped_) return;
  lastFlush_ = std::chrono::steady_clock::now();
  Flush();
}

void CaptureFileOutput::Discard() {
  if (!created_) return;
  writer_.Discard();
  if (madeName_) ::unlink(path_.c_str());
  created_ = false;
  closed_ = true;
  path_.clear();
}

int CaptureFileOutput::MsUntilFlush(std::chrono::steady_clock::time_point now) const {
  if (!created_ || stopped_ || frames_.load(std::memory_order_relaxed) == flushedFrames_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      lastFlush_ + std::chrono::milliseconds(kFlushEveryMs) - now);
  return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool CaptureFileOutput::Flush() {
  flushedFrames_ = frames_.load(std::memory_order_relaxed);
  if (!writer_.Flush()) {
    Stop();
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path_, ec);
  if (!ec) {
    goodBytes_ = size;
    goodFrames_ = frames_.load(std::memory_order_relaxed);
  }
  return true;
}

void CaptureFileOutput::FlushIfDue(std::chrono::steady_clock::time_point now) {
  if (!created_ || stopped_ || now - lastFlush_ < std::chrono::milliseconds(kFlushEveryMs)) return;
  lastFlush_ = now;
  Flush();
}

void CaptureFileOutput::Stop() {
  if (stopped_) return;
  stopped_ = true;
  std::string reason;
  writer_.Close(reason);  // fails: it says why
  if (reason.empty()) reason = Reason(path_, EIO);
  // Before the first hand-over the file is not in place yet: the old file
  // (or the empty new one) stays, holding no frame of this capture.
  const long long held = goodBytes_ > 0 ? goodFrames_ + CutBackToWholeRecords(path_, format_, goodBytes_) : 0;
  frames_.store(held, std::memory_order_relaxed);
  SetError("The capture file could not be written: " + reason + ". It holds the first " +
           std::to_string(held) + " frames; the capture goes on without it.");
}

void CaptureFileOutput::Close() {
  if (closed_) return;
  closed_ = true;
  if (!created_ || stopped_) return;
  std::string error;
  if (writer_.Close(error)) return;
  stopped_ = true;
  const long long held = goodBytes_ > 0 ? goodFrames_ + CutBackToWholeRecords(path_, format_, goodBytes_) : 0;
  frames_.store(held, std::memory_order_relaxed);
  SetError("The capture file could not be written: " + error + ". It holds the first " +
           std::to_string(held) + " frames.");
}

void CaptureFileOutput::SetError(std::string error) {
  std::lock_guard lock(errorMutex_);
  error_ = std::move(error);
}

CaptureFileStatus CaptureFileOutput::Status() const {
  CaptureFileStatus s;
  s.path = path_;
  s.frames = frames_.load(std::memory_order_relaxed);
  std::lock_guard lock(errorMutex_);
  s.error = error_;
  return s;
}

}  // namespace tramlet

/*
 * Writes a file by filling a hidden temporary in the target's folder and renaming it over the
 * target. Create resolves a symbolic link to the file it names, refuses non-regular targets, keeps
 * an existing file's permission bits and opens the temporary exclusively; a stdio stream on a
 * duplicate descriptor takes the writes. Commit flushes, syncs and closes, then renames and syncs
 * the folder. Publish renames early while the descriptor stays open, leaving Commit only to flush
 * and sync. Discard, also run by the destructor, closes and deletes an unpublished temporary.
 */
#include "common/AtomicFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tramlet {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0644;  // under the umask
constexpr std::size_t kTempNameRoom = 200;  // of the target's name, so the temporary's fits NAME_MAX

std::string Reason(const fs::path& path, int err) { return path.string() + ": " + std::strerror(err); }

// Six letters for a temporary's name.
std::string RandomPart() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  // When getrandom cannot fill all six bytes, the process id and a per-process counter give a
  // different seed on each call.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned seed = unsigned(getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(seed >> (i * 5));
  }
  std::string out;
  // Each byte modulo 62 picks one of the letters.
  for (unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
  return out;
}

std::string UserName(uid_t uid) {
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

// The moved-from object keeps no descriptor and no temporary, so its destructor deletes nothing.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_),
      stream_(std::move(other.stream_)) {
  other.fd_ = -1;
  other.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = other.fd_;
    stream_ = std::move(other.stream_);
    other.fd_ = -1;
    other.temp_.clear();
  }
  return *this;
}

bool AtomicFile::Create(const fs::path& path, std::string& error) {
  // Creating again drops any earlier temporary.
  Discard();
  target_ = path;
  mode_t mode = kNewFileMode;
  bool keepMode = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The file the link names is replaced; the link stays.
    std::error_code ec;
    // The link is followed to its final file, so the rename replaces that file and leaves the link
    // as it is.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) {
      error = Reason(path, ec.value());
      return false;
    }
    target_ = resolved;
  }
  // Missing (ENOENT) means a new file with the default mode; any other failure to stat is an
  // error.
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      error = path.string() + (S_ISDIR(st.st_mode) ? ": is a folder, not a file" : ": not a regular file");
      return false;
    }
    mode = st.st_mode & 0777;
    keepMode = true;
  } else if (errno != ENOENT) {
    error = Reason(path, errno);
    return false;
  }
  // The temporary sits beside the target so that the rename stays within one filesystem.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const std::string name = target_.filename().string().substr(0, kTempNameRoom);
  // Only a name collision (EEXIST) is retried; after 100 collisions fd_ is still -1 and EEXIST is
  // reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temp = folder / ("." + name + "." + RandomPart() + ".tmp");
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or link at that
    // name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Say it of the file asked for: the temporary is this writer's affair.
      error = Reason(path, errno);
      return false;
    }
    fd_ = fd;
    temp_ = temp;
    break;
  }
  if (fd_ < 0) {
    error = Reason(path, EEXIST);
    return false;
  }
  // The old file's bits are kept as they were, whatever the umask.
  if (keepMode && ::fchmod(fd_, mode) != 0) {
    const int err = errno;
    Discard();
    error = Reason(path, err);
    return false;
  }
  // The stream owns a duplicate, so closing it in Commit leaves fd_ open for fsync.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  std::FILE* stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
  if (!stream) {
    const int err = errno;
    if (copy >= 0) ::close(copy);
    Discard();
    error = Reason(path, err);
    return false;
  }
  stream_.reset(stream);
  return true;
}

bool AtomicFile::Commit(std::string& error) {
  // Without a successful Create there is nothing to commit.
  if (fd_ < 0) {
    error = Reason(target_, EBADF);
    return false;
  }
  int err = 0;
  if (stream_) {
    // A stream error with errno 0 is reported as EIO.
    if (std::fflush(stream_.get()) != 0 || std::ferror(stream_.get())) err = errno ? errno : EIO;
    if (std::fclose(stream_.release()) != 0 && err == 0) err = errno;
  }
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (temp_.empty()) {  // published: the file is in place already
    if (err != 0) error = Reason(target_, err);
    return err == 0;
  }
  // Renamed only when every write, sync and close succeeded; otherwise the temporary is removed.
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    error = Reason(target_, err);
    return false;
  }
  temp_.clear();
  // The rename itself is made durable with the folder; a folder that cannot
  // be synced still holds the new file.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool AtomicFile::Publish(std::string& error) {
  if (fd_ < 0) {
    error = Reason(target_, EBADF);
    return false;
  }
  // Publishing twice is a no-op.
  if (temp_.empty()) return true;
  // Buffered bytes reach the temporary before it takes the target's name.
  if (stream_ && std::fflush(stream_.get()) != 0) {
    error = Reason(target_, errno);
    return false;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = Reason(target_, errno);
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::Discard() {
  stream_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // After Publish temp_ is empty, so a published file stays.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  AtomicFile file;
  if (!file.Create(path, error)) return false;
  // An empty span still commits, leaving an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
    error = Reason(path, errno ? errno : EIO);
    file.Discard();
    return false;
  }
  return file.Commit(error);
}

// Empty when the folder cannot be examined or belongs to the effective user; otherwise a message
// naming both users.
std::string SettingsFolderRefusal(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  const uid_t self = ::geteuid();
  if (st.st_uid == self) return {};
  std::error_code ec;
  const fs::path shown = fs::absolute(folder, ec);
  const std::string owner = UserName(st.st_uid);
  return "The settings are not saved: " + (ec ? folder : shown).string() + " belongs to " + owner +
         ", and tramlet runs as " + UserName(self) + ". Start tramlet as " + owner +
         ", or from a run directory of your own.";
}

}  // namespace tramlet

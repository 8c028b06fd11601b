/*
 * Opens a path for binary stdio reading only after fstat confirms a regular file, and reads whole
 * files under a byte bound. OpenRegularFile does the checks and hands back an owning FILE handle.
 * ReadRegularFile builds on it: it refuses a file whose reported size is too large, then checks
 * the bound again while reading.
 */
#include "common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tramlet {
namespace {

std::string Reason(const std::filesystem::path& path, std::string_view why) {
  return path.string() + ": " + std::string(why);
}

}  // namespace

RegularFile OpenRegularFile(const std::filesystem::path& path) {
  RegularFile out;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only ENOENT maps to Missing; permission and other open failures become CannotOpen.
    out.status = errno == ENOENT ? FileOpenStatus::Missing : FileOpenStatus::CannotOpen;
    out.error = Reason(path, std::strerror(errno));
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The status keeps its default CannotOpen here.
    out.error = Reason(path, std::strerror(errno));
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = FileOpenStatus::NotRegular;
    out.error = Reason(path, S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file");
    ::close(fd);
    return out;
  }
  // Reads of a regular file never wait anyway; drop the flag for plain stdio.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // On success the stream owns fd and closes it through FileCloser; only a failed fdopen leaves
  // the close to this code.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    out.error = Reason(path, std::strerror(errno));
    ::close(fd);
    return out;
  }
  out.file.reset(f);
  out.size = std::uint64_t(st.st_size);
  out.status = FileOpenStatus::Ok;
  return out;
}

RegularFileContents ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  RegularFileContents out;
  RegularFile file = OpenRegularFile(path);
  if (file.status != FileOpenStatus::Ok) {
    out.status = file.status;
    out.error = std::move(file.error);
    return out;
  }
  if (file.size > maxBytes) {
    out.status = FileOpenStatus::TooLarge;
    out.error = Reason(path, "larger than " + std::to_string(maxBytes) + " bytes");
    return out;
  }
  // The size may change under us: read to the end, never past the bound.
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.file.get())) > 0) {
    // Checked per chunk because the file can grow after fstat: with maxBytes 100000, chunks of
    // 65536 give 65536 then 131072, which exceeds the bound, so the read stops as TooLarge.
    if (out.contents.size() + n > maxBytes) {
      out.status = FileOpenStatus::TooLarge;
      out.error = Reason(path, "larger than " + std::to_string(maxBytes) + " bytes");
      // A failed read never returns partial contents.
      out.contents.clear();
      return out;
    }
    out.contents.append(buffer, n);
  }
  if (std::ferror(file.file.get())) {
    out.status = FileOpenStatus::ReadFailed;
    out.error = Reason(path, std::strerror(errno));
    out.contents.clear();
    return out;
  }
  out.status = FileOpenStatus::Ok;
  return out;
}

}  // namespace tramlet

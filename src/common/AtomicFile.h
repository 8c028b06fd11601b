// Files replaced whole. A writer puts the new contents into a temporary file
// beside the old one and renames it over the old one only when every byte is
// written and on the disk (flushed and fsync'ed). A full disk, a failed write
// or a crash half-way leaves the old file byte for byte as it was; a failed
// save removes its temporary.
//
// The temporary is created in the target's own folder (a rename never
// crosses file systems), exclusively (O_EXCL, never a file or link someone
// put there), with the old file's permission bits, or 0644 under the umask
// for a new file. A target that is a symbolic link has the file it points to
// replaced, so the link stays; a target that exists but is no regular file
// (a folder, a device, a FIFO) is refused.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/RegularFile.h"

namespace tramlet {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // a temporary that was not committed is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;

  // Creates the temporary for `path`. False, with "PATH: reason" in `error`,
  // when it cannot be created.
  bool Create(const std::filesystem::path& path, std::string& error);

  // The temporary as a buffered stream; null unless created (and not yet
  // released, committed or discarded).
  std::FILE* Stream() const { return stream_.get(); }
  // Hands the stream to a writer that closes it itself (libpcap's dumper
  // does). The writer must flush it, and check it for errors, before Commit.
  std::FILE* ReleaseStream() { return stream_.release(); }

  // Flushes the stream (unless released), makes the bytes durable and
  // renames the temporary over the target. False, with "PATH: reason", when
  // any step fails: the temporary is then removed and the old file stays.
  bool Commit(std::string& error);
  // Removes the temporary; the old file stays. After Publish the file is
  // closed as it is.
  void Discard();

  // For a file written as it grows (a live capture): puts the temporary in
  // the target's place now, with what the stream has so far (the caller
  // flushes a released stream first); later writes go on into the same
  // file, and a kill keeps what was written. Commit then only makes the
  // rest durable. False, with the reason, when the rename fails.
  bool Publish(std::string& error);

  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& Temporary() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;  // the temporary; the stream writes through a duplicate of it
  FilePtr stream_;
};

// The whole contents at once, replacing `path` as above.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error);

// Whether settings may be written into `folder` (the run directory's
// Config/): it must belong to this process's user. Settings written into
// another user's run directory (a start through su or doas in the user's
// run directory, or the other way round) would leave files there that its
// owner cannot replace. Empty when the folder may be written (or does not
// exist: the write itself then says why it failed); otherwise the message
// that says why not.
std::string SettingsFolderRefusal(const std::filesystem::path& folder);

}  // namespace tramlet

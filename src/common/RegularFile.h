// Opening the files the program reads (capture files, protocol definition
// files, SetPorts.Con) only when they are regular files. A FIFO, a device or a
// folder put where a file is expected must neither block the program nor feed
// it endless bytes: the file is opened without blocking, checked with fstat,
// and whole-file reads are bounded. Symbolic links to regular files are fine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tramlet {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class FileOpenStatus {
  Ok,
  Missing,     // no such file (or a link to nothing)
  CannotOpen,  // any other failure of open(2), such as no permission
  NotRegular,  // a folder, FIFO, socket or device
  TooLarge,    // a whole-file read above its bound
  ReadFailed,
};

struct RegularFile {
  FilePtr file;  // null unless status is Ok
  FileOpenStatus status = FileOpenStatus::CannotOpen;
  std::uint64_t size = 0;
  std::string error;  // "PATH: reason" unless status is Ok
};

// Opens `path` for binary reading when it is a regular file.
RegularFile OpenRegularFile(const std::filesystem::path& path);

// Reads the whole regular file into `contents` when it holds at most
// `maxBytes` bytes. The status (and the error text) say why not.
struct RegularFileContents {
  std::string contents;
  FileOpenStatus status = FileOpenStatus::CannotOpen;
  std::string error;
};
RegularFileContents ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace tramlet

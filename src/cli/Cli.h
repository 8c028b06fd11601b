// tramlet-cli: the headless front end. Each command lives in its own cmd_*.cpp
// file and registers itself with TRAMLET_CLI_COMMAND; main() parses the global
// options (-C DIR), changes into the run directory and dispatches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tramlet::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // the program's own message on stderr
inline constexpr int kExitUsage = 2;  // bad command line: usage text on stderr

struct Command {
  std::string_view name;
  std::string_view usage;  // e.g. "list FILE"
  // args excludes the command name itself. Returns the exit status.
  std::function<int(const std::vector<std::string>& args)> run;
};

// Registers a command at static-initialisation time.
struct CommandRegistrar {
  explicit CommandRegistrar(Command command);
};

const std::vector<Command>& Commands();

// Prints the usage text of every command to stderr and returns kExitUsage.
int UsageError(std::string_view message = {});

// Prints one message text of the program to stderr (a trailing line end is
// added unless present) and returns kExitError.
int Fail(std::string_view message);

// Texts are printed safe for a terminal and for TAB-separated reading: TAB,
// carriage return, line feed and backslash as \t \r \n \\, any other control
// character (C0, DEL, C1) as \xNN, so that one item stays one column of one
// line and no escape sequence reaches the terminal.
//
// AppendCliText takes a text the program holds in UTF-8 (the decoders' texts,
// made from frame bytes through the CP950 conversion); a byte that is not
// part of valid UTF-8 is printed as U+FFFD.
void AppendCliText(std::string& out, std::string_view utf8);
// AppendCliCp950 takes a text the program holds as the file's own CP950
// bytes (the receive time of a ".Net" record): it is converted first, a byte
// that is not valid CP950 showing as U+FFFD; a zero byte ends it.
void AppendCliCp950(std::string& out, std::string_view cp950);
namespace detail {
// Length of the well-formed UTF-8 sequence at the start of `s` (lead byte at
// or above 0x80), or 0 when it is not one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t left);
// True when no byte of the word is below 0x20, above 0x7E or a backslash.
inline bool IsPlainWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const std::uint64_t below = (w - kOnes * 0x20) & ~w;
  const std::uint64_t above = (w + kOnes * (0x7F - 0x7E)) | w;
  const std::uint64_t slash = w ^ (kOnes * '\\');
  return ((below | above | ((slash - kOnes) & ~slash)) & kHigh) == 0;
}
}  // namespace detail

// True when a text prints as it is under both: printable ASCII, no backslash.
inline bool IsPlainCliText(std::string_view text) {
  // Eight bytes at a time (listing a large file looks at every text); the last
  // word overlaps the one before it, and a text shorter than a word is padded
  // with a plain byte.
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t w = 0x6161616161616161ull;
  if (n < 8) {
    if (n == 0) return true;
    std::memcpy(&w, p, n);
    return detail::IsPlainWord(w);
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (!detail::IsPlainWord(w)) return false;
  }
  std::memcpy(&w, p + n - 8, 8);
  return detail::IsPlainWord(w);
}

// Buffered writer to stdout for large listings. Once a write fails (a full
// disk) the rest is dropped; main() reports the failure and ends with
// kExitError.
class Output {
 public:
  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  std::string& buffer() { return buf_; }
  void MaybeFlush() {
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::string buf_;
};

// True once writing to standard output has failed; `error` is then the errno.
bool StandardOutputFailed(int* error = nullptr);
// Flushes standard output; the errno of the first failed write to it, or 0.
int FlushStandardOutput();

}  // namespace tramlet::cli

#define TRAMLET_CLI_CONCAT2(a, b) a##b
#define TRAMLET_CLI_CONCAT(a, b) TRAMLET_CLI_CONCAT2(a, b)
#define TRAMLET_CLI_COMMAND(...)                                             \
  static ::tramlet::cli::CommandRegistrar TRAMLET_CLI_CONCAT(cli_registrar_, \
                                                             __LINE__)(      \
      ::tramlet::cli::Command{__VA_ARGS__})

// tramlet-cli: the headless front end. Each command lives in its own cmd_*.cpp
// file and registers itself with TRAMLET_CLI_COMMAND; main() parses the global
// options (-C DIR), changes into the run directory and dispatches.
#pragma once

#include <cstdio>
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

// Writes text as the CLI prints texts: UTF-8, a line feed inside a text is
// printed as the two characters \n so that one item stays one line.
void AppendCliText(std::string& out, std::string_view text);

// Buffered writer to stdout for large listings.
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

}  // namespace tramlet::cli

#define TRAMLET_CLI_CONCAT2(a, b) a##b
#define TRAMLET_CLI_CONCAT(a, b) TRAMLET_CLI_CONCAT2(a, b)
#define TRAMLET_CLI_COMMAND(...)                                             \
  static ::tramlet::cli::CommandRegistrar TRAMLET_CLI_CONCAT(cli_registrar_, \
                                                             __LINE__)(      \
      ::tramlet::cli::Command{__VA_ARGS__})

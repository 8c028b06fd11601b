#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace tramlet::cli {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

CommandRegistrar::CommandRegistrar(Command command) { Registry().push_back(std::move(command)); }

const std::vector<Command>& Commands() { return Registry(); }

int UsageError(std::string_view message) {
  if (!message.empty()) fprintf(stderr, "tramlet-cli: %.*s\n", int(message.size()), message.data());
  fprintf(stderr, "usage: tramlet-cli [-C DIR] COMMAND ...\n");
  for (const Command& c : Commands())
    fprintf(stderr, "  tramlet-cli [-C DIR] %.*s\n", int(c.usage.size()), c.usage.data());
  return kExitUsage;
}

int Fail(std::string_view message) {
  fwrite(message.data(), 1, message.size(), stderr);
  if (message.empty() || message.back() != '\n') fputc('\n', stderr);
  return kExitError;
}

void AppendCliText(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (;;) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      out.append(text.substr(from));
      return;
    }
    out.append(text.substr(from, lf - from));
    out.append("\\n");
    from = lf + 1;
  }
}

Output::Output() { buf_.reserve(kFlushAt * 2); }
Output::~Output() { Flush(); }
void Output::Flush() {
  if (!buf_.empty()) fwrite(buf_.data(), 1, buf_.size(), stdout);
  buf_.clear();
}

}  // namespace tramlet::cli

int main(int argc, char** argv) {
  using namespace tramlet::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return UsageError("-C needs a directory");
      if (chdir(args[i + 1].c_str()) != 0)
        return Fail("Cannot change to the directory " + args[i + 1] + ": " + strerror(errno));
      i += 2;
    } else if (args[i] == "-h" || args[i] == "--help") {
      UsageError();
      return kExitOk;
    } else {
      return UsageError("unknown option " + args[i]);
    }
  }
  if (i >= args.size()) return UsageError();
  const std::string& name = args[i];
  for (const Command& c : Commands()) {
    if (c.name == name) {
      std::vector<std::string> rest(args.begin() + i + 1, args.end());
      int status = c.run(rest);
      fflush(stdout);
      return status;
    }
  }
  return UsageError("unknown command " + name);
}

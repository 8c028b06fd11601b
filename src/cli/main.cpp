#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "common/RunDirectory.h"
#include "common/Text.h"
#include "files/FileMessages.h"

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

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

void AppendEscape(std::string& out, char32_t c) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[(c >> 4) & 0xF];
  out += kHex[c & 0xF];
}

}  // namespace

std::size_t detail::Utf8SequenceLength(const unsigned char* s, std::size_t left) {
  const unsigned char b = s[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < len || s[1] < lo || s[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return len;
}

namespace {

using detail::Utf8SequenceLength;

int g_stdoutErrno = 0;  // the errno of the first failed write to standard output

}  // namespace

void AppendCliText(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Plain printable ASCII goes over in runs; only the bytes around them are
    // looked at one by one.
    std::size_t run = i;
    for (std::uint64_t w; run + 8 <= n; run += 8) {
      std::memcpy(&w, p + run, 8);
      if (!detail::IsPlainWord(w)) break;
    }
    while (run < n && p[run] >= 0x20 && p[run] < 0x7F && p[run] != '\\') ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      AppendEscape(out, b);
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      out += kReplacementUtf8;
      ++i;
    } else if (b == 0xC2 && p[i + 1] <= 0x9F) {
      AppendEscape(out, p[i + 1]);  // a C1 control character, U+0080..U+009F
      i += 2;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
}

void AppendCliCp950(std::string& out, std::string_view cp950) {
  if (IsPlainCliText(cp950)) {
    out.append(cp950);
    return;
  }
  AppendCliText(out, Cp950ToUtf8(cp950));
}

bool StandardOutputFailed(int* error) {
  if (g_stdoutErrno == 0 && std::ferror(stdout)) g_stdoutErrno = EIO;
  if (error) *error = g_stdoutErrno;
  return g_stdoutErrno != 0;
}

int FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && g_stdoutErrno == 0) g_stdoutErrno = errno != 0 ? errno : EIO;
  StandardOutputFailed();
  return g_stdoutErrno;
}

Output::Output() { buf_.reserve(kFlushAt * 2); }
Output::~Output() { Flush(); }
void Output::Flush() {
  if (!buf_.empty() && !StandardOutputFailed()) {
    errno = 0;
    if (std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
      g_stdoutErrno = errno != 0 ? errno : EIO;
  }
  buf_.clear();
}

namespace {

// The usage words that stand for a file the user names.
bool IsFileWord(std::string_view word) { return word == "FILE" || word == "IN" || word == "OUT"; }

// The files a command names are the user's, relative to where tramlet-cli
// was started, also when it works in the run directory: they are made
// absolute before it changes there. Which arguments are files, the
// command's usage text says: FILE, IN and OUT in their places, and the
// value of an option written with one of them (-w OUT).
std::vector<std::string> FilesFrom(const std::filesystem::path& here, std::string_view usage,
                                   std::vector<std::string> args) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < usage.size();) {
    const std::size_t end = std::min(usage.find(' ', at), usage.size());
    std::string word(usage.substr(at, end - at));
    std::erase_if(word, [](char c) { return c == '[' || c == ']'; });
    if (!word.empty() && word != "|") words.push_back(word);
    at = end + 1;
  }
  std::map<std::string, bool, std::less<>> options;  // option with a value: whether the value is a file
  std::vector<bool> places;                          // positional words: whether each is a file
  for (std::size_t w = 1; w < words.size(); ++w) {
    if (words[w][0] != '-') {
      places.push_back(IsFileWord(words[w]));
    } else if (w + 1 < words.size() && words[w + 1][0] != '-') {
      options[words[w]] = IsFileWord(words[w + 1]);
      ++w;
    }
  }
  auto absolute = [&here](std::string& arg) {
    if (!arg.empty() && arg != "-" && std::filesystem::path(arg).is_relative()) arg = (here / arg).string();
  };
  std::size_t place = 0;
  for (std::size_t a = 0; a < args.size(); ++a) {
    if (args[a].size() > 1 && args[a][0] == '-') {
      const auto option = options.find(args[a]);
      if (option != options.end() && a + 1 < args.size()) {
        if (option->second) absolute(args[a + 1]);
        ++a;
      }
    } else if (place < places.size() && places[place++]) {
      absolute(args[a]);
    }
  }
  return args;
}

}  // namespace

}  // namespace tramlet::cli

int main(int argc, char** argv) {
  using namespace tramlet::cli;
  // Definition files, the port map and capture files report what they pass over.
  tramlet::SetFileMessageSink([](std::string_view text, std::string_view) { Fail(text); });
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  bool directoryGiven = false;
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return UsageError("-C needs a directory");
      if (chdir(args[i + 1].c_str()) != 0)
        return Fail("Cannot change to the directory " + args[i + 1] + ": " + strerror(errno));
      directoryGiven = true;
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
      std::vector<std::string> rest(args.begin() + std::ptrdiff_t(i) + 1, args.end());
      // Installed (or given TRAMLET_RUN_DIR), the command works in the
      // user's run directory unless -C names one.
      if (const tramlet::RunDirectoryChoice run =
              tramlet::ChooseRunDirectory(tramlet::CurrentRunDirectoryFacts());
          !directoryGiven && (run.installed || !run.runDir.empty())) {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        if (!ec) rest = FilesFrom(here, c.usage, std::move(rest));
        if (const std::string problem = tramlet::EnterRunDirectory(run); !problem.empty())
          return Fail(problem);
      }
      int status = c.run(rest);
      // Rows count as printed only once they reach the file: a listing cut
      // short by a full disk is an error, not a shorter listing.
      if (int error = FlushStandardOutput(); error != 0)
        return Fail(std::string("standard output: ") + std::strerror(error));
      return status;
    }
  }
  return UsageError("unknown command " + name);
}

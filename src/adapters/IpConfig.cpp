#include "adapters/IpConfig.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "common/ThisProcess.h"
#include "driver/DriverMessages.h"

extern char** environ;

namespace tramlet {
namespace {

constexpr std::string_view kIpConfigProgram = "tramlet-ipconfig";
constexpr std::string_view kIpConfigArguments = " /all >> temp.bpl";
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::string_view TrimTrailingSpace(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

// A word the shell takes literally.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string CurrentFolder() {
  std::vector<char> cwd(PATH_MAX + 1, 0);
  return getcwd(cwd.data(), cwd.size()) ? std::string(cwd.data()) : std::string(".");
}

// Opens "temp.bpl" in the current folder: never through a symbolic link,
// never waiting on a FIFO, and only when it is a regular file of this user
// with a single name (a hard link would let a truncation reach another
// name's file). -1 otherwise.
int OpenIpConfigFile(int flags) {
  int fd = open(std::string(kIpConfigFile).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

}  // namespace

std::string IpConfigFileProblem() {
  struct stat st {};
  if (stat(".", &st) != 0) return "temp.bpl is not written: the current folder cannot be examined.";
  const bool ownedByUs = st.st_uid == geteuid() || st.st_uid == 0;
  if (!ownedByUs || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "temp.bpl is not written in " + CurrentFolder() + ": other users may write to that folder.";
  struct stat file {};
  if (lstat(std::string(kIpConfigFile).c_str(), &file) != 0) return {};  // created when the report runs
  if (!S_ISREG(file.st_mode) || file.st_uid != geteuid() || file.st_nlink != 1)
    return "temp.bpl in " + CurrentFolder() + " is not a plain file of this user: it is left as it is.";
  return {};
}

IpConfigRun RunIpConfigReport(int waitSeconds) {
  std::string problem = IpConfigFileProblem();
  if (problem.empty()) {
    // Created here, so that the shell's ">>" finds the checked file.
    int fd = OpenIpConfigFile(O_WRONLY | O_APPEND | O_CREAT);
    if (fd >= 0) close(fd);
    else problem = "temp.bpl in " + CurrentFolder() + " cannot be created: " + std::strerror(errno) + ".";
  }
  if (!problem.empty()) {
    ShowDriverMessage(problem, kCaptionError);
    return IpConfigRun::kRefused;
  }
  return RunCommandAndWait(IpConfigCommandLine(), waitSeconds) ? IpConfigRun::kDone : IpConfigRun::kNotFinished;
}

bool RunCommandAndWait(const std::string& commandLine, int waitSeconds) {
  if (commandLine.empty()) return false;
  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  // Still running: it goes on; reap it when it ends so that it leaves no
  // zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return false;
}

std::string IpConfigCommandLine() {
  const std::filesystem::path self = OwnProgramPath();
  if (!self.has_parent_path()) return {};
  const std::string program = (self.parent_path() / kIpConfigProgram).string();
  return ShellQuote(program) + std::string(kIpConfigArguments);
}

int ExtractIpConfigValues(std::string_view report, IpConfigValues& values, std::string_view label) {
  std::size_t pos = 0;
  int j = 0;
  while (j < kIpConfigSlots) {
    std::size_t at = report.find(label, pos);
    std::size_t colon = at == std::string_view::npos ? at : report.find(':', at);
    if (colon == std::string_view::npos) {
      values[std::size_t(j)] = std::string(kIpConfigNone);
      return j + 1;
    }
    // The value starts after the colon and the blank printed after it.
    const std::size_t start = std::min(colon + 2, report.size());
    pos = start;
    std::size_t end = report.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = report.size();
    std::string_view value = TrimTrailingSpace(report.substr(start, end - start));
    values[std::size_t(j)] = value.empty() ? std::string(kIpConfigNone) : std::string(value);
    ++j;
  }
  return j;
}

void ReadIpConfigValues(IpConfigValues& values, std::string_view label, bool emptyAfterRead) {
  for (std::string& v : values) v.clear();
  int fd = OpenIpConfigFile(O_RDONLY);
  if (fd < 0) {
    ShowDriverMessage("Open File Error !!!", kCaptionError);
    return;
  }
  std::string text(kIpConfigReadLimit, '\0');
  std::size_t got = 0;
  for (ssize_t n; got < text.size() && (n = read(fd, text.data() + got, text.size() - got)) > 0;)
    got += std::size_t(n);
  close(fd);
  if (emptyAfterRead) {
    // Truncated through a checked descriptor, never by name with O_TRUNC.
    int out = OpenIpConfigFile(O_WRONLY | O_CREAT);
    if (out >= 0) {
      [[maybe_unused]] int r = ftruncate(out, 0);
      close(out);
    }
    return;
  }
  text.resize(got);
  text.resize(std::min(text.size(), text.find('\0')));  // read as a NUL-terminated text
  ExtractIpConfigValues(text, values, label);
}

std::string GetLocalHostName() {
  char name[64] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace tramlet

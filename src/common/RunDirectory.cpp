#include "common/RunDirectory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/ThisProcess.h"
#include "common/UniqueFd.h"

#ifndef TRAMLET_DATA_DIR
#define TRAMLET_DATA_DIR "/usr/share/tramlet"
#endif
#ifndef TRAMLET_BIN_DIR
#define TRAMLET_BIN_DIR "/usr/bin"
#endif

namespace tramlet {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProtocolFolder = "Protocol";

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string Reason(int error) { return std::strerror(error); }

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A folder made 0700; one that is already there is fine.
int MakeFolder(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The missing folders above the run directory, each 0700 as the XDG base
// directories are made.
int MakeParents(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return errno;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (const int error = MakeFolder(*it); error != 0) return error;
  return 0;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= std::size_t(n);
  }
  return 0;
}

// Copies `from` into a temporary beside `to` and puts it in place only when
// `to` is still missing and every byte is written: a full disk leaves no
// half file that a later start would take for the user's own.
int CopyWhole(const fs::path& from, const fs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;  // only regular files are shipped
  const fs::path temp =
      to.parent_path() / ("." + to.filename().string() + ".new-" + std::to_string(::getpid()));
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0755));
  if (out.get() < 0) return errno;
  int error = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if ((error = WriteAll(out.get(), buffer, std::size_t(n))) != 0) break;
  }
  if (::close(out.release()) != 0 && error == 0) error = errno;
  // A hard link puts the copy in place without replacing a file that
  // appeared meanwhile.
  if (error == 0 && ::link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST) error = errno;
  ::unlink(temp.c_str());
  return error;
}

// Copies the files of `from` that `to` lacks, folders included.
std::string CopyMissing(const fs::path& from, const fs::path& to) {
  if (const int error = MakeFolder(to); error != 0)
    return "The folder " + to.string() + " cannot be made: " + Reason(error);
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return "The shipped files in " + from.string() + " cannot be read: " + ec.message();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path source = it->path();
    const fs::path target = to / source.filename();
    if (IsDirectory(source)) {
      if (std::string problem = CopyMissing(source, target); !problem.empty()) return problem;
      continue;
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;  // the user's, as it is
    if (errno != ENOENT) return "The file " + target.string() + " cannot be looked at: " + Reason(errno);
    if (const int error = CopyWhole(source, target); error != 0)
      return "The shipped file " + source.string() + " cannot be copied to " + target.string() + ": " +
             Reason(error);
  }
  if (ec) return "The shipped files in " + from.string() + " cannot be read: " + ec.message();
  return {};
}

}  // namespace

RunDirectoryChoice ChooseRunDirectory(const RunDirectoryFacts& facts) {
  RunDirectoryChoice choice;
  const bool besideData = IsDirectory(facts.programDir / kProtocolFolder);
  choice.installed = !besideData && IsDirectory(facts.dataDir / kProtocolFolder);
  choice.sourceDir = besideData ? facts.programDir : facts.dataDir;
  if (!facts.runDirOverride.empty()) {
    choice.runDir = fs::absolute(fs::path(facts.runDirOverride));
  } else if (choice.installed) {
    const fs::path xdg = facts.xdgDataHome;
    if (xdg.is_absolute()) choice.runDir = xdg / "tramlet";
    else if (!facts.home.empty()) choice.runDir = fs::path(facts.home) / ".local" / "share" / "tramlet";
  }
  return choice;
}

RunDirectoryFacts CurrentRunDirectoryFacts() {
  RunDirectoryFacts facts;
  facts.programDir = OwnProgramPath().parent_path();
  facts.dataDir = TRAMLET_DATA_DIR;
  facts.runDirOverride = EnvText("TRAMLET_RUN_DIR");
  facts.xdgDataHome = EnvText("XDG_DATA_HOME");
  facts.home = EnvText("HOME");
  if (facts.home.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) facts.home = pw->pw_dir;
  return facts;
}

std::string PrepareRunDirectory(const fs::path& sourceDir, const fs::path& runDir) {
  int error = MakeParents(runDir.parent_path());
  if (error == 0) error = MakeFolder(runDir);
  if (error != 0) return "The run directory " + runDir.string() + " cannot be made: " + Reason(error);
  struct stat st {};
  if (::stat(runDir.c_str(), &st) != 0)
    return "The run directory " + runDir.string() + " cannot be made: " + Reason(errno);
  if (!S_ISDIR(st.st_mode)) return "The run directory " + runDir.string() + " is not a folder.";
  // Another user's folder (a home shared through su, a link into someone
  // else's home) is neither written nor read as this user's settings.
  if (st.st_uid != ::geteuid())
    return "The run directory " + runDir.string() + " belongs to another user (uid " +
           std::to_string(st.st_uid) + "): Tramlet runs only in a folder of its own user.";
  std::error_code ec;
  fs::directory_iterator it(sourceDir, ec);
  if (ec) return "The shipped files in " + sourceDir.string() + " cannot be read: " + ec.message();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (!IsDirectory(it->path())) continue;  // the data lies in folders; programs beside them stay
    if (std::string problem = CopyMissing(it->path(), runDir / it->path().filename()); !problem.empty())
      return problem;
  }
  if (ec) return "The shipped files in " + sourceDir.string() + " cannot be read: " + ec.message();
  return {};
}

fs::path InstalledCommand(std::string_view name) { return fs::path(TRAMLET_BIN_DIR) / name; }

std::string EnterRunDirectory(const RunDirectoryChoice& choice) {
  if (choice.runDir.empty() && choice.installed)
    return "No run directory: neither XDG_DATA_HOME nor the home folder is known.";
  if (choice.runDir.empty()) return {};
  if (std::string problem = PrepareRunDirectory(choice.sourceDir, choice.runDir); !problem.empty())
    return problem;
  if (::chdir(choice.runDir.c_str()) != 0)
    return "Cannot change to the run directory " + choice.runDir.string() + ": " + Reason(errno);
  return {};
}

}  // namespace tramlet

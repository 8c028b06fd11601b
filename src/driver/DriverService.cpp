#include "driver/DriverService.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "driver/DriverMessages.h"
#include "driver/platform/Device.h"
#include "driver/platform/Driver.h"

namespace tramlet {
namespace {

constexpr const char* kServiceFile = "service";
constexpr const char* kServiceTempFile = "service.new";
constexpr std::size_t kDriverFileLimit = 64 * 1024;  // bytes of a driver file read
constexpr std::size_t kShownNameLimit = 64;           // bytes of a backend name shown
constexpr std::size_t kShownEntries = 8;              // leftover names listed
constexpr int kStaleNames = 100;                      // "Tramlet.stale-N" tried

// The failure of the last service call. Process-wide: the start-up worker
// starts the service and the user-interface thread shows the message.
std::mutex g_problemMutex;
std::string g_problem;

void SetProblem(std::string text) {
  std::lock_guard lock(g_problemMutex);
  g_problem = std::move(text);
}

std::string Problem() {
  std::lock_guard lock(g_problemMutex);
  return g_problem;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// An open directory of the registry: the "manager" or one service.
class DirFd {
 public:
  explicit DirFd(int fd = -1) : fd_(fd) {}
  ~DirFd() {
    if (fd_ >= 0) close(fd_);
  }
  DirFd(DirFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

using Registration = std::map<std::string, std::string>;

// A folder of our own: created with mode 0700 if missing, owned by us and
// writable by nobody else, and not a symbolic link. Empty when it is, else
// why not.
std::string PrivateDirProblem(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText(errno);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return ErrnoText(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to it";
  return {};
}

DirFd OpenManager() {
  const std::string dir = DriverServiceRegistryDir();
  // The parent is the user's runtime directory; only the fallback under /tmp
  // must be made private by us too.
  std::string why = PrivateDirProblem(dir);
  if (why.empty()) {
    DirFd manager(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (manager) return manager;
    why = ErrnoText(errno);
  }
  SetProblem("The service registry " + dir + " cannot be used: " + why + ".");
  return DirFd();
}

std::string ServiceDirName() { return std::string(kDriverServiceName); }
std::string ServicePath() { return DriverServiceRegistryDir() + "/" + ServiceDirName(); }

DirFd OpenServiceDir(const DirFd& manager) {
  return DirFd(openat(manager.get(), ServiceDirName().c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Reads at most `limit` bytes of a regular file; a FIFO or device in its
// place is neither waited on nor read. Empty text and the reason when not.
struct FileText {
  bool ok = false;
  std::string text;
  std::string error;
};

FileText ReadRegularFileAt(int dirFd, const char* name, int followFlag, std::size_t limit) {
  FileText out;
  int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | followFlag);
  if (fd < 0) {
    out.error = "cannot be read: " + ErrnoText(errno);
    return out;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = "is not a plain file";
    close(fd);
    return out;
  }
  char buf[4096];
  for (ssize_t n; out.text.size() < limit && (n = read(fd, buf, sizeof buf)) > 0;)
    out.text.append(buf, std::size_t(n));
  close(fd);
  if (out.text.size() > limit) out.text.resize(limit);
  out.ok = true;
  return out;
}

Registration ReadRegistration(const DirFd& service) {
  Registration reg;
  FileText file = ReadRegularFileAt(service.get(), kServiceFile, O_NOFOLLOW, 65536);
  std::istringstream in(file.text);
  for (std::string line; std::getline(in, line);) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) reg[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return reg;
}

// Replaces the registration file as a whole (write a new file, then rename).
// Whatever lies under the temporary name is removed first, so that the new
// file is always one we created.
bool WriteRegistration(const DirFd& service, const Registration& reg) {
  std::string text;
  for (const auto& [key, value] : reg) text.append(key).append("=").append(value).append("\n");
  if (unlinkat(service.get(), kServiceTempFile, 0) != 0 && errno != ENOENT) return false;
  int fd = openat(service.get(), kServiceTempFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = close(fd) == 0 && ok;
  return ok && renameat(service.get(), kServiceTempFile, service.get(), kServiceFile) == 0;
}

// The start time of a process (field 22 of its stat), to tell it from a later
// process that got the same number.
std::string ProcessStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

enum class Owner { kNone, kThisProcess, kOtherLive };

Owner ServiceOwner(const Registration& reg) {
  auto state = reg.find("state");
  if (state == reg.end() || state->second != "running") return Owner::kNone;
  auto pidText = reg.find("pid");
  if (pidText == reg.end()) return Owner::kNone;
  const pid_t pid = pid_t(std::atol(pidText->second.c_str()));
  if (pid <= 0) return Owner::kNone;
  auto started = reg.find("started");
  const std::string recorded = started == reg.end() ? std::string() : started->second;
  if (pid == getpid() && recorded == ProcessStartTime(pid)) return Owner::kThisProcess;
  if (kill(pid, 0) != 0 && errno != EPERM) return Owner::kNone;  // ended: a crashed run
  return recorded == ProcessStartTime(pid) ? Owner::kOtherLive : Owner::kNone;
}

std::string RunningProcess(const Registration& reg) {
  auto pid = reg.find("pid");
  return pid == reg.end() ? std::string("?") : pid->second;
}

bool ValidPathText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return !s.empty();
}

// The stop control: unloads the driver this process started; a service left
// stopped or by a process that has ended has nothing to stop; a service that
// another live process runs cannot be stopped from here.
bool StopService(const DirFd& service, Registration& reg) {
  switch (ServiceOwner(reg)) {
    case Owner::kOtherLive:
      SetProblem("The service runs in process " + RunningProcess(reg) + ": only that process can stop it.");
      return false;
    case Owner::kThisProcess: platform::UnloadDriver(); break;
    case Owner::kNone: break;
  }
  if (reg.count("state") && reg["state"] != "stopped") {
    reg["state"] = "stopped";
    reg.erase("pid");
    reg.erase("started");
    WriteRegistration(service, reg);
  }
  return true;
}

// The names in a service folder, for a report ("a, b, c and N more").
std::string EntryNames(const DirFd& service) {
  int fd = dup(service.get());
  if (fd < 0) return {};
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return {};
  }
  rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kShownEntries; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > kShownEntries) out += " and " + std::to_string(names.size() - kShownEntries) + " more";
  return out;
}

// Deletes what the service made (its registration files and its folder).
// Anything else in the folder is left, and named in the problem.
bool DeleteService(const DirFd& manager, const DirFd& service) {
  for (const char* name : {kServiceTempFile, kServiceFile}) {
    if (unlinkat(service.get(), name, 0) != 0 && errno != ENOENT) {
      SetProblem(ServicePath() + "/" + name + " cannot be deleted: " + ErrnoText(errno) + ".");
      return false;
    }
  }
  if (unlinkat(manager.get(), ServiceDirName().c_str(), AT_REMOVEDIR) == 0) return true;
  if (errno == ENOTEMPTY || errno == EEXIST)
    SetProblem(ServicePath() + " holds files the service did not make: " + EntryNames(service) + ".");
  else
    SetProblem(ServicePath() + " cannot be deleted: " + ErrnoText(errno) + ".");
  return false;
}

// Why the service's name is taken when a new one is to be created.
std::string ExistingServiceProblem(const DirFd& manager) {
  DirFd service = OpenServiceDir(manager);
  if (!service) return ServicePath() + " is in the way: it is not a service folder.";
  const Registration reg = ReadRegistration(service);
  if (ServiceOwner(reg) != Owner::kNone)
    return "The service is registered and runs in process " + RunningProcess(reg) + ".";
  return "The service of an earlier run is still registered in " + ServicePath() + ".";
}

// Renames what is left under the service's name to "Tramlet.stale-N".
bool MoveAside(const DirFd& manager, std::string& aside) {
  const std::string name = ServiceDirName();
  for (int n = 1; n <= kStaleNames; ++n) {
    aside = name + ".stale-" + std::to_string(n);
    if (renameat2(manager.get(), name.c_str(), manager.get(), aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL) {  // a file system without no-replace renames
      struct stat st {};
      if (fstatat(manager.get(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (renameat(manager.get(), name.c_str(), manager.get(), aside.c_str()) == 0) return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

std::string Shown(std::string_view text) {
  if (text.size() <= kShownNameLimit) return std::string(text);
  return std::string(text.substr(0, kShownNameLimit)) + "...";
}

std::string BackendList() {
  std::string out;
  for (std::string_view b : kDriverBackends) out += (out.empty() ? "" : ", ") + std::string(b);
  return out;
}

bool KnownBackend(std::string_view name) {
  return std::find(kDriverBackends.begin(), kDriverBackends.end(), name) != kDriverBackends.end();
}

std::string TrimText(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

// The backend to load for a driver file, and what is wrong when it cannot be
// loaded.
struct BackendChoice {
  std::string backend;
  std::string problem;
};

BackendChoice ChooseBackend(const std::string& driverFilePath) {
  BackendChoice out;
  const std::string known = "; the backends are " + BackendList() + ".";
  const char* over = std::getenv("TRAMLET_BACKEND");
  if (over && *over) {
    out.backend = over;
    if (!KnownBackend(out.backend)) out.problem = "TRAMLET_BACKEND names the backend \"" + Shown(over) + "\"" + known;
    return out;
  }
  FileText file = ReadRegularFileAt(AT_FDCWD, driverFilePath.c_str(), 0, kDriverFileLimit);
  if (!file.ok) {
    out.problem = "The driver file " + driverFilePath + " " + file.error + ".";
    return out;
  }
  std::istringstream in(file.text);
  for (std::string line; std::getline(in, line);) {
    line = TrimText(line);
    if (line.starts_with("backend=")) out.backend = TrimText(line.substr(8));
  }
  if (out.backend.empty())
    out.problem = "The driver file " + driverFilePath + " names no backend" + known;
  else if (!KnownBackend(out.backend))
    out.problem = "The driver file " + driverFilePath + " names the backend \"" + Shown(out.backend) + "\"" + known;
  return out;
}

std::string WithProblem(std::string_view message) {
  std::string out(message);
  const std::string problem = Problem();
  if (out.empty() || problem.empty()) return out;
  if (out.back() != ' ') out += ' ';
  return out + problem;
}

}  // namespace

std::string DriverServiceRegistryDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/tramlet";
  return "/tmp/tramlet-" + std::to_string(geteuid());
}

std::string DriverBackendName(const std::string& driverFilePath) { return ChooseBackend(driverFilePath).backend; }

std::string DriverFileProblem(const std::string& driverFilePath) { return ChooseBackend(driverFilePath).problem; }

bool LoadPacketDriver(const std::string& driverFilePath) {
  SetProblem({});
  const BackendChoice choice = ChooseBackend(driverFilePath);
  if (!choice.problem.empty()) {
    SetProblem(choice.problem);
    return false;
  }
  if (!platform::LoadDriver(choice.backend)) {
    SetProblem("The backend \"" + Shown(choice.backend) + "\" cannot be loaded.");
    return false;
  }
  return true;
}

void UnloadPacketDriver() { platform::UnloadDriver(); }

std::string DriverServiceProblem() { return Problem(); }

int StartDriverService(std::string_view relativeDriverPath) {
  SetProblem({});
  DirFd manager = OpenManager();
  if (!manager) return kStartServiceNoManager;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    SetProblem("The current folder cannot be named: " + ErrnoText(errno) + ".");
    return kStartServiceCreateFailed;
  }
  const std::string binary = std::string(cwd) + std::string(relativeDriverPath);
  if (!ValidPathText(binary)) {
    SetProblem("The driver file's path holds control characters.");
    return kStartServiceCreateFailed;
  }

  // Create: the service's folder exists exactly while it is registered.
  if (mkdirat(manager.get(), ServiceDirName().c_str(), 0700) != 0) {
    if (errno == EEXIST) {
      SetProblem(ExistingServiceProblem(manager));
      platform::SetLastError(platform::kErrorServiceExists);
      return kStartServiceExists;
    }
    SetProblem(ServicePath() + " cannot be created: " + ErrnoText(errno) + ".");
    return kStartServiceCreateFailed;
  }
  DirFd service = OpenServiceDir(manager);
  Registration reg{{"name", std::string(kDriverServiceName)},
                   {"display", std::string(kDriverServiceDisplayName)},
                   {"type", "kernel-driver"},
                   {"start", "demand"},
                   {"error-control", "ignore"},
                   {"binary", binary},
                   {"state", "stopped"}};
  if (!service || !WriteRegistration(service, reg)) {
    const std::string why = ErrnoText(errno);
    if (service) DeleteService(manager, service);
    else unlinkat(manager.get(), ServiceDirName().c_str(), AT_REMOVEDIR);
    SetProblem("The registration in " + ServicePath() + " cannot be written: " + why + ".");
    return kStartServiceCreateFailed;
  }

  // Start: load the driver the binary names.
  if (!LoadPacketDriver(binary)) return kStartServiceStartFailed;
  reg["state"] = "running";
  reg["pid"] = std::to_string(getpid());
  reg["started"] = ProcessStartTime(getpid());
  if (!WriteRegistration(service, reg)) {
    SetProblem("The registration in " + ServicePath() + " cannot be written: " + ErrnoText(errno) + ".");
    platform::UnloadDriver();
    return kStartServiceStartFailed;
  }
  return kStartServiceOk;
}

int StopDriverService() {
  SetProblem({});
  DirFd manager = OpenManager();
  if (!manager) return kStopServiceNoManager;
  DirFd service = OpenServiceDir(manager);
  if (!service) {
    const int error = errno;
    SetProblem(ServicePath() + ": " +
               (error == ENOENT ? std::string("no such service")
                : error == ENOTDIR || error == ELOOP ? std::string("not a service folder")
                                                     : ErrnoText(error)) +
               ".");
    return kStopServiceOpenFailed;
  }
  Registration reg = ReadRegistration(service);
  if (!StopService(service, reg)) return kStopServiceStopFailed;
  if (!DeleteService(manager, service)) return kStopServiceDeleteFailed;
  return kStopServiceOk;
}

void RemoveStaleDriverService() {
  DirFd manager = OpenManager();
  if (!manager) return;
  struct stat st {};
  if (fstatat(manager.get(), ServiceDirName().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  std::string left;
  if (S_ISDIR(st.st_mode)) {
    const int code = StopDriverService();
    // Removed; or another live process runs it, which must go on.
    if (code == kStopServiceOk || code == kStopServiceStopFailed) return;
    left = DriverServiceProblem();
    if (left.ends_with('.')) left.pop_back();
  } else {
    left = ServicePath() + " is not a service folder";
  }
  // What is left is not ours to delete; moved aside, it no longer stands in
  // the way of the new registration.
  std::string aside;
  if (MoveAside(manager, aside)) {
    ShowDriverMessage("The stale driver service was not removed whole: " + left + "; it was moved to " +
                          DriverServiceRegistryDir() + "/" + aside + ".",
                      kCaptionWarning);
  } else {
    const std::string why = ErrnoText(errno);
    ShowDriverMessage("The stale driver service cannot be removed: " + left + "; moving it aside failed: " + why + ".",
                      kCaptionStartup);
  }
}

namespace {

// Messages by result code (index 0 is success: no message).
constexpr std::array<std::string_view, 6> kStartMessages{
    "",
    "Open SCManager() Faild !",
    "Driver 啟動失敗 ! 請重新執行程式 .",
    "Open Service() Faild !",
    "Start Service() Faild ! ",
    "CreateService() Faild Service is ERROR_IO_PENDING or ERROR_SERVICE_EXISTS !",
};
constexpr std::array<std::string_view, 5> kStopMessages{
    "",
    "Open SCManager() Faild !",
    "Open Service() Faild !",
    "ControlService() Faild !",
    "DeleteSrevice() Faild !",
};

}  // namespace

std::string_view StartServiceMessage(int code) {
  return code >= 0 && std::size_t(code) < kStartMessages.size() ? kStartMessages[std::size_t(code)] : "";
}

std::string_view StopServiceMessage(int code) {
  return code >= 0 && std::size_t(code) < kStopMessages.size() ? kStopMessages[std::size_t(code)] : "";
}

std::string StartServiceReport(int code) { return WithProblem(StartServiceMessage(code)); }

std::string StopServiceReport(int code) { return WithProblem(StopServiceMessage(code)); }

}  // namespace tramlet

#include "driver/DriverService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "driver/platform/Device.h"
#include "driver/platform/Driver.h"

namespace tramlet {
namespace {

constexpr const char* kServiceFile = "service";
constexpr const char* kServiceTempFile = "service.new";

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
// writable by nobody else, and not a symbolic link.
bool PrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

DirFd OpenManager() {
  const std::string dir = DriverServiceRegistryDir();
  const std::size_t slash = dir.rfind('/');
  // The parent is the user's runtime directory; only the fallback under /tmp
  // must be made private by us too.
  if (slash == std::string::npos || !PrivateDir(dir)) return DirFd();
  return DirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string ServiceDirName() { return std::string(kDriverServiceName); }

DirFd OpenServiceDir(const DirFd& manager) {
  return DirFd(openat(manager.get(), ServiceDirName().c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Registration ReadRegistration(const DirFd& service) {
  Registration reg;
  int fd = openat(service.get(), kServiceFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return reg;
  std::string text;
  char buf[1024];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, std::size_t(n));
  close(fd);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) reg[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return reg;
}

// Replaces the registration file as a whole (write, then rename).
bool WriteRegistration(const DirFd& service, const Registration& reg) {
  std::string text;
  for (const auto& [key, value] : reg) text += key + "=" + value + "\n";
  int fd = openat(service.get(), kServiceTempFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    case Owner::kOtherLive: return false;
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

bool DeleteService(const DirFd& manager, const DirFd& service) {
  unlinkat(service.get(), kServiceTempFile, 0);
  if (unlinkat(service.get(), kServiceFile, 0) != 0 && errno != ENOENT) return false;
  return unlinkat(manager.get(), ServiceDirName().c_str(), AT_REMOVEDIR) == 0;
}

std::string TrimText(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

}  // namespace

std::string DriverServiceRegistryDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/tramlet";
  return "/tmp/tramlet-" + std::to_string(geteuid());
}

std::string DriverBackendName(const std::string& driverFilePath) {
  const char* over = std::getenv("TRAMLET_BACKEND");
  if (over && *over) return over;
  std::ifstream in(driverFilePath);
  if (!in) return {};
  std::string backend;
  for (std::string line; std::getline(in, line);) {
    line = TrimText(line);
    if (line.starts_with("backend=")) backend = TrimText(line.substr(8));
  }
  return backend;
}

bool LoadPacketDriver(const std::string& driverFilePath) {
  const std::string backend = DriverBackendName(driverFilePath);
  return !backend.empty() && platform::LoadDriver(backend);
}

void UnloadPacketDriver() { platform::UnloadDriver(); }

int StartDriverService(std::string_view relativeDriverPath) {
  DirFd manager = OpenManager();
  if (!manager) return kStartServiceNoManager;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return kStartServiceCreateFailed;
  const std::string binary = std::string(cwd) + std::string(relativeDriverPath);
  if (!ValidPathText(binary)) return kStartServiceCreateFailed;

  // Create: the service's folder exists exactly while it is registered.
  if (mkdirat(manager.get(), ServiceDirName().c_str(), 0700) != 0) {
    if (errno == EEXIST) {
      platform::SetLastError(platform::kErrorServiceExists);
      return kStartServiceExists;
    }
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
    if (service) DeleteService(manager, service);
    else unlinkat(manager.get(), ServiceDirName().c_str(), AT_REMOVEDIR);
    return kStartServiceCreateFailed;
  }

  // Start: load the driver the binary names.
  if (!LoadPacketDriver(binary)) return kStartServiceStartFailed;
  reg["state"] = "running";
  reg["pid"] = std::to_string(getpid());
  reg["started"] = ProcessStartTime(getpid());
  if (!WriteRegistration(service, reg)) {
    platform::UnloadDriver();
    return kStartServiceStartFailed;
  }
  return kStartServiceOk;
}

int StopDriverService() {
  DirFd manager = OpenManager();
  if (!manager) return kStopServiceNoManager;
  DirFd service = OpenServiceDir(manager);
  if (!service) return kStopServiceOpenFailed;
  Registration reg = ReadRegistration(service);
  if (!StopService(service, reg)) return kStopServiceStopFailed;
  if (!DeleteService(manager, service)) return kStopServiceDeleteFailed;
  return kStopServiceOk;
}

void RemoveStaleDriverService() {
  DirFd manager = OpenManager();
  if (!manager) return;
  if (!OpenServiceDir(manager)) return;
  StopDriverService();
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

}  // namespace tramlet

// The packet driver for the length of one command: the program's messages go
// to the command's sink while it runs, and the driver is unloaded and the
// earlier message handler put back when the command ends, on every return path.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "capture/CaptureControl.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"

namespace tramlet::cli {

// Whether this process may open packet sockets: CAP_NET_RAW (bit 13) in its
// effective capabilities.
inline bool HasCapNetRaw() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (effective >> 13) & 1;
  }
  return true;  // unknown: say nothing about rights
}

// A message of capture or send on standard error, after a blank line. An
// adapter that could not be opened by a process without the capability gets
// a second line that names it.
inline void PrintDriverMessage(std::string_view text) {
  std::string out = "\n";
  out += text;
  if (out.back() != '\n') out.push_back('\n');
  if (text == kAdapterOpenFailedMessage && !HasCapNetRaw()) {
    char self[PATH_MAX] = "tramlet-cli";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) self[n] = '\0';
    out += "Capturing and sending need the capability cap_net_raw: run as root, or grant it with "
           "sudo setcap cap_net_raw+ep ";
    out += self;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
}

class DriverSession {
 public:
  // The sink is installed before the load, so that a failing load reports
  // through it too.
  DriverSession(DriverMessageHandler sink, const std::string& driverFilePath)
      : previous_(SetDriverMessageHandler(std::move(sink))),
        loaded_(LoadPacketDriver(driverFilePath)) {}
  ~DriverSession() {
    if (loaded_) UnloadPacketDriver();
    SetDriverMessageHandler(std::move(previous_));
  }
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  bool Loaded() const { return loaded_; }

 private:
  DriverMessageHandler previous_;
  bool loaded_;
};

}  // namespace tramlet::cli

// The packet driver for the length of one command: the program's messages go
// to the command's sink while it runs, and the driver is unloaded and the
// earlier message handler put back when the command ends, on every return path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "capture/CaptureControl.h"
#include "common/CaptureGroup.h"
#include "common/ThisProcess.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"

namespace tramlet::cli {

// A message of capture or send on standard error, after a blank line. An
// adapter that could not be opened by a process without the capability gets
// a second line that names it (installed: the group that gives it).
inline void PrintDriverMessage(std::string_view text) {
  std::string out = "\n";
  out += text;
  if (out.back() != '\n') out.push_back('\n');
  if (text == kAdapterOpenFailedMessage && !HasCapNetRaw() && RunsInstalled()) {
    out += CaptureGroupNote(CurrentCaptureGroupMembership());
    out += "Capture files are listed, decoded and converted without it.\n";
  } else if (text == kAdapterOpenFailedMessage && !HasCapNetRaw()) {
    const std::filesystem::path self = OwnProgramPath();
    out += "Capturing and sending need the capability cap_net_raw: run as root, or grant it with "
           "sudo setcap cap_net_raw+ep ";
    out += self.empty() ? std::string("tramlet-cli") : self.string();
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

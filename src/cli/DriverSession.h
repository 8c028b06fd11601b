// The packet driver for the length of one command: the program's messages go
// to the command's sink while it runs, and the driver is unloaded and the
// earlier message handler put back when the command ends, on every return path.
#pragma once

#include <string>
#include <utility>

#include "driver/DriverMessages.h"
#include "driver/DriverService.h"

namespace tramlet::cli {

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

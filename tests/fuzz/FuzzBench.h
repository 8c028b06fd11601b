// The workbench the fuzz targets list frames with: the shipped protocol
// definitions and port map, loaded once.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture/Workbench.h"

namespace tramlet::fuzz {

inline Workbench& Bench() {
  static Workbench* bench = [] {
    if (chdir(TRAMLET_SOURCE_DIR) != 0) std::abort();
    static Workbench b;
    std::string error;
    if (!b.Start(error)) std::abort();
    return &b;
  }();
  return *bench;
}

}  // namespace tramlet::fuzz

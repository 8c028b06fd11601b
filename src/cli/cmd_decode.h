// Shared by `decode` and `select`: lists a capture file as a capture window
// does, then selects the row with a given No. and decodes its frame.
#pragma once

#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "decode/detail/DetailDecoder.h"

namespace tramlet::cli {

struct SelectedFrame {
  Workbench bench;
  CaptureWindow window;
  DecodeTree tree;
  int frameIndex = -1;
};

// Parses FILE NO, opens, lists and decodes. Returns kExitOk, or the exit
// status after the message has been printed.
int OpenAndSelect(const std::string& file, const std::string& number, SelectedFrame& out);

}  // namespace tramlet::cli

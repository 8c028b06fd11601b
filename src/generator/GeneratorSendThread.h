// The packet generator's send thread: passes over the frames to send, with a
// pause after each pass, until the passes wanted are done or Stop is pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/Messages.h"
#include "generator/GeneratorSettings.h"

namespace tramlet {

class PacketAdapter;

// What one send sends, taken from the settings when it starts: the frames of
// one pass in order (list numbers that name no frame of the source window,
// and empty frames, are left out), the passes wanted and the pause. The send
// thread works on this copy only, so the source window may be edited or
// closed while it runs.
struct GeneratorPlan {
  std::vector<std::vector<std::uint8_t>> frames;
  int passesWanted = 0;
  std::int16_t pauseMs = 0;
  MessageSink sendFailedReport;  // GeneratorSettings::sendFailedReport
};
GeneratorPlan MakeGeneratorPlan(const GeneratorSettings& settings);

// Sends on an open adapter: allocates the send block, runs the plan's passes
// (each frame copied into sendBuffer and written synchronously), and releases
// the block. A failed write shows kPacketSendFailedMessage through the plan's
// report, or `message` without one (either may block until the message is
// acknowledged), and ends that pass; the
// following passes are still attempted. After a pass the stop request ends
// the send before the pause; a stop during the pause lets one more pass run.
// Closing the adapter and resetting the stop request is the caller's part
// (CaptureControl), so the caller can return the dialog to idle only once the
// adapter is free again.
void GeneratorSendThread(PacketAdapter& adapter, GeneratorSettings& settings,
                         const GeneratorPlan& plan, std::span<std::uint8_t> sendBuffer,
                         const MessageSink& message);

}  // namespace tramlet

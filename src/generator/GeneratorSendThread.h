// The packet generator's send thread: passes over the frames to send, with a
// pause after each pass, until the passes wanted are done or Stop is pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/Messages.h"
#include "generator/GeneratorSettings.h"

namespace tramlet {

class PacketAdapter;


// Sends on an open adapter: allocates the send block, runs the passes
// (each frame copied into sendBuffer and written synchronously), and releases
// the block. A failed write shows kPacketSendFailedMessage through `message`
// (which may block until the message is acknowledged) and ends that pass; the
// following passes are still attempted. After a pass the stop request ends
// the send before the pause; a stop during the pause lets one more pass run.
// Closing the adapter and resetting the stop request is the caller's part
// (CaptureControl), so the caller can return the dialog to idle only once the
// adapter is free again.
void GeneratorSendThread(PacketAdapter& adapter, GeneratorSettings& settings,
                         std::span<std::uint8_t> sendBuffer, const MessageSink& message);

}  // namespace tramlet

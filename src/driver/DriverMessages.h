// The process-wide message sink of the packet driver layer, the driver service
// and the adapter information, whose messages can come from any thread.
#pragma once

#include <string_view>

#include "common/Messages.h"

namespace tramlet {

using DriverMessageHandler = MessageSink;

// Installs the handler (an empty function removes it; messages are then
// dropped); returns the previous one.
DriverMessageHandler SetDriverMessageHandler(DriverMessageHandler handler);

// Hands one message to the installed handler. Thread-safe: the reader and send
// threads report through it too.
void ShowDriverMessage(std::string_view text, std::string_view caption);

}  // namespace tramlet

// The process-wide message sink of the file layer: definition files that
// cannot be loaded, a port map that is no regular file, frames of a capture
// file that were passed over. The front end installs it at start (the GUI
// shows a message box, tramlet-cli prints to standard error); without one the
// messages are dropped.
#pragma once

#include <string_view>

#include "common/Messages.h"

namespace tramlet {

// Installs the sink (an empty function removes it); returns the previous one.
MessageSink SetFileMessageSink(MessageSink sink);

// Hands one message to the installed sink. Thread-safe.
void ShowFileMessage(std::string_view text, std::string_view caption);

}  // namespace tramlet

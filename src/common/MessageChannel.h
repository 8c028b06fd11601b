// One process-wide message sink slot: a layer keeps one (the file layer, the
// driver layer) and hands its messages through it to whatever sink the front
// end installed. Any thread may install a sink or show a message; the sink is
// called outside the lock, so it may install another sink or show a message
// itself.
#pragma once

#include <mutex>
#include <string_view>

#include "common/Messages.h"

namespace tramlet {

class MessageChannel {
 public:
  // Installs the sink (an empty function removes it: messages are then
  // dropped); returns the previous one.
  MessageSink Set(MessageSink sink);
  // Hands one message to the installed sink, if any.
  void Show(std::string_view text, std::string_view caption);

 private:
  std::mutex mutex_;
  MessageSink sink_;
};

}  // namespace tramlet

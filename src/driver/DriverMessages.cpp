/*
 * Keeps one process-wide MessageChannel; installing a handler and showing a message both go
 * through it, so every thread reaches the same handler.
 */
#include "driver/DriverMessages.h"

#include <utility>

#include "common/MessageChannel.h"

namespace tramlet {
namespace {

MessageChannel& Channel() {
  // Built on first use, and C++ makes that first initialization thread-safe, so any thread may
  // make the first call.
  static MessageChannel channel;
  return channel;
}

}  // namespace

DriverMessageHandler SetDriverMessageHandler(DriverMessageHandler handler) {
  return Channel().Set(std::move(handler));
}

void ShowDriverMessage(std::string_view text, std::string_view caption) { Channel().Show(text, caption); }

}  // namespace tramlet

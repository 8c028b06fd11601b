/*
 * Keeps one function-local static MessageChannel, created on first use, and forwards sink
 * installation and every file message to it.
 */
#include "files/FileMessages.h"

#include <utility>

#include "common/MessageChannel.h"

namespace tramlet {
namespace {

MessageChannel& Channel() {
  static MessageChannel channel;
  return channel;
}

}  // namespace

MessageSink SetFileMessageSink(MessageSink sink) { return Channel().Set(std::move(sink)); }

void ShowFileMessage(std::string_view text, std::string_view caption) { Channel().Show(text, caption); }

}  // namespace tramlet

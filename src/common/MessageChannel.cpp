/*
 * Keeps one replaceable sink behind a mutex; Show copies it under the lock and calls the copy
 * after releasing it.
 */
#include "common/MessageChannel.h"

#include <utility>

namespace tramlet {

MessageSink MessageChannel::Set(MessageSink sink) {
  std::lock_guard lock(mutex_);
  MessageSink previous = std::move(sink_);
  sink_ = std::move(sink);
  return previous;
}

void MessageChannel::Show(std::string_view text, std::string_view caption) {
  MessageSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(text, caption);
}

}  // namespace tramlet

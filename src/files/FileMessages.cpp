#include "files/FileMessages.h"

#include <mutex>

namespace tramlet {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

}  // namespace

MessageSink SetFileMessageSink(MessageSink sink) {
  std::lock_guard lock(SinkMutex());
  MessageSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void ShowFileMessage(std::string_view text, std::string_view caption) {
  MessageSink sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = Sink();
  }
  if (sink) sink(text, caption);
}

}  // namespace tramlet

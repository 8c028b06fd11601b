#include "driver/DriverMessages.h"

#include <mutex>

namespace tramlet {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
DriverMessageHandler& Handler() {
  static DriverMessageHandler handler;
  return handler;
}

}  // namespace

DriverMessageHandler SetDriverMessageHandler(DriverMessageHandler handler) {
  std::lock_guard lock(HandlerMutex());
  DriverMessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ShowDriverMessage(std::string_view text, std::string_view caption) {
  DriverMessageHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) handler(text, caption);
}

}  // namespace tramlet

#include "ui/windows/GuiThreadCall.h"

#include <QMetaObject>

#include <chrono>

namespace tramlet {
namespace {

// How often a waiting worker looks at its stop flag (Stop does not signal).
constexpr auto kStopPoll = std::chrono::milliseconds(50);

}  // namespace

struct GuiThreadCall::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  QObject* context = nullptr;  // null once the gate is closed
};

namespace {

// One call's progress, under the gate's mutex.
struct CallState {
  bool started = false;
  bool finished = false;
  bool leftOut = false;  // the worker stopped waiting before it started
};

}  // namespace

GuiThreadCall::GuiThreadCall(QObject* context) : shared_(std::make_shared<Shared>()) {
  shared_->context = context;
}

GuiThreadCall::~GuiThreadCall() { Close(); }

void GuiThreadCall::Close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->context = nullptr;
  }
  shared_->changed.notify_all();
}

bool GuiThreadCall::RunAndWait(Call call, const std::atomic<bool>& stop) {
  std::shared_ptr<Shared> shared = shared_;
  auto state = std::make_shared<CallState>();
  std::unique_lock lock(shared->mutex);
  if (!shared->context) return false;
  // Queued under the mutex, so the context cannot be closed and deleted in
  // between; Qt drops events queued for an object that is deleted.
  QMetaObject::invokeMethod(
      shared->context,
      [shared, state, call = std::move(call)] {
        {
          std::lock_guard guard(shared->mutex);
          if (!shared->context || state->leftOut) return;
          state->started = true;
        }
        call([shared, state] {
          {
            std::lock_guard guard(shared->mutex);
            state->finished = true;
          }
          shared->changed.notify_all();
        });
      },
      Qt::QueuedConnection);
  for (;;) {
    if (state->finished) return true;
    if (!shared->context) return false;
    if (!state->started && stop.load()) {
      state->leftOut = true;
      return false;
    }
    shared->changed.wait_for(lock, kStopPoll);
  }
}

bool GuiThreadCall::Post(std::function<void()> call) {
  std::shared_ptr<Shared> shared = shared_;
  std::lock_guard lock(shared->mutex);
  if (!shared->context) return false;
  // Queued under the mutex, as RunAndWait's call is; looked at again when it
  // comes up, since the gate may have closed in between.
  QMetaObject::invokeMethod(
      shared->context,
      [shared, call = std::move(call)] {
        {
          std::lock_guard guard(shared->mutex);
          if (!shared->context) return;
        }
        call();
      },
      Qt::QueuedConnection);
  return true;
}

}  // namespace tramlet

// A worker thread's calls into the user interface: one the worker waits for,
// and one it only hands over.
//
// The call runs on the thread of a context object (the window that owns the
// gate) and ends when it calls its finish handle, which may be later than
// its return: a message box shown without a nested event loop finishes when
// it is closed. The worker's wait ends when the call has finished, when the
// gate is closed (its window is going away: nothing runs on it any more),
// or when the worker's stop flag is set before the call has started. So a
// worker never runs ahead of the user interface, and never waits for a
// window that no longer exists.
//
// A posted call (Post) is handed over and the worker goes on at once; it
// runs on the context's thread unless the gate has been closed by then.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tramlet {

class GuiThreadCall {
 public:
  // Ends the call's wait; any thread, any number of times.
  using Finish = std::function<void()>;
  using Call = std::function<void(Finish finish)>;

  // Calls run on context's thread; the gate must be closed (or destroyed)
  // on that thread before the context goes.
  explicit GuiThreadCall(QObject* context);
  ~GuiThreadCall();  // closes the gate
  GuiThreadCall(const GuiThreadCall&) = delete;
  GuiThreadCall& operator=(const GuiThreadCall&) = delete;

  // Worker thread: queues `call` and waits for its end. True when it ran and
  // finished; false when it was left out (stop set first) or the gate closed.
  bool RunAndWait(Call call, const std::atomic<bool>& stop);

  // Any thread: queues `call` to run on the context's thread and returns at
  // once. It never runs once the gate is closed. False when the gate was
  // already closed (nothing was queued).
  bool Post(std::function<void()> call);

  // Context's thread: ends every wait at once; calls not yet run never run.
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tramlet

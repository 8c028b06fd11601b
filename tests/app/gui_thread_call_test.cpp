// A worker's wait for a call on the window's thread: it ends when the call
// finishes (later than it returns), when the gate closes, or when the
// worker's stop comes before the call has started (which then never runs).
// A posted call runs on the window's thread later, and never once the gate
// has closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AppTestSupport.h"
#include "ui/windows/GuiThreadCall.h"

namespace tramlet {
namespace {

using namespace std::chrono_literals;
using apptest::WaitUntil;

bool Ready(const std::future<bool>& f) { return f.wait_for(0ms) == std::future_status::ready; }

TEST(GuiThreadCall, TheWaitEndsWhenTheCallFinishesNotWhenItReturns) {
  QObject window;
  GuiThreadCall gate(&window);
  std::atomic<bool> stop{false};
  GuiThreadCall::Finish finish;
  bool ranOnWindowThread = false;
  std::future<bool> waited = std::async(std::launch::async, [&] {
    return gate.RunAndWait(
        [&](GuiThreadCall::Finish f) {
          ranOnWindowThread = QThread::currentThread() == window.thread();
          finish = std::move(f);
        },
        stop);
  });
  ASSERT_TRUE(WaitUntil([&] { return bool(finish); }, 3000));
  EXPECT_TRUE(ranOnWindowThread);
  // Stop once the call runs does not end the wait: the call has its say.
  stop = true;
  QTest::qWait(150);
  EXPECT_FALSE(Ready(waited));
  finish();
  finish();  // a second finish does nothing
  EXPECT_TRUE(waited.get());
}

TEST(GuiThreadCall, StopBeforeTheCallRunsLeavesItOut) {
  QObject window;
  GuiThreadCall gate(&window);
  std::atomic<bool> stop{false};
  bool ran = false;
  // The window's thread is busy (no events run) while the worker waits.
  std::future<bool> waited = std::async(std::launch::async, [&] {
    return gate.RunAndWait(
        [&](GuiThreadCall::Finish f) {
          ran = true;
          f();
        },
        stop);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(Ready(waited));
  stop = true;
  ASSERT_EQ(waited.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(waited.get());
  QTest::qWait(50);  // the queued call comes up and is dropped
  EXPECT_FALSE(ran);
}

TEST(GuiThreadCall, ClosingTheGateEndsTheWaitAndLaterCallsReturnAtOnce) {
  auto window = std::make_unique<QObject>();
  auto gate = std::make_shared<GuiThreadCall>(window.get());
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::future<bool> waited = std::async(std::launch::async, [&, gate] {
    return gate->RunAndWait([&](GuiThreadCall::Finish) { started = true; }, stop);  // never finishes
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }, 3000));
  // The window goes: its gate closes first, then the window is deleted.
  gate->Close();
  window.reset();
  ASSERT_EQ(waited.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(waited.get());
  bool ran = false;
  EXPECT_FALSE(gate->RunAndWait([&](GuiThreadCall::Finish f) { ran = true, f(); }, stop));
  QTest::qWait(20);
  EXPECT_FALSE(ran);
}

TEST(GuiThreadCall, APostedCallRunsOnTheWindowsThreadUnlessTheGateClosesFirst) {
  QObject window;
  GuiThreadCall gate(&window);
  std::atomic<int> ran{0};
  std::atomic<bool> onWindowThread{false};
  std::thread worker([&] {
    EXPECT_TRUE(gate.Post([&] {
      onWindowThread = QThread::currentThread() == window.thread();
      ++ran;
    }));
  });
  worker.join();  // the worker did not wait for the call
  EXPECT_EQ(ran.load(), 0);
  ASSERT_TRUE(WaitUntil([&] { return ran.load() == 1; }, 3000));
  EXPECT_TRUE(onWindowThread);

  // Posted, then the gate closes before the window's thread gets to it.
  std::thread late([&] { EXPECT_TRUE(gate.Post([&] { ++ran; })); });
  late.join();
  gate.Close();
  QTest::qWait(50);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(gate.Post([&] { ++ran; }));
  QTest::qWait(20);
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace tramlet

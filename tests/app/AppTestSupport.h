// Helpers shared by the window tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace tramlet::apptest {

// Runs window events until pred() holds or ms pass; false when it never held.
template <class Pred>
bool WaitUntil(Pred pred, int ms = 8000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

}  // namespace tramlet::apptest

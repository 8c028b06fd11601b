// Helpers shared by the window tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"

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

using Messages = std::vector<std::pair<QString, QString>>;

// The simulated adapters, silent until a test injects frames, as the driver.
inline bool LoadQuietSimDriver() {
  auto adapters = sim::DefaultAdapters();
  for (auto& a : adapters) a.generate = false;
  sim::Configure(adapters);
  return platform::LoadDriver("sim");
}

// A shown main frame whose message boxes land in `messages`; null when
// Create fails. It starts as the program does: the packet lists' sort state,
// which every list of the process shares, is fresh (no column clicked by a
// test before).
inline std::unique_ptr<MainFrame> OpenTestFrame(Messages& messages) {
  PacketListSortState() = {};
  MainFrameOptions options;
  options.presenter = [&messages](const QString& text, const QString& caption) {
    messages.emplace_back(text, caption);
  };
  auto frame = std::make_unique<MainFrame>(options);
  frame->resize(1200, 800);
  frame->show();
  if (!frame->Create()) return nullptr;
  return frame;
}

}  // namespace tramlet::apptest

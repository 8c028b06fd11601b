// tramlet-bench-app [ROUNDS]: the analyser's windows timed as a user meets
// them, on the offscreen platform with the simulated adapter sim0:
//   Stop and Display of a full 2048-frame ring until its last row is shown,
//   Pause while frames stream in: the time until the last frame is stored,
//   Open of the 2048-frame file (.Net, pcap) until its last row is shown,
//   selecting a row (decode tree and bytes shown and painted),
// and the process's peak memory. Printed side by side with the goals.
// Runs in the build's run directory (Protocol/ and Config/).
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureControl.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

using namespace tramlet;

namespace {

struct Figures {
  std::vector<double> ms;
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double Best() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

double Since(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Everything queued is done and the windows are painted.
void Settle() {
  QApplication::processEvents(QEventLoop::AllEvents);
  QApplication::sendPostedEvents();
  QApplication::processEvents(QEventLoop::AllEvents);
}

// The list scrolled to its last row and painted: what the user sees.
void ShowLastRow(CChildFrame* child) {
  const int last = child->ListModel()->rowCount() - 1;
  if (last >= 0) child->List()->scrollTo(child->ListModel()->index(last, 0));
  child->List()->viewport()->repaint();
  Settle();
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Row(const char* what, Figures& f, double goal, const char* unit = "ms") {
  const double median = f.Median();
  std::printf("%-44s %9.2f %9.2f %9.2f   < %-5.0f %s  %s\n", what, median, f.Best(), f.Worst(), goal,
              unit, median < goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TRAMLET_BACKEND", "sim", 1);
  if (chdir(TRAMLET_RUN_DIR) != 0) return std::perror(TRAMLET_RUN_DIR), 1;
  QApplication app(argc, argv);

  auto adapters = sim::DefaultAdapters();
  for (auto& a : adapters) a.generate = false;
  sim::Configure(adapters);
  if (!platform::LoadDriver("sim")) return std::fprintf(stderr, "the sim driver did not load\n"), 1;
  std::vector<std::vector<std::uint8_t>> traffic;
  for (std::uint32_t i = 0; i < std::uint32_t(kCaptureRingSize) + 100; ++i)
    traffic.push_back(sim::MakeTrafficFrame(adapters[0], i, i * 2654435761u));

  std::vector<QString> messages;
  MainFrameOptions options;
  options.presenter = [&](const QString& text, const QString&) { messages.push_back(text); };
  auto frame = std::make_unique<MainFrame>(options);
  frame->resize(1280, 1000);
  frame->show();
  if (!frame->Create()) return std::fprintf(stderr, "the main frame was not created\n"), 1;
  Settle();

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tramlet-bench-app-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Figures stop, openNet, openPcap, select;
  CChildFrame* captured = nullptr;
  for (int round = 0; round < rounds; ++round) {
    frame->OnStart();
    for (const auto& f : traffic) sim::Inject("sim0", f);
    QElapsedTimer wait;
    wait.start();
    while (std::uint64_t(frame->Control().FramesKept()) < std::uint64_t(kCaptureRingSize) && wait.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (std::uint64_t(frame->Control().FramesKept()) < std::uint64_t(kCaptureRingSize))
      return std::fprintf(stderr, "the ring did not fill within 30 s\n"), 1;
    std::fprintf(stderr, "round %d: ring filled in %lld ms\n", round + 1, wait.elapsed());
    Settle();
    QElapsedTimer clock;
    clock.start();
    frame->OnStopAndDisplay();
    captured = frame->ActiveChild();
    if (captured == nullptr) return std::fprintf(stderr, "Stop and Display showed no window\n"), 1;
    ShowLastRow(captured);
    stop.ms.push_back(Since(clock));
    std::fprintf(stderr, "round %d: Stop and Display %.1f ms\n", round + 1, stop.ms.back());
  }
  // Pause while frames stream in (injected from another thread, as the
  // network delivers them): how long after the command frames are still
  // stored. Polled without pumping events for 100 ms after the Pause.
  Figures pause;
  for (int round = 0; round < rounds; ++round) {
    frame->OnStart();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      for (std::size_t i = 0; feeding.load();) {
        for (int k = 0; k < 16; ++k, ++i) sim::Inject("sim0", traffic[i % traffic.size()]);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    QElapsedTimer wait;
    wait.start();
    while (frame->Control().FramesKept() < 1000 && wait.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The stream's rate just before the Pause, so the figure has a scale.
    const long long before = frame->Control().FramesKept();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long long streamed = frame->Control().FramesKept() - before;
    QElapsedTimer clock;
    clock.start();
    frame->OnPause();
    const long long atPause = frame->Control().FramesKept();
    long long last = atPause;
    double lastStored = 0;
    while (clock.elapsed() < 100) {
      const long long now = frame->Control().FramesKept();
      if (now != last) last = now, lastStored = Since(clock);
    }
    pause.ms.push_back(lastStored);
    feeding.store(false);
    feeder.join();
    std::fprintf(stderr,
                 "round %d: %lld frames stored in the 10 ms before Pause, %lld after it; the last "
                 "%.3f ms after it\n",
                 round + 1, streamed, last - atPause, lastStored);
    frame->OnPause();
    frame->OnStopAndDisplay();
    if (CChildFrame* child = frame->ActiveChild()) child->close();
    Settle();
    sim::Configure(adapters);  // frames the feeder left queued go
  }

  const int rows = captured->ListModel()->rowCount();
  const QString net = QString::fromStdString((dir / "ring.Net").string());
  const QString pcap = QString::fromStdString((dir / "ring.pcap").string());
  captured->SaveAll();  // every row marked: Save writes them all
  if (!frame->SavePath(captured, net) || !frame->SavePath(captured, pcap))
    return std::fprintf(stderr, "the ring was not saved: %s\n",
                        messages.empty() ? "" : qPrintable(messages.back())), 1;

  for (int round = 0; round < rounds; ++round) {
    for (auto [path, figures] : {std::pair{net, &openNet}, std::pair{pcap, &openPcap}}) {
      QElapsedTimer clock;
      clock.start();
      CChildFrame* child = frame->OpenPath(path);
      if (child == nullptr) return std::fprintf(stderr, "%s did not open\n", qPrintable(path)), 1;
      ShowLastRow(child);
      figures->ms.push_back(Since(clock));
      child->close();
      Settle();
    }
  }

  // Row selection on the captured window: every 10th row, then its neighbours.
  frame->Mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(captured->parentWidget()));
  for (int i = 0; i < 200; ++i) {
    const int row = (i * 97) % rows;
    QElapsedTimer clock;
    clock.start();
    captured->SelectRow(row);
    Settle();
    select.ms.push_back(Since(clock));
  }

  std::printf("tramlet windows, offscreen, sim0; %d rounds; ring of %d frames (%d rows)\n", rounds,
              kCaptureRingSize, rows);
  std::printf("%-44s %9s %9s %9s   %s\n", "", "median", "best", "worst", "goal");
  Row("Stop and Display, full ring, last row shown", stop, 100);
  Row("Pause while frames stream in, last stored", pause, 10);
  Row("Open 2048-frame .Net file, last row shown", openNet, 150);
  Row("Open 2048-frame pcap file, last row shown", openPcap, 150);
  Row("select a row (decode tree + bytes painted)", select, 5);
  const double peakMb = double(PeakKilobytes()) / 1024.0;
  std::printf("%-44s %9.1f %29s < 150   MB  %s\n", "peak memory (max RSS)", peakMb, "",
              peakMb < 150 ? "met" : "MISSED");
  if (!messages.empty()) std::printf("messages: %s\n", qPrintable(messages.front()));
  std::filesystem::remove_all(dir);
  frame.reset();
  platform::UnloadDriver();
  return 0;
}

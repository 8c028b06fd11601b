// tramlet-bench-tail ADAPTER on|off READY_FILE DONE_FILE: the analyser's
// window capturing on a real adapter with the live tail on or off, on the
// offscreen platform. Starts the capture, writes READY_FILE, runs the window
// (timer, counters, tail) until DONE_FILE appears, then Stop and Display.
// Prints the counters as the window shows them, the rows the tail showed,
// the frames the tail had no room for, and the process's CPU time.
// bench/app/tail-run.sh offers the frames on a veth pair and compares.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "capture/CaptureControl.h"
#include "driver/platform/Driver.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/LiveTailView.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"

using namespace tramlet;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tramlet-bench-tail ADAPTER on|off READY_FILE DONE_FILE\n");
    return 2;
  }
  const std::string adapter = argv[1];
  const bool tailOn = std::string(argv[2]) == "on";
  const std::filesystem::path ready = argv[3], done = argv[4];
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (chdir(TRAMLET_RUN_DIR) != 0) return std::perror(TRAMLET_RUN_DIR), 1;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tramlet-bench-tail"));
  if (!platform::LoadDriver("pcap")) return std::fprintf(stderr, "the pcap driver did not load\n"), 1;

  MainFrameOptions options;
  options.presenter = [](const QString& text, const QString&) {
    std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
  };
  auto frame = std::make_unique<MainFrame>(options);
  frame->resize(1280, 1000);
  frame->show();
  if (!frame->Create()) return std::fprintf(stderr, "the main frame was not created\n"), 1;
  const int index = frame->Control().FindAdapter(adapter);
  if (index < 0) return std::fprintf(stderr, "no adapter %s\n", adapter.c_str()), 1;
  frame->SelectAdapter(index);
  frame->Live()->SetTailOn(tailOn);
  frame->OnStart();
  if (!frame->CaptureRunning()) return std::fprintf(stderr, "the capture did not start\n"), 1;
  LiveTailView* tail = frame->Live()->TailView();
  const double cpuBefore = CpuSeconds();
  std::ofstream(ready) << "ready\n";
  QElapsedTimer clock;
  clock.start();
  long long tailRows = 0, lastNumber = 0;
  while (!std::filesystem::exists(done) && clock.elapsed() < 600'000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (tail && tail->model()->rowCount() > 0) {
      const long long newest =
          tail->model()->index(tail->model()->rowCount() - 1, 0).data().toString().toLongLong();
      if (newest != lastNumber) tailRows += 1, lastNumber = newest;
    }
  }
  // What the last tick showed, then the capture's last figures.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const QString counters = frame->Live()->CountersPane()->text();
  const CaptureCounters c = frame->Control().Counters();
  frame->OnStopAndDisplay();
  const double cpu = CpuSeconds() - cpuBefore;
  CChildFrame* child = frame->ActiveChild();
  std::printf("tail %s: received %lld kept %lld lost %lld (kernel %lld, interface %lld) "
              "listed %d  newest row shown No. %lld  cpu %.2f s\n",
              tailOn ? "on " : "off", c.received, c.kept, c.Lost(), c.droppedByKernel,
              c.droppedByInterface, child ? child->ListModel()->rowCount() : 0, lastNumber, cpu);
  std::printf("  status bar: %s\n", counters.toUtf8().constData());
  return 0;
}

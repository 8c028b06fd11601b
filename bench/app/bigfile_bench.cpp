// tramlet-bench-bigfile FILE: a pcap or pcapng of any size opened in the
// analyser's real main frame on the offscreen platform (Open as the user
// meets it: OpenPath, the list filling while the file is indexed), and timed:
//   first rows shown    from the Open until the list first shows rows,
//   indexed with stats  until the whole file is indexed, with the window's
//                       statistics tables, and the frame idle again,
//   sort 封包內容 / 長度 a header click's sort of every row, list repainted,
//   select near the end a row near the end selected: its decode tree and
//                       bytes shown and painted (median of 20, rows apart;
//                       and of 20 next to each other, their rows built),
//   peak memory         the process's peak RSS, and the RSS before the Open.
// One file a run (peak memory is the process's); bench/bigfile/run.sh runs it
// over generated files beside tshark and Wireshark. Prints "key value" lines.
// Runs in the build's run directory (Protocol/ and Config/).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"

using namespace tramlet;

namespace {

double Since(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// The process's CPU time in ms: beside the elapsed times, which a busy
// machine stretches.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Settle() {
  QApplication::processEvents(QEventLoop::AllEvents);
  QApplication::sendPostedEvents();
  QApplication::processEvents(QEventLoop::AllEvents);
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long RssKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Selects rows near the end, `count` of them `apart` rows apart; the times.
std::vector<double> SelectNearEnd(CChildFrame* child, int count, int apart) {
  std::vector<double> ms;
  const int rows = child->ListModel()->rowCount();
  for (int i = 0; i < count && rows > 0; ++i) {
    const int row = std::max(0, rows - 1 - i * apart);
    QElapsedTimer clock;
    clock.start();
    child->SelectRow(row);
    Settle();  // the decode tree, the bytes and the list painted
    ms.push_back(Since(clock));
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: tramlet-bench-bigfile FILE\n"), 2;
  const std::string file = std::filesystem::absolute(argv[1]).string();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TRAMLET_BACKEND", "sim", 1);
  if (chdir(TRAMLET_RUN_DIR) != 0) return std::perror(TRAMLET_RUN_DIR), 1;
  QApplication app(argc, argv);
  auto adapters = sim::DefaultAdapters();
  for (auto& a : adapters) a.generate = false;
  sim::Configure(adapters);
  if (!platform::LoadDriver("sim")) return std::fprintf(stderr, "the sim driver did not load\n"), 1;

  std::vector<QString> messages;
  MainFrameOptions options;
  options.presenter = [&](const QString& text, const QString&) { messages.push_back(text); };
  auto frame = std::make_unique<MainFrame>(options);
  frame->resize(1280, 1000);
  frame->show();
  if (!frame->Create()) return std::fprintf(stderr, "the main frame was not created\n"), 1;
  Settle();
  const long rssBefore = RssKilobytes();

  // The first rows: looked for between the events the Open lets run, as a
  // user's eye would meet them.
  QElapsedTimer clock;
  double firstRows = -1;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    CChildFrame* child = frame->ActiveChild();
    if (firstRows >= 0 || child == nullptr || child->ListModel() == nullptr) return;
    if (child->ListModel()->rowCount() == 0) return;
    child->List()->viewport()->repaint();
    firstRows = Since(clock);
    watch.stop();
  });
  const double cpuAtOpen = CpuMs();
  clock.start();
  watch.start();
  CChildFrame* child = frame->OpenPath(QString::fromStdString(file));
  if (child == nullptr)
    return std::fprintf(stderr, "%s did not open%s%s\n", file.c_str(), messages.empty() ? "" : ": ",
                        messages.empty() ? "" : qPrintable(messages.back())),
           1;
  // Open may hand the rest of the pass to the event loop: until the frame is
  // idle and the rows have stopped growing.
  while (frame->Busy() || (child->ListModel() && child->ListModel()->Growing()))
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  Settle();
  const double indexed = Since(clock);
  const double indexedCpu = CpuMs() - cpuAtOpen;
  watch.stop();
  if (firstRows < 0) firstRows = indexed;  // the rows came only with the end of the Open
  const int rows = child->ListModel()->rowCount();
  const long rssIndexed = RssKilobytes();

  // The end of the list, scrolled to and painted.
  child->List()->scrollToBottom();
  child->List()->viewport()->repaint();
  Settle();
  const std::vector<double> select = SelectNearEnd(child, 20, 997);
  // Rows next to each other: their page of rows is built already.
  const std::vector<double> selectNext = SelectNearEnd(child, 20, 1);

  double sortMs[2] = {0, 0};
  double sortCpu[2] = {0, 0};
  const int columns[2] = {kColSummary, kColLength};
  for (int k = 0; k < 2; ++k) {
    QElapsedTimer sort;
    const double cpu = CpuMs();
    sort.start();
    child->ListModel()->SortByColumn(columns[k]);
    child->List()->viewport()->repaint();
    Settle();
    sortMs[k] = Since(sort);
    sortCpu[k] = CpuMs() - cpu;
  }
  const std::vector<double> selectSorted = SelectNearEnd(child, 20, 997);

  std::printf("file %s\n", file.c_str());
  std::printf("rows %d\n", rows);
  std::printf("first_rows_ms %.1f\n", firstRows);
  std::printf("indexed_ms %.1f\n", indexed);
  std::printf("indexed_cpu_ms %.1f\n", indexedCpu);
  std::printf("sort_summary_ms %.1f\n", sortMs[0]);
  std::printf("sort_summary_cpu_ms %.1f\n", sortCpu[0]);
  std::printf("sort_length_ms %.1f\n", sortMs[1]);
  std::printf("sort_length_cpu_ms %.1f\n", sortCpu[1]);
  std::printf("select_ms %.2f\n", Median(select));
  std::printf("select_worst_ms %.2f\n", select.empty() ? 0 : *std::max_element(select.begin(), select.end()));
  std::printf("select_next_ms %.2f\n", Median(selectNext));
  std::printf("select_sorted_ms %.2f\n", Median(selectSorted));
  std::printf("rss_before_mb %.1f\n", double(rssBefore) / 1024.0);
  std::printf("rss_indexed_mb %.1f\n", double(rssIndexed) / 1024.0);
  std::printf("peak_mb %.1f\n", double(PeakKilobytes()) / 1024.0);
  for (const QString& m : messages) std::printf("message %s\n", qPrintable(QString(m).simplified()));
  std::fflush(stdout);
  // The window and the frame go as the process ends: closing a window of
  // millions of rows is not what is timed here.
  std::_Exit(0);
}

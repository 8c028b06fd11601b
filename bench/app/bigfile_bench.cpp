// tramlet-bench-bigfile FILE [NETFILE]: a pcap or pcapng of any size opened
// in the analyser's real main frame on the offscreen platform (Open as the
// user meets it: OpenPath, the list filling while the file is indexed), and
// timed:
//   first rows shown    from the Open until the list first shows rows,
//   indexed with stats  until the whole file is indexed, with the window's
//                       statistics tables, and the frame idle again,
//   sort 封包內容 / 長度 a header click's sort of every row, list repainted,
//   select near the end a row near the end selected, each select timed until
//                       the window has handled every event it posted: the
//                       decode tree laid out, the list, the tree, the byte
//                       pane and the status panes painted. Medians of 50:
//                       rows 97 apart (the list scrolls to each), rows of
//                       the page the list shows (a click on a row in view),
//                       20 rows next to each other (arrow keys), rows 97
//                       apart after the sorts; with NETFILE (a ".Net" file,
//                       at most 2048 frames) the same in a window that holds
//                       its frames in memory,
//   peak memory         the process's peak RSS, and the RSS before the Open.
// One file a run (peak memory is the process's); bench/bigfile/run.sh runs it
// over generated files beside tshark and Wireshark. Prints "key value" lines.
// Runs in the build's run directory (Protocol/ and Config/).
//
// For a look at the select alone:
//   TRAMLET_BENCH_SELECTS=N     only N selects near the end after the index
//                               (for a profiler), then the total time; with
//                               TRAMLET_BENCH_ON_PAGE=1 rows of the page shown;
//   TRAMLET_BENCH_BREAKDOWN=N   N selects near the end, the medians of the
//                               thread's CPU time in the select itself and in
//                               the events it posted, and what a paint of the
//                               list, the tree and the byte pane costs alone;
//   TRAMLET_BENCH_PAINTS=1      (with BREAKDOWN) which widgets one select
//                               paints, in order;
//   TRAMLET_BENCH_SHOTS=DIR     (with BREAKDOWN) the window after each of 40
//                               selects saved in DIR as PNG, or with
//                               TRAMLET_BENCH_COMPARE=1 compared with the ones
//                               saved there (the box of differing pixels), to
//                               see that a change to the panes leaves what
//                               they show as it was.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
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
#include "controls/CHexEditCtrl.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"

using namespace tramlet;

namespace {

double Since(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// The calling thread's CPU time in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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

// The times of a run of selects: elapsed, and the CPU time of the thread
// that runs the window (steadier on a busy machine).
struct Selects {
  std::vector<double> ms;
  std::vector<double> cpuMs;
};

// Selects `row` and waits until the window has handled what the select
// posted: the decode tree laid out; the list, tree, bytes and status painted.
void TimeSelect(CChildFrame* child, int row, Selects& times) {
  QElapsedTimer clock;
  const double cpu = ThreadCpuMs();
  clock.start();
  child->SelectRow(row);
  Settle();
  times.ms.push_back(Since(clock));
  times.cpuMs.push_back(ThreadCpuMs() - cpu);
}

// Selects `count` rows near the end, `apart` rows apart (from the last row
// back, over at most the last 5000 rows).
Selects SelectNearEnd(CChildFrame* child, int count, int apart) {
  Selects times;
  const int rows = child->ListModel()->rowCount();
  const int span = std::max(1, std::min(rows, 5000));
  for (int i = 0; i < count && rows > 0; ++i)
    TimeSelect(child, std::max(0, rows - 1 - i * apart % span), times);
  return times;
}

// Selects `count` rows of the page the list shows (scrolled to its end), in
// a scattered order, as clicks on rows in view do.
Selects SelectOnPage(CChildFrame* child, int count) {
  Selects times;
  QAbstractItemView* list = child->List();
  const int last = child->ListModel()->rowCount() - 1;
  const int first = std::max(0, list->indexAt(QPoint(1, 1)).row());
  const int page = std::max(1, last - first);  // the last row may be cut off: left out
  for (int i = 0; i < count && last >= 0; ++i) TimeSelect(child, first + (i * 7) % page, times);
  return times;
}

// "name_ms M" and "name_cpu_ms C": the medians.
void PrintSelects(const char* name, const Selects& times) {
  std::printf("%s_ms %.2f\n", name, Median(times.ms));
  std::printf("%s_cpu_ms %.2f\n", name, Median(times.cpuMs));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: tramlet-bench-bigfile FILE [NETFILE]\n"), 2;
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
  // TRAMLET_BENCH_BREAKDOWN=N: N selects near the end, each split into the
  // select itself (decode, models, expansion) and the events it posted
  // (layout and paint); then, apart from the select, what painting each of
  // the list, the decode tree and the byte pane costs (rendered into an
  // image); the medians of the thread's CPU time, which the other processes
  // of a busy machine do not stretch.
  if (const char* n = std::getenv("TRAMLET_BENCH_BREAKDOWN")) {
    std::vector<double> parts[5];
    const int want = std::atoi(n);
    for (int i = 0; i < want; ++i) {
      const int row = std::max(0, rows - 1 - (i % 50) * 97);
      double at = ThreadCpuMs();
      child->SelectRow(row);
      parts[0].push_back(ThreadCpuMs() - at);
      at = ThreadCpuMs();
      Settle();
      parts[1].push_back(ThreadCpuMs() - at);
      QWidget* panes[3] = {child->List()->viewport(), child->Tree()->viewport(),
                           child->HexEdit()->viewport()};
      for (int k = 0; k < 3; ++k) {
        QImage image(panes[k]->size(), QImage::Format_ARGB32_Premultiplied);
        at = ThreadCpuMs();
        panes[k]->render(&image);
        parts[k + 2].push_back(ThreadCpuMs() - at);
      }
    }
    if (const char* dir = std::getenv("TRAMLET_BENCH_SHOTS")) {
      for (int i = 0; i < 40; ++i) {
        child->SelectRow(rows - 1 - i * 13);
        Settle();
        const QString path = QStringLiteral("%1/select-%2.png").arg(QString::fromLocal8Bit(dir)).arg(i);
        const QImage now = child->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (std::getenv("TRAMLET_BENCH_COMPARE")) {
          const QImage before = QImage(path).convertToFormat(QImage::Format_RGB32);
          QRect box;
          for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
              if (before.pixel(x, y) != now.pixel(x, y)) box |= QRect(x, y, 1, 1);
          std::printf("compare %d %s %dx%d+%d+%d\n", i, before.size() == now.size() ? "" : "size",
                      box.width(), box.height(), box.x(), box.y());
        } else {
          now.save(path);
        }
      }
    }
    if (std::getenv("TRAMLET_BENCH_PAINTS")) {
      // Which widgets paint, in order, for one more select.
      struct Painted : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
          if (e->type() != QEvent::Paint) return false;
          const QRect r = static_cast<QPaintEvent*>(e)->rect();
          std::printf("paint %s<%s %dx%d+%d+%d\n", o->metaObject()->className(),
                      o->parent() ? o->parent()->metaObject()->className() : "", r.width(), r.height(), r.x(),
                      r.y());
          return false;
        }
      } painted;
      app.installEventFilter(&painted);
      child->SelectRow(rows - 1 - 5 * 97);
      Settle();
      app.removeEventFilter(&painted);
    }
    const char* names[5] = {"select", "events", "list_paint", "tree_paint", "bytes_paint"};
    for (int k = 0; k < 5; ++k) std::printf("breakdown_%s_ms %.3f\n", names[k], Median(parts[k]));
    std::fflush(stdout);
    std::_Exit(0);
  }
  // TRAMLET_BENCH_SELECTS=N: only N selects near the end, for a profiler.
  if (const char* n = std::getenv("TRAMLET_BENCH_SELECTS")) {
    double total = 0;
    for (int done = 0, want = std::atoi(n); done < want; done += 50)
      for (double ms :
           (std::getenv("TRAMLET_BENCH_ON_PAGE") ? SelectOnPage(child, std::min(50, want - done))
                                                 : SelectNearEnd(child, std::min(50, want - done), 97))
               .ms)
        total += ms;
    std::printf("selects %s total_ms %.1f\n", n, total);
    std::fflush(stdout);
    std::_Exit(0);
  }
  const Selects select = SelectNearEnd(child, 50, 97);
  child->List()->scrollToBottom();
  Settle();
  const Selects selectPage = SelectOnPage(child, 50);
  // Rows next to each other: their page of rows is built already.
  const Selects selectNext = SelectNearEnd(child, 20, 1);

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
  const long rssSorted = RssKilobytes();
  const Selects selectSorted = SelectNearEnd(child, 50, 97);

  std::printf("file %s\n", file.c_str());
  std::printf("rows %d\n", rows);
  std::printf("first_rows_ms %.1f\n", firstRows);
  std::printf("indexed_ms %.1f\n", indexed);
  std::printf("indexed_cpu_ms %.1f\n", indexedCpu);
  std::printf("sort_summary_ms %.1f\n", sortMs[0]);
  std::printf("sort_summary_cpu_ms %.1f\n", sortCpu[0]);
  std::printf("sort_length_ms %.1f\n", sortMs[1]);
  std::printf("sort_length_cpu_ms %.1f\n", sortCpu[1]);
  PrintSelects("select", select);
  std::printf("select_worst_ms %.2f\n",
              select.ms.empty() ? 0 : *std::max_element(select.ms.begin(), select.ms.end()));
  PrintSelects("select_page", selectPage);
  PrintSelects("select_next", selectNext);
  PrintSelects("select_sorted", selectSorted);
  std::printf("rss_before_mb %.1f\n", double(rssBefore) / 1024.0);
  std::printf("rss_indexed_mb %.1f\n", double(rssIndexed) / 1024.0);
  std::printf("rss_sorted_mb %.1f\n", double(rssSorted) / 1024.0);
  std::printf("peak_mb %.1f\n", double(PeakKilobytes()) / 1024.0);
  // A window that holds its frames in memory (a ".Net" file, 2048 frames at
  // most): the same selects.
  if (argc > 2) {
    const QString net = QString::fromStdString(std::filesystem::absolute(argv[2]).string());
    CChildFrame* memory = frame->OpenPath(net);
    while (frame->Busy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    Settle();
    if (memory != nullptr && memory->ListModel()->rowCount() > 0) {
      memory->List()->scrollToBottom();
      Settle();
      std::printf("memory_rows %d\n", memory->ListModel()->rowCount());
      PrintSelects("select_memory", SelectNearEnd(memory, 50, 97));
      memory->List()->scrollToBottom();
      Settle();
      PrintSelects("select_memory_page", SelectOnPage(memory, 50));
    } else {
      std::printf("message %s did not open\n", qPrintable(net));
    }
  }
  for (const QString& m : messages) std::printf("message %s\n", qPrintable(QString(m).simplified()));
  std::fflush(stdout);
  // The window and the frame go as the process ends: closing a window of
  // millions of rows is not what is timed here.
  std::_Exit(0);
}

// tramlet-cli capture: a live capture on one adapter with the receive mode
// asked for (or the filter page's start-up mode) and the conditions of the
// filter files in Config/, until COUNT frames are kept, SECONDS pass, or
// Ctrl-C (or SIGTERM); then Stop and Display. A pcap or pcapng OUT is written
// by the capture as the frames are kept (every frame kept, also past the
// ring's 2048), so an interrupted or killed capture leaves what it got; a
// ".Net" OUT is saved from the window's rows after Stop and Display. The
// frame count is shown on standard error while the capture runs; the frame
// counters (received, kept, refused, lost) follow at the end, and with
// --progress once a second.
#include <pthread.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "capture/CaptureControl.h"
#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DriverSession.h"
#include "common/Text.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"
#include "filter/FilterFiles.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C and SIGTERM ask the capture to stop, as the Stop button does; the
// handlers are put back when the command ends.
struct InterruptGuard {
  struct sigaction previousInt = {};
  struct sigaction previousTerm = {};
  InterruptGuard() {
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &previousInt);
    sigaction(SIGTERM, &sa, &previousTerm);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
  }
};

struct CaptureArgs {
  std::string adapter;
  std::string mode;
  long long count = 0;    // 0: no limit
  double seconds = 0;     // 0: no limit
  bool progress = false;  // the counters once a second
  std::string out;
};

// A count of decimal digits above 0 that fits a long long.
bool ParseCount(const std::string& text, long long& value) {
  if (text.empty() || !AllDigits(text)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && value > 0;
}

// Returns an empty text on success, else what is wrong with the command line.
std::string ParseCaptureArgs(const std::vector<std::string>& args, CaptureArgs& a) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt == "--progress") {
      a.progress = true;
      continue;
    }
    if (i + 1 >= args.size()) return opt + " needs a value";
    const std::string& value = args[++i];
    double number = 0;
    if (opt == "-i") {
      a.adapter = value;
    } else if (opt == "-m") {
      a.mode = value;
    } else if (opt == "-c") {
      if (!ParseCount(value, a.count)) return "-c needs a count above 0 and below 2^63";
    } else if (opt == "-t") {
      if (!ParseNumber(value, number)) return "-t needs a number of seconds above 0";
      a.seconds = number;
    } else if (opt == "-w") {
      a.out = value;
    } else {
      return "unknown option " + opt;
    }
  }
  if (a.adapter.empty()) return "capture needs -i ADAPTER";
  if (a.out.empty()) return "capture needs -w OUT";
  if (!CaptureFormatFromName(a.out)) return "OUT must end in .Net, .pcap, .cap or .pcapng";
  return {};
}

// "all", or a comma list of local, broadcast, multicast, onto the page's boxes.
bool ApplyMode(const std::string& mode, CaptureFilter& filter) {
  if (mode.empty()) return true;
  if (mode == "all") {
    filter.SetAllPackets(true);
    return true;
  }
  bool local = false, broadcast = false, multicast = false;
  std::size_t from = 0;
  while (from <= mode.size()) {
    std::size_t comma = mode.find(',', from);
    if (comma == std::string::npos) comma = mode.size();
    const std::string word = mode.substr(from, comma - from);
    if (word == "local") local = true;
    else if (word == "broadcast") broadcast = true;
    else if (word == "multicast") multicast = true;
    else return false;
    from = comma + 1;
  }
  filter.SetLocal(local);
  filter.SetBroadcast(broadcast);
  filter.SetMulticast(multicast);
  filter.SetAllPackets(false);
  return true;
}

// Prints the program's messages on standard error (with the missing
// capability named after an adapter that could not be opened); remembers
// whether a failure was among them.
struct MessagePrinter {
  std::atomic<bool> error{false};
  std::atomic<bool> any{false};
  void operator()(std::string_view text, std::string_view caption) {
    PrintDriverMessage(text);
    any = true;
    if (caption == kCaptionError || text == kAdapterOpenFailedMessage) error = true;
  }
};

bool SaveEveryRow(CaptureWindow& window, const std::string& out, std::string& error) {
  for (FrameRow& row : window.rows) row.mark = 1;
  SaveResult r = SaveCaptureWindow(window, out);
  if (r.status == SaveResult::Status::CannotCreate || r.status == SaveResult::Status::WriteFailed) {
    error = r.error;
    return false;
  }
  return true;
}

// The counters at the end, one per line; frames lost are said once more so
// that a capture that did not keep up cannot pass unseen.
void PrintFinalCounters(const CaptureCounters& c) {
  std::fprintf(stderr,
               "Frames received = %lld\n"
               "Frames dropped by the conditions = %lld\n"
               "Frames not stored = %lld\n"
               "Frames dropped by the kernel = %lld\n"
               "Frames dropped by the interface = %lld\n",
               c.received, c.droppedByConditions, c.notStored, c.droppedByKernel, c.droppedByInterface);
  if (c.Lost() > 0)
    std::fprintf(stderr,
                 "Warning: %lld frames were lost (%lld dropped by the kernel, %lld by the "
                 "interface): the capture did not keep up\n",
                 c.Lost(), c.droppedByKernel, c.droppedByInterface);
}

int RunCapture(const std::vector<std::string>& args) {
  CaptureArgs a;
  if (std::string bad = ParseCaptureArgs(args, a); !bad.empty()) return UsageError(bad);

  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return Fail(error);
  CaptureFilter filter;
  LoadFilterFiles("Config", filter);
  if (!ApplyMode(a.mode, filter))
    return UsageError("-m takes all, or a comma list of local, broadcast, multicast");

  auto printer = std::make_shared<MessagePrinter>();
  auto sink = [printer](std::string_view text, std::string_view caption) { (*printer)(text, caption); };
  DriverSession driver(sink, "Config/Tramlet.sys");
  if (!driver.Loaded()) return Fail(StartServiceReport(kStartServiceStartFailed));

  CaptureControl control(bench.Store(), bench.Builder(), bench.Tree(), filter);
  control.SetMessageSink(sink);
  if (!control.EnumerateAdapters()) return printer->any ? kExitError : Fail("No adapters");
  const int adapter = control.FindAdapter(a.adapter);
  if (adapter < 0) return Fail("No adapter \"" + a.adapter + "\": see tramlet-cli adapters");
  control.SelectAdapter(adapter);

  control.SetFrameLimit(a.count);
  // A pcap or pcapng OUT is written by the capture itself as it keeps the
  // frames (the reader thread writes and flushes it).
  const CaptureFormat format = *CaptureFormatFromName(a.out);
  if (format != CaptureFormat::Net) control.SetCaptureFile(a.out, format);
  InterruptGuard interrupt;
  CaptureWindow window;
  // The threads Start makes (the reader) are born with Ctrl-C and SIGTERM
  // blocked, so the signals reach this thread and end its sleep at once.
  sigset_t stopSignals, previousMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  const bool started = control.Start([&window] { return &window; });
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  if (!started) {
    // Start reports its reason as a message; say so if it did not.
    return printer->any ? kExitError : Fail("The capture did not start");
  }

  using Clock = std::chrono::steady_clock;
  const auto startedAt = Clock::now();
  auto nextTick = startedAt;
  auto nextProgress = startedAt + std::chrono::seconds(1);
  bool endedAlone = false;  // the reader ended before it was asked to
  for (;;) {
    const auto now = Clock::now();
    if (now >= nextTick) {
      nextTick = now + std::chrono::milliseconds(kCaptureTimerMs);
      if (a.progress && now >= nextProgress) {
        nextProgress += std::chrono::seconds(1);
        const double elapsed = std::chrono::duration<double>(now - startedAt).count();
        std::fprintf(stderr, "\r%.0f s: %s\n", elapsed, CaptureCountersText(control.Counters()).c_str());
      }
      std::fprintf(stderr, "\r%s", control.TotalFramesText().c_str());
      std::fflush(stderr);
    }
    if (g_interrupted) break;
    if (!control.ReaderRunning()) {
      endedAlone = true;
      break;
    }
    if (a.count > 0 && control.FramesKept() >= a.count) break;
    const auto elapsed = Clock::now() - startedAt;
    if (a.seconds > 0 && std::chrono::duration<double>(elapsed).count() >= a.seconds) break;
    // Looked at with each showing of the count, which is seldom enough to
    // cost the capture nothing (frames past the count are not stored
    // meanwhile); Ctrl-C ends the sleep at once, and the last sleep ends at
    // the time asked for.
    auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(nextTick - Clock::now());
    if (a.seconds > 0)
      sleep = std::min(sleep, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::duration<double>(a.seconds) - elapsed));
    if (sleep.count() > 0) {
      const timespec ts{time_t(sleep.count() / 1'000'000'000), long(sleep.count() % 1'000'000'000)};
      nanosleep(&ts, nullptr);  // a signal ends it early
    }
  }
  control.StopAndDisplay();
  std::fprintf(stderr, "\r%s\n", control.TotalFramesText().c_str());
  // The count above wraps with the ring; scripts want every frame kept.
  std::fprintf(stderr, "Frames kept = %lld\n", control.FramesKept());
  PrintFinalCounters(control.Counters());

  if (format == CaptureFormat::Net) {
    if (!SaveEveryRow(window, a.out, error)) return Fail(error);
  } else if (const CaptureFileStatus file = control.FileStatus(); file.Failed()) {
    return Fail(file.error);
  }
  // A reader that ended on its own said why (a read failure); if it did not,
  // the capture still failed.
  if (endedAlone && !printer->error) return Fail("The capture ended before it was stopped");
  return printer->error ? kExitError : kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("capture", "capture -i ADAPTER [-m MODE] [-c COUNT] [-t SECONDS] [--progress] -w OUT",
                    RunCapture);

}  // namespace tramlet::cli

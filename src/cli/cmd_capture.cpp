// tramlet-cli capture: a live capture on one adapter with the receive mode
// asked for (or the filter page's start-up mode) and the conditions of the
// filter files in Config/, until COUNT frames are kept, SECONDS pass, or
// Ctrl-C; then Stop and Display and a save of every row to OUT (".Net", or
// pcap / pcapng by the extension). The frame count is shown on standard error
// while the capture runs.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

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

// Ctrl-C asks the capture to stop, as the Stop button does; the handler is
// removed again when the command ends.
struct InterruptGuard {
  struct sigaction previous {};
  InterruptGuard() {
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &previous);
  }
  ~InterruptGuard() { sigaction(SIGINT, &previous, nullptr); }
};

struct CaptureArgs {
  std::string adapter;
  std::string mode;
  long long count = 0;   // 0: no limit
  double seconds = 0;    // 0: no limit
  std::string out;
};

bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && value > 0;
}

// Returns an empty text on success, else what is wrong with the command line.
std::string ParseCaptureArgs(const std::vector<std::string>& args, CaptureArgs& a) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (i + 1 >= args.size()) return opt + " needs a value";
    const std::string& value = args[++i];
    double number = 0;
    if (opt == "-i") {
      a.adapter = value;
    } else if (opt == "-m") {
      a.mode = value;
    } else if (opt == "-c") {
      if (!ParseNumber(value, number) || !AllDigits(value)) return "-c needs a count above 0";
      a.count = static_cast<long long>(number);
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

// Prints the program's messages on standard error; remembers whether an
// error was among them.
struct MessagePrinter {
  std::atomic<bool> error{false};
  void operator()(std::string_view text, std::string_view caption) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::fputs("\n", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (caption == kCaptionError) error = true;
  }
};

bool SaveEveryRow(CaptureWindow& window, const std::string& out, std::string& error) {
  for (FrameRow& row : window.rows) row.mark = 1;
  const CaptureFormat format = *CaptureFormatFromName(out);
  if (format == CaptureFormat::Net) {
    SaveResult r = SaveCaptureWindow(window, out);
    if (r.status == SaveResult::Status::CannotCreate || r.status == SaveResult::Status::WriteFailed) {
      error = r.error;
      return false;
    }
    return true;
  }
  PcapWriter writer;
  if (!writer.Create(out, format, error)) return false;
  for (const FrameRow& row : window.rows) {
    const int k = row.FrameIndex();
    writer.Write(window.frames.Data(k).first(std::size_t(window.frames.Length(k))),
                 row.receiveTime);
  }
  return writer.Close(error);
}

int RunCapture(const std::vector<std::string>& args) {
  CaptureArgs a;
  if (std::string bad = ParseCaptureArgs(args, a); !bad.empty()) return UsageError(bad);

  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return Fail(error);
  CaptureFilter filter;
  LoadFilterFiles("Config", filter);
  if (!ApplyMode(a.mode, filter)) return UsageError("-m takes all, or a comma list of local, broadcast, multicast");

  auto printer = std::make_shared<MessagePrinter>();
  auto sink = [printer](std::string_view text, std::string_view caption) { (*printer)(text, caption); };
  DriverSession driver(sink, "Config/Tramlet.sys");
  if (!driver.Loaded()) return Fail(StartServiceMessage(kStartServiceStartFailed));

  CaptureControl control(bench.Store(), bench.Builder(), bench.Tree(), filter);
  control.SetMessageSink(sink);
  if (!control.EnumerateAdapters()) return kExitError;
  const int adapter = control.FindAdapter(a.adapter);
  if (adapter < 0) return Fail("No adapter \"" + a.adapter + "\": see tramlet-cli adapters");
  control.SelectAdapter(adapter);

  control.SetFrameLimit(a.count);
  InterruptGuard interrupt;
  CaptureWindow window;
  if (!control.Start([&window] { return &window; })) return kExitError;

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::fprintf(stderr, "\r%s", control.TotalFramesText().c_str());
    std::fflush(stderr);
    if (g_interrupted || !control.ReaderRunning()) break;
    if (a.count > 0 && control.FramesKept() >= a.count) break;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (a.seconds > 0 && elapsed >= a.seconds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureTimerMs));
  }
  control.StopAndDisplay();
  std::fprintf(stderr, "\r%s\n", control.TotalFramesText().c_str());
  // The count above wraps with the ring; scripts want every frame kept.
  std::fprintf(stderr, "Frames kept = %lld\n", control.FramesKept());

  if (!SaveEveryRow(window, a.out, error)) return Fail(error);
  return printer->error ? kExitError : kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("capture", "capture -i ADAPTER [-m MODE] [-c COUNT] [-t SECONDS] -w OUT",
                    RunCapture);

}  // namespace tramlet::cli

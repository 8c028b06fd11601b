// tramlet-cli send: the packet generator's passes over every frame of a
// capture file (".Net", pcap or pcapng), in order, on one adapter. Without
// options it sends as the generator's dialog opens: one pass, then a pause of
// one second. Ctrl-C stops as the Stop button does: the pass in progress is
// completed. The passes done are shown on standard error as the dialog's
// progress bar shows them.
#include <csignal>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>

#include "capture/CaptureControl.h"
#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DriverSession.h"
#include "common/Text.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnSendInterrupt(int) { g_stop = 1; }

struct SendArgs {
  std::string adapter;
  std::string file;
  int passes = 1;
  double pauseSeconds = 1;
};

std::string ParseSendArgs(const std::vector<std::string>& args, SendArgs& a) {
  bool passesGiven = false, continuous = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt == "--continuous") {
      continuous = true;
      continue;
    }
    if (opt == "-i" || opt == "--passes" || opt == "--pause") {
      if (i + 1 >= args.size()) return opt + " needs a value";
      const std::string& value = args[++i];
      if (opt == "-i") {
        a.adapter = value;
      } else if (opt == "--passes") {
        if (value.empty() || value.size() > 9 || !AllDigits(value)) return "--passes needs a count";
        a.passes = ToInt(value);
        passesGiven = true;
      } else {
        char* end = nullptr;
        a.pauseSeconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(a.pauseSeconds >= 0))
          return "--pause needs a number of seconds";
      }
      continue;
    }
    if (!opt.empty() && opt[0] == '-') return "unknown option " + opt;
    if (!a.file.empty()) return "send takes one FILE";
    a.file = opt;
  }
  if (passesGiven && continuous) return "--passes and --continuous exclude each other";
  if (continuous) a.passes = kGeneratorContinuous;
  if (a.adapter.empty()) return "send needs -i ADAPTER";
  if (a.file.empty()) return "send needs a FILE";
  return {};
}

// Every frame of the file into the generator's source table.
bool ReadFrames(const std::string& path, FrameTable& table, std::string& error) {
  const auto format = SniffCaptureFormat(path);
  if (!format) {
    error = "Cannot open " + path;
    return false;
  }
  if (*format == CaptureFormat::Net) {
    NetFileReader reader;
    if (reader.Open(path, error) != NetFileReader::Status::Ok) {
      if (error.empty()) error = "Cannot read " + path;
      return false;
    }
    NetRecord record;
    while (reader.Next(record)) table.Add(record.area.first(std::size_t(record.length)));
    return true;
  }
  PcapReader reader;
  if (!reader.Open(path, error)) return false;
  PcapFrame frame;
  for (;;) {
    switch (reader.Next(frame, error)) {
      case PcapReader::Result::Frame: table.Add(frame.bytes); break;
      case PcapReader::Result::End: return true;
      case PcapReader::Result::Error: return false;
    }
  }
}

int RunSend(const std::vector<std::string>& args) {
  SendArgs a;
  if (std::string bad = ParseSendArgs(args, a); !bad.empty()) return UsageError(bad);

  FrameTable table;
  std::string error;
  if (!ReadFrames(a.file, table, error)) return Fail(error);

  std::atomic<bool> failed{false};
  auto sink = [&failed](std::string_view text, std::string_view) {
    PrintDriverMessage(text);
    failed = true;
  };
  DriverSession driver(sink, "Config/Tramlet.sys");
  if (!driver.Loaded()) return Fail(StartServiceReport(kStartServiceStartFailed));

  // The generator sends from a window's frame tables; sending needs no
  // protocol definitions, so the control works on an empty workbench.
  ProtocolTree tree;
  RowBuilder rows(tree);
  auto store = std::make_unique<CaptureStore>();
  CaptureFilter filter;
  CaptureControl control(*store, rows, tree, filter);
  control.SetMessageSink(sink);
  if (!control.EnumerateAdapters()) return kExitError;
  const int adapter = control.FindAdapter(a.adapter);
  if (adapter < 0) return Fail("No adapter \"" + a.adapter + "\": see tramlet-cli adapters");
  control.SelectAdapter(adapter);

  GeneratorSettings settings;
  settings.passesWanted = a.passes;
  settings.pauseMs = GeneratorPauseMs(a.pauseSeconds);
  settings.noListFrames = false;
  settings.mode = kGeneratorModeList;
  // Every frame of the file, by its index, in file order.
  settings.frames = FramesOfTable(table);
  settings.listFrames.resize(std::size_t(table.size()));
  std::iota(settings.listFrames.begin(), settings.listFrames.end(), 0);

  g_stop = 0;
  struct sigaction sa {}, previous{};
  sa.sa_handler = OnSendInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previous);
  std::atomic<bool> idle{false};
  const bool started = control.StartSend(settings, [&idle] { idle = true; });
  const char* label = a.passes == kGeneratorContinuous ? "傳 送 個 數 = %d" : "傳送次數 = %d";
  while (started && !idle) {
    if (g_stop) settings.stopRequest = true;
    std::fprintf(stderr, "\r");
    std::fprintf(stderr, label, settings.passesDone.load());
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sigaction(SIGINT, &previous, nullptr);
  std::fprintf(stderr, "\r");
  std::fprintf(stderr, label, settings.passesDone.load());
  std::fprintf(stderr, "\n");
  return started && !failed ? kExitOk : kExitError;
}

}  // namespace

TRAMLET_CLI_COMMAND("send", "send -i ADAPTER FILE [--passes K | --continuous] [--pause SECONDS]",
                    RunSend);

}  // namespace tramlet::cli

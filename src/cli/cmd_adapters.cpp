// tramlet-cli adapters: the adapters the driver layer enumerates, one per
// line: index, description, then the six values the adapter tree shows under
// it (empty fields when it shows none). Runs tramlet-ipconfig into temp.bpl
// and builds the adapter tree from it, as a refresh in the analyser does; in a
// folder other users may write it refuses, with the message, and exit 1.
#include <string>

#include "adapters/AdapterTree.h"
#include "adapters/IpConfig.h"
#include "cli/Cli.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"

namespace tramlet::cli {
namespace {

int RunAdapters(const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("adapters takes no arguments");
  std::string errors;
  auto previous = SetDriverMessageHandler([&errors](std::string_view text, std::string_view) {
    errors.append(text);
    if (errors.empty() || errors.back() != '\n') errors.push_back('\n');
  });
  struct Restore {
    DriverMessageHandler handler;
    ~Restore() { SetDriverMessageHandler(std::move(handler)); }
  } restore{std::move(previous)};

  if (!LoadPacketDriver("Config/Tramlet.sys")) return Fail(StartServiceReport(kStartServiceStartFailed));
  // A refused temp.bpl (a folder others may write, or a file that is not this
  // user's) is neither written nor read.
  if (RunIpConfigReport(kIpConfigWaitRefresh) == IpConfigRun::kRefused) {
    UnloadPacketDriver();
    return Fail(errors);
  }
  AdapterTreeModel tree;
  const bool built = tree.Build();
  UnloadPacketDriver();
  if (!built) return Fail(errors);

  Output out;
  for (int k = 0; k < int(tree.comboEntries().size()); ++k) {
    std::string& line = out.buffer();
    line += std::to_string(k);
    line += '\t';
    AppendCliText(line, tree.comboEntries()[std::size_t(k)]);
    std::vector<std::string> values = tree.AdapterValues(tree.AdapterItem(k));
    values.resize(kIpConfigValueLabels.size());
    for (const std::string& v : values) {
      line += '\t';
      AppendCliText(line, v);
    }
    line += '\n';
    out.MaybeFlush();
  }
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("adapters", "adapters", RunAdapters);

}  // namespace tramlet::cli

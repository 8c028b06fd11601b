// tramlet-cli select FILE NO LINE: the byte range that selecting decode line
// LINE (1-based, as `decode` prints them) highlights, START<TAB>END (end
// exclusive), or nothing when the line selects no bytes.
#include <string>

#include "cli/Cli.h"
#include "cli/cmd_decode.h"
#include "common/Text.h"

namespace tramlet::cli {
namespace {

int Select(const std::vector<std::string>& args) {
  if (args.size() != 3) return UsageError("select takes a capture file, a row number and a line number");
  const std::string& lineText = args[2];
  if (lineText.empty() || lineText.size() > 9 || !AllDigits(lineText)) return UsageError("LINE must be a line number");
  SelectedFrame selected;
  if (int status = OpenAndSelect(args[0], args[1], selected); status != kExitOk) return status;
  const int line = ToInt(lineText);
  const DecodeItem* item = selected.tree.Line(line);
  if (!item) return Fail("No decode line " + lineText + " for No. " + args[1]);
  const auto range = item->Selection();
  if (range) std::printf("%d\t%d\n", range->start, range->end);
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("select", "select FILE NO LINE", Select);

}  // namespace tramlet::cli

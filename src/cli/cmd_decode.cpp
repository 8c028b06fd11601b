// tramlet-cli decode FILE NO: the decode tree of the frame with that No., one
// line per item in tree order, indented by two blanks per level.
#include "cli/cmd_decode.h"

#include <cstdio>

#include "cli/Cli.h"
#include "common/Text.h"

namespace tramlet::cli {

int OpenAndSelect(const std::string& file, const std::string& number, SelectedFrame& out) {
  if (number.empty() || number.size() > 9 || !AllDigits(number)) return UsageError("NO must be a row number");
  std::string error;
  if (!out.bench.Start(error)) return Fail(error);
  OpenReport report;
  if (out.bench.Open(file, out.window, report, error) != Workbench::OpenStatus::Opened) return Fail(error);
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
  const int no = ToInt(number);
  const FrameRow* row = nullptr;
  for (const FrameRow& r : out.window.rows)
    if (r.number == no) row = &r;
  if (!row) return Fail("No frame with No. " + number + " in " + file);
  out.frameIndex = row->FrameIndex();
  // Selecting the row: the definitions are restored, then the tree rebuilt.
  DetailDecoder decoder(out.bench.Tree());
  decoder.ShowFrame(out.window.frames, *row, out.tree);
  return kExitOk;
}

namespace {

int Decode(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("decode takes a capture file and a row number");
  SelectedFrame selected;
  if (int status = OpenAndSelect(args[0], args[1], selected); status != kExitOk) return status;
  Output out;
  const DecodeTree& tree = selected.tree;
  for (int n = 1; n <= tree.LineCount(); ++n) {
    out.buffer().append(std::size_t(2 * tree.LineDepth(n)), ' ');
    AppendCliText(out.buffer(), tree.Line(n)->text);
    out.buffer() += '\n';
  }
  out.Flush();
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("decode", "decode FILE NO", Decode);

}  // namespace tramlet::cli

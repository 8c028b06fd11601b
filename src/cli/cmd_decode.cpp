// tramlet-cli decode [--format F] FILE NO: the decode tree of the frame with
// that No., one line per item in tree order, indented by two blanks per
// level (or as csv, json or ek records).
#include "cli/cmd_decode.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/Cli.h"
#include "cli/OutputFormat.h"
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
  int pos = -1;
  for (int p = 0; p < out.window.RowCount() && pos < 0; ++p)
    if (out.window.FrameIndexAt(p) == no - 1) pos = p;
  if (pos < 0) return Fail("No frame with No. " + number + " in " + file);
  const FrameRow row = out.window.Row(pos);
  out.frameIndex = row.FrameIndex();
  // The frame as a window holds it: 4 x its length, zeros after it.
  const FrameBytes bytes = out.window.Bytes(out.frameIndex);
  std::vector<std::uint8_t> block(std::size_t(std::max(4 * bytes.length(), 1)), 0);
  std::copy_n(bytes.frame().data(), bytes.length(), block.data());
  // Selecting the row: the definitions are restored, then the tree rebuilt.
  DetailDecoder decoder(out.bench.Tree());
  decoder.ShowFrame(block, std::int16_t(bytes.length()), row, out.tree);
  return kExitOk;
}

namespace {

constexpr std::string_view kDecodeKeys[] = {"frame", "line", "level", "text", "start", "end"};

// The tree in csv, json or ek: per line the frame's No., the line's number
// (as `select` takes it), its level (0 for a layer's header), its text and
// the byte range selecting it highlights (empty when none).
void PrintRecords(const DecodeTree& tree, int number, const FormatOptions& options) {
  Output out;
  RowWriter w(options, out.buffer());
  w.Header(kDecodeKeys);
  for (int n = 1; n <= tree.LineCount(); ++n) {
    const DecodeItem* item = tree.Line(n);
    w.Begin();
    w.Number(kDecodeKeys[0], number);
    w.Number(kDecodeKeys[1], n);
    w.Number(kDecodeKeys[2], tree.LineDepth(n));
    w.Text(kDecodeKeys[3], item->text);
    if (const auto range = item->Selection()) {
      w.Number(kDecodeKeys[4], range->start);
      w.Number(kDecodeKeys[5], range->end);
    } else {
      w.Empty(kDecodeKeys[4]);
      w.Empty(kDecodeKeys[5]);
    }
    w.End();
    out.MaybeFlush();
  }
}

int Decode(const std::vector<std::string>& arguments) {
  int usage = kExitOk;
  std::vector<std::string> args = arguments;
  const std::optional<FormatOptions> options = TakeOutputFormat(args, usage);
  if (!options) return usage;
  if (args.size() != 2) return UsageError("decode takes a capture file and a row number");
  SelectedFrame selected;
  if (int status = OpenAndSelect(args[0], args[1], selected); status != kExitOk) return status;
  if (options->format != OutputFormat::Tsv) {
    PrintRecords(selected.tree, ToInt(args[1]), *options);
    return kExitOk;
  }
  Output out;
  const DecodeTree& tree = selected.tree;
  for (int n = 1; n <= tree.LineCount(); ++n) {
    out.buffer().append(std::size_t(tree.LineDepth(n)) * 2, ' ');
    AppendCliText(out.buffer(), tree.Line(n)->text);
    out.buffer() += '\n';
  }
  out.Flush();
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("decode", "decode [--format tsv|csv|json|ek [--index NAME]] FILE NO", Decode);

}  // namespace tramlet::cli

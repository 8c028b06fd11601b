// tramlet-cli stats [-Y EXPR] FILE hosts|ports|protocols: the rows of one
// statistics table, top first, every column TAB-separated. A ".Net" file is
// counted as the windows open it; a pcap or pcapng file streams every frame.
// With -Y only the rows the display filter keeps are counted.
#include <cstdio>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DisplayFilterOption.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

constexpr struct {
  std::string_view name;
  StatsKind kind;
} kTableNames[] = {{"hosts", StatsKind::Hosts}, {"ports", StatsKind::Ports}, {"protocols", StatsKind::Protocols}};

void Print(const StatsTable& table) {
  Output out;
  std::string cell;
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColumnCount(); ++c) {
      if (c) out.buffer() += '\t';
      cell.clear();
      table.AppendCell(cell, r, c);
      AppendCliText(out.buffer(), cell);
    }
    out.buffer() += '\n';
    out.MaybeFlush();
  }
}

int Stats(const std::vector<std::string>& arguments) {
  int usage = kExitOk;
  std::optional<FilteredArgs> parsed = TakeDisplayFilter(arguments, usage);
  if (!parsed) return usage;
  const std::vector<std::string>& args = parsed->positional;
  if (args.size() != 2) return UsageError("stats takes a capture file and a table name");
  const StatsKind* kind = nullptr;
  for (const auto& t : kTableNames)
    if (args[1] == t.name) kind = &t.kind;
  if (!kind) return UsageError("unknown statistics table " + args[1] + " (hosts, ports or protocols)");

  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return Fail(error);
  OpenReport report;
  int status = kExitOk;
  std::optional<CaptureFormat> format = SniffCaptureFormat(args[0]);
  if (format && *format != CaptureFormat::Net) {
    StatisticsTables stats;
    auto opened = bench.StreamPcap(
        args[0],
        [&](const FrameRow& row, const RowFacts& facts) {
          if (RowPasses(*parsed, row, bench.StreamedFrame())) stats.Update(row, facts);
        },
        report, error);
    if (opened == Workbench::OpenStatus::NotACaptureFile) return Fail(error);
    Print(stats.Table(*kind));
    if (opened != Workbench::OpenStatus::Opened) status = Fail(error);
  } else {
    CaptureWindow window;
    if (bench.Open(args[0], window, report, error) != Workbench::OpenStatus::Opened) return Fail(error);
    if (parsed->filter.KeepsAll()) {
      Print(window.stats.Table(*kind));
    } else {
      // The window's rows again through the row builder, in list order, for
      // the facts the tables count; only the rows the filter keeps count.
      StatisticsTables shown;
      RowBuilder& builder = bench.Builder();
      builder.ResetFragments();
      builder.ResetTimes();
      FrameRow rebuilt;
      RowFacts facts;
      for (const FrameRow& row : window.rows) {
        const FrameBytes bytes = window.frames.Bytes(row.FrameIndex());
        builder.BuildFrameRow(bytes, row.receiveTime, row.FrameIndex(), rebuilt, facts);
        if (RowPasses(*parsed, row, bytes)) shown.Update(row, facts);
      }
      Print(shown.Table(*kind));
    }
  }
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
  return status;
}

}  // namespace

TRAMLET_CLI_COMMAND("stats", "stats [-Y EXPR] FILE hosts|ports|protocols", Stats);

}  // namespace tramlet::cli

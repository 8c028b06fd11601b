// tramlet-cli stats [-Y EXPR] FILE hosts|ports|protocols: the rows of one
// statistics table, top first, every column TAB-separated (or as csv, json
// or ek records with --format). A ".Net" file is counted as the windows open
// it; a pcap or pcapng file streams every frame.
// With -Y only the rows the display filter keeps are counted.
#include <cstdio>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DisplayFilterOption.h"
#include "cli/OutputFormat.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

constexpr struct {
  std::string_view name;
  StatsKind kind;
} kTableNames[] = {
    {"hosts", StatsKind::Hosts}, {"ports", StatsKind::Ports}, {"protocols", StatsKind::Protocols}};

// A column's key in csv and json: its header in lower case, blanks as
// underscores ("In Packets": in_packets).
std::string ColumnKey(std::string_view header) {
  std::string key;
  for (char c : header) key += c == ' ' ? '_' : char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return key;
}

// The table in csv, json or ek: the key column as text, the counters as
// numbers (json null, an empty csv field, where the window shows none), and
// for json the table's name.
void PrintRecords(const StatsTable& table, std::string_view name, const FormatOptions& options) {
  Output out;
  std::vector<std::string> keys;
  keys.reserve(std::size_t(table.ColumnCount()));
  for (int c = 0; c < table.ColumnCount(); ++c) keys.push_back(ColumnKey(table.Column(c).header));
  const std::vector<std::string_view> keyViews(keys.begin(), keys.end());
  RowWriter w(options, out.buffer());
  w.Header(keyViews);
  for (int r = 0; r < table.RowCount(); ++r) {
    const StatsTable::Row& row = table.RowAt(r);
    w.Begin();
    w.Text(keys[0], row.key);
    for (int c = 1; c < table.ColumnCount(); ++c) {
      if (row.Has(c)) w.Number(keys[std::size_t(c)], row.Get(c));
      else w.Empty(keys[std::size_t(c)]);
    }
    w.ExtraText("table", name);
    w.End();
    out.MaybeFlush();
  }
}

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
  std::vector<std::string> rest = arguments;
  const std::optional<FormatOptions> options = TakeOutputFormat(rest, usage);
  if (!options) return usage;
  std::optional<FilteredArgs> parsed = TakeDisplayFilter(rest, usage);
  if (!parsed) return usage;
  const std::vector<std::string>& args = parsed->positional;
  if (args.size() != 2) return UsageError("stats takes a capture file and a table name");
  const StatsKind* kind = nullptr;
  std::string_view name;
  for (const auto& t : kTableNames)
    if (args[1] == t.name) kind = &t.kind, name = t.name;
  if (!kind) return UsageError("unknown statistics table " + args[1] + " (hosts, ports or protocols)");
  auto show = [&](const StatsTable& table) {
    if (options->format == OutputFormat::Tsv) Print(table);
    else PrintRecords(table, name, *options);
  };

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
    show(stats.Table(*kind));
    if (opened != Workbench::OpenStatus::Opened) status = Fail(error);
  } else {
    CaptureWindow window;
    if (bench.Open(args[0], window, report, error) != Workbench::OpenStatus::Opened) return Fail(error);
    if (parsed->filter.KeepsAll()) {
      show(window.stats.Table(*kind));
    } else {
      // The window's rows again through the row builder, in list order, for
      // the facts the tables count; only the rows the filter keeps count.
      StatisticsTables shown;
      RowBuilder& builder = bench.Builder();
      builder.ResetFragments();
      builder.ResetTimes();
      FrameRow rebuilt;
      RowFacts facts;
      for (int pos = 0; pos < window.RowCount(); ++pos) {
        const FrameRow& row = window.Row(pos);
        const FrameBytes bytes = window.Bytes(row.FrameIndex());
        builder.BuildFrameRow(bytes, row.receiveTime, row.FrameIndex(), rebuilt, facts);
        if (RowPasses(*parsed, row, bytes)) shown.Update(row, facts);
      }
      show(shown.Table(*kind));
    }
  }
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
  return status;
}

}  // namespace

TRAMLET_CLI_COMMAND("stats",
                    "stats [-Y EXPR] [--format tsv|csv|json|ek [--index NAME]] FILE hosts|ports|protocols",
                    Stats);

}  // namespace tramlet::cli

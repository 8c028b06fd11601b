// tramlet-cli list [-Y EXPR] FILE: one line per packet-list row, the eight
// columns TAB-separated. A ".Net" file lists as the windows open it (at most
// 2048 rows); a pcap or pcapng file streams every frame in constant memory.
// With -Y only the rows the display filter keeps are printed; every frame is
// still listed (the rows' No. and time columns stay those of the whole file).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DisplayFilterOption.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

void AppendNumber(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A column text and the TAB after it, made safe for the terminal (a plain
// text, the usual case, as it is).
void AppendColumn(std::string& out, std::string_view text, char after = '\t') {
  if (IsPlainCliText(text)) {
    out.append(text);
  } else {
    AppendCliText(out, text);
  }
  out += after;
}

// The line of a row with a text that needs escaping or converting: a
// control character or a byte above ASCII.
void AppendRowEscaped(std::string& out, const FrameRow& row, bool receiveTimeFromNumbers) {
  AppendNumber(out, row.number);
  out += '\t';
  AppendColumn(out, row.dest);
  AppendColumn(out, row.source);
  AppendNumber(out, row.length);
  out += '\t';
  AppendColumn(out, row.summary);
  AppendColumn(out, row.relTime);
  AppendColumn(out, row.deltaTime);
  if (receiveTimeFromNumbers) return AppendColumn(out, row.receiveTime, '\n');
  // The receive time is the record's own CP950 text, not yet converted.
  AppendCliCp950(out, row.receiveTime);
  out += '\n';
}

char* PutNumber(char* p, long long v) { return std::to_chars(p, p + 24, v).ptr; }
char* PutText(char* p, std::string_view t, char after) {
  std::memcpy(p, t.data(), t.size());
  p += t.size();
  *p++ = after;
  return p;
}

// One line per row. Listing a large file is mostly this and the row
// builder, so the line is written in one piece when every text is plain
// printable ASCII (the usual case).
// The addresses and the two time differences are written by the row builder
// from numbers (address and time texts), so only the summary and the receive
// time, which come from the frame and the file, are looked at; the receive
// time only when it is a ".Net" record's own text (a pcap timestamp's text
// is made from numbers too).
void AppendRow(std::string& out, const FrameRow& row, bool receiveTimeFromNumbers) {
  if (!IsPlainCliText(row.summary) || (!receiveTimeFromNumbers && !IsPlainCliText(row.receiveTime)))
    return AppendRowEscaped(out, row, receiveTimeFromNumbers);
  const std::size_t size = 2 * 24 + 8 + row.dest.size() + row.source.size() + row.summary.size() +
                           row.relTime.size() + row.deltaTime.size() + row.receiveTime.size();
  const std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  p = PutNumber(p, row.number);
  *p++ = '\t';
  p = PutText(p, row.dest, '\t');
  p = PutText(p, row.source, '\t');
  p = PutNumber(p, row.length);
  *p++ = '\t';
  p = PutText(p, row.summary, '\t');
  p = PutText(p, row.relTime, '\t');
  p = PutText(p, row.deltaTime, '\t');
  p = PutText(p, row.receiveTime, '\n');
  out.resize(std::size_t(p - out.data()));
}

void Warn(const OpenReport& report) {
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
}

int List(const std::vector<std::string>& arguments) {
  int usage = kExitOk;
  std::optional<FilteredArgs> parsed = TakeDisplayFilter(arguments, usage);
  if (!parsed) return usage;
  const std::vector<std::string>& args = parsed->positional;
  if (args.size() != 1) return UsageError("list takes one capture file");
  const std::string& file = args[0];
  Workbench bench;
  std::string error;
  if (!bench.Start(error)) return Fail(error);
  std::optional<CaptureFormat> format = SniffCaptureFormat(file);
  OpenReport report;
  Output out;
  if (format && *format != CaptureFormat::Net) {
    auto status = bench.StreamPcap(
        file,
        [&](const FrameRow& row, const RowFacts&) {
          if (!RowPasses(*parsed, row, bench.StreamedFrame())) return;
          AppendRow(out.buffer(), row, true);
          out.MaybeFlush();
        },
        report, error);
    out.Flush();
    Warn(report);
    return status == Workbench::OpenStatus::Opened ? kExitOk : Fail(error);
  }
  CaptureWindow window;
  if (bench.Open(file, window, report, error) != Workbench::OpenStatus::Opened) return Fail(error);
  for (const FrameRow& row : window.rows) {
    if (!RowPasses(*parsed, row, window.frames.Bytes(row.FrameIndex()))) continue;
    AppendRow(out.buffer(), row, false);
    out.MaybeFlush();
  }
  out.Flush();
  Warn(report);
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("list", "list [-Y EXPR] FILE", List);

}  // namespace tramlet::cli

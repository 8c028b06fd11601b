// tramlet-cli list FILE: one line per packet-list row, the eight columns
// TAB-separated. A ".Net" file lists as the windows open it (at most 2048
// rows); a pcap or pcapng file streams every frame in constant memory.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "files/PcapFile.h"

namespace tramlet::cli {
namespace {

void AppendNumber(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendRow(std::string& out, const FrameRow& row) {
  AppendNumber(out, row.number);
  out += '\t';
  AppendCliText(out, row.dest);
  out += '\t';
  AppendCliText(out, row.source);
  out += '\t';
  AppendNumber(out, row.length);
  out += '\t';
  AppendCliText(out, row.summary);
  out += '\t';
  AppendCliText(out, row.relTime);
  out += '\t';
  AppendCliText(out, row.deltaTime);
  out += '\t';
  AppendCliText(out, row.receiveTime);
  out += '\n';
}

void Warn(const OpenReport& report) {
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
}

int List(const std::vector<std::string>& args) {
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
          AppendRow(out.buffer(), row);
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
    AppendRow(out.buffer(), row);
    out.MaybeFlush();
  }
  out.Flush();
  Warn(report);
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("list", "list FILE", List);

}  // namespace tramlet::cli

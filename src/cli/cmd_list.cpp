// tramlet-cli list [-Y EXPR] [--format F] FILE: one line per packet-list
// row, the eight columns TAB-separated (or as csv, json or ek records). A
// ".Net" file lists as the windows open it (at most 2048 rows); a pcap or
// pcapng file streams every frame in constant memory.
// With -Y only the rows the display filter keeps are printed; every frame is
// still listed (the rows' No. and time columns stay those of the whole file).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "capture/Workbench.h"
#include "cli/Cli.h"
#include "cli/DisplayFilterOption.h"
#include "cli/OutputFormat.h"
#include "common/Text.h"
#include "files/PcapFile.h"
#include "filter/FrameFields.h"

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

// The column keys of csv and json, in column order.
constexpr std::string_view kListKeys[] = {"number",  "destination", "source",     "length",
                                          "summary", "rel_time",    "delta_time", "receive_time"};

void AppendHex(std::string& out, std::uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

std::string MacText(const FrameBytes& f, int at) {
  std::string text;
  for (int k = 0; k < 6; ++k) {
    if (k) text += ':';
    AppendHex(text, f.u8(at + k));
  }
  return text;
}

std::string IpText(const FrameBytes& f, int at, bool v6) {
  char text[INET6_ADDRSTRLEN] = {};
  std::uint8_t bytes[16];
  for (int k = 0; k < (v6 ? 16 : 4); ++k) bytes[k] = f.u8(at + k);
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof text);
  return text;
}

// A row in csv, json or ek: the eight columns, and for json the fields read
// from the frame's bytes where the frame has them: the moment in
// microseconds since the epoch, the Ethernet addresses and type, the IP
// addresses and protocol, the TCP or UDP ports.
void AppendRowRecord(RowWriter& w, const FrameRow& row, bool receiveTimeFromNumbers, const FrameBytes& bytes,
                     std::optional<std::int64_t> timestamp) {
  w.Begin();
  w.Number(kListKeys[0], row.number);
  w.Text(kListKeys[1], row.dest);
  w.Text(kListKeys[2], row.source);
  w.Number(kListKeys[3], row.length);
  w.Text(kListKeys[4], row.summary);
  w.Text(kListKeys[5], row.relTime);
  w.Text(kListKeys[6], row.deltaTime);
  // A ".Net" record's receive time is the file's own CP950 text.
  w.Text(kListKeys[7], receiveTimeFromNumbers || IsPlainCliText(row.receiveTime)
                           ? row.receiveTime
                           : Cp950ToUtf8(row.receiveTime));
  if (timestamp) w.ExtraNumber("time_us", *timestamp);
  FrameFields ff;
  ReadFrameFields(bytes, ff);
  if (bytes.length() >= 12) {
    w.ExtraText("eth_dst", MacText(bytes, 0));
    w.ExtraText("eth_src", MacText(bytes, 6));
  }
  if (ff.ethernet && ff.ethType) w.ExtraNumber("eth_type", ff.firstType);
  if (ff.ipv4 || ff.ipv6) {
    const int at = ff.layers.network + (ff.ipv4 ? kIpAddressesAt : kIpv6AddressesAt);
    const int size = ff.ipv4 ? 4 : 16;
    w.ExtraText("ip_src", IpText(bytes, at, ff.ipv6));
    w.ExtraText("ip_dst", IpText(bytes, at + size, ff.ipv6));
    w.ExtraNumber("ip_proto", ff.ipv4 ? bytes.u8(ff.layers.network + kIpProtocolAt) : ff.layers.ipProtocol);
  }
  if ((ff.Tcp() || ff.Udp()) && ff.outer.captured >= 4) {
    w.ExtraNumber("src_port", bytes.be16(ff.outer.at));
    w.ExtraNumber("dst_port", bytes.be16(ff.outer.at + 2));
  }
  w.End();
}

// A ".Net" row's moment: its receive time read back as local time
// (milliseconds).
std::optional<std::int64_t> ReceiveTimestamp(const FrameRow& row) {
  std::int64_t seconds = 0, microseconds = 0;
  if (!ParseReceiveTime(row.receiveTime, seconds, microseconds)) return std::nullopt;
  return seconds * 1000000 + microseconds;
}

void Warn(const OpenReport& report) {
  for (const std::string& m : OpenReportMessages(report)) std::fprintf(stderr, "%s\n", m.c_str());
}

int List(const std::vector<std::string>& arguments) {
  int usage = kExitOk;
  std::vector<std::string> rest = arguments;
  const std::optional<FormatOptions> options = TakeOutputFormat(rest, usage);
  if (!options) return usage;
  std::optional<FilteredArgs> parsed = TakeDisplayFilter(rest, usage);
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
  const bool tsv = options->format == OutputFormat::Tsv;
  RowWriter writer(*options, out.buffer());
  writer.Header(kListKeys);
  if (format && *format != CaptureFormat::Net) {
    auto status = bench.StreamPcap(
        file,
        [&](const FrameRow& row, const RowFacts&) {
          if (!RowPasses(*parsed, row, bench.StreamedFrame())) return;
          if (tsv) AppendRow(out.buffer(), row, true);
          else AppendRowRecord(writer, row, true, bench.StreamedFrame(), bench.StreamedTimestamp());
          out.MaybeFlush();
        },
        report, error);
    out.Flush();
    Warn(report);
    return status == Workbench::OpenStatus::Opened ? kExitOk : Fail(error);
  }
  CaptureWindow window;
  if (bench.Open(file, window, report, error) != Workbench::OpenStatus::Opened) return Fail(error);
  for (int pos = 0; pos < window.RowCount(); ++pos) {
    const FrameRow& row = window.Row(pos);
    const FrameBytes bytes = window.Bytes(row.FrameIndex());
    if (!RowPasses(*parsed, row, bytes)) continue;
    if (tsv) AppendRow(out.buffer(), row, false);
    else AppendRowRecord(writer, row, false, bytes, ReceiveTimestamp(row));
    out.MaybeFlush();
  }
  out.Flush();
  Warn(report);
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("list", "list [-Y EXPR] [--format tsv|csv|json|ek [--index NAME]] FILE", List);

}  // namespace tramlet::cli

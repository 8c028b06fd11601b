// The text protocols FTP control, FTP data (FTP'), POP3 and SMTP. The row: a
// segment whose first line ends in CR LF inside the frame, shown as a client
// command (source port is not the service port) or a server reply. The
// decode: every line of the segment, one item and one definition each; FTP'
// lines start 12 bytes later, TELNET lines (Telnet.cpp) end at a carriage
// return, the others at a line feed. HTTP walks its header lines with the
// same AddTextLines.
#include "common/Text.h"
#include "common/WireNumbers.h"
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/RangeRules.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kTextLineMinFrameLength = 60;
// The FTP' line is read 12 bytes into the TCP payload: the data connection's
// segments are expected to carry 12 bytes of TCP options (timestamps) ahead
// of the data, which the fixed 20-byte TCP header does not cover.
constexpr int kFtpDataLineSkip = 12;

}  // namespace

SummaryResult TextLineSummary(const AppContext& ctx, long start, std::string_view name,
                              std::uint16_t servicePort, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (ctx.JudgedLength(true) < kTextLineMinFrameLength) return SummaryResult::NoMatch;
  std::span<const std::uint8_t> rest = BytesToEnd(f, start);
  std::size_t lf = 0;
  while (lf < rest.size() && rest[lf] != '\n') ++lf;
  // The line must end in CR LF inside the frame; the CR stays in the text.
  if (lf == rest.size() || lf == 0 || rest[lf - 1] != '\r') return SummaryResult::NoMatch;

  const std::uint16_t source = ctx.SourcePort();
  out += name;
  if (source != servicePort) {
    out += ": S-port = ";
    AppendDecimal(out, source);
    out += ", ";
  } else {
    out += ": D-port = ";
    AppendDecimal(out, ctx.DestPort());
    out += source == kPortFtpData ? ", FTP Data = " : ", ";
  }
  AppendCp950(out, rest.first(lf));
  return SummaryResult::Text;
}

namespace {

// The service ports are fixed numbers: a server moved to another port in the
// port map is shown as a client.
SummaryResult FtpSummary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "FTP", kPortFtp, out);
}

// The FTP' line is read after 12 bytes of TCP options (the data connection's
// timestamps): right after the TCP header when that holds them, else 12 bytes
// into the payload of a 20-byte header.
SummaryResult FtpDataSummary(const AppContext& ctx, std::string& out) {
  const long optionsEnd = ctx.layers.transport + kFixedTcpHeaderLength + kFtpDataLineSkip;
  const long start = ctx.layers.tcpPayload > optionsEnd ? ctx.layers.tcpPayload : optionsEnd;
  return TextLineSummary(ctx, start, "FTP'", kPortFtpData, out);
}

SummaryResult Pop3Summary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "POP3", kPortPop3, out);
}

SummaryResult SmtpSummary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "SMTP", kPortSmtp, out);
}

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {

void AddTextLines(Walk& w, long pos, std::uint8_t terminator, bool stopAtBlankLine) {
  const long len = w.length();
  std::string item, def;
  for (int line = 1; pos >= 0 && pos < len; ++line) {
    long end = pos;
    while (end < len && w.frame.u8(end) != terminator) ++end;
    const long next = end < len ? end + 1 : end;
    def.clear();
    Appendf(def, "Line %d,%ld", line, next - pos);
    w.AddDefinition(def);
    item.clear();
    Appendf(item, "Line %d = ", line);
    long stop = pos;
    while (stop < end && w.frame.u8(stop) != 0) ++stop;
    AppendFrameChars(item, w.frame, pos, stop - pos);
    w.Add(item);
    pos = next;
    if (stopAtBlankLine && pos < len && w.frame.u8(pos) == 0x0D) break;
  }
}

namespace {
constexpr int kFtpDataLineSkip = 12;  // FTP' lines start this far into the TCP payload
}  // namespace

std::size_t TextLines(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  const std::uint8_t terminator = w.name == "TELNET" ? 0x0D : 0x0A;
  const long start = w.name == "FTP'" ? w.Start() + kFtpDataLineSkip : w.Start();
  AddTextLines(w, start, terminator, false);
  return w.DefinitionCount();
}

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// FTP' lines start 12 bytes into the payload.
std::optional<ByteRange> FtpDataField(const detail::FieldLineFacts& l) {
  return detail::CutRange(l.start + kFtpDataLineSkip, l.start + l.length + kFtpDataLineSkip, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kFtpProtocol, kFtpDataProtocol, kPop3Protocol, kSmtpProtocol;
const ProtocolDescriptor kFtpProtocol{.name = "FTP",
                                      .summary = FtpSummary,
                                      .routine = detail::TextLines,
                                      .restore = RestoreRule::OneLine,
                                      .filterParent = "TCP"};
const ProtocolDescriptor kFtpDataProtocol{.name = "FTP'",
                                          .summary = FtpDataSummary,
                                          .routine = detail::TextLines,
                                          .restore = RestoreRule::OneLine,
                                          .optionBytesSkipped = kFtpDataLineSkip,
                                          .ranges = {.field = FtpDataField}};
const ProtocolDescriptor kPop3Protocol{.name = "POP3",
                                       .summary = Pop3Summary,
                                       .routine = detail::TextLines,
                                       .restore = RestoreRule::OneLine,
                                       .filterParent = "TCP"};
const ProtocolDescriptor kSmtpProtocol{.name = "SMTP",
                                       .summary = SmtpSummary,
                                       .routine = detail::TextLines,
                                       .restore = RestoreRule::OneLine,
                                       .filterParent = "TCP"};

}  // namespace tramlet

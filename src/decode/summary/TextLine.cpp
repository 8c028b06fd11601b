// One-line text protocols: FTP control, FTP data (FTP'), POP3 and SMTP. A
// segment whose first line ends in CR LF inside the frame is shown as a client
// command (source port is not the service port) or a server reply.
#include "common/Text.h"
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
                              std::string_view servicePort, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (f.length() < kTextLineMinFrameLength) return SummaryResult::NoMatch;
  std::span<const std::uint8_t> rest = BytesToEnd(f, start);
  std::size_t lf = 0;
  while (lf < rest.size() && rest[lf] != '\n') ++lf;
  // The line must end in CR LF inside the frame; the CR stays in the text.
  if (lf == rest.size() || lf == 0 || rest[lf - 1] != '\r') return SummaryResult::NoMatch;

  char sourceText[8];
  auto r = std::to_chars(sourceText, sourceText + sizeof sourceText, ctx.SourcePort());
  const std::string_view source(sourceText, std::size_t(r.ptr - sourceText));

  out += name;
  if (source != servicePort) {
    out += ": S-port = ";
    out += source;
    out += ", ";
  } else {
    out += ": D-port = ";
    AppendDecimal(out, ctx.DestPort());
    out += source == "20" ? ", FTP Data = " : ", ";
  }
  AppendCp950(out, rest.first(lf));
  return SummaryResult::Text;
}

// The service ports are fixed texts: a server moved to another port in the
// port map is shown as a client.
SummaryResult FtpSummary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "FTP", "21", out);
}

SummaryResult FtpDataSummary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload + kFtpDataLineSkip, "FTP'", "20", out);
}

SummaryResult Pop3Summary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "POP3", "110", out);
}

SummaryResult SmtpSummary(const AppContext& ctx, std::string& out) {
  return TextLineSummary(ctx, ctx.layers.tcpPayload, "SMTP", "25", out);
}

}  // namespace tramlet

#include "decode/summary/ApplicationSummary.h"

#include <array>

#include "common/Text.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

struct AppDecoder {
  std::string_view name;  // the protocol entry's name, compared whole and case-sensitively
  AppSummaryFn summarize;
};

// In the order the names are compared; the first equal name decides.
constexpr std::array<AppDecoder, 15> kAppDecoders{{
    {"WINS", WinsSummary},
    {"DHCP", DhcpSummary},
    {"HTTP", HttpSummary},
    {"SKinny", SkinnySummary},
    {"DNS", DnsSummary},
    {"RTP", RtpSummary},
    {"RTCP", RtcpSummary},
    {"TFTP", TftpSummary},
    {"RADIUS", RadiusSummary},
    {"SNMP", SnmpSummary},
    {"FTP", FtpSummary},
    {"FTP'", FtpDataSummary},
    {"POP3", Pop3Summary},
    {"SMTP", SmtpSummary},
    {"TELNET", TelnetSummary},
}};

}  // namespace

SummaryResult SummarizeApplication(const AppContext& ctx, std::string_view name, std::string& out) {
  for (const AppDecoder& d : kAppDecoders)
    if (d.name == name) return d.summarize(ctx, out);
  return SummaryResult::Text;  // a protocol without a built-in summary: empty text
}

std::optional<std::string> SummarizeApplication(const FrameBytes& frame, const LayerOffsets& layers,
                                                std::string_view name, ProtocolTree& tree,
                                                ApplicationState& state) {
  std::string text;
  AppContext ctx{frame, layers, tree, state};
  if (SummarizeApplication(ctx, name, text) == SummaryResult::NoMatch) return std::nullopt;
  return text;
}

int DnsNameText(const FrameBytes& frame, long pos, std::string& out) {
  std::span<const std::uint8_t> rest = BytesToEnd(frame, pos);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] != 0) ++n;
  AppendCp950(out, rest.first(n));
  return int(n);
}

}  // namespace tramlet

// TELNET (RFC 854). The row: the common option negotiations by name,
// otherwise the data as text; handshake segments and bare acknowledgements
// get the plain TCP text. The decode: the lines of the segment, ending at a
// carriage return (TextLines.cpp).
#include <array>

#include "common/Text.h"
#include "decode/Protocols.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kTcpFlagsAt = 13;  // in the TCP header
constexpr int kTelnetMinAckFrameLength = 61;

struct TelnetOption {
  std::uint8_t command;  // after IAC (0xFF)
  std::uint8_t option;
  std::string_view text;
};

constexpr std::array<TelnetOption, 7> kTelnetOptions{{
    {0xFD, 0x18, "IAC Do Terminal-type"},
    {0xFB, 0x18, "IAC Will Terminal-type"},
    {0xFA, 0x18, "IAC SB Terminal-type"},
    {0xFB, 0x01, "IAC Will Echo"},
    {0xFB, 0x03, "IAC Will Suppress go-ahead"},
    {0xFD, 0x01, "IAC Do Echo"},
    {0xFD, 0x03, "IAC Do Suppress go-ahead"},
}};

}  // namespace

bool TelnetDataTest(const FrameBytes& frame, const LayerOffsets& layers) {
  const std::uint8_t first = frame.u8(layers.tcpPayload);
  const std::uint8_t flags = frame.u8(layers.transport + kTcpFlagsAt);
  const bool handshakeOrAck = flags == 0x02 || flags == 0x10 || flags == 0x11 || flags == 0x12;
  return (first > 8 && !handshakeOrAck) ||
         (flags == 0x10 && JudgedFrameLength(frame, layers, true) >= kTelnetMinAckFrameLength);
}

namespace {

SummaryResult TelnetSummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (!TelnetDataTest(f, ctx.layers)) return SummaryResult::NoMatch;
  const long payload = ctx.layers.tcpPayload;
  out += "TELNET: S-port = ";
  AppendDecimal(out, ctx.SourcePort());
  out += " , ";
  if (f.u8(payload) == 0xFF) {
    for (const TelnetOption& o : kTelnetOptions) {
      if (f.u8(payload + 1) == o.command && f.u8(payload + 2) == o.option) {
        out += o.text;
        return SummaryResult::Text;
      }
    }
  }
  AppendCp950(out, BytesToEnd(f, payload));
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kTelnetProtocol;
const ProtocolDescriptor kTelnetProtocol{.name = "TELNET",
                                         .summary = TelnetSummary,
                                         .routine = detail::TextLines,
                                         .restore = RestoreRule::OneLine,
                                         .filterParent = "TCP"};

}  // namespace tramlet

// DNS (RFC 1035): id, opcode and the first question's name. The name is shown
// from its first label on, without its first length byte; the later length
// bytes stay in the text as the characters they are.
#include <array>

#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kDnsFlagsHigh = 2;      // QR, opcode, AA, TC, RD
constexpr int kDnsFirstNameChar = 13; // 12-byte header, then the first length byte

constexpr std::array<std::string_view, 3> kDnsOpcodes{"Query", "Inverse Query", "Server Query"};

}  // namespace

SummaryResult DnsSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  out += "DNS: ID = ";
  AppendDecimal(out, ctx.frame.be16(payload));
  out += ", OPCode = ";
  const unsigned opcode = (ctx.frame.u8(payload + kDnsFlagsHigh) >> 3) & 0x0F;
  if (opcode < kDnsOpcodes.size())
    out += kDnsOpcodes[opcode];
  else
    AppendDecimal(out, opcode);
  out += ", Name = ";
  DnsNameText(ctx.frame, payload + kDnsFirstNameChar, out);
  return SummaryResult::Text;
}

}  // namespace tramlet

// RADIUS (RFC 2865, 2866): the packet code by name and the identifier.
#include <array>

#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

// Pairs one RADIUS code with the summary prefix shown for it.
struct RadiusCode {
  std::uint8_t code;
  std::string_view text;  // followed by the identifier
};

// Codes 6 to 10 and 14 to 254 have no row, so frames with those codes get no summary text.
constexpr std::array<RadiusCode, 9> kRadiusCodes{{
    {1, "RADIUS: Access-Request, Identifier = "},
    {2, "RADIUS: Access-Accept, Identifier = "},
    {3, "RADIUS: Access-Reject, Identifier = "},
    {4, "RADIUS: Accounting-Request, Identifier = "},
    {5, "RADIUS: Accounting-Response, Identifier = "},
    {11, "RADIUS: Access-Challenge, Identifier = "},
    {12, "RADIUS: Status-Server (experimental), Identifier = "},
    {13, "RADIUS: Status-Client (experimental), Identifier = "},
    {255, "RADIUS: Reserved, Identifier = "},
}};

}  // namespace

// Reads the code from the first UDP payload byte and scans the table in order. On a match it
// appends the prefix and then the identifier byte (payload + 1) in decimal. For example, code 2
// with identifier 7 gives "RADIUS: Access-Accept, Identifier = 7".
SummaryResult RadiusSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  const std::uint8_t code = ctx.frame.u8(payload);
  for (const RadiusCode& c : kRadiusCodes) {
    if (c.code != code) continue;
    out += c.text;
    AppendDecimal(out, ctx.frame.u8(payload + 1));
    break;
  }
  return SummaryResult::Text;  // other codes: the empty text
}

}  // namespace tramlet

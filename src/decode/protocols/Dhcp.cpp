// DHCP (RFC 2131): request or reply, and the message type, taken from the
// value of the first option after the magic cookie (assumed to be option 53).
#include <array>

#include "decode/Protocols.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kDhcpOperation = 0;           // 1 = BOOTREQUEST
constexpr int kDhcpFirstOptionValue = 242;  // 236-byte header, cookie, option tag and length

constexpr std::array<std::string_view, 7> kDhcpMessageTypes{
    "DHCP Discover", "DHCP Offer", "DHCP Request", "DHCP Decline",
    "DHCP Pack",     "DHCP Pnak",  "DHCP Release",
};

SummaryResult DhcpSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  out += ctx.frame.u8(payload + kDhcpOperation) == 1 ? "DHCP: Request, Message type: "
                                                     : "DHCP: Reply, Message type: ";
  const std::uint8_t type = ctx.frame.u8(payload + kDhcpFirstOptionValue);
  if (type >= 1 && type <= kDhcpMessageTypes.size()) out += kDhcpMessageTypes[type - 1];
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kDhcpProtocol;
const ProtocolDescriptor kDhcpProtocol{.name = "DHCP", .summary = DhcpSummary,
    .filterParent = "UDP"};

}  // namespace tramlet

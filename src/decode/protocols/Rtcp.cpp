// RTCP (RFC 3550). The row: the packet type of the first report.
#include "decode/Protocols.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {

namespace {

SummaryResult RtcpSummary(const AppContext& ctx, std::string& out) {
  out += "RTCP: Payload Type = ";
  AppendDecimal(out, ctx.frame.u8(ctx.layers.udpPayload + 1));
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kRtcpProtocol;
const ProtocolDescriptor kRtcpProtocol{.name = "RTCP", .summary = RtcpSummary,
    .filterParent = "UDP"};

}  // namespace tramlet

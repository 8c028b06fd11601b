// RTCP (RFC 3550): the packet type of the first report.
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {

SummaryResult RtcpSummary(const AppContext& ctx, std::string& out) {
  out += "RTCP: Payload Type = ";
  AppendDecimal(out, ctx.frame.u8(ctx.layers.udpPayload + 1));
  return SummaryResult::Text;
}

}  // namespace tramlet

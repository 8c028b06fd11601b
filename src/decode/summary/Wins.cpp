// WINS (NetBIOS name service): the transaction id of the name service header.
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {

SummaryResult WinsSummary(const AppContext& ctx, std::string& out) {
  out += "WINS: ID = ";
  AppendDecimal(out, ctx.frame.be16(ctx.layers.udpPayload));
  return SummaryResult::Text;
}

}  // namespace tramlet

// WINS (NetBIOS name service). The row: the transaction id of the name
// service header.
#include "decode/Protocols.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {

namespace {

SummaryResult WinsSummary(const AppContext& ctx, std::string& out) {
  out += "WINS: ID = ";
  AppendDecimal(out, ctx.frame.be16(ctx.layers.udpPayload));
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kWinsProtocol;
const ProtocolDescriptor kWinsProtocol{.name = "WINS", .summary = WinsSummary,
    .filterParent = "UDP"};

}  // namespace tramlet

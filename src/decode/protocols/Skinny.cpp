// Skinny (Cisco SCCP): the message length and the message's name. The name is
// found in the protocol definition tree by the message id's four bytes as the
// frame holds them (little-endian), so new message names need no code.
#include "decode/Protocols.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr int kSkinnyMinFrameLength = 66;
constexpr int kSkinnyLength = 0;     // 32-bit little-endian
constexpr int kSkinnyMessageId = 8;  // after the length and the reserved word

SummaryResult SkinnySummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (ctx.JudgedLength(true) < kSkinnyMinFrameLength) return SummaryResult::NoMatch;
  const long payload = ctx.layers.tcpPayload;
  char key[8];
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t b = f.u8(payload + kSkinnyMessageId + i);
    key[2 * i] = kUpperHexDigits[b >> 4];
    key[2 * i + 1] = kUpperHexDigits[b & 0x0F];
  }
  out += "SKinny: MsgLen = ";
  // Printed as the signed 32-bit value the length field holds.
  AppendSigned(out, std::int32_t(f.le32(payload + kSkinnyLength)));
  out += ", ";
  if (const ProtocolItem* message = ctx.tree.FindByKey(std::string_view(key, sizeof key)))
    out += message->Name();
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kSkinnyProtocol;
const ProtocolDescriptor kSkinnyProtocol{.name = "SKinny", .summary = SkinnySummary};

}  // namespace tramlet

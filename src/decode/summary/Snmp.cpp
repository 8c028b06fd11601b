// SNMP (RFC 1157): the PDU type, at the position it has when the message
// starts with a two-byte sequence header, a three-byte version and a
// six-character community; no other layout is recognised.
#include <algorithm>

#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kSnmpPduType = 13;
constexpr int kSnmpScanStart = 3;
constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kIsoOrgPrefix = 0x2B;  // 1.3 in one byte

}  // namespace

// Walks the message from its fourth byte; at each sequence tag the object
// identifier's length byte lies 5 bytes on and its first byte 6 on, and the
// walk skips past that first byte. The last sequence tag found decides, so the
// walk only remembers it and the text is built once.
void SnmpObjectText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out) {
  const long end = frame.length();
  long last = -1;
  for (long i = layers.udpPayload + kSnmpScanStart; i < end; ++i) {
    if (frame.u8(i) != kSequenceTag) continue;
    last = i;
    i += 6;
  }
  if (last < 0) return;
  const int n = frame.u8(last + 5);
  const long first = last + 6;
  if (frame.u8(first) != kIsoOrgPrefix) {
    out += "{ 0 }";
    return;
  }
  out += "{ 1.3.";
  // Sub-identifiers are the bytes after the first, each shown on its own
  // (values above 127 are not combined); bounded by the frame.
  const long stop = std::min<long>(first + n, end);
  for (long j = first + 1; j < stop; ++j) {
    if (j > first + 1) out.push_back('.');
    AppendDecimal(out, frame.u8(j));
  }
  out += " }";
}

SummaryResult SnmpSummary(const AppContext& ctx, std::string& out) {
  switch (ctx.frame.u8(ctx.layers.udpPayload + kSnmpPduType)) {
    case 0xA0:
      out += "SNMP: Get Request, Object = ";
      SnmpObjectText(ctx.frame, ctx.layers, out);
      break;
    case 0xA1:
      out += "SNMP: Get Next Request, Object = ";
      SnmpObjectText(ctx.frame, ctx.layers, out);
      break;
    case 0xA2: out += "SNMP: Get Response"; break;
    case 0xA3: out += "SNMP: Set Request"; break;
    case 0xA4: out += "SNMP: Trap"; break;
    default: break;  // the empty text
  }
  return SummaryResult::Text;
}

}  // namespace tramlet

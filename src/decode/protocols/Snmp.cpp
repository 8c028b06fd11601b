// SNMP. The row: the command and the first object identifier. The decode:
// the elements of the message from the version on, one item and one
// definition per element; sequences and PDUs are entered, not shown.
#include <algorithm>

#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/RangeRules.h"
#include "decode/detail/proto/Routines.h"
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

namespace {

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

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {
namespace {

constexpr const char* kErrorStatus[] = {"(No error)", "(too Big)", "(No such name)",
                                        "(Bad Value)", "(Read Only)", "(gen Error)"};
// PDU tags A0 .. A8: the first five are the SNMPv1 commands.
constexpr const char* kCommands[] = {"Command = Get Request",  "Command = Get Next Request",
                                     "Command = Get Response", "Command = Set Request",
                                     "Command = Trap",         "Command = Get Bulk Request",
                                     "Command = Inform Request", "Command = SNMPv2 Trap",
                                     "Command = Report"};

unsigned long long BigEndian(const FrameBytes& f, long pos, long n) {
  unsigned long long v = 0;
  for (long k = 0; k < n && k < 8; ++k) v = v << 8 | f.u8(pos + k);
  return v;
}

void IntegerText(std::string& t, const FrameBytes& f, int j, long v, long l) {
  const int b = f.u8(v);
  switch (j) {
    case 0:
      if (b == 0) t = "SNMP Version = 1";
      else if (b == 1 || b == 2) t = "SNMP Version = 2";
      else if (b == 3) t = "SNMP Version = 3";
      else Appendf(t, "SNMP Version = Unknown (%d)", b);
      return;
    case 3:
      if (l == 1) Appendf(t, "Request ID = %d", b);
      else Appendf(t, "Request ID = %d, Hex = %04hX", int(f.be16(v)), f.be16(v));
      return;
    case 4:
      Appendf(t, "Error status = %d %s", b, b <= 5 ? kErrorStatus[b] : "");
      return;
    case 5:
      Appendf(t, "Error index = %d", b);
      return;
    default:
      if (l == 1) Appendf(t, "Value = %d", b);
      else Appendf(t, "Value = %d, Hex = %04hX", int(f.be16(v)), f.be16(v));
  }
}

void ObjectText(std::string& t, const FrameBytes& f, int& objects, long v, long l) {
  t = "Object";
  t.append(std::size_t(++objects), '.');
  t += " = { ";
  if (l > 0 && f.u8(v) == 0x2B) {
    t += "1.3.";
    for (long k = 1; k < l; ++k) Appendf(t, k + 1 < l ? "%d." : "%d", f.u8(v + k));
    t += " }";
  } else {
    t += "0 }";
  }
}

void ApplicationValueText(std::string& t, const FrameBytes& f, int tag, long v, long l) {
  if (tag == 0x43 && l == 2) Appendf(t, "Value = %d, Hex = %04hX", int(f.be16(v)), f.be16(v));
  else if (tag == 0x43 && l == 3) Appendf(t, "Value = %lu", static_cast<unsigned long>(BigEndian(f, v, 3)));
  else if (tag == 0x43 && l == 4)
    Appendf(t, "Value = %lu, Hex = %02hX%02hX%02hX%02hX", static_cast<unsigned long>(f.be32(v)),
            (unsigned short)f.u8(v), (unsigned short)f.u8(v + 1), (unsigned short)f.u8(v + 2),
            (unsigned short)f.u8(v + 3));
  else if (tag == 0x40 && l == 4) Appendf(t, "Value = %d.%d.%d.%d", f.u8(v), f.u8(v + 1), f.u8(v + 2), f.u8(v + 3));
  else if (tag >= 0x41 && tag <= 0x47 && l <= 8) Appendf(t, "Value = %llu", BigEndian(f, v, l));
  else if (tag == 0x80) t = "Value = noSuchObject";
  else if (tag == 0x81) t = "Value = noSuchInstance";
  else if (tag == 0x82) t = "Value = endOfMibView";
  else {
    Appendf(t, "Value = Tag %02hX, Hex = ", (unsigned short)tag);
    for (long k = 0; k < l; ++k) Appendf(t, "%02hX,", (unsigned short)f.u8(v + k));
  }
}

// The message's outer sequence: its length byte, then its first element.
constexpr int kMessageLengthAt = 1;
constexpr int kFirstElementAt = 2;

std::size_t SnmpElements(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  const FrameBytes& f = w.frame;
  const long total = f.u8(w.layers.udpPayload + kMessageLengthAt);
  int j = 0, objects = 0;
  std::string text, def;
  for (long q = 0; q < total; ++j) {
    const long tp = w.layers.udpPayload + kFirstElementAt + q;
    if (!w.Inside(tp, 2)) break;
    const int tag = f.u8(tp);
    const long l = f.u8(tp + 1), v = tp + 2;
    const bool container = tag == 0x30 || (tag >= 0xA0 && tag <= 0xA8);
    if (!container && !w.Inside(v, l)) break;  // a length past the frame ends the walk
    text.clear();
    if (tag == 0x02) IntegerText(text, f, j, v, l);
    else if (tag == 0x04 && l > 0) {
      text = j == 1 ? "Community = " : "Value = ";
      AppendFrameChars(text, f, v, l);
    } else if (tag == 0x04 || tag == 0x05) text = "Value = NULL";
    else if (tag == 0x06) ObjectText(text, f, objects, v, l);
    else if (tag >= 0xA0 && tag <= 0xA8) text = kCommands[tag - 0xA0];
    else if (tag != 0x30) ApplicationValueText(text, f, tag, v, l);
    if (!text.empty()) {
      w.Add(text);
      def.assign(LabelOf(text));
      Appendf(def, ",%ld", container ? 2L : l + 2);
      w.AddDefinition(def);
    }
    q += (container ? 0 : l) + 2;
  }
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// The element definitions count from the message's first element.
std::optional<ByteRange> SnmpField(const detail::FieldLineFacts& l) {
  using detail::CutRange;
  if (l.text.find("Value = NULL") != std::string_view::npos)
    return CutRange(l.start + 6, l.start + l.length + 6, l.frameLength);
  if (l.label == "Command") return CutRange(l.start + 2, l.start + l.length + 2, l.frameLength);
  if (l.label.find("Object.") != std::string_view::npos || l.label == "Value")
    return CutRange(l.start + 8, l.start + l.length + 6, l.frameLength);
  return CutRange(l.start + 4, l.start + l.length + 2, l.frameLength);
}
std::optional<ByteRange> SnmpHeader(const detail::LayerFacts& l) {
  return detail::CutRange(l.base + l.shift, l.end + l.shift + 6, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kSnmpProtocol;
const ProtocolDescriptor kSnmpProtocol{.name = "SNMP",
                                       .summary = SnmpSummary,
                                       .routine = detail::SnmpElements,
                                       .restore = RestoreRule::OneLine,
                                       .ranges = {.field = SnmpField, .header = SnmpHeader},
                                       .filterParent = "UDP"};

}  // namespace tramlet

// SNMP: the elements of the message from the version on, one item and one
// definition per element; sequences and PDUs are entered, not shown.
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {

// Indexed by the error-status byte; IntegerText uses it only for values 0 to 5.
constexpr const char* kErrorStatus[] = {"(No error)", "(too Big)", "(No such name)",
                                        "(Bad Value)", "(Read Only)", "(gen Error)"};
// PDU tags A0 .. A8: the first five are the SNMPv1 commands.
constexpr const char* kCommands[] = {"Command = Get Request",  "Command = Get Next Request",
                                     "Command = Get Response", "Command = Set Request",
                                     "Command = Trap",         "Command = Get Bulk Request",
                                     "Command = Inform Request", "Command = SNMPv2 Trap",
                                     "Command = Report"};

// Reads at most 8 bytes, most significant first: bytes 01 02 03 give 0x010203, 66051.
unsigned long long BigEndian(const FrameBytes& f, long pos, long n) {
  unsigned long long v = 0;
  for (long k = 0; k < n && k < 8; ++k) v = v << 8 | f.u8(pos + k);
  return v;
}

// j is the element's place in the walk, counting every element. From the version on it is 0
// version, 1 community, 2 PDU, 3 request ID, 4 error status, 5 error index; later integers are
// values. One-byte values use b, and longer ones only their first two bytes.
void IntegerText(std::string& t, const FrameBytes& f, int j, long v, long l) {
  const int b = f.u8(v);
  switch (j) {
    case 0:
      // Version byte 0 is shown as 1, and both 1 and 2 as 2.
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

// Tag 0x43 is shown by length (2, 3 or 4 bytes), 0x40 with 4 bytes as dotted bytes, 0x41 to 0x47
// up to 8 bytes as one unsigned number, and 0x80 to 0x82 by name.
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
    // Anything else shows its tag and each value byte in hex, each followed by a comma.
    Appendf(t, "Value = Tag %02hX, Hex = ", (unsigned short)tag);
    for (long k = 0; k < l; ++k) Appendf(t, "%02hX,", (unsigned short)f.u8(v + k));
  }
}

}  // namespace

// Replaces all definitions with one per shown element. q counts bytes from At(44), and the walk
// stops once q reaches the count in the byte at At(43).
std::size_t SnmpElements(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  const FrameBytes& f = w.frame;
  const long total = f.u8(w.At(43));
  int j = 0, objects = 0;
  std::string text, def;
  for (long q = 0; q < total; ++j) {
    const long tp = w.At(44) + q;
    if (!w.Inside(tp, 2)) break;
    const int tag = f.u8(tp);
    const long l = f.u8(tp + 1), v = tp + 2;
    // A sequence or PDU is entered: q passes only its tag and length byte, so its first inner
    // element comes next.
    const bool container = tag == 0x30 || (tag >= 0xA0 && tag <= 0xA8);
    // A container's length is not checked, since its contents are walked one element at a time.
    if (!container && !w.Inside(v, l)) break;  // a length past the frame ends the walk
    text.clear();
    if (tag == 0x02) IntegerText(text, f, j, v, l);
    else if (tag == 0x04 && l > 0) {
      // The octet string at place 1 is the community; later ones are values.
      text = j == 1 ? "Community = " : "Value = ";
      AppendFrameChars(text, f, v, l);
    } else if (tag == 0x04 || tag == 0x05) text = "Value = NULL";
    else if (tag == 0x06) ObjectText(text, f, objects, v, l);
    else if (tag >= 0xA0 && tag <= 0xA8) text = kCommands[tag - 0xA0];
    else if (tag != 0x30) ApplicationValueText(text, f, tag, v, l);
    // A sequence (0x30) leaves text empty, so it gets no item and no definition, though j still
    // counts it.
    if (!text.empty()) {
      w.Add(text);
      def.assign(LabelOf(text));
      // The definition covers tag, length and value: a one-byte request ID gives "Request ID,3".
      // Containers cover only their 2 header bytes.
      Appendf(def, ",%ld", container ? 2L : l + 2);
      w.AddDefinition(def);
    }
    // A 4-byte value at q = 10 moves q to 16.
    q += (container ? 0 : l) + 2;
  }
  return w.DefinitionCount();
}

}  // namespace tramlet::detail

/*
 * Turns the fixed-size field codes of a definition walk into decode lines. Each code picks a width
 * and a rendering: decimal with hexadecimal, binary, a dotted address, six colon-separated bytes,
 * or a bit field. The text is added through the Walk, and then the walk's byte position g and its
 * bitsLeft advance. ShowFixedField dispatches on the code, passing bit codes to ShowBitField and
 * two- and four-byte fields to helpers that vary by protocol name and label. Every shower first
 * checks that the field lies inside the captured bytes, and returns false before adding anything
 * when it does not.
 */
#include "decode/detail/FieldCodes.h"

#include "decode/detail/Format.h"

namespace tramlet::detail {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// DNS record types by number.
struct TypeName {
  int type;
  const char* name;
};
constexpr TypeName kDnsTypes[] = {{1, "{ A }"},     {2, "{ NS }"},   {5, "{ CNAME }"},
                                  {12, "{ PTR }"},  {13, "{ HINFO }"}, {15, "{ MX }"},
                                  {33, "{ SRV }"},  {252, "{ AXFR }"}, {255, "{ ANY }"}};

// Linear search of the table; an unknown type gives an empty name, so type 28 is shown as "28, ,
// Hex = 001C".
const char* DnsTypeName(int type) {
  for (const TypeName& t : kDnsTypes)
    if (t.type == type) return t.name;
  return "";
}

// A label containing "CheckSum" is tested before anything else. Otherwise the value is read high
// byte first: bytes 00 35 show as "53, Hex = 0035".
void AppendTwoByte(Walk& w, std::string& out, std::string_view label, long pos) {
  if (Contains(label, "CheckSum")) {
    AppendChecksumValue(w, out, pos);
    return;
  }
  unsigned v = w.frame.be16(pos);
  // Both tests must hold: the protocol name contains "DNS" and the label contains "Type".
  if (Contains(w.name, "DNS") && Contains(label, "Type")) {
    Appendf(out, "%d, %s, Hex = %04hX", int(v), DnsTypeName(int(v)), static_cast<unsigned short>(v));
    return;
  }
  AppendDec(out, int(v));
  out += ", Hex = ";
  AppendHex(out, static_cast<unsigned short>(v), 4);
}

void AppendFourByte(Walk& w, std::string& out, std::string_view label, long pos) {
  const FrameBytes& f = w.frame;
  // The value counts eighths of a millisecond. v = 28800000 gives t = 3600 s, so the text is
  // "28800000, Time = 1:0:  0"; the hours are not wrapped at 24.
  if (Contains(label, "Time")) {
    std::uint32_t v = f.be32(pos);
    double t = v * 0.125 * 0.001;
    long s = long(t);
    Appendf(out, "%lu, Time = %d:%d:%3.0f", static_cast<unsigned long>(v), int(s / 3600), int((s / 60) % 60),
            (t - double(s)) * 1000);
  } else if (Contains(w.name, "SKinny")) {
    Appendf(out, "%ld, Hex = %02hX%02hX%02hX%02hX", long(std::int32_t(f.le32(pos))), (unsigned short)f.u8(pos),
            (unsigned short)f.u8(pos + 1), (unsigned short)f.u8(pos + 2), (unsigned short)f.u8(pos + 3));
  } else {
    Appendf(out, "%lu, Hex = %02hX%02hX%02hX%02hX", static_cast<unsigned long>(f.be32(pos)),
            (unsigned short)f.u8(pos), (unsigned short)f.u8(pos + 1), (unsigned short)f.u8(pos + 2),
            (unsigned short)f.u8(pos + 3));
  }
}

void AppendAddress(Walk& w, std::string& out, std::string_view label, long pos) {
  const FrameBytes& f = w.frame;
  int order[4] = {0, 1, 2, 3};
  if (Contains(w.name, "SKinny")) {
    order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0;
  } else if (Contains(w.name, "CDP") && Contains(label, "IP Address")) {
    order[0] = 1, order[1] = 2, order[2] = 3, order[3] = 0;
  }
  for (int k = 0; k < 4; ++k) {
    if (k) out += '.';
    AppendDec(out, f.u8(pos + order[k]));
  }
}

// A bit field: n bits of the byte at the walk's position, below the bits
// already taken.
bool ShowBitField(Walk& w, std::string_view label, long code) {
  long pos = w.Pos();
  if (!w.Inside(pos, 1)) return false;
  const unsigned b = w.frame.u8(pos);
  const int n = BitCount(code);
  // A negative code that starts a fresh byte first adds a summary line for the whole byte. The
  // protocol name is tested for "TCP" before "IP", and only the TCP summary adds the binary
  // digits.
  if (code < 0 && w.bitsLeft == 8) {
    std::string summary;
    if (Contains(w.name, "TCP")) {
      summary = "Flags = ";
      Appendf(summary, "%d, Hex = %02hX, Binary = ", int(b), static_cast<unsigned short>(b));
      AppendBits(summary, b, 8);
    } else if (Contains(w.name, "IP")) {
      summary = "Type of Service = ";
      Appendf(summary, "%d, Hex = %02hX", int(b), static_cast<unsigned short>(b));
    } else {
      summary = "Flags = ";
      Appendf(summary, "%d, Hex = %02hX", int(b), static_cast<unsigned short>(b));
    }
    w.Add(summary);
  }
  // A field wider than the bits left of its byte takes only those.
  const int take = n < w.bitsLeft ? n : w.bitsLeft;
  // The bits are taken from the top of what is left. With b = 0xA5, bitsLeft = 8 and n = 3, the
  // value is 0xA5 >> 5 & 7 = 5. The next field, with n = 2, reads (0xA5 >> 3) & 3 = 0.
  const unsigned value = (b >> (w.bitsLeft - take)) & ((1u << take) - 1);
  std::string text(label);
  text += " = ";
  if (code > 0) {
    AppendDec(text, int(value));
    text += ", Binary = ";
    AppendBits(text, value, take);
  } else {
    text.append(std::size_t(8 - w.bitsLeft), '.');
    AppendBits(text, value, take);
    text.append(std::size_t(w.bitsLeft - take), '.');
  }
  w.Add(text);
  // The code subtracts n, not take, so an overlong field drives bitsLeft to zero or below and ends
  // the byte. The next field then starts one byte on, with a fresh 8 bits.
  w.bitsLeft -= n;
  if (w.bitsLeft <= 0) {
    w.g += 1;
    w.bitsLeft = 8;
  }
  return true;
}

}  // namespace

// Bit codes cover 1 to 7 bits with either sign. Positive codes show decimal and binary; negative
// codes show the bit pattern in place and start the byte with a summary line.
bool IsBitCode(long code) { return (code >= 2001 && code <= 2007) || (code <= -2001 && code >= -2007); }

// Only these codes count as fixed, together with the bit codes; 0 and any other value do not.
bool IsFixedCode(long code) {
  switch (code) {
    case 1: case -1: case 2: case -2: case 4: case -4: case 6:
      return true;
    default:
      return IsBitCode(code);
  }
}

bool ShowFixedField(Walk& w, std::string_view label, long code) {
  if (IsBitCode(code)) return ShowBitField(w, label, code);
  const long size = code < 0 ? -code : code;
  const long pos = w.Pos();
  if (!w.Inside(pos, size)) return false;
  const FrameBytes& f = w.frame;
  std::string text(label);
  text += " = ";
  switch (code) {
    case 1:
      AppendDec(text, f.u8(pos));
      text += ", Hex = ";
      AppendHex(text, f.u8(pos), 2);
      break;
    case -1:
      AppendDec(text, f.u8(pos));
      text += ", Hex = ";
      AppendHex(text, f.u8(pos), 2);
      text += ", Binary = ";
      AppendBits(text, f.u8(pos), 8);
      break;
    case 2:
      AppendTwoByte(w, text, label, pos);
      break;
    case -2: {
      // Checksum labels are read low byte first, the other labels high byte first. The binary
      // digits always follow the stored byte order and end with a space.
      unsigned v = Contains(label, "CheckSum") ? f.le16(pos) : f.be16(pos);
      Appendf(text, "%d, Hex = %02hX, Binary = ", int(v), static_cast<unsigned short>(v));
      AppendBits(text, f.u8(pos), 8);
      text += ' ';
      AppendBits(text, f.u8(pos + 1), 8);
      text += ' ';
      break;
    }
    case 4:
      AppendAddress(w, text, label, pos);
      break;
    case -4:
      AppendFourByte(w, text, label, pos);
      break;
    case 6:
      for (int k = 0; k < 6; ++k) {
        if (k) text += ':';
        AppendHex(text, f.u8(pos + k), 2);
      }
      break;
  }
  w.Add(text);
  // A whole-byte field resets bitsLeft, so a field after it starts on a fresh byte.
  w.g += size;
  w.bitsLeft = 8;
  return true;
}

// After the characters come the hex bytes, each followed by a comma: bytes 01 02 give "Hex =
// 01,02,".
bool ShowDump(Walk& w, std::string_view label, long n) {
  const long pos = w.Pos();
  if (!w.Inside(pos, n)) return false;
  std::string text(label);
  text += " = ";
  AppendFrameChars(text, w.frame, pos, n);
  text += " , Hex = ";
  for (long k = 0; k < n; ++k) {
    AppendHex(text, w.frame.u8(pos + k), 2);
    text += ',';
  }
  w.Add(text);
  w.g += n;
  w.bitsLeft = 8;
  return true;
}

}  // namespace tramlet::detail

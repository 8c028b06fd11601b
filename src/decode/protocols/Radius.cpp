// RADIUS. The row: the code and the identifier. The decode: the attributes
// after the 20-byte header, one item and one definition each (the entry
// comes back to its loaded definitions before every RADIUS row).
#include <array>

#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/RangeRules.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

// Pairs a code byte with the row text that comes before the identifier.
struct RadiusCode {
  std::uint8_t code;
  std::string_view text;  // followed by the identifier
};

constexpr std::array<RadiusCode, 9> kRadiusCodes{{
    {1, "RADIUS: Access-Request, Identifier = "},
    {2, "RADIUS: Access-Accept, Identifier = "},
    {3, "RADIUS: Access-Reject, Identifier = "},
    {4, "RADIUS: Accounting-Request, Identifier = "},
    {5, "RADIUS: Accounting-Response, Identifier = "},
    {11, "RADIUS: Access-Challenge, Identifier = "},
    {12, "RADIUS: Status-Server (experimental), Identifier = "},
    {13, "RADIUS: Status-Client (experimental), Identifier = "},
    {255, "RADIUS: Reserved, Identifier = "},
}};

// The code is the first byte of the UDP payload and the identifier the second: 01 2A gives
// "RADIUS: Access-Request, Identifier = 42". A code missing from the table adds nothing.
SummaryResult RadiusSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  const std::uint8_t code = ctx.frame.u8(payload);
  for (const RadiusCode& c : kRadiusCodes) {
    if (c.code != code) continue;
    out += c.text;
    AppendDecimal(out, ctx.frame.u8(payload + 1));
    break;
  }
  return SummaryResult::Text;  // other codes: the empty text
}

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {
namespace {

// Decides how an attribute's value bytes are shown.
enum class Kind { Address, Number, ServiceType, Text };
struct Attribute {
  int type;
  Kind kind;
  const char* label;
};
// Searched in order by Find; types 40 to 59 and any type missing from it are handled in
// AttributeText.
constexpr Attribute kAttributes[] = {
    {1, Kind::Text, "User-Name = "},           {2, Kind::Text, "User-Password = "},
    {3, Kind::Text, "CHAP-Password = "},       {4, Kind::Address, "NAS-IP-Address = "},
    {5, Kind::Number, "NAS-Port: = "},         {6, Kind::ServiceType, "Service-Type = "},
    {7, Kind::Text, "Framed-Protocol = "},     {8, Kind::Address, "Framed-IP-Address = "},
    {9, Kind::Address, "Framed-IP-Netmask = "}, {10, Kind::Text, "Framed-Routing = "},
    {11, Kind::Text, "Filter-Id = "},          {12, Kind::Number, "Framed-MTU = "},
    {13, Kind::Text, "Framed-Compression = "}, {14, Kind::Text, "Login-IP-Host = "},
    {15, Kind::Text, "Login-Service = "},      {16, Kind::Number, "Login-TCP-Port = "},
    {17, Kind::Text, "(unassigned) = "},       {18, Kind::Text, "Reply-Message = "},
    {19, Kind::Text, "Callback-Number = "},    {20, Kind::Text, "Callback-Id = "},
    {21, Kind::Text, "(unassigned) = "},       {22, Kind::Text, "Framed-Route = "},
    {23, Kind::Text, "Framed-IPX-Network = "}, {24, Kind::Text, "State = "},
    {25, Kind::Text, "Class = "},              {26, Kind::Text, "Vendor-Specific = "},
    {27, Kind::Text, "Session-Timeout = "},    {28, Kind::Text, "Idle-Timeout = "},
    {29, Kind::Text, "Termination-Action = "}, {30, Kind::Text, "Called-Station-Id = "},
    {31, Kind::Text, "Calling-Station-Id = "}, {32, Kind::Text, "NAS-Identifier = "},
    {33, Kind::Text, "Proxy-State = "},        {34, Kind::Text, "Login-LAT-Service = "},
    {35, Kind::Text, "Login-LAT-Node = "},     {36, Kind::Text, "Login-LAT-Group = "},
    {37, Kind::Text, "Framed-AppleTalk-Link = "}, {38, Kind::Text, "Framed-AppleTalk-Network = "},
    {39, Kind::Text, "Framed-AppleTalk-Zone = "}, {60, Kind::Text, "CHAP-Challenge = "},
    {61, Kind::Number, "NAS-Port-Type = "},    {62, Kind::Text, "Port-Limit = "},
    {63, Kind::Text, "Login-LAT-Port = "}};

// Service-Type values 3 .. 9.
constexpr const char* kServiceTypes[] = {"%lu (Callback Login)", "%lu (Callback Framed)", "%lu (Outbound)",
                                         "%lu (Administrative)", "%lu (NAS Prompt)",
                                         "%lu (Authenticate Only)", "%lu (Callback NAS Prompt)"};

// Returns the first entry with the type, or nullptr when there is none.
const Attribute* Find(int type) {
  for (const Attribute& a : kAttributes)
    if (a.type == type) return &a;
  return nullptr;
}

// v is where the value starts, just past the type and length bytes, and l is the attribute's whole
// length including those two bytes.
void AttributeText(std::string& t, const FrameBytes& f, int type, long v, long l, int& unknown) {
  const Attribute* a = Find(type);
  // Read before the kind is known; only Number and ServiceType use it.
  const unsigned long number = f.be32(v);
  if (!a && type >= 40 && type <= 59) {
    t = "(reserved for accounting) = ";
  } else if (!a) {
    // The counter is passed by reference from RadiusAttributes, so unknown types are numbered
    // through the whole message: UnKnow_0, then UnKnow_1.
    Appendf(t, "UnKnow_%d = ", unknown++);
  } else if (a->kind == Kind::Address) {
    Appendf(t, "%s%d.%d.%d.%d", a->label, f.u8(v), f.u8(v + 1), f.u8(v + 2), f.u8(v + 3));
    return;
  } else if (a->kind == Kind::Number) {
    Appendf(t, "%s%lu", a->label, number);
    return;
  } else if (a->kind == Kind::ServiceType) {
    if (number == 1) Appendf(t, "%s%lu (Login)", a->label, number);
    else if (number == 2) Appendf(t, "%s%lu (Framed)", a->label, number);
    else if (number == 10) Appendf(t, "%s%lu (UnKnow)", a->label, number);
    else if (number >= 3 && number <= 9) {
      t = a->label;
      Appendf(t, kServiceTypes[number - 3], number);
    } else Appendf(t, "%s%lu", a->label, number);
    return;
  } else {
    t = a->label;
  }
  // Text kinds and unlisted types append the value as characters, l - 2 of them: an attribute of
  // length 7 shows 5.
  AppendFrameChars(t, f, v, l - 2);
}

constexpr int kLengthAt = 2;          // in the RADIUS header
constexpr int kHeaderLength = 20;     // code, identifier, length, authenticator

std::size_t RadiusAttributes(Walk& w, std::string_view, std::size_t) {
  const FrameBytes& f = w.frame;
  // The header's length field counts the whole message, so removing the 20-byte header leaves the
  // attribute bytes: a length of 38 leaves 18.
  const long total = long(f.be16(w.layers.udpPayload + kLengthAt)) - kHeaderLength;
  int unknown = 0;
  std::string text, def;
  // q is the offset inside the attributes, and each pass moves it on by one attribute's full
  // length.
  for (long q = 0; q < total;) {
    const long p = w.layers.udpPayload + kHeaderLength + q;
    if (!w.Inside(p, 2)) break;
    const int type = f.u8(p);
    const long l = f.u8(p + 1);
    // A length below 2 would not move on; one past the frame is not there.
    if (l < 2 || !w.Inside(p, l)) break;
    text.clear();
    AttributeText(text, f, type, p + 2, l, unknown);
    w.Add(text);
    // The definition takes the line's label as LabelOf finds it and the attribute's full length,
    // type and length bytes included.
    def.assign(LabelOf(text));
    Appendf(def, ",%ld", l);
    w.AddDefinition(def);
    q += l;
  }
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// An attribute selects its value, after its type and length bytes.
constexpr long kAttributeHeader = 2;
std::optional<ByteRange> RadiusField(const detail::FieldLineFacts& l) {
  // The header fields select their bytes as they are.
  if (l.label == "Authenticator" || l.label == "Length" || l.label == "Identifier" || l.label == "Code")
    return detail::CutRange(l.start, l.start + l.length, l.frameLength);
  // An attribute at 20 with length 7 selects bytes 22 up to 27.
  return detail::CutRange(l.start + kAttributeHeader, l.start + l.length, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kRadiusProtocol;
const ProtocolDescriptor kRadiusProtocol{.name = "RADIUS",
                                         .summary = RadiusSummary,
                                         .routine = detail::RadiusAttributes,
                                         .dumpedLabel = "Authenticator",
                                         .restore = RestoreRule::Loaded,
                                         .ranges = {.field = RadiusField},
                                         .filterParent = "UDP"};

}  // namespace tramlet

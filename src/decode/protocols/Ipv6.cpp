// IPv6 and ICMPv6. The IPv6 header's traffic class and flow label straddle
// byte boundaries and its addresses are shown as text (RFC 5952); the
// extension headers between it and the upper layer get a line each. ICMPv6
// shows the body of its common messages (echo, neighbour discovery, MLD,
// errors), its checksum taken over the IPv6 pseudo header.
#include <string>

#include "common/AddressText.h"
#include "common/LayerOffsets.h"
#include "common/Text.h"
#include "common/WireNumbers.h"
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {

constexpr int kMaxExtensionHeaders = 16;  // as the layout reads them
constexpr int kAddressLength = 16;

// Adds the line label + " = " + value and the definition label,size.
void Show(Walk& w, std::string_view label, long size, std::string_view value) {
  std::string text(label);
  text.append(" = ").append(value);
  w.Add(text);
  text.assign(label);
  Appendf(text, ",%ld", size);
  w.AddDefinition(std::move(text));
}

std::string AddressText(const Walk& w, long pos) {
  std::string out;
  AppendIpv6Text(out, w.frame, pos);
  return out;
}

std::size_t EndOfWalk(Walk& w) { return w.DefinitionCount(); }

void ExtensionHeaders(Walk& w, std::size_t index) {
  // Cuts the loaded definitions back to this one's index, so the extension header lines added
  // through Show take the place of every definition that followed.
  w.Rewrite().resize(index);
  // The chain starts from the fixed header's Next Header byte; each extension header then names
  // the one after it.
  std::uint8_t next = w.frame.u8(w.Start() + kIpv6NextHeaderAt);
  long p = w.Start() + kIpv6HeaderLength;
  std::string label, value;
  // Stops after sixteen headers, or when the type and length bytes no longer fit in the frame.
  for (int n = 0; n < kMaxExtensionHeaders && w.Inside(p, 2); ++n) {
    const char* name = nullptr;
    long length = 0;
    value.clear();
    if (next == kIpv6HopByHop || next == kIpv6Routing || next == kIpv6DestinationOptions) {
      name = next == kIpv6HopByHop ? "Hop-by-Hop Options" : next == kIpv6Routing ? "Routing" : "Destination Options";
      // These three count their length in 8-byte units beyond the first 8: a length byte of 0
      // gives 8 bytes, and 2 gives 24.
      length = (w.frame.u8(p + 1) + 1) * 8;
    } else if (next == kIpv6Authentication) {
      name = "Authentication";
      // The Authentication header counts 4-byte units less two: a length byte of 4 gives (4 + 2) *
      // 4 = 24 bytes.
      length = (w.frame.u8(p + 1) + 2) * 4;
    } else if (next == kIpv6Fragment) {
      name = "Fragment";
      length = 8;
    } else {
      // Any other value is the upper layer or an unknown header, and it ends the chain.
      break;
    }
    const std::uint8_t following = w.frame.u8(p);
    Appendf(value, "%s, Next Header = %d, Length = %ld", name, int(following), length);
    if (next == kIpv6Fragment) {
      // The high 13 bits hold the offset in 8-byte units and the low bit is More Fragments: 0x00B9
      // gives 23 * 8 = 184 bytes with More Fragments = 1.
      const std::uint16_t offsetFlags = w.frame.be16(p + 2);
      Appendf(value, ", Offset = %d, More Fragments = %d, Identification = %lu", int(offsetFlags >> 3) * 8,
              int(offsetFlags & 1), static_cast<unsigned long>(w.frame.be32(p + 4)));
    } else if (next == kIpv6Routing) {
      Appendf(value, ", Routing Type = %d, Segments Left = %d", int(w.frame.u8(p + 2)), int(w.frame.u8(p + 3)));
    }
    label.clear();
    Appendf(label, "Extension Header %d", n + 1);
    Show(w, label, length, value);
    // Moves on by the header's own length, so a length that runs past the captured bytes ends the
    // loop at the Inside check.
    next = following;
    p += length;
  }
}

// Called once per loaded definition label with that definition's index; returning index + 1 goes
// on to the next definition, and returning the definition count ends the walk.
std::size_t Ipv6Fields(Walk& w, std::string_view label, std::size_t index) {
  const long at = w.Start();
  std::string value;
  if (label == "Traffic Class") {
    if (!w.Inside(at, 2)) return EndOfWalk(w);
    // The low nibble of the first byte followed by the high nibble of the second: bytes 6B 80 give
    // 0xB8 = 184, DSCP 46, ECN 0.
    const unsigned tc = (w.frame.u8(at) & 0x0F) << 4 | w.frame.u8(at + 1) >> 4;
    Appendf(value, "%u, Hex = %02X, DSCP = %u, ECN = %u", tc, tc, tc >> 2, tc & 3);
    w.Add("Traffic Class = " + value);
    // Its range: the four bits after the version and four of the next byte.
    w.Rewrite()[index] = "Traffic Class,2004";
    w.g = 1;
    w.bitsLeft = 4;
    return index + 1;
  }
  if (label == "Flow Label") {
    if (!w.Inside(at, 4)) return EndOfWalk(w);
    // Twenty bits: the low nibble of the second byte and the two bytes after it; 8A 12 34 gives
    // 0xA1234 = 660020.
    const unsigned long flow = (w.frame.u8(at + 1) & 0x0Fu) << 16 | w.frame.be16(at + 2);
    Appendf(value, "%lu, Hex = %05lX", flow, flow);
    w.Add("Flow Label = " + value);
    // Three bytes, which Ipv6Field places one byte after the header base so that they cover the
    // flow label's nibble.
    w.Rewrite()[index] = "Flow Label,3";
    w.g = 4;
    w.bitsLeft = 8;
    return index + 1;
  }
  if (label == "Source Address" || label == "Destination Address") {
    // The addresses are read at the walk position, while the two fields above are read from the
    // header start.
    const long pos = w.Pos();
    if (!w.Inside(pos, kAddressLength)) return EndOfWalk(w);
    w.Add(std::string(label) + " = " + AddressText(w, pos));
    w.g += kAddressLength;
    w.bitsLeft = 8;
    return index + 1;
  }
  if (label == "Extension Headers") {
    // The extension header lines replace the rest of the definitions, so the walk ends here.
    ExtensionHeaders(w, index);
    return EndOfWalk(w);
  }
  // Any other label goes on to the next definition without adding a line.
  return index + 1;
}

constexpr std::uint8_t kDestinationUnreachable = 1;
constexpr std::uint8_t kPacketTooBig = 2;
constexpr std::uint8_t kTimeExceeded = 3;
constexpr std::uint8_t kParameterProblem = 4;
constexpr std::uint8_t kEchoRequest = 128;
constexpr std::uint8_t kEchoReply = 129;
constexpr std::uint8_t kMldQuery = 130;
constexpr std::uint8_t kMldReport = 131;
constexpr std::uint8_t kMldDone = 132;
constexpr std::uint8_t kRouterSolicitation = 133;
constexpr std::uint8_t kRouterAdvertisement = 134;
constexpr std::uint8_t kNeighbourSolicitation = 135;
constexpr std::uint8_t kNeighbourAdvertisement = 136;
constexpr std::uint8_t kRedirect = 137;
constexpr std::uint8_t kMldv2Report = 143;

// The message after its type, code and checksum, laid out field by field.
struct Body {
  Walk& w;
  long p;    // next byte
  long end;  // end of the message in the captured bytes
  std::string value;

  // The end is the lesser of the IPv6 payload end and the captured length, so bytes after the
  // payload are never shown as part of the message.
  bool Has(long n) const { return p + n <= end; }
  void Number(std::string_view label, long n) {
    if (!Has(n)) return;
    value.clear();
    // A size of 1 or 2 reads that many bytes and any other size reads four; the hex is padded to
    // two digits per byte, so 0x1F in two bytes gives "31, Hex = 001F".
    const unsigned long v = n == 1 ? w.frame.u8(p) : n == 2 ? w.frame.be16(p) : w.frame.be32(p);
    Appendf(value, "%lu, Hex = %0*lX", v, int(n * 2), v);
    Show(w, label, n, value);
    p += n;
  }
  void Address(std::string_view label) {
    if (!Has(kAddressLength)) return;
    Show(w, label, kAddressLength, AddressText(w, p));
    p += kAddressLength;
  }
  void Rest(std::string_view label) {
    // With nothing left it adds no line; otherwise, with 12 bytes left, it shows "Data = 12 Bytes"
    // with the definition "Data,12".
    if (p >= end) return;
    value.clear();
    Appendf(value, "%ld Bytes", end - p);
    Show(w, label, end - p, value);
    p = end;
  }
  // Neighbour discovery options: type, length in units of 8 bytes.
  void Options() {
    std::string label;
    for (int n = 1; Has(2); ++n) {
      const std::uint8_t type = w.frame.u8(p);
      // A length byte of 1 gives 8 bytes.
      const long length = w.frame.u8(p + 1) * 8L;
      // A zero length would never move p forward, and an option running past the end cannot be
      // laid out, so the remainder is shown as one line and the options end.
      if (length == 0 || !Has(length)) {
        Rest("Malformed Option");
        return;
      }
      value.clear();
      switch (type) {
        case 1:
        case 2:
          value = type == 1 ? "Source Link-layer Address" : "Target Link-layer Address";
          // The address is the six bytes after the type and length.
          if (length >= 8)
            Appendf(value, ", %02X:%02X:%02X:%02X:%02X:%02X", w.frame.u8(p + 2), w.frame.u8(p + 3),
                    w.frame.u8(p + 4), w.frame.u8(p + 5), w.frame.u8(p + 6), w.frame.u8(p + 7));
          break;
        case 3:
          value = "Prefix Information";
          // The prefix length is at byte 2 and the prefix at byte 16, so the full 32-byte option
          // is needed.
          if (length >= 32) {
            value += ", ";
            AppendIpv6Text(value, w.frame, p + 16);
            Appendf(value, "/%d", int(w.frame.u8(p + 2)));
          }
          break;
        case 5:
          value = "MTU";
          // The MTU follows two reserved bytes.
          if (length >= 8) Appendf(value, ", %lu", static_cast<unsigned long>(w.frame.be32(p + 4)));
          break;
        default:
          Appendf(value, "Type %d, Length = %ld", int(type), length);
          break;
      }
      label.clear();
      Appendf(label, "Option %d", n);
      Show(w, label, length, value);
      p += length;
    }
    // Covers the single byte that can remain when Has(2) fails.
    Rest("Trailing Bytes");
  }
};

std::size_t Icmpv6Body(Walk& w, std::string_view, std::size_t index) {
  // Drops the loaded definitions from this index on; every line below brings its own definition.
  w.Rewrite().resize(index);
  const long start = w.Start();
  // The payload length counts from the end of the fixed IPv6 header, so the packet ends at the
  // network layer offset plus that header plus the payload length.
  const long ipEnd = w.layers.network + kIpv6HeaderLength + w.frame.be16(w.layers.network + kIpv6PayloadLengthAt);
  // The body starts 4 bytes in, past the type, code and checksum.
  Body b{w, start + 4, ipEnd < w.length() ? ipEnd : w.length(), {}};
  switch (w.frame.u8(start)) {
    case kEchoRequest:
    case kEchoReply:
      b.Number("Identifier", 2);
      b.Number("Sequence Number", 2);
      b.Rest("Data");
      break;
    case kDestinationUnreachable:
    case kTimeExceeded:
      b.Number("Unused", 4);
      b.Rest("Invoking Packet");
      break;
    case kPacketTooBig:
      b.Number("MTU", 4);
      b.Rest("Invoking Packet");
      break;
    case kParameterProblem:
      b.Number("Pointer", 4);
      b.Rest("Invoking Packet");
      break;
    case kMldQuery:
    case kMldReport:
    case kMldDone:
      b.Number("Maximum Response Delay", 2);
      b.Number("Reserved", 2);
      b.Address("Multicast Address");
      b.Rest("Query Data");
      break;
    case kMldv2Report:
      b.Number("Reserved", 2);
      b.Number("Number of Records", 2);
      b.Rest("Records");
      break;
    case kRouterSolicitation:
      b.Number("Reserved", 4);
      b.Options();
      break;
    case kRouterAdvertisement:
      b.Number("Current Hop Limit", 1);
      b.Number("Flags", 1);
      b.Number("Router Lifetime", 2);
      b.Number("Reachable Time", 4);
      b.Number("Retransmission Timer", 4);
      b.Options();
      break;
    case kNeighbourSolicitation:
      b.Number("Reserved", 4);
      b.Address("Target Address");
      b.Options();
      break;
    case kNeighbourAdvertisement:
      // The first byte carries the Router, Solicited and Override bits from its top down, and the
      // four bytes, reserved ones included, make up a single Flags line: 0x60 gives Router 0,
      // Solicited 1, Override 1.
      if (b.Has(4)) {
        const std::uint8_t flags = w.frame.u8(b.p);
        b.value.clear();
        Appendf(b.value, "Hex = %02X, Router = %d, Solicited = %d, Override = %d", flags, flags >> 7 & 1,
                flags >> 6 & 1, flags >> 5 & 1);
        Show(w, "Flags", 4, b.value);
        b.p += 4;
      }
      b.Address("Target Address");
      b.Options();
      break;
    case kRedirect:
      b.Number("Reserved", 4);
      b.Address("Target Address");
      b.Address("Destination Address");
      b.Options();
      break;
    default:
      b.Rest("Message Body");
      break;
  }
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// The traffic class lies in the low half of the first byte and the high
// half of the second; the flow label in the low half of the second and the
// two after it.
std::optional<ByteRange> Ipv6Field(const detail::FieldLineFacts& l) {
  // The traffic class takes two bytes from the header base and the flow label takes three from one
  // byte on; any other line selects its own start and length.
  if (l.label == "Traffic Class") return detail::CutRange(l.base, l.base + 2, l.frameLength);
  if (l.label == "Flow Label") return detail::CutRange(l.base + 1, l.base + 4, l.frameLength);
  return detail::CutRange(l.start, l.start + l.length, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kIpv6Protocol, kIcmpv6Protocol;
const ProtocolDescriptor kIpv6Protocol{.name = "IPV6",
                                       .routine = detail::Ipv6Fields,
                                       .restore = RestoreRule::Loaded,
                                       .freshDefinitions = true,
                                       .ranges = {.field = Ipv6Field}};
const ProtocolDescriptor kIcmpv6Protocol{.name = "ICMPV6",
                                         .routine = detail::Icmpv6Body,
                                         .restore = RestoreRule::Loaded,
                                         .freshDefinitions = true,
                                         .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt}};

}  // namespace tramlet

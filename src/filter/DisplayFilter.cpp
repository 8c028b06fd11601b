/*
 * Decides whether one listed frame passes a compiled display filter. Matches parses the frame's
 * headers into FrameFields only when some test needs them, lets the frame's FilterPass record TFTP
 * transfers, and then walks the node tree from its root. Each leaf test asks ReadValues for a
 * field's occurrences in the frame, collected into a fixed Values buffer with no allocation, or
 * asks HasProtocol whether a protocol is present. A comparison holds when any occurrence satisfies
 * it, except != which needs every occurrence to differ. A FilterPass shared across frames is the
 * only state that carries over from one frame to the next.
 */
#include "filter/DisplayFilter.h"

#include <cstring>

#include "common/WireNumbers.h"
#include "filter/FilterLanguage.h"

namespace tramlet {
namespace {

using namespace filter_language;

// ---- reading a field's occurrences from a frame ----

struct Value {
  // Each occurrence sets only one of its members. Number-typed fields fill `number`; MAC and IP
  // fields fill `address`, which points into the frame's bytes rather than holding a copy.
  std::uint64_t number = 0;
  const std::uint8_t* address = nullptr;  // into the frame's bytes
};
// A frame rarely holds more occurrences than this (two IP headers, each with two addresses, or a
// few VLAN tags). Any occurrence past the eighth is dropped without notice.
constexpr int kMaxOccurrences = 8;

// A fixed-size stack buffer, so testing a frame allocates nothing. Only the first `count` entries
// are meaningful.
struct Values {
  Value v[kMaxOccurrences];
  int count = 0;

  // Once the buffer is full, further occurrences are ignored rather than overwriting earlier ones.
  void Number(std::uint64_t n) {
    if (count < kMaxOccurrences) v[count++].number = n;
  }
  // The bytes [at, at + size) when the frame holds them.
  void Address(const FrameBytes& f, int at, int size) {
    // A truncated capture that stops inside the address contributes no occurrence, so the field
    // counts as absent. An ip.src test then simply fails instead of reading past the captured
    // bytes.
    if (at < 0 || at + size > f.length() || count >= kMaxOccurrences) return;
    v[count++].address = f.frame().data() + at;
  }
};

// A header's byte `n` (or two bytes) when captured.
void Byte(Values& out, const FrameBytes& f, int at, const TransportAt* t = nullptr) {
  // With a transport header `t`, the byte counts only if it lies within that header's captured
  // length. For example, t->at = 34 and at = 35 need captured > 1. Without `t`, the byte only has
  // to lie inside the frame.
  if (t ? t->captured > at - t->at : at < f.length()) out.Number(f.u8(at));
}
void Be16(Values& out, const FrameBytes& f, int at, const TransportAt& t) {
  // Both bytes of the 16-bit value must fall within the transport header's captured length. For
  // example, a port at offset 2 of the header needs at least 4 captured bytes.
  if (t.captured >= at - t.at + 2) out.Number(f.be16(at));
}

constexpr int kTcpFlagsAt = 12;  // the data-offset byte's low nibble and the flags byte

void Ports(Values& out, const FrameBytes& f, const TransportAt& t, bool source, bool dest) {
  if (source) Be16(out, f, t.at, t);
  if (dest) Be16(out, f, t.at + 2, t);
}

void TcpFlagValues(Values& out, const FrameBytes& f, const TransportAt& t, int bit) {
  // The flags occupy header bytes 12 and 13, so at least 14 bytes must be captured.
  if (t.captured < kTcpFlagsAt + 2) return;
  // Twelve flag bits: the low nibble of the data-offset byte, then the whole flags byte. For
  // example, bytes 0x50 0x12 give 0x012, where bit 1 (SYN) and bit 4 (ACK) are set. A negative
  // `bit` returns all twelve bits as tcp.flags.
  const unsigned flags = unsigned(f.u8(t.at + kTcpFlagsAt) & 0x0F) << 8 | f.u8(t.at + kTcpFlagsAt + 1);
  out.Number(bit < 0 ? flags : (flags >> bit) & 1);
}

// Reads one TCP field from the header located by `t`. The caller invokes it once for the outer
// header and once for the tunnelled one.
void TcpValues(Field field, const FrameFields& ff, const TransportAt& t, Values& out) {
  const FrameBytes& f = ff.frame;
  switch (field) {
    case Field::TcpSrcPort: return Ports(out, f, t, true, false);
    case Field::TcpDstPort: return Ports(out, f, t, false, true);
    case Field::TcpPort: return Ports(out, f, t, true, true);
    case Field::TcpFlags: return TcpFlagValues(out, f, t, -1);
    case Field::TcpFin: return TcpFlagValues(out, f, t, 0);
    case Field::TcpSyn: return TcpFlagValues(out, f, t, 1);
    case Field::TcpReset: return TcpFlagValues(out, f, t, 2);
    case Field::TcpPush: return TcpFlagValues(out, f, t, 3);
    case Field::TcpAck: return TcpFlagValues(out, f, t, 4);
    case Field::TcpUrg: return TcpFlagValues(out, f, t, 5);
    default: return;
  }
}

// `ip` is the start of an IPv4 header. The TTL is its byte at offset 8.
void IpValues(Field field, const FrameFields& ff, int ip, Values& out) {
  const FrameBytes& f = ff.frame;
  switch (field) {
    case Field::IpSrc: return out.Address(f, ip + kIpAddressesAt, 4);
    case Field::IpDst: return out.Address(f, ip + kIpAddressesAt + 4, 4);
    case Field::IpAddr:
      out.Address(f, ip + kIpAddressesAt, 4);
      return out.Address(f, ip + kIpAddressesAt + 4, 4);
    case Field::IpProto: return Byte(out, f, ip + kIpProtocolAt);
    case Field::IpTtl: return Byte(out, f, ip + 8);
    default: return;
  }
}

// Appends every occurrence of `field` in the frame to `out`. Fields that appear in both an outer
// and an inner (tunnelled) header contribute one value per header. A field the frame lacks leaves
// `out` empty, which makes comparisons false and a bare test false.
void ReadValues(Field field, const FilterFrame& frame, const FrameFields& ff, Values& out) {
  const FrameBytes& f = ff.frame;
  const int ip = ff.layers.network;
  switch (field) {
    case Field::FrameNumber: return out.Number(std::uint64_t(frame.number));
    case Field::FrameLen: return out.Number(std::uint64_t(f.length()));
    case Field::EthDst: return out.Address(f, 0, 6);
    case Field::EthSrc: return out.Address(f, 6, 6);
    case Field::EthAddr:
      out.Address(f, 0, 6);
      return out.Address(f, 6, 6);
    case Field::EthType:
      // The EtherType is only reported when the parser found both an Ethernet header and a type.
      // Otherwise eth.type is absent.
      if (ff.ethernet && ff.ethType) out.Number(ff.firstType);
      return;
    case Field::VlanId:
      // Each VLAN tag contributes its own id, so vlan.id == 10 matches a frame whose inner or
      // outer tag is 10.
      for (int i = 0; i < ff.vlanCount; ++i) out.Number(ff.vlanIds[std::size_t(i)]);
      return;
    case Field::IpSrc: case Field::IpDst: case Field::IpAddr: case Field::IpProto: case Field::IpTtl:
      if (ff.ipv4) IpValues(field, ff, ip, out);
      if (ff.innerIpv4) IpValues(field, ff, ff.innerIpAt, out);
      return;
    case Field::Ipv6Src: case Field::Ipv6Dst: case Field::Ipv6Addr:
      // Both header positions are tried in turn. A position of -1 stands for a header the frame
      // lacks and is skipped. ipv6.addr takes the source and destination of each header present.
      for (int at : {ff.ipv6 ? ip : -1, ff.innerIpv6 ? ff.innerIpAt : -1}) {
        if (at < 0) continue;
        if (field != Field::Ipv6Dst) out.Address(f, at + kIpv6AddressesAt, 16);
        if (field != Field::Ipv6Src) out.Address(f, at + kIpv6AddressesAt + 16, 16);
      }
      return;
    case Field::Ipv6Nxt:
      if (ff.ipv6) out.Number(f.u8(ip + kIpv6NextHeaderAt));
      return;
    case Field::Ipv6Hlim:
      if (ff.ipv6) out.Number(f.u8(ip + kIpv6NextHeaderAt + 1));
      return;
    case Field::TcpLen:
      if (ff.Tcp()) out.Number(std::uint64_t(ff.payloadLength));
      return;
    case Field::TcpSrcPort: case Field::TcpDstPort: case Field::TcpPort: case Field::TcpFlags:
    case Field::TcpSyn: case Field::TcpAck: case Field::TcpFin: case Field::TcpReset:
    case Field::TcpPush: case Field::TcpUrg:
      if (ff.Tcp()) TcpValues(field, ff, ff.outer, out);
      if (ff.InnerTcp()) TcpValues(field, ff, ff.innerTransport, out);
      return;
    case Field::UdpSrcPort: case Field::UdpDstPort: case Field::UdpPort: {
      // udp.port reads both ports, while udp.srcport and udp.dstport each clear one of the two
      // flags.
      const bool source = field != Field::UdpDstPort, dest = field != Field::UdpSrcPort;
      if (ff.Udp()) Ports(out, f, ff.outer, source, dest);
      if (ff.InnerUdp()) Ports(out, f, ff.innerTransport, source, dest);
      return;
    }
    case Field::IcmpType: case Field::IcmpCode:
      // The type is the ICMP header's first byte and the code its second. The bool adds 0 or 1 to
      // the header offset.
      if (ff.ipv4 && ff.transport == kIpProtocolIcmp)
        Byte(out, f, ff.outer.at + (field == Field::IcmpCode), &ff.outer);
      return;
    case Field::Icmpv6Type: case Field::Icmpv6Code:
      if (ff.transport == kIpProtocolIcmpv6) Byte(out, f, ff.outer.at + (field == Field::Icmpv6Code), &ff.outer);
      return;
    default: return;
  }
}

// Answers a bare protocol test from flags the frame parser set. A protocol name that is not listed
// here is never present.
bool HasProtocol(Field field, const FrameFields& ff) {
  switch (field) {
    case Field::Frame: return true;
    case Field::Eth: return ff.ethernet;
    case Field::Vlan: return ff.vlanCount > 0;
    case Field::Llc: return ff.llc;
    case Field::Stp: return ff.stp;
    case Field::Arp: return ff.arp;
    case Field::Pppoe: return ff.pppoe;
    // PPPoE session and discovery frames are told apart by the EtherType of the layer the parser
    // recorded.
    case Field::Pppoes: return ff.pppoe && ff.layers.type == kEtherTypePppoeSession;
    case Field::Pppoed: return ff.pppoe && ff.layers.type != kEtherTypePppoeSession;
    case Field::Ppp: return ff.ppp;
    case Field::Ip: return ff.ipv4;
    case Field::Ipv6: return ff.ipv6;
    case Field::Tcp: return ff.Tcp() || ff.InnerTcp();
    case Field::Udp: return ff.Udp() || ff.InnerUdp();
    case Field::Icmp: return ff.ipv4 && ff.transport == kIpProtocolIcmp;
    case Field::Icmpv6: return ff.transport == kIpProtocolIcmpv6;
    case Field::Igmp: return ff.ipv4 && ff.transport == kIpProtocolIgmp;
    case Field::Dns: return ff.app == AppProtocol::Dns;
    case Field::Http: return ff.app == AppProtocol::Http;
    case Field::Ftp: return ff.app == AppProtocol::Ftp;
    case Field::Telnet: return ff.app == AppProtocol::Telnet;
    case Field::Dhcp: return ff.app == AppProtocol::Dhcp;
    case Field::Snmp: return ff.app == AppProtocol::Snmp;
    case Field::Tftp: return ff.app == AppProtocol::Tftp;
    default: return false;
  }
}

// Applies a comparison operator to any ordered type. Eval passes it numbers, booleans, or the sign
// of a memcmp result compared against 0.
template <typename T>
bool Ordered(Op op, T a, T b) {
  switch (op) {
    case kEq: return a == b;
    case kNe: return a != b;
    case kLt: return a < b;
    case kLe: return a <= b;
    case kGt: return a > b;
    case kGe: return a >= b;
  }
  return false;
}

// The first `bits` bits of two addresses are the same.
bool SamePrefix(const std::uint8_t* a, const std::uint8_t* b, int bits) {
  // Whole bytes are compared first, then the leading bits of the next byte. For example, bits = 12
  // compares one byte and then that byte pair masked with 0xF0. bits = 0 compares nothing and is
  // always true, so /0 matches every address.
  const int whole = bits / 8;
  if (std::memcmp(a, b, std::size_t(whole)) != 0) return false;
  if (bits % 8 == 0) return true;
  const std::uint8_t mask = std::uint8_t(0xFF << (8 - bits % 8));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool ContainsBytes(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
  // Returns early for an empty needle, before memmem is called.
  if (needle.empty()) return true;
  if (haystack.size() < needle.size()) return false;  // an empty frame has no bytes at all
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// Records a new transfer when the frame is a read or write request to the TFTP port. Otherwise it
// reports whether the frame travels between the endpoints of a transfer already recorded.
bool FilterPass::SeeTftp(const FrameFields& ff) {
  if (!ff.Udp() || ff.outer.captured < kUdpHeaderLength) return false;
  const FrameBytes& f = ff.frame;
  const int size = ff.ipv4 ? 4 : 16;
  const int addresses = ff.layers.network + (ff.ipv4 ? kIpAddressesAt : kIpv6AddressesAt);
  const std::uint8_t* source = f.frame().data() + addresses;
  const std::uint8_t* dest = source + size;
  const std::uint16_t sport = f.be16(ff.outer.at), dport = f.be16(ff.outer.at + 2);
  const std::uint16_t opcode = f.be16(ff.outer.at + kUdpHeaderLength);
  // Opcodes 1 and 2 are a read and a write request. Only the client's address and port and the
  // server's address are kept, because the server answers from a new port.
  if (dport == kPortTftp && (opcode == 1 || opcode == 2) && ff.payloadLength >= 2) {
    // The transfers form a ring of 16 slots. The 17th request overwrites the slot of the 1st.
    Transfer& t = transfers_[std::size_t(count_ % int(transfers_.size()))];
    std::memcpy(t.client.data(), source, std::size_t(size));
    std::memcpy(t.server.data(), dest, std::size_t(size));
    t.clientPort = sport;
    t.addressSize = std::uint8_t(size);
    ++count_;
    return true;
  }
  // Only slots that have been filled are searched: the lesser of count_ and 16.
  const int held = count_ < int(transfers_.size()) ? count_ : int(transfers_.size());
  for (int i = 0; i < held; ++i) {
    const Transfer& t = transfers_[std::size_t(i)];
    if (t.addressSize != size) continue;
    const auto same = [size](const std::uint8_t* a, const std::array<std::uint8_t, 16>& b) {
      return std::memcmp(a, b.data(), std::size_t(size)) == 0;
    };
    // The frame belongs to a transfer when it goes from the client's port to the server's address,
    // or from the server's address to the client's port. The server's port is deliberately not
    // compared. An IPv4 frame never matches an IPv6 transfer, because the address sizes differ.
    if ((sport == t.clientPort && same(source, t.client) && same(dest, t.server)) ||
        (dport == t.clientPort && same(dest, t.client) && same(source, t.server)))
      return true;
  }
  return false;
}

bool DisplayFilter::Matches(const FilterFrame& frame) const {
  // A filter with no nodes is the blank filter, which keeps every frame.
  if (nodes_.empty()) return true;
  FrameFields fields;
  // When no test reads header fields, as with a filter made only of contains tests, the frame is
  // not parsed. Its bytes are still set so that contains can search them.
  if (usesFields_) ReadFrameFields(frame.bytes, fields);
  else fields.frame = frame.bytes;
  // Every frame of a pass is seen, whatever the tests before tftp decide.
  if (usesTftp_ && frame.pass && frame.pass->SeeTftp(fields)) fields.app = AppProtocol::Tftp;
  // The compiler appends children before their parent, so the last node is always the root of the
  // tree.
  return Eval(int(nodes_.size()) - 1, frame, fields);
}

bool DisplayFilter::Eval(int index, const FilterFrame& frame, const FrameFields& ff) const {
  // Evaluates the subtree rooted at `index`. And and Or short-circuit like C++, which is why TFTP
  // tracking happens in Matches rather than here.
  const Node& n = nodes_[std::size_t(index)];
  const Field field = Field(n.field);
  switch (n.kind) {
    case Node::Kind::And: return Eval(n.left, frame, ff) && Eval(n.right, frame, ff);
    case Node::Kind::Or: return Eval(n.left, frame, ff) || Eval(n.right, frame, ff);
    case Node::Kind::Not: return !Eval(n.left, frame, ff);
    case Node::Kind::Contains: {
      const std::string& s = strings_[std::size_t(n.string)];
      // A summary test is a plain substring search of the row's text. Every other contains test
      // searches the frame's raw bytes.
      if (field == Field::Summary) return frame.summary.find(s) != std::string_view::npos;
      return ContainsBytes(frame.bytes.frame(),
                           std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    case Node::Kind::Present:
    case Node::Kind::Compare: break;
  }
  const Type type = Type(n.type);
  if (type == Type::Protocol) return HasProtocol(field, ff);
  // A bare test of a byte or text field holds for any frame.
  if (type == Type::Bytes || type == Type::Text) return true;
  Values values;
  ReadValues(field, frame, ff, values);
  if (n.kind == Node::Kind::Present) return values.count > 0;
  const Op op = n.op == kNe ? kEq : Op(n.op);
  bool any = false;
  // The loop stops at the first occurrence that satisfies the test.
  for (int i = 0; i < values.count && !any; ++i) {
    const Value& v = values.v[i];
    switch (type) {
      case Type::Number: any = Ordered(op, v.number, n.number); break;
      case Type::Boolean: any = Ordered(op, v.number != 0, n.number != 0); break;
      default: {
        const int size = AddressSize(type);
        // Equality compares only the first prefixBits bits. These are the whole address unless the
        // value was written as a network.
        if (op == kEq) {
          any = SamePrefix(v.address, n.address.data(), n.prefixBits);
        } else {
          // memcmp orders big-endian addresses the same way their numeric values are ordered, so
          // `<` and `>` compare addresses as numbers.
          const int c = std::memcmp(v.address, n.address.data(), std::size_t(size));
          any = Ordered(op, c, 0);
        }
      }
    }
  }
  // != is "every occurrence differs", and like every comparison false when
  // the frame lacks the field.
  return n.op == kNe ? values.count > 0 && !any : any;
}

}  // namespace tramlet

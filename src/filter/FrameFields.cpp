/*
 * Turns one captured Ethernet frame into a FrameFields record for the display filter.
 * ReadFrameFields clears the output and takes the layer offsets from FrameLayerOffsets. It then
 * notes the VLAN ids and splits 802.3 frames (LLC, STP) from typed ones (ARP, PPPoE, IPv4, IPv6).
 * When an IP header was captured, ReadTransport fills in the transport header, the payload length
 * and, through the port tables, the application protocol. For ICMP errors it also reads the quoted
 * inner IP header.
 */
#include "filter/FrameFields.h"

#include "common/WireNumbers.h"

namespace tramlet {
namespace {

// The session type comes from WireNumbers; only the discovery type is defined here.
constexpr std::uint16_t kEtherTypePppoeDiscovery = 0x8863;
constexpr std::uint8_t kStpSap = 0x42;

// ICMP messages that quote the IP header (and 8 bytes) of the datagram they
// are about.
bool IcmpQuotesDatagram(std::uint8_t type) {
  // These are the ICMPv4 error types: destination unreachable, source quench, redirect, time
  // exceeded and parameter problem.
  return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

struct PortEntry {
  std::uint16_t port;
  AppProtocol app;
};

// Searched in order by AppProtocolOfPort. Several ports map to Http, so a port is never unique per
// protocol.
constexpr PortEntry kTcpPorts[] = {
    {21, AppProtocol::Ftp},     {23, AppProtocol::Telnet},  {53, AppProtocol::Dns},
    {80, AppProtocol::Http},    {161, AppProtocol::Snmp},   {162, AppProtocol::Snmp},
    {1900, AppProtocol::Http},  {2710, AppProtocol::Http},  {2869, AppProtocol::Http},
    {3128, AppProtocol::Http},  {3132, AppProtocol::Http},  {5985, AppProtocol::Http},
    {8080, AppProtocol::Http},  {8088, AppProtocol::Http},  {11371, AppProtocol::Http},
};

constexpr PortEntry kUdpPorts[] = {
    {53, AppProtocol::Dns},   {67, AppProtocol::Dhcp},  {68, AppProtocol::Dhcp},
    {69, AppProtocol::Tftp},  {161, AppProtocol::Snmp}, {162, AppProtocol::Snmp},
};

// Matches both the 802.1Q tag type and the older service-VLAN type.
bool VlanTag(std::uint16_t type) { return type == kEtherTypeVlan || type == kEtherTypeOldServiceVlan; }

// The IP datagram's end by its length field (not the captured bytes, which
// may hold Ethernet padding).
int IpEnd(const FrameBytes& f, const LayerOffsets& o) {
  // The IPv6 payload length leaves out the fixed header, so it is added back. For example, network
  // 14 with payload length 20 gives 14 + 40 + 20 = 74. The IPv4 total length already counts its
  // header.
  if (o.kind == NetworkKind::Ipv6) return o.network + kIpv6HeaderLength + f.be16(o.network + kIpv6PayloadLengthAt);
  return o.network + f.be16(o.network + kIpTotalLengthAt);
}

void ReadInnerIpv4(const FrameBytes& f, FrameFields& out) {
  // The quoted datagram starts 8 bytes into the ICMP message, after the type, code, checksum and 4
  // more bytes.
  const int in = out.outer.at + 8;
  if ((f.u8(in) >> 4) != 4 || in + kFixedIpHeaderLength > f.length()) return;
  out.innerIpv4 = true;
  out.innerIpAt = in;
  const int headerLength = (f.u8(in) & 0x0F) * 4;
  // A nonzero fragment offset means this is not the first fragment, so there are no ports to read.
  const bool laterFragment = (f.be16(in + 6) & 0x1FFF) != 0;
  if (laterFragment || headerLength < kFixedIpHeaderLength) return;
  out.innerProtocol = f.u8(in + kIpProtocolAt);
  out.innerTransport.at = in + headerLength;
  out.innerTransport.captured = f.length() - out.innerTransport.at;
  // The header length may point past the capture; clamping to 0 makes InnerTcp and InnerUdp false.
  if (out.innerTransport.captured < 0) out.innerTransport.captured = 0;
}

// Only the quoted packet's own header: a quoted IPv6 packet's ports are
// read when no extension header comes first.
void ReadInnerIpv6(const FrameBytes& f, FrameFields& out) {
  const int in = out.outer.at + 8;
  if ((f.u8(in) >> 4) != 6 || in + kIpv6HeaderLength > f.length()) return;
  out.innerIpv6 = true;
  out.innerIpAt = in;
  const std::uint8_t next = f.u8(in + kIpv6NextHeaderAt);
  // Only TCP or UDP directly after the fixed header is followed; any other next-header value
  // leaves innerProtocol at 0.
  if (next != kIpProtocolTcp && next != kIpProtocolUdp) return;
  out.innerProtocol = next;
  out.innerTransport.at = in + kIpv6HeaderLength;
  out.innerTransport.captured = f.length() - out.innerTransport.at;
  if (out.innerTransport.captured < 0) out.innerTransport.captured = 0;
}

void ReadTransport(const FrameBytes& f, FrameFields& out) {
  const LayerOffsets& o = out.layers;
  // Later fragments and transport offsets past the capture leave transport at 0, so Tcp() and
  // Udp() are false.
  if (o.laterFragment || o.transport >= f.length()) return;
  out.transport = o.ipProtocol;
  out.outer.at = o.transport;
  out.outer.captured = f.length() - o.transport;
  if (out.Tcp()) {
    // Measured from the IP length, so Ethernet padding is not counted. For example, IPv4 total
    // length 40 at network 14 ends at 54; with tcpPayload at 54 the payload is 0.
    out.payloadLength = IpEnd(f, o) - o.tcpPayload;
  } else if (out.Udp()) {
    // The UDP length includes its 8-byte header, so a length of 8 gives 0. Negative results are
    // clamped below.
    out.payloadLength = f.be16(o.transport + kUdpLengthAt) - kUdpHeaderLength;
  } else if (out.ipv4 && out.transport == kIpProtocolIcmp && IcmpQuotesDatagram(f.u8(o.transport))) {
    ReadInnerIpv4(f, out);
  } else if (out.ipv6 && out.transport == kIpProtocolIcmpv6 && f.u8(o.transport) >= 1 && f.u8(o.transport) <= 4) {
    ReadInnerIpv6(f, out);
  }
  if (out.payloadLength < 0) out.payloadLength = 0;
  // Both ports need 4 captured bytes. With ports 53000 and 80, port 80 is tried first and gives
  // Http.
  if ((out.Tcp() || out.Udp()) && out.payloadLength > 0 && out.outer.captured >= 4) {
    const std::uint16_t a = f.be16(o.transport), b = f.be16(o.transport + 2);
    const std::uint16_t low = a < b ? a : b, high = a < b ? b : a;
    out.app = AppProtocolOfPort(out.Tcp(), low);
    if (out.app == AppProtocol::None) out.app = AppProtocolOfPort(out.Tcp(), high);
  }
}

}  // namespace

AppProtocol AppProtocolOfPort(bool tcp, std::uint16_t port) {
  if (tcp) {
    for (const PortEntry& e : kTcpPorts)
      if (e.port == port) return e.app;
  } else {
    for (const PortEntry& e : kUdpPorts)
      if (e.port == port) return e.app;
  }
  return AppProtocol::None;
}

void ReadFrameFields(const FrameBytes& f, FrameFields& out) {
  out = FrameFields{};
  out.frame = f;
  const int length = f.length();
  // With fewer than 14 bytes, every flag stays false.
  out.ethernet = length >= kEthernetHeaderLength;
  if (!out.ethernet) return;
  const LayerOffsets& o = out.layers = FrameLayerOffsets(f);
  // Read at offset 12, before any VLAN tag.
  out.firstType = f.be16(kEthernetHeaderLength - 2);
  out.ethType = out.firstType >= kFirstEtherType;
  // Stops at 8 tags, the size of vlanIds, even when more are present.
  for (int t = 0; t < o.tags && out.vlanCount < int(out.vlanIds.size()); ++t) {
    const int tagAt = kEthernetHeaderLength - 2 + t * kVlanTagLength;
    // Each tag is a type followed by a control word whose low 12 bits are the VLAN id, so it needs
    // 4 captured bytes.
    if (VlanTag(f.be16(tagAt)) && tagAt + 4 <= length)
      out.vlanIds[std::size_t(out.vlanCount++)] = f.be16(tagAt + 2) & 0x0FFF;
  }
  // Values below kFirstEtherType are 802.3 lengths. llc needs the 3-byte 802.2 header (two SAPs
  // and a control byte).
  if (o.type < kFirstEtherType) {
    out.llc = o.link + 3 <= length;
    out.stp = out.llc && f.u8(o.link) == kStpSap && f.u8(o.link + 1) == kStpSap;
    return;
  }
  out.arp = (o.type == kEtherTypeArp || o.type == kEtherTypeRarp) && o.link < length;
  out.pppoe = (o.type == kEtherTypePppoeSession || o.type == kEtherTypePppoeDiscovery) && o.link < length;
  out.ppp = o.pppoe && o.link + kPppoeShift <= length;
  if (o.kind == NetworkKind::Ipv4) {
    // The version nibble must agree with the EtherType-derived kind, and the 20-byte header must
    // be captured.
    out.ipv4 = (f.u8(o.network) >> 4) == 4 && o.network + kFixedIpHeaderLength <= length;
  } else if (o.kind == NetworkKind::Ipv6) {
    out.ipv6 = (f.u8(o.network) >> 4) == 6 && o.network + kIpv6HeaderLength <= length;
  }
  if (out.ipv4 || out.ipv6) ReadTransport(f, out);
}

}  // namespace tramlet

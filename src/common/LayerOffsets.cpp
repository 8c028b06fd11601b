/*
 * Works out a frame's real layer positions. It walks past VLAN tags, a PPPoE session header, the
 * IPv4 header or the IPv6 header chain, and the TCP data offset, storing each position and the
 * fragment facts in LayerOffsets. FrameLayerOffsets handles the link layer and passes the network
 * header to ReadIpv4 or ReadIpv6; these set transport and ipProtocol, which the TCP step then
 * reads. Every read goes through FrameBytes, so positions past the frame read as 0 instead of
 * failing.
 */
#include "common/LayerOffsets.h"

namespace tramlet {
namespace {

constexpr int kMaxTags = 8;
constexpr int kMaxExtensionHeaders = 16;

// IPv4 header fields.
constexpr int kIpVersionLengthAt = 0;
constexpr int kIpIdentificationAt = 4;
constexpr int kIpFlagsOffsetAt = 6;
constexpr std::uint16_t kIpMoreFragments = 0x2000;
constexpr std::uint16_t kIpOffsetMask = 0x1FFF;

constexpr int kIpv6FragmentHeaderLength = 8;

constexpr int kTcpDataOffsetAt = 12;

bool IsTagType(std::uint16_t type) {
  return type == kEtherTypeVlan || type == kEtherTypeServiceVlan || type == kEtherTypeOldServiceVlan;
}

void ReadIpv4(const FrameBytes& f, LayerOffsets& o) {
  // The header length counts 32-bit words: a value of 6 gives 24 bytes, putting transport 4 bytes
  // past its fixed position. Values below 5 are taken as 20 bytes.
  const int headerLength = (f.u8(o.network + kIpVersionLengthAt) & 0x0F) * 4;
  o.transport = o.network + (headerLength < kFixedIpHeaderLength ? kFixedIpHeaderLength : headerLength);
  o.ipProtocol = f.u8(o.network + kIpProtocolAt);
  const std::uint16_t flags = f.be16(o.network + kIpFlagsOffsetAt);
  o.moreFragments = (flags & kIpMoreFragments) != 0;
  // The 13-bit offset is in 8-byte units: a field of 0x2003 means more fragments follow and the
  // offset is 24 bytes.
  o.fragmentOffset = (flags & kIpOffsetMask) * 8;
  o.fragment = o.moreFragments || o.fragmentOffset != 0;
  o.laterFragment = o.fragmentOffset != 0;
  o.fragmentId = f.be16(o.network + kIpIdentificationAt);
}

void ReadIpv6(const FrameBytes& f, LayerOffsets& o) {
  std::uint8_t next = f.u8(o.network + kIpv6NextHeaderAt);
  int p = o.network + kIpv6HeaderLength;
  // Stops after 16 extension headers, or once p passes the captured bytes, so a looping or
  // truncated chain ends. An unknown next header is taken as the upper layer.
  for (int n = 0; n < kMaxExtensionHeaders && p < f.length(); ++n) {
    int length = 0;
    if (next == kIpv6HopByHop || next == kIpv6Routing || next == kIpv6DestinationOptions) {
      // These headers give their length in 8-byte units, not counting the first 8: a length byte
      // of 1 means 16 bytes.
      length = (f.u8(p + 1) + 1) * 8;
    } else if (next == kIpv6Authentication) {
      // The Authentication Header counts 4-byte units less 2: a length byte of 4 means 24 bytes.
      length = (f.u8(p + 1) + 2) * 4;
    } else if (next == kIpv6Fragment) {
      const std::uint16_t offsetFlags = f.be16(p + 2);
      // The upper 13 bits are the offset in 8-byte units; bit 0 is the more-fragments flag.
      o.fragmentOffset = (offsetFlags >> 3) * 8;
      o.moreFragments = (offsetFlags & 1) != 0;
      o.fragment = true;
      o.laterFragment = o.fragmentOffset != 0;
      o.fragmentId = f.be32(p + 4);
      length = kIpv6FragmentHeaderLength;
    } else {
      break;
    }
    next = f.u8(p);
    p += length;
  }
  o.transport = p;
  o.ipProtocol = next;
}

}  // namespace

LayerOffsets FrameLayerOffsets(const FrameBytes& f) {
  LayerOffsets o;
  int typeAt = kEthernetHeaderLength - 2;
  std::uint16_t type = f.be16(typeAt);
  // Up to 8 tags of 4 bytes each are skipped. One 802.1Q tag moves the type to position 16 and the
  // network layer to 18, so shift becomes 4.
  while (IsTagType(type) && o.tags < kMaxTags) {
    ++o.tags;
    typeAt += kVlanTagLength;
    type = f.be16(typeAt);
  }
  o.type = type;
  o.link = typeAt + 2;
  o.network = o.link;
  if (type == kEtherTypePppoeSession) {
    o.pppoe = true;
    o.pppProtocol = f.be16(o.link + kPppoeProtocolAt);
    // The 6-byte PPPoE header and the 2-byte PPP protocol come before the network header. A PPP
    // protocol other than IPv4 or IPv6 leaves kind at Other.
    o.network = o.link + kPppoeShift;
    if (o.pppProtocol == kPppProtocolIpv4) o.kind = NetworkKind::Ipv4;
    if (o.pppProtocol == kPppProtocolIpv6) o.kind = NetworkKind::Ipv6;
  } else if (type == kEtherTypeIpv4) {
    o.kind = NetworkKind::Ipv4;
  } else if (type == kEtherTypeIpv6) {
    o.kind = NetworkKind::Ipv6;
  } else if (type == kEtherTypeArp || type == kEtherTypeRarp) {
    o.kind = NetworkKind::Arp;
  }
  o.shift = o.network - kFixedNetworkAt;
  if (o.kind == NetworkKind::Ipv4)
    ReadIpv4(f, o);
  else if (o.kind == NetworkKind::Ipv6)
    ReadIpv6(f, o);
  else
    o.transport = o.network + kFixedIpHeaderLength;
  o.udpPayload = o.transport + kUdpHeaderLength;
  int tcpHeader = kFixedTcpHeaderLength;
  // The data offset is read only where a TCP header can be present, that is, not in a later
  // fragment; an offset below 20 keeps 20.
  if (o.Ip() && o.ipProtocol == kIpProtocolTcp && !o.laterFragment) {
    const int dataOffset = (f.u8(o.transport + kTcpDataOffsetAt) >> 4) * 4;
    if (dataOffset > tcpHeader) tcpHeader = dataOffset;
  }
  o.tcpPayload = o.transport + tcpHeader;
  return o;
}

}  // namespace tramlet

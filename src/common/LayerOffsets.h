// Where each layer of an Ethernet frame starts.
//
// The decoders address the fields of a layer by the position the layer has in
// an untagged Ethernet II frame with a 20-byte IP header and a 20-byte TCP
// header (the fixed layout: IP at 14, transport at 34, UDP payload at 42, TCP
// payload at 54). FrameLayerOffsets reads the frame's real layout: 802.1Q and
// 802.1ad tags (4 bytes each), a PPPoE session header and its PPP protocol,
// the IPv4 header length (options), the IPv6 header and its extension
// headers, and the TCP data offset (options). A layer's shift is its real
// start less its start in the fixed layout.
#pragma once

#include <cstdint>

#include "common/FrameBytes.h"
#include "common/WireNumbers.h"

namespace tramlet {

inline constexpr int kEthernetHeaderLength = 14;
inline constexpr int kVlanTagLength = 4;
inline constexpr int kPppoeShift = 8;
inline constexpr int kFixedIpHeaderLength = 20;
inline constexpr int kIpv6HeaderLength = 40;
inline constexpr int kUdpHeaderLength = 8;
inline constexpr int kFixedTcpHeaderLength = 20;

// Where each layer starts in the fixed layout.
inline constexpr int kFixedNetworkAt = kEthernetHeaderLength;                       // 14
inline constexpr int kFixedTransportAt = kFixedNetworkAt + kFixedIpHeaderLength;    // 34
inline constexpr int kFixedUdpPayloadAt = kFixedTransportAt + kUdpHeaderLength;     // 42
inline constexpr int kFixedTcpPayloadAt = kFixedTransportAt + kFixedTcpHeaderLength;  // 54

// Fields inside the headers, counted from the header's first byte.
inline constexpr int kPppoeProtocolAt = 6;  // PPP protocol, after the 6-byte PPPoE header
inline constexpr int kIpTotalLengthAt = 2;
inline constexpr int kIpProtocolAt = 9;
inline constexpr int kIpChecksumAt = 10;
inline constexpr int kIpAddressesAt = 12;  // source, then destination: 8 bytes
inline constexpr int kIpv6PayloadLengthAt = 4;
inline constexpr int kIpv6NextHeaderAt = 6;
inline constexpr int kIpv6AddressesAt = 8;  // source, then destination: 32 bytes
inline constexpr int kIcmpChecksumAt = 2;   // also IGMP, PIM and ICMPv6
inline constexpr int kUdpLengthAt = 4;
inline constexpr int kUdpChecksumAt = 6;
inline constexpr int kTcpChecksumAt = 16;

enum class NetworkKind : std::uint8_t { Other, Ipv4, Ipv6, Arp };

struct LayerOffsets {
  int shift = 0;       // the network layer's shift: 4 per tag, 8 more inside a PPPoE session
  int link = 14;       // what follows the Ethernet header and its tags (PPPoE, LLC)
  int network = 14;    // IP header
  int transport = 34;  // TCP / UDP / ICMP ... header (after IPv4 options, IPv6 extension headers)
  int udpPayload = 42;
  int tcpPayload = 54;  // after the TCP options

  // What the layout was read from (FrameLayerOffsets; the fixed layout
  // leaves them at these defaults).
  int tags = 0;                // 802.1Q / 802.1ad tags after the source address
  std::uint16_t type = 0;      // the type or 802.3 length after the tags
  bool pppoe = false;          // a PPPoE session frame
  std::uint16_t pppProtocol = 0;
  NetworkKind kind = NetworkKind::Other;
  std::uint8_t ipProtocol = 0;  // IPv4 protocol, or the IPv6 header after the extension headers
  bool fragment = false;        // a fragment, first or later, of an IP datagram
  bool laterFragment = false;   // a fragment after the first: no upper-layer header in it
  bool moreFragments = false;
  std::uint32_t fragmentId = 0;   // IPv4 identification, IPv6 fragment identification
  int fragmentOffset = 0;         // in bytes

  // Position n of an untagged frame's IP-level field, moved by the network shift.
  constexpr int At(int n) const { return shift + n; }
  constexpr bool Ip() const { return kind == NetworkKind::Ipv4 || kind == NetworkKind::Ipv6; }
  // Each layer's shift: its real start less its start in the fixed layout.
  constexpr int NetworkShift() const { return network - kFixedNetworkAt; }
  constexpr int TransportShift() const { return transport - kFixedTransportAt; }
  constexpr int UdpPayloadShift() const { return udpPayload - kFixedUdpPayloadAt; }
  constexpr int TcpPayloadShift() const { return tcpPayload - kFixedTcpPayloadAt; }
  // The header bytes before the TCP (or UDP) payload that the fixed layout
  // moved by the PPPoE shift does not have: tags, IPv4 and TCP options, the
  // IPv6 header's greater length and its extension headers. A length test
  // written for the fixed layout takes them off the frame length, so a frame
  // is judged as if they were not there.
  constexpr int ExtraHeaderBytes(bool tcp) const {
    const int fixedPayload = (tcp ? kFixedTcpPayloadAt : kFixedUdpPayloadAt) + (pppoe ? kPppoeShift : 0);
    return (tcp ? tcpPayload : udpPayload) - fixedPayload;
  }
  constexpr int JudgedLength(int frameLength, bool tcp) const { return frameLength - ExtraHeaderBytes(tcp); }
};

// The fixed layout: 20-byte IP and TCP headers, shifted by `shift`.
constexpr LayerOffsets FixedLayerOffsets(int shift = 0) {
  LayerOffsets o;
  o.shift = shift;
  o.link = kEthernetHeaderLength;
  o.network = kEthernetHeaderLength + shift;
  o.transport = o.network + kFixedIpHeaderLength;
  o.udpPayload = o.transport + kUdpHeaderLength;
  o.tcpPayload = o.transport + kFixedTcpHeaderLength;
  o.pppoe = shift == kPppoeShift;
  return o;
}

// The frame's own layout. Header lengths are taken as the frame gives them
// where they are sane (an IPv4 header length below 20 or a TCP data offset
// below 20 counts as 20); positions may lie past the captured bytes, which
// FrameBytes reads as 0.
LayerOffsets FrameLayerOffsets(const FrameBytes& frame);

}  // namespace tramlet

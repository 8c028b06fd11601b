// Where each layer of an Ethernet frame starts.
//
// The decoders address frame bytes by the position they have in an untagged
// Ethernet II frame with a 20-byte IP header and a 20-byte TCP header, moved by
// 8 inside a PPPoE session frame (6-byte PPPoE header, 2-byte PPP protocol).
// Every summary and decoder reads its layer offsets from here, so that header
// lengths read from the frame can later shift the layers above them in one
// place.
#pragma once

namespace tramlet {

inline constexpr int kEthernetHeaderLength = 14;
inline constexpr int kPppoeShift = 8;
inline constexpr int kFixedIpHeaderLength = 20;
inline constexpr int kUdpHeaderLength = 8;
inline constexpr int kFixedTcpHeaderLength = 20;

// Fields inside the headers, counted from the header's first byte.
inline constexpr int kPppoeProtocolAt = 6;  // PPP protocol, after the 6-byte PPPoE header
inline constexpr int kIpTotalLengthAt = 2;
inline constexpr int kIpProtocolAt = 9;
inline constexpr int kIpChecksumAt = 10;
inline constexpr int kIpAddressesAt = 12;  // source, then destination: 8 bytes
inline constexpr int kIcmpChecksumAt = 2;  // also IGMP and PIM
inline constexpr int kUdpLengthAt = 4;
inline constexpr int kUdpChecksumAt = 6;
inline constexpr int kTcpChecksumAt = 16;

struct LayerOffsets {
  int shift = 0;       // 0, or 8 inside a PPPoE session frame
  int link = 14;       // what follows the Ethernet header (PPPoE, LLC)
  int network = 14;    // IP header
  int transport = 34;  // TCP / UDP / ICMP ... header
  int udpPayload = 42;
  int tcpPayload = 54;

  // Position n of an untagged frame's IP-level field, moved by the shift.
  constexpr int At(int n) const { return shift + n; }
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
  return o;
}

}  // namespace tramlet

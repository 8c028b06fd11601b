// The fields the display filter reads from one frame: every layer found
// where the frame has it (LayerOffsets: tags, PPPoE, IPv4 options, IPv6
// extension headers, TCP options), and the application protocol its TCP or
// UDP payload belongs to. A field is present only when its bytes were
// captured; a field a frame does not have is absent, and a comparison with
// an absent field is false.
//
// A field may occur more than once in a frame: the addresses and ports of
// both directions (ip.addr, tcp.port), each VLAN tag, and the IPv4 header and
// the TCP or UDP ports an ICMP error message quotes.
#pragma once

#include <array>
#include <cstdint>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"

namespace tramlet {

// The application protocols a TCP or UDP payload is known by. The lower port
// is looked up first, then the higher one; the payload must not be empty (a
// bare acknowledgement on port 21 is TCP, not FTP).
enum class AppProtocol : std::uint8_t { None, Dns, Http, Ftp, Telnet, Dhcp, Snmp, Tftp };

// The well-known port of a protocol over TCP or UDP, or None.
AppProtocol AppProtocolOfPort(bool tcp, std::uint16_t port);

// One transport header: where it starts and how many of its bytes the frame
// holds.
struct TransportAt {
  int at = 0;
  int captured = 0;  // bytes of the header and payload captured
};

struct FrameFields {
  FrameBytes frame;
  LayerOffsets layers;

  bool ethernet = false;  // the 14-byte Ethernet header was captured
  bool ethType = false;   // the field after the addresses is a type, not an 802.3 length
  std::uint16_t firstType = 0;
  int vlanCount = 0;      // 802.1Q tags (0x8100, 0x9100), outermost first
  std::array<std::uint16_t, 8> vlanIds{};
  bool llc = false;       // 802.3 frame with an 802.2 header
  bool stp = false;       // 802.2 service access points 0x42
  bool arp = false;
  bool pppoe = false;     // PPPoE discovery or session
  bool ppp = false;       // PPP inside a PPPoE session

  bool ipv4 = false;      // the IPv4 header (its addresses) was captured
  bool ipv6 = false;
  // The IP header an ICMP error quotes (destination unreachable, source
  // quench, redirect, time exceeded, parameter problem; for ICMPv6
  // destination unreachable, packet too big, time exceeded, parameter
  // problem) and its ports.
  bool innerIpv4 = false;
  bool innerIpv6 = false;
  int innerIpAt = 0;
  std::uint8_t innerProtocol = 0;  // 0: no quoted header
  TransportAt innerTransport;

  std::uint8_t transport = 0;  // the IP protocol of a header that is there; 0 = none
  TransportAt outer;           // that header
  int payloadLength = 0;       // TCP or UDP payload by the IP and UDP length fields
  AppProtocol app = AppProtocol::None;

  bool Tcp() const { return transport == kIpProtocolTcp; }
  bool Udp() const { return transport == kIpProtocolUdp; }
  bool InnerTcp() const { return innerProtocol == kIpProtocolTcp && innerTransport.captured > 0; }
  bool InnerUdp() const { return innerProtocol == kIpProtocolUdp && innerTransport.captured > 0; }
};

// Reads the fields of a frame (no allocation).
void ReadFrameFields(const FrameBytes& frame, FrameFields& out);

}  // namespace tramlet

// Small builders of fixture frames for the decoder tests: Ethernet II, 802.3
// with 802.2, 802.1Q / 802.1ad tags, PPPoE sessions (any PPP protocol), IPv4
// (fragment fields and options settable), IPv6 with extension headers, UDP,
// TCP (options settable) and ICMPv6. Lengths and the IP header checksum are
// filled in, so the frames also read well in tcpdump or tshark; nothing is
// padded unless asked (frame lengths matter to several summaries).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/FrameBytes.h"

namespace tramlet::test {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ip4Address = std::array<std::uint8_t, 4>;

inline constexpr Mac kDestMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr Mac kSourceMac{0x00, 0xA0, 0xC9, 0x01, 0x02, 0x03};
inline constexpr Ip4Address kSourceIp{192, 168, 1, 10};
inline constexpr Ip4Address kDestIp{10, 0, 0, 1};

// "00 1a ff" or "001aff" to bytes (blanks ignored).
inline Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(std::uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void PutBe16(Bytes& b, std::size_t pos, std::uint16_t v) {
  b[pos] = std::uint8_t(v >> 8);
  b[pos + 1] = std::uint8_t(v);
}
inline void PutBe32(Bytes& b, std::size_t pos, std::uint32_t v) {
  PutBe16(b, pos, std::uint16_t(v >> 16));
  PutBe16(b, pos + 2, std::uint16_t(v));
}

// Zero bytes up to `length` (the Ethernet minimum is 60 without the FCS).
inline Bytes Pad(Bytes b, std::size_t length = 60) {
  if (b.size() < length) b.resize(length, 0);
  return b;
}

inline Bytes EthernetFrame(std::uint16_t type, const Bytes& payload, Mac dest = kDestMac,
                           Mac source = kSourceMac) {
  Bytes b(14 + payload.size());
  std::copy(dest.begin(), dest.end(), b.begin());
  std::copy(source.begin(), source.end(), b.begin() + 6);
  PutBe16(b, 12, type);
  std::copy(payload.begin(), payload.end(), b.begin() + 14);
  return b;
}

// An 802.3 frame with an 802.2 header (DSAP, SSAP, control 0x03). The length
// field is the payload's, unless given.
inline Bytes Ieee8023Frame(std::uint8_t dsap, std::uint8_t ssap, const Bytes& data, int length = -1) {
  Bytes llc{dsap, ssap, 0x03};
  llc.insert(llc.end(), data.begin(), data.end());
  return EthernetFrame(std::uint16_t(length < 0 ? llc.size() : std::size_t(length)), llc);
}

struct Ip4 {
  std::uint8_t protocol = 17;
  Ip4Address source = kSourceIp;
  Ip4Address dest = kDestIp;
  std::uint16_t identification = 0x1234;
  std::uint8_t flags = 0x40;        // byte 6: flags and the top offset bits (0x40: don't fragment)
  std::uint8_t fragmentLow = 0;     // byte 7
  std::uint8_t ttl = 64;
  Bytes options = {};  // a multiple of 4 bytes; the header grows by their length
};

// An IPv4 header (20 bytes and the options) and its payload.
inline Bytes Ip4Packet(const Ip4& ip, const Bytes& payload) {
  const std::size_t header = 20 + ip.options.size();
  Bytes b(20, 0);
  b.insert(b.end(), ip.options.begin(), ip.options.end());
  b[0] = std::uint8_t(0x40 | header / 4);
  PutBe16(b, 2, std::uint16_t(header + payload.size()));
  PutBe16(b, 4, ip.identification);
  b[6] = ip.flags;
  b[7] = ip.fragmentLow;
  b[8] = ip.ttl;
  b[9] = ip.protocol;
  std::copy(ip.source.begin(), ip.source.end(), b.begin() + 12);
  std::copy(ip.dest.begin(), ip.dest.end(), b.begin() + 16);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < header; i += 2) sum += std::uint32_t(b[i] << 8 | b[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  PutBe16(b, 10, std::uint16_t(~sum));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes UdpDatagram(std::uint16_t sport, std::uint16_t dport, const Bytes& payload) {
  Bytes b(8, 0);
  PutBe16(b, 0, sport);
  PutBe16(b, 2, dport);
  PutBe16(b, 4, std::uint16_t(8 + payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

struct Tcp {
  std::uint16_t sport = 1050;
  std::uint16_t dport = 80;
  std::uint8_t flags = 0x18;
  std::uint32_t seq = 1000;
  std::uint32_t ack = 2000;
  std::uint16_t window = 8192;
  Bytes options = {};  // a multiple of 4 bytes; the data offset grows by their length
};

// The 12-byte option area of a Linux host's segments: NOP, NOP, timestamps.
inline Bytes TimestampOptions(std::uint32_t value = 0x01020304, std::uint32_t echo = 0x05060708) {
  Bytes b{0x01, 0x01, 0x08, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBe32(b, 4, value);
  PutBe32(b, 8, echo);
  return b;
}

// A TCP header with no checksum (0) and its payload.
inline Bytes TcpSegment(const Tcp& tcp, const Bytes& payload) {
  Bytes b(20, 0);
  b.insert(b.end(), tcp.options.begin(), tcp.options.end());
  PutBe16(b, 0, tcp.sport);
  PutBe16(b, 2, tcp.dport);
  PutBe32(b, 4, tcp.seq);
  PutBe32(b, 8, tcp.ack);
  b[12] = std::uint8_t((20 + tcp.options.size()) / 4 << 4);
  b[13] = tcp.flags;
  PutBe16(b, 14, tcp.window);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes UdpFrame(std::uint16_t sport, std::uint16_t dport, const Bytes& payload, Ip4 ip = {}) {
  ip.protocol = 17;
  return EthernetFrame(0x0800, Ip4Packet(ip, UdpDatagram(sport, dport, payload)));
}

inline Bytes TcpFrame(const Tcp& tcp, const Bytes& payload, Ip4 ip = {}) {
  ip.protocol = 6;
  return EthernetFrame(0x0800, Ip4Packet(ip, TcpSegment(tcp, payload)));
}

inline Bytes IpFrame(const Ip4& ip, const Bytes& payload) {
  return EthernetFrame(0x0800, Ip4Packet(ip, payload));
}

// A PPPoE session frame (type 0x8864) carrying an IPv4 packet (PPP 0x0021)
// or, given its PPP protocol, anything else.
inline Bytes PppoeFrame(std::uint16_t session, const Bytes& ipPacket, std::uint16_t pppProtocol = 0x0021) {
  Bytes b{0x11, 0x00, 0, 0, 0, 0, 0, 0};
  PutBe16(b, 2, session);
  PutBe16(b, 4, std::uint16_t(2 + ipPacket.size()));
  PutBe16(b, 6, pppProtocol);
  b.insert(b.end(), ipPacket.begin(), ipPacket.end());
  return EthernetFrame(0x8864, b);
}

// The frame with a 4-byte tag (802.1Q 0x8100 or 802.1ad 0x88A8, VLAN id and
// priority) put in after the source address; tag an already tagged frame
// again for a stacked pair (the outer tag last).
inline Bytes Tagged(const Bytes& frame, std::uint16_t vlan, std::uint8_t priority = 0,
                    std::uint16_t tagType = 0x8100) {
  Bytes tag(4, 0);
  PutBe16(tag, 0, tagType);
  PutBe16(tag, 2, std::uint16_t(priority << 13 | (vlan & 0x0FFF)));
  Bytes b(frame.begin(), frame.begin() + 12);
  b.insert(b.end(), tag.begin(), tag.end());
  b.insert(b.end(), frame.begin() + 12, frame.end());
  return b;
}

// ---- IPv6 ----
using Ip6Address = std::array<std::uint8_t, 16>;

inline constexpr Ip6Address kSourceIp6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a};
inline constexpr Ip6Address kDestIp6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

struct Ip6 {
  std::uint8_t nextHeader = 17;  // of the upper layer; extension headers are put in before it
  Ip6Address source = kSourceIp6;
  Ip6Address dest = kDestIp6;
  std::uint8_t hopLimit = 64;
  // Extension headers, each as (its type, its bytes after the next-header
  // byte); the next-header bytes are filled in.
  std::vector<std::pair<std::uint8_t, Bytes>> extensions = {};
};

// A hop-by-hop header with a router alert (MLD, 8 bytes).
inline std::pair<std::uint8_t, Bytes> HopByHopRouterAlert() { return {0, Hex("00 0502 0000 0100")}; }

// A fragment header (8 bytes): the offset in bytes (a multiple of 8).
inline std::pair<std::uint8_t, Bytes> FragmentHeader(std::uint32_t id, int offset, bool more) {
  Bytes b(7, 0);
  PutBe16(b, 1, std::uint16_t(offset | (more ? 1 : 0)));
  PutBe32(b, 3, id);
  return {44, b};
}

inline Bytes Ip6Packet(const Ip6& ip, const Bytes& payload) {
  Bytes ext;
  for (std::size_t i = 0; i < ip.extensions.size(); ++i) {
    const std::uint8_t next = i + 1 < ip.extensions.size() ? ip.extensions[i + 1].first : ip.nextHeader;
    ext.push_back(next);
    ext.insert(ext.end(), ip.extensions[i].second.begin(), ip.extensions[i].second.end());
  }
  Bytes b(40, 0);
  b[0] = 0x60;
  PutBe16(b, 4, std::uint16_t(ext.size() + payload.size()));
  b[6] = ip.extensions.empty() ? ip.nextHeader : ip.extensions.front().first;
  b[7] = ip.hopLimit;
  std::copy(ip.source.begin(), ip.source.end(), b.begin() + 8);
  std::copy(ip.dest.begin(), ip.dest.end(), b.begin() + 24);
  b.insert(b.end(), ext.begin(), ext.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline Bytes Ip6Frame(const Ip6& ip, const Bytes& payload) { return EthernetFrame(0x86DD, Ip6Packet(ip, payload)); }

inline Bytes Udp6Frame(std::uint16_t sport, std::uint16_t dport, const Bytes& payload, Ip6 ip = {}) {
  ip.nextHeader = 17;
  return Ip6Frame(ip, UdpDatagram(sport, dport, payload));
}

inline Bytes Tcp6Frame(const Tcp& tcp, const Bytes& payload, Ip6 ip = {}) {
  ip.nextHeader = 6;
  return Ip6Frame(ip, TcpSegment(tcp, payload));
}

// An ICMPv6 message (no checksum): type, code, the 4 bytes after the
// checksum, and the body.
inline Bytes Icmp6Message(std::uint8_t type, std::uint8_t code, const Bytes& body = Bytes(4, 0)) {
  Bytes b{type, code, 0, 0};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A neighbour solicitation (135) or advertisement (136) for `target`.
inline Bytes NeighbourMessage(std::uint8_t type, const Ip6Address& target) {
  Bytes body(4, 0);
  body.insert(body.end(), target.begin(), target.end());
  return Icmp6Message(type, 0, body);
}

inline Bytes Icmp6Frame(const Bytes& message, Ip6 ip = {}) {
  ip.nextHeader = 58;
  return Ip6Frame(ip, message);
}

// The frame as the decoders see it: the bytes as data area, all significant.
inline FrameBytes View(const Bytes& b) { return FrameBytes(std::span(b), int(b.size())); }

}  // namespace tramlet::test

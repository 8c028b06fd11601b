// tramlet-bench-gen [TEMPLATE.pcap] OUT.pcap N: writes N Ethernet frames
// that look like a desktop's traffic, for the listing benchmark.
//
// The frames are a template's, in turn: the frames of TEMPLATE.pcap (a
// capture of real programs), or without one a built-in desktop mix (see
// DesktopMix): TCP with the options Linux sends on every segment (timestamps;
// MSS, SACK permitted and window scale on SYNs) over IPv4 and IPv6, many
// 66-100 byte ACKs, 1448-byte data segments and some mid-size ones, DNS over
// both, ARP, ICMP, IPv6 neighbour discovery and MLD, IGMP with Router Alert,
// mDNS and SSDP, with an 802.1Q tag on a share of the frames.
//
// Each pass over the template is varied so that a listing meets many hosts,
// ports and seconds: both IP addresses of a datagram (unicast ones) have
// the same bytes changed the same way (the network part next to the host
// part, so a conversation stays one and host numbers stay), the client
// port (the higher of two) moves, TCP sequence and acknowledgement numbers
// and TCP timestamps move by the same amount in both directions, the IPv4
// identification changes, and every checksum is made right again. Timestamps
// keep the template's gaps (each held under 100 ms).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/LayerOffsets.h"
#include "files/PcapFile.h"

using namespace tramlet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One frame of the template; main adds gapUs to its running clock each time it writes the frame,
// on every pass.
struct TemplateFrame {
  Bytes bytes;
  std::int64_t gapUs = 0;  // from the frame before
};

// Reads a big-endian (network order) value at a byte offset; the callers check the frame's size
// before reading.
std::uint16_t Be16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Writes only the low 16 bits of v, big-endian, so sums wrap: Put16(b, at, 0x12345) writes 0x23
// 0x45, which is how the IPv4 identification wraps in Vary.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v);
}
void Append16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void Append32(Bytes& b, std::uint32_t v) {
  Append16(b, v >> 16);
  Append16(b, v);
}
// Each int is cut to a byte, so expressions such as (syn ? 10 : 8) << 4 can be passed as they are.
void Append(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(std::uint8_t(v));
}
void Append(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// ---- checksums ----

std::uint32_t SumWords(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0) {
  // Adds 16-bit big-endian words into a 32-bit sum without folding. An odd last byte counts as the
  // high byte of a zero-padded word, as the Internet checksum requires.
  for (; n >= 2; p += 2, n -= 2) sum += std::uint32_t(p[0] << 8 | p[1]);
  if (n) sum += std::uint32_t(p[0] << 8);
  return sum;
}
// Adds the carries back in until none are left, then complements. Example: 0x1FFFE folds to
// 0xFFFF, whose complement is 0x0000.
std::uint16_t Fold(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

// Makes the IPv4 header checksum and the TCP, UDP, ICMP, IGMP and ICMPv6
// checksums right, where the frame holds the whole datagram.
void FixChecksums(Bytes& b) {
  const FrameBytes frame(b, int(b.size()));
  const LayerOffsets o = FrameLayerOffsets(frame);
  // Non-IP frames and fragments after the first carry no transport header, so they are left as
  // they are.
  if (!o.Ip() || o.laterFragment) return;
  const std::size_t ip = std::size_t(o.network), t = std::size_t(o.transport);
  std::size_t end = 0;
  std::uint32_t pseudo = 0;
  if (o.kind == NetworkKind::Ipv4) {
    // The header length is the low nibble times four: 0x45 gives 20 bytes, and 0x46 (IGMP with
    // Router Alert) gives 24.
    const std::size_t headerLength = std::size_t(b[ip] & 0x0F) * 4;
    end = ip + Be16(b, ip + kIpTotalLengthAt);
    // The datagram must fit in the captured bytes; otherwise nothing is changed. Ethernet padding
    // past the total length is left out of every sum.
    if (headerLength < 20 || end > b.size() || t > end) return;
    // The field is zeroed first because the checksum is computed with the field as zero.
    Put16(b, ip + kIpChecksumAt, 0);
    Put16(b, ip + kIpChecksumAt, Fold(SumWords(&b[ip], headerLength)));
    // A first fragment gets its IPv4 header checksum, but its transport checksum would cover bytes
    // this frame doesn't hold.
    if (o.fragment) return;
    pseudo = SumWords(&b[ip + kIpAddressesAt], 8);
  } else {
    // The IPv6 payload length leaves out the 40-byte fixed header. Extension headers, such as
    // MldReport's hop-by-hop header, lie between ip and t, so end - t covers only the upper-layer
    // message.
    end = ip + kIpv6HeaderLength + Be16(b, ip + kIpv6PayloadLengthAt);
    if (end > b.size() || t > end || o.fragment) return;
    pseudo = SumWords(&b[ip + kIpv6AddressesAt], 32);
  }
  const std::size_t length = end - t;
  std::size_t at = 0;
  bool withPseudo = true;
  // TCP (6), UDP (17) and ICMPv6 (58) sum a pseudo-header. ICMP (1) and IGMP (2) sum only their
  // message, with the checksum at the same offset. Any other protocol keeps only the IPv4 header
  // fix.
  switch (o.ipProtocol) {
    case 6: at = kTcpChecksumAt; break;
    case 17: at = kUdpChecksumAt; break;
    case 58: at = kIcmpChecksumAt; break;
    case 1:
    case 2:
      at = kIcmpChecksumAt;
      withPseudo = false;
      break;
    default: return;
  }
  if (length < at + 2) return;
  Put16(b, t + at, 0);
  std::uint32_t sum = SumWords(&b[t], length);
  // The pseudo-header adds the addresses, the upper-layer protocol and the length. For IPv6 this
  // is ipProtocol, not the hop-by-hop header's 0.
  if (withPseudo) sum += pseudo + o.ipProtocol + std::uint32_t(length);
  std::uint16_t c = Fold(sum);
  // A UDP checksum that comes out 0 is sent as 0xFFFF, because 0 means no checksum.
  if (o.ipProtocol == 17 && c == 0) c = 0xFFFF;
  Put16(b, t + at, c);
}

// ---- the built-in desktop mix ----

using Mac = std::array<std::uint8_t, 6>;
using Ip4 = std::array<std::uint8_t, 4>;
using Ip6 = std::array<std::uint8_t, 16>;

// Fixed MACs and addresses of the built-in mix. Vary later changes only the IP addresses and ports
// of each pass, never the MACs.
constexpr Mac kHostMac{0x3c, 0x2b, 0x3d, 0x4e, 0x5f, 0x60};
constexpr Mac kRouterMac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01};
constexpr Mac kPrinterMac{0x00, 0x1b, 0xa9, 0x11, 0x22, 0x33};
constexpr Mac kBroadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr Ip4 kHost4{192, 168, 1, 23};
constexpr Ip4 kRouter4{192, 168, 1, 1};
constexpr Ip4 kPrinter4{192, 168, 1, 40};
constexpr Ip6 kHost6{0x20, 0x01, 0x0d, 0xb8, 0x00, 0x10, 0x00, 0x01, 0x3e, 0x2b, 0x3d, 0xff, 0xfe, 0x4e, 0x5f, 0x60};
constexpr Ip6 kHostLink6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x3e, 0x2b, 0x3d, 0xff, 0xfe, 0x4e, 0x5f, 0x60};
constexpr Ip6 kRouterLink6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x01};
constexpr Ip6 kDns6{0x20, 0x01, 0x0d, 0xb8, 0x00, 0x10, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01};

// Server n differs in two bytes, so the servers 20..24, 40..44 and 60..64 used by Build get
// distinct addresses; n must fit in a byte.
Ip6 Server6(int n) {
  return {0x20, 0x01, 0x0d, 0xb8, 0x0a, 0x00, 0x00, std::uint8_t(n), 0, 0, 0, 0, 0, 0, 0x02, std::uint8_t(n)};
}
// The solicited-node multicast group, ff02::1:ff followed by the address's low 24 bits.
Ip6 SolicitedNode(const Ip6& a) { return {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, a[13], a[14], a[15]}; }
// IPv6 multicast MAC: 33:33 followed by the group's last four bytes.
Mac Ip6MulticastMac(const Ip6& a) { return {0x33, 0x33, a[12], a[13], a[14], a[15]}; }

// A deterministic source of varied numbers.
struct Random {
  // A fixed non-zero seed for a xorshift generator, so every run without a template builds the
  // same mix; a zero state would stay zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return std::uint32_t(state >> 16);
  }
  // Inclusive on both ends: Between(10, 400) yields one of 391 values. It needs hi >= lo.
  int Between(int lo, int hi) { return lo + int(Next() % std::uint32_t(hi - lo + 1)); }
};

// Builds the mix by having each helper append finished frames to frames_ with their gaps, calling
// the helpers in a fixed order. Build then fills in every checksum at once and moves frames_ out,
// so one object serves one Build. Every random draw shifts all later values, so reordering calls
// changes the output.
class DesktopMix {
 public:
  std::vector<TemplateFrame> Build();

 private:
  // The sequence and timestamp fields advance as Segment sends in each direction, so later
  // segments continue the connection.
  struct Tcp {  // one TCP connection as the host sees it
    bool v6;
    Mac peerMac;
    Ip4 peer4;
    Ip6 peer6;
    std::uint16_t clientPort, serverPort;
    std::uint32_t clientSeq, serverSeq;
    std::uint32_t clientTs, serverTs;
    int vlan;  // 0: untagged
  };

  // Pads to 60 bytes, the minimum Ethernet frame without FCS; the padding lies past the IP length,
  // so FixChecksums ignores it.
  void Add(Bytes frame, std::int64_t gapUs) {
    if (frame.size() < 60) frame.resize(60, 0);  // Ethernet padding
    frames_.push_back({std::move(frame), gapUs});
  }
  // The 802.1Q tag writes vlan as the whole tag control field, so the priority and DEI bits are 0
  // and vlan must be below 4096.
  static Bytes Ethernet(const Mac& dst, const Mac& src, std::uint16_t type, int vlan) {
    Bytes b(dst.begin(), dst.end());
    b.insert(b.end(), src.begin(), src.end());
    if (vlan) {
      Append16(b, kEtherTypeVlan);
      Append16(b, vlan);  // priority 0
    }
    Append16(b, type);
    return b;
  }
  // The checksum is left 0 for FixChecksums. The flags byte 0x40 sets Don't Fragment, and each
  // datagram takes the next identification from ipId_. Options must be a multiple of four bytes,
  // because the header length is written as headerLength / 4.
  Bytes Ipv4(const Mac& dst, const Mac& src, int vlan, const Ip4& from, const Ip4& to, int protocol,
             const Bytes& payload, const Bytes& options = {}, int ttl = 64) {
    Bytes b = Ethernet(dst, src, kEtherTypeIpv4, vlan);
    const std::size_t headerLength = 20 + options.size();
    Append(b, {0x40 | int(headerLength / 4), 0});
    Append16(b, std::uint32_t(headerLength + payload.size()));
    Append16(b, ipId_++);
    Append(b, {0x40, 0, ttl, protocol, 0, 0});
    b.insert(b.end(), from.begin(), from.end());
    b.insert(b.end(), to.begin(), to.end());
    b.insert(b.end(), options.begin(), options.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  static Bytes Ipv6(const Mac& dst, const Mac& src, int vlan, const Ip6& from, const Ip6& to, int next,
                    const Bytes& payload, int hops = 64) {
    Bytes b = Ethernet(dst, src, kEtherTypeIpv6, vlan);
    Append(b, {0x60, 0, 0, 0});
    Append16(b, std::uint32_t(payload.size()));
    Append(b, {next, hops});
    b.insert(b.end(), from.begin(), from.end());
    b.insert(b.end(), to.begin(), to.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  // The length covers the 8-byte header; the checksum is left 0 for FixChecksums.
  static Bytes Udp(std::uint16_t from, std::uint16_t to, const Bytes& payload) {
    Bytes b;
    Append16(b, from);
    Append16(b, to);
    Append16(b, std::uint32_t(8 + payload.size()));
    Append16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  // Random payload bytes; each byte uses one draw from random_.
  Bytes Payload(std::size_t n) {
    Bytes b(n);
    for (auto& v : b) v = std::uint8_t(random_.Next());
    return b;
  }

  // A segment of connection c; `fromClient` says which way. Every segment
  // carries the timestamp option; a SYN carries MSS, SACK permitted,
  // timestamps and window scale, in the order Linux sends them.
  void Segment(Tcp& c, bool fromClient, std::uint8_t flags, const Bytes& data, std::int64_t gapUs) {
    // seq is a reference to this direction's counter, so the increment below carries over to the
    // next segment. The ack is the other side's current sequence number.
    Bytes t;
    std::uint32_t& seq = fromClient ? c.clientSeq : c.serverSeq;
    const std::uint32_t ack = fromClient ? c.serverSeq : c.clientSeq;
    Append16(t, fromClient ? c.clientPort : c.serverPort);
    Append16(t, fromClient ? c.serverPort : c.clientPort);
    Append32(t, seq);
    // Flag bits: 0x01 FIN, 0x02 SYN, 0x08 PSH, 0x10 ACK. The acknowledgement field is filled only
    // when ACK is set.
    Append32(t, (flags & 0x10) ? ack : 0);
    const bool syn = flags & 0x02;
    // Data offset in 32-bit words. A SYN has 20 bytes of options (MSS 4, SACK permitted 2,
    // timestamps 10, NOP 1, window scale 3), giving 40 / 4 = 10. Other segments have NOP NOP plus
    // timestamps (12 bytes), giving 32 / 4 = 8.
    Append(t, {(syn ? 10 : 8) << 4, flags});
    Append16(t, syn ? 64240 : fromClient ? 501 : 509);
    // Checksum and urgent pointer are 0; the checksum is filled in later.
    Append(t, {0, 0, 0, 0});
    if (syn) {
      Append(t, {2, 4});
      Append16(t, c.v6 ? 1440 : 1460);
      Append(t, {4, 2});
    } else {
      Append(t, {1, 1});
    }
    Append(t, {8, 10});
    std::uint32_t& ts = fromClient ? c.clientTs : c.serverTs;
    // Each side's timestamp clock runs in milliseconds of the gap: a gap of 18000 us adds 18.
    ts += std::uint32_t(gapUs / 1000);
    Append32(t, ts);
    // The echo is 0 only on the client's SYN, which has no ACK; the server's segments always echo
    // the client's value.
    Append32(t, (flags & 0x10) || !fromClient ? (fromClient ? c.serverTs : c.clientTs) : 0);
    // A NOP, then window scale 7.
    if (syn) Append(t, {1, 3, 3, 7});
    t.insert(t.end(), data.begin(), data.end());
    // SYN and FIN each take one sequence number: a bare SYN moves seq by 1, and a 1448-byte data
    // segment moves it by 1448.
    seq += std::uint32_t(data.size()) + (syn || (flags & 0x01) ? 1 : 0);
    const Mac& dst = fromClient ? c.peerMac : kHostMac;
    const Mac& src = fromClient ? kHostMac : c.peerMac;
    if (c.v6) {
      // The server side uses hop limit 54 and TTL 53, so its packets look as if they crossed
      // several routers.
      Add(Ipv6(dst, src, c.vlan, fromClient ? kHost6 : c.peer6, fromClient ? c.peer6 : kHost6, 6, t,
               fromClient ? 64 : 54),
          gapUs);
    } else {
      Add(Ipv4(dst, src, c.vlan, fromClient ? kHost4 : c.peer4, fromClient ? c.peer4 : kHost4, 6, t, {},
               fromClient ? 64 : 53),
          gapUs);
    }
  }
  // Three-way handshake: SYN, SYN-ACK, ACK.
  void Open(Tcp& c) {
    Segment(c, true, 0x02, {}, 3000);
    Segment(c, false, 0x12, {}, 18000);
    Segment(c, true, 0x10, {}, 60);
  }
  // FIN-ACK each way, then the client's last ACK.
  void Close(Tcp& c) {
    Segment(c, true, 0x11, {}, 40000);
    Segment(c, false, 0x11, {}, 17000);
    Segment(c, true, 0x10, {}, 50);
  }
  // `segments` full-sized data segments from the server, the host acking
  // every second one, then a mid-size tail.
  void Download(Tcp& c, int segments, std::size_t tail) {
    // The MSS less 12 bytes of timestamp option: 1460 - 12 = 1448 over IPv4, 1440 - 12 = 1428 over
    // IPv6.
    const std::size_t full = c.v6 ? 1428 : 1448;
    for (int i = 0; i < segments; ++i) {
      Segment(c, false, 0x10, Payload(full), i == 0 ? 20000 : random_.Between(10, 400));
      // The host acks after each odd-numbered segment; with 3 segments it acks once, after the
      // second.
      if (i % 2 == 1) Segment(c, true, 0x10, {}, random_.Between(20, 80));
    }
    if (tail) {
      Segment(c, false, 0x18, Payload(tail), random_.Between(10, 300));
      Segment(c, true, 0x10, {}, random_.Between(20, 80));
    }
  }
  // The peer is reached through the router. The client port is drawn from 33000..60999, above the
  // 10000 that Vary treats as ephemeral, so Vary moves it on each pass.
  Tcp Connection(bool v6, int server, std::uint16_t port, int vlan) {
    Tcp c{};
    c.v6 = v6;
    c.peerMac = kRouterMac;
    c.peer4 = Ip4{93, 184, std::uint8_t(server), std::uint8_t(10 + server)};
    c.peer6 = Server6(server);
    c.clientPort = std::uint16_t(random_.Between(33000, 60999));
    c.serverPort = port;
    c.clientSeq = random_.Next();
    c.serverSeq = random_.Next();
    c.clientTs = random_.Next();
    c.serverTs = random_.Next();
    c.vlan = vlan;
    return c;
  }

  // With answers 0 it builds a query (flags 0x0100, recursion desired); otherwise a response
  // (0x8180). Each answer names the question through the compression pointer 0xc00c, offset 12,
  // just past the DNS header. Type 28 (AAAA) gets 16 bytes of data; any other type gets 4.
  Bytes DnsQuestion(std::uint16_t id, std::string_view name, std::uint16_t type, int answers) {
    Bytes d;
    Append16(d, id);
    Append16(d, answers ? 0x8180 : 0x0100);
    Append16(d, 1);
    Append16(d, std::uint32_t(answers));
    Append(d, {0, 0, 0, 0});
    std::size_t start = 0;
    while (start < name.size()) {
      std::size_t dot = name.find('.', start);
      if (dot == std::string_view::npos) dot = name.size();
      d.push_back(std::uint8_t(dot - start));
      Append(d, name.substr(start, dot - start));
      start = dot + 1;
    }
    d.push_back(0);
    Append16(d, type);
    Append16(d, 1);
    for (int i = 0; i < answers; ++i) {
      Append(d, {0xc0, 0x0c});
      Append16(d, type);
      Append16(d, 1);
      Append32(d, 300);
      if (type == 28) {
        Append16(d, 16);
        Ip6 a = Server6(i + 1);
        d.insert(d.end(), a.begin(), a.end());
      } else {
        Append16(d, 4);
        Append(d, {93, 184, i + 1, 11 + i});
      }
    }
    return d;
  }
  // A query and its response share the id and client port. IPv6 queries go to kDns6 and IPv4
  // queries to the router.
  void Dns(bool v6, std::string_view name, std::uint16_t type, int vlan) {
    const std::uint16_t id = std::uint16_t(random_.Next());
    const std::uint16_t port = std::uint16_t(random_.Between(33000, 60999));
    const int answers = random_.Between(1, 4);
    if (v6) {
      Add(Ipv6(kRouterMac, kHostMac, vlan, kHost6, kDns6, 17, Udp(port, 53, DnsQuestion(id, name, type, 0))),
          random_.Between(1000, 90000));
      Add(Ipv6(kHostMac, kRouterMac, vlan, kDns6, kHost6, 17, Udp(53, port, DnsQuestion(id, name, type, answers))),
          random_.Between(800, 20000));
    } else {
      Add(Ipv4(kRouterMac, kHostMac, vlan, kHost4, kRouter4, 17, Udp(port, 53, DnsQuestion(id, name, type, 0))),
          random_.Between(1000, 90000));
      Add(Ipv4(kHostMac, kRouterMac, vlan, kRouter4, kHost4, 17, Udp(53, port, DnsQuestion(id, name, type, answers))),
          random_.Between(800, 20000));
    }
  }
  void Arp(int vlan) {
    Bytes b = Ethernet(kBroadcast, kHostMac, kEtherTypeArp, vlan);
    // ARP for Ethernet and IPv4 (address sizes 6 and 4), opcode 1 (request); the target MAC is
    // zero because it is unknown.
    Append(b, {0, 1, 8, 0, 6, 4, 0, 1});
    b.insert(b.end(), kHostMac.begin(), kHostMac.end());
    b.insert(b.end(), kHost4.begin(), kHost4.end());
    Append(b, {0, 0, 0, 0, 0, 0});
    b.insert(b.end(), kRouter4.begin(), kRouter4.end());
    Add(b, random_.Between(1000, 400000));
    Bytes r = Ethernet(kHostMac, kRouterMac, kEtherTypeArp, vlan);
    // Opcode 2: the router's reply to the host.
    Append(r, {0, 1, 8, 0, 6, 4, 0, 2});
    r.insert(r.end(), kRouterMac.begin(), kRouterMac.end());
    r.insert(r.end(), kRouter4.begin(), kRouter4.end());
    r.insert(r.end(), kHostMac.begin(), kHostMac.end());
    r.insert(r.end(), kHost4.begin(), kHost4.end());
    Add(r, random_.Between(200, 3000));
  }
  // Echo request (type 8) and reply (type 0) pairs to one far address. Requests come about a
  // second apart and replies 8 to 30 ms later, with TTL 57.
  void Ping(int count) {
    const std::uint16_t id = std::uint16_t(random_.Next());
    for (int i = 0; i < count; ++i) {
      for (int reply = 0; reply < 2; ++reply) {
        Bytes m;
        Append(m, {reply ? 0 : 8, 0, 0, 0});
        Append16(m, id);
        Append16(m, std::uint32_t(i + 1));
        Bytes data = Payload(56);
        m.insert(m.end(), data.begin(), data.end());
        Ip4 far{1, 1, 1, 1};
        Add(reply ? Ipv4(kHostMac, kRouterMac, 0, far, kHost4, 1, m, {}, 57)
                  : Ipv4(kRouterMac, kHostMac, 0, kHost4, far, 1, m),
            reply ? random_.Between(8000, 30000) : random_.Between(900000, 1000000));
      }
    }
  }
  // One ICMPv6 echo request (128) and reply (129).
  void Ping6() {
    const std::uint16_t id = std::uint16_t(random_.Next());
    for (int reply = 0; reply < 2; ++reply) {
      Bytes m;
      Append(m, {reply ? 129 : 128, 0, 0, 0});
      Append16(m, id);
      Append16(m, 1);
      Bytes data = Payload(56);
      m.insert(m.end(), data.begin(), data.end());
      const Ip6 far = Server6(9);
      Add(reply ? Ipv6(kHostMac, kRouterMac, 0, far, kHost6, 58, m, 57)
                : Ipv6(kRouterMac, kHostMac, 0, kHost6, far, 58, m),
          random_.Between(8000, 30000));
    }
  }
  // Neighbour solicitation of the router and its advertisement.
  void NeighbourDiscovery() {
    Bytes ns;
    Append(ns, {135, 0, 0, 0, 0, 0, 0, 0});
    ns.insert(ns.end(), kRouterLink6.begin(), kRouterLink6.end());
    // Source link-layer address option (type 1, length 1 unit of 8 bytes).
    Append(ns, {1, 1});
    ns.insert(ns.end(), kHostMac.begin(), kHostMac.end());
    const Ip6 group = SolicitedNode(kRouterLink6);
    // Neighbour discovery needs hop limit 255.
    Add(Ipv6(Ip6MulticastMac(group), kHostMac, 0, kHostLink6, group, 58, ns, 255), random_.Between(1000, 200000));
    Bytes na;
    // Flags 0x60 set Solicited and Override.
    Append(na, {136, 0, 0, 0, 0x60, 0, 0, 0});
    na.insert(na.end(), kRouterLink6.begin(), kRouterLink6.end());
    // Target link-layer address option (type 2).
    Append(na, {2, 1});
    na.insert(na.end(), kRouterMac.begin(), kRouterMac.end());
    Add(Ipv6(kHostMac, kRouterMac, 0, kRouterLink6, kHostLink6, 58, na, 255), random_.Between(100, 2000));
  }
  // An MLDv2 report behind a hop-by-hop header with Router Alert.
  void MldReport() {
    Bytes p;
    Append(p, {58, 0, 5, 2, 0, 0, 1, 0});  // next ICMPv6; Router Alert (MLD); PadN
    // MLDv2 report (type 143) with one group record.
    Append(p, {143, 0, 0, 0, 0, 0, 0, 1});
    Append(p, {4, 0, 0, 0});  // change to exclude mode
    const Ip6 mdns{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
    p.insert(p.end(), mdns.begin(), mdns.end());
    const Ip6 all{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16};
    // Next header 0 is the hop-by-hop header, and the hop limit is 1.
    Add(Ipv6(Ip6MulticastMac(all), kHostMac, 0, kHostLink6, all, 0, p, 1), random_.Between(1000, 500000));
  }
  // An IGMPv3 report with the Router Alert option (a 24-byte IP header).
  void IgmpReport() {
    Bytes m;
    // IGMPv3 report (type 0x22) with one group record.
    Append(m, {0x22, 0, 0, 0, 0, 0, 0, 1});
    Append(m, {4, 0, 0, 0, 224, 0, 0, 251});
    const Ip4 all{224, 0, 0, 22};
    // The four Router Alert option bytes make the IP header 24 bytes long. FixChecksums sums IGMP
    // without a pseudo-header.
    Add(Ipv4(Mac{0x01, 0x00, 0x5e, 0, 0, 0x16}, kHostMac, 0, kHost4, all, 2, m, {0x94, 4, 0, 0}, 1),
        random_.Between(1000, 500000));
  }
  void Mdns() {
    // An mDNS PTR question (type 12) with id 0, from the printer.
    Bytes d = DnsQuestion(0, "_ipp._tcp.local", 12, 0);
    const Ip4 group{224, 0, 0, 251};
    Add(Ipv4(Mac{0x01, 0x00, 0x5e, 0, 0, 0xfb}, kPrinterMac, 0, kPrinter4, group, 17, Udp(5353, 5353, d), {}, 255),
        random_.Between(1000, 300000));
  }
  void Ssdp() {
    Bytes text;
    Append(text,
           "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
           "LOCATION: http://192.168.1.40:80/description.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
           "SERVER: Linux/5.10 UPnP/1.0 Printer/1.0\r\nUSN: uuid:4c2b1a00::upnp:rootdevice\r\n\r\n");
    const Ip4 group{239, 255, 255, 250};
    // SSDP is sent with TTL 4.
    Add(Ipv4(Mac{0x01, 0x00, 0x5e, 0x7f, 0xff, 0xfa}, kPrinterMac, 0, kPrinter4, group, 17, Udp(1900, 1900, text),
             {}, 4),
        random_.Between(1000, 300000));
  }
  void Ntp() {
    Bytes q(48, 0);
    // 0x23: leap indicator 0, version 4, mode 3 (client).
    q[0] = 0x23;
    const Ip4 server{162, 159, 200, 1};
    Add(Ipv4(kRouterMac, kHostMac, 0, kHost4, server, 17, Udp(std::uint16_t(random_.Between(33000, 60999)), 123, q)),
        random_.Between(1000, 300000));
  }
  void HttpSession(int server, int vlan) {
    Tcp c = Connection(false, server, 80, vlan);
    Open(c);
    Bytes get;
    Append(get,
           "GET /pub/index.html HTTP/1.1\r\nHost: www.example.org\r\nUser-Agent: curl/8.5.0\r\n"
           "Accept: */*\r\n\r\n");
    Segment(c, true, 0x18, get, 100);
    Segment(c, false, 0x10, {}, 17000);
    Bytes head;
    Append(head,
           "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\nContent-Length: 5632\r\n"
           "Content-Encoding: gzip\r\n\r\n");
    // The header and body together fill exactly 1448 bytes, so the first response segment is
    // full-sized; head must stay under 1448 bytes.
    Bytes body = Payload(1448 - head.size());
    head.insert(head.end(), body.begin(), body.end());
    Segment(c, false, 0x10, head, 3000);
    Download(c, 3, 412);
    Close(c);
  }
  void TlsSession(bool v6, int server, int segments, int vlan) {
    Tcp c = Connection(v6, server, 443, vlan);
    Open(c);
    Bytes hello = Payload(517);
    // Only the TLS record header (handshake, version bytes) is set; the rest is random.
    hello[0] = 0x16, hello[1] = 0x03, hello[2] = 0x01;
    Segment(c, true, 0x18, hello, 150);
    Segment(c, false, 0x10, {}, 17000);
    Bytes serverHello = Payload(c.v6 ? 1428 : 1448);
    serverHello[0] = 0x16, serverHello[1] = 0x03, serverHello[2] = 0x03;
    Segment(c, false, 0x10, serverHello, 900);
    Segment(c, false, 0x18, Payload(std::size_t(random_.Between(600, 1300))), 60);
    Segment(c, true, 0x10, {}, 40);
    Segment(c, true, 0x18, Payload(64), 2000);
    Segment(c, true, 0x18, Payload(std::size_t(random_.Between(90, 600))), 300);
    Segment(c, false, 0x10, {}, 17000);
    Segment(c, false, 0x18, Payload(std::size_t(random_.Between(200, 600))), 2000);
    Segment(c, true, 0x10, {}, 40);
    Download(c, segments, std::size_t(random_.Between(100, 1200)));
    for (int i = 0; i < 2; ++i) {  // a request or two more on the same connection
      Segment(c, true, 0x18, Payload(std::size_t(random_.Between(40, 400))), random_.Between(5000, 200000));
      Segment(c, false, 0x18, Payload(std::size_t(random_.Between(100, 900))), random_.Between(15000, 40000));
      Segment(c, true, 0x10, {}, 40);
    }
    Close(c);
  }
  // An SSH session's keystrokes and echoes: small pushes both ways.
  void Interactive(int keys) {
    // A LAN peer: the MAC and IPv4 address are replaced after Connection, and the session starts
    // without a handshake.
    Tcp c = Connection(false, 77, 22, 0);
    c.peerMac = kPrinterMac;
    c.peer4 = Ip4{192, 168, 1, 77};
    for (int i = 0; i < keys; ++i) {
      // Keystrokes come 50 to 300 ms apart, each followed by an echo and an ACK.
      Segment(c, true, 0x18, Payload(36), random_.Between(50000, 300000));
      Segment(c, false, 0x18, Payload(36), random_.Between(500, 3000));
      Segment(c, true, 0x10, {}, random_.Between(30, 200));
    }
  }

  std::vector<TemplateFrame> frames_;
  Random random_;
  // Wraps at 65536 through the uint16 increment.
  std::uint16_t ipId_ = 0x3a00;
};

// Five rounds, each drawing on one name. Round 2 puts the ARP, IPv4 DNS, IPv4 TLS and HTTP frames
// on VLAN 10; the IPv6 frames stay untagged. Checksums are fixed only after all frames exist,
// since the builders leave them 0.
std::vector<TemplateFrame> DesktopMix::Build() {
  static constexpr std::string_view kNames[] = {"www.example.org", "cdn.example.net", "mail.example.com",
                                                "updates.example.org", "api.example.net"};
  for (int round = 0; round < 5; ++round) {
    const int tagged = round == 2 ? 10 : 0;  // one round on a tagged VLAN
    Arp(tagged);
    Dns(false, kNames[round], 1, tagged);
    Dns(true, kNames[round], 28, 0);
    // The IPv4 download grows by round: 12, 16, 20, 24 and 28 full segments.
    TlsSession(false, 20 + round, 12 + 4 * round, tagged);
    Dns(false, kNames[(round + 1) % 5], 28, tagged);
    TlsSession(true, 40 + round, 8, 0);
    HttpSession(60 + round, tagged);
    Interactive(4);
    NeighbourDiscovery();
    Ping(2);
    if (round % 2 == 0) Ping6();
    Mdns();
    if (round == 1) Ssdp();
    if (round == 3) {
      Ntp();
      MldReport();
      IgmpReport();
    }
  }
  // Every frame holds its whole datagram, so each checksum can be computed.
  for (TemplateFrame& f : frames_) FixChecksums(f.bytes);
  return std::move(frames_);
}

// ---- varying a template pass ----

bool Ipv4Unicast(const std::uint8_t* a) { return a[0] != 0 && a[0] < 224 && a[0] != 127; }
// Excludes multicast (ff) and link-local (fe80::/10), so neighbour discovery and MLD addresses
// stay as they are.
bool Ipv6Unicast(const std::uint8_t* a) { return a[0] != 0xff && !(a[0] == 0xfe && (a[1] & 0xc0) == 0x80); }

// Pass v of the template: see the comment at the top.
void Vary(Bytes& b, std::uint32_t v) {
  // Pass 0 writes the template's bytes as they are, checksums included.
  if (v == 0) return;
  const FrameBytes frame(b, int(b.size()));
  const LayerOffsets o = FrameLayerOffsets(frame);
  if (!o.Ip()) return;
  const std::size_t ip = std::size_t(o.network), t = std::size_t(o.transport);
  // low runs 0..250 and high 0..15, giving 251 * 16 = 4016 distinct pairs. Pass 1 gives low 1,
  // high 0; pass 300 gives low 49, high 1.
  const std::uint8_t low = std::uint8_t(v % 251), high = std::uint8_t(v / 251 % 16);
  if (o.kind == NetworkKind::Ipv4) {
    if (ip + 20 > b.size()) return;
    // The identification moves by 13 per pass and wraps in Put16.
    Put16(b, ip + 4, Be16(b, ip + 4) + v * 13);
    for (std::size_t a = ip + kIpAddressesAt; a < ip + kIpAddressesAt + 8; a += 4) {
      if (!Ipv4Unicast(&b[a])) continue;
      // The same XOR is applied to bytes 1 and 2 of both addresses, so a request's destination and
      // its reply's source change alike and the host byte 3 is kept.
      b[a + 2] ^= low;
      b[a + 1] ^= high;
    }
  } else {
    if (ip + kIpv6HeaderLength > b.size()) return;
    for (std::size_t a = ip + kIpv6AddressesAt; a < ip + kIpv6AddressesAt + 32; a += 16) {
      if (!Ipv6Unicast(&b[a])) continue;
      // The same XOR, on IPv6 bytes 12 and 13, next to the interface's last two bytes.
      b[a + 13] ^= low;
      b[a + 12] ^= high;
    }
  }
  // Where no TCP or UDP header is changed, only the address changes need new checksums. The
  // 20-byte check also applies to UDP.
  if (o.laterFragment || (o.ipProtocol != 6 && o.ipProtocol != 17) || t + 20 > b.size()) return FixChecksums(b);
  const std::uint16_t source = Be16(b, t), dest = Be16(b, t + 2);
  if (std::max(source, dest) >= 10000) {  // an ephemeral port, not a service's
    // The higher port is the client's in both directions, so both sides of a conversation map it
    // alike: 32768 + (port + 97v) mod 28000 lands in 32768..60767. Example: port 45000, pass 1
    // gives 45097 mod 28000 = 17097, so 49865.
    const std::size_t at = source > dest ? t : t + 2;
    Put16(b, at, 32768 + (std::max(source, dest) + v * 97) % 28000);
  }
  if (o.ipProtocol == 6) {
    // The shift wraps modulo 2^32. A sequence number and the other side's acknowledgement of it
    // move by the same amount, so they still match; the ack field changes only where the ACK bit
    // is set.
    const std::uint32_t move = v * 7919u * 4099u;
    Put32(b, t + 4, Be32(b, t + 4) + move);
    if (b[t + 13] & 0x10) Put32(b, t + 8, Be32(b, t + 8) + move);
    // The timestamp option: both values move on by the pass.
    const std::size_t end = std::min(b.size(), std::size_t(o.tcpPayload));
    for (std::size_t at = t + 20; at < end;) {
      const std::uint8_t kind = b[at];
      if (kind == 0) break;
      if (kind == 1) {
        ++at;
        continue;
      }
      // A truncated option, or one whose length is below 2 or runs past the options, ends the
      // scan.
      if (at + 1 >= end || b[at + 1] < 2 || at + b[at + 1] > end) break;
      if (kind == 8 && b[at + 1] == 10) {
        const std::uint32_t ticks = v * 2311u;
        Put32(b, at + 2, Be32(b, at + 2) + ticks);
        // An echo of 0, as on a client's SYN, means none, so it stays 0.
        if (Be32(b, at + 6)) Put32(b, at + 6, Be32(b, at + 6) + ticks);
      }
      at += b[at + 1];
    }
  }
  FixChecksums(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: tramlet-bench-gen [TEMPLATE.pcap] OUT.pcap N\n"
                 "  without a template, a built-in desktop mix is used\n");
    return 2;
  }
  // OUT and N are always the last two arguments, with or without a template.
  const char* out = argv[argc - 2];
  const long long n = std::atoll(argv[argc - 1]);
  std::string error;
  std::vector<TemplateFrame> templates;
  if (argc == 4) {
    PcapReader reader;
    if (!reader.Open(argv[1], error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    PcapFrame f;
    std::int64_t previous = 0;
    while (reader.Next(f, error) == PcapReader::Result::Frame) {
      const std::int64_t us = f.seconds * 1000000 + f.microseconds;
      // The first frame gets a 1 ms gap. Later gaps are clamped to 0..100000 us, so timestamps
      // that go backwards give 0 and long pauses become 100 ms.
      const std::int64_t gap = templates.empty() ? 1000 : std::clamp<std::int64_t>(us - previous, 0, 100000);
      templates.push_back({Bytes(f.bytes.begin(), f.bytes.end()), gap});
      previous = us;
    }
    if (templates.empty()) return std::fprintf(stderr, "%s: no frames\n", argv[1]), 1;
  } else {
    templates = DesktopMix().Build();
  }

  PcapWriter writer;
  if (!writer.Create(out, CaptureFormat::Pcap, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  // The clock counts microseconds from a fixed starting second.
  std::int64_t now = 1797156000LL * 1000000;
  Bytes frame;
  for (long long i = 0; i < n; ++i) {
    // Frame i uses template i mod size, on pass i / size. Example: with 3 templates, i = 7 is
    // template 1 on pass 2.
    const TemplateFrame& t = templates[std::size_t(i % (long long)templates.size())];
    frame = t.bytes;
    Vary(frame, std::uint32_t(i / (long long)templates.size()));
    now += t.gapUs;
    writer.Write(frame, now / 1000000, now % 1000000);
  }
  if (!writer.Close(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  return 0;
}

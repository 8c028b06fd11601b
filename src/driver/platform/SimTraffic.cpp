// The traffic mix of a simulated adapter: a small LAN with a gateway, a DNS
// server and a few other hosts, seen from the simulated adapter's port.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "driver/platform/SimNetwork.h"

namespace tramlet::sim {
namespace {

using Mac = platform::MacAddress;
using Bytes = std::vector<std::uint8_t>;

constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Mac kGatewayMac{0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x01};
constexpr Mac kHostBMac{0x00, 0x0C, 0x29, 0x51, 0x7E, 0x22};
constexpr Mac kHostCMac{0x3C, 0x97, 0x0E, 0x10, 0x20, 0x33};
// The destination of the mDNS frames built in case 6.
constexpr Mac kMdnsMac{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};

// Returns the address in host byte order. Empty or unparsable text gives the fallback, since
// inet_pton returns 1 only on success.
std::uint32_t ParseIp(const std::string& text, std::uint32_t fallback) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : fallback;
}

// Internet checksum over data, starting from sum.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t n, std::uint32_t sum = 0) {
  // Sums big-endian 16-bit words, and an odd last byte counts as a high byte. Carries are then
  // folded back in, so 0x12345 becomes 0x2346, and the result is complemented: {0x45,0x00} alone
  // gives 0xBAFF.
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += std::uint32_t(data[i] << 8 | data[i + 1]);
  if (n & 1) sum += std::uint32_t(data[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

class FrameBuilder {
 public:
  // Writes the 14-byte Ethernet header: destination, source and EtherType.
  FrameBuilder(const Mac& dst, const Mac& src, std::uint16_t type) {
    Append(dst);
    Append(src);
    Put16(type);
  }
  void Put8(std::uint8_t v) { bytes_.push_back(v); }
  // Big-endian, as the network byte order needs.
  void Put16(std::uint16_t v) { Put8(std::uint8_t(v >> 8)), Put8(std::uint8_t(v)); }
  void Put32(std::uint32_t v) { Put16(std::uint16_t(v >> 16)), Put16(std::uint16_t(v)); }
  void Append(const Mac& m) { bytes_.insert(bytes_.end(), m.begin(), m.end()); }
  void Append(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// Overwrites two bytes already present, big-endian; at+1 must be inside b.
void Set16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}

// An IPv4 frame around a transport payload, with lengths and checksums set.
Bytes Ipv4(const Mac& dst, const Mac& src, std::uint32_t sip, std::uint32_t dip, std::uint8_t proto,
           const Bytes& transport, std::uint16_t id) {
  // The 20-byte IPv4 header starts at offset 14: version 4 with a 5-word header, don't-fragment
  // set, TTL 64 and a zero checksum that is filled in at offset 24 once the header is complete.
  FrameBuilder f(dst, src, 0x0800);
  f.Put8(0x45), f.Put8(0), f.Put16(std::uint16_t(20 + transport.size())), f.Put16(id);
  f.Put16(0x4000), f.Put8(64), f.Put8(proto), f.Put16(0), f.Put32(sip), f.Put32(dip);
  Bytes& b = f.bytes();
  Set16(b, 24, Checksum(b.data() + 14, 20));
  b.insert(b.end(), transport.begin(), transport.end());
  // The transport header starts at 34. The TCP checksum sits 16 bytes into it and the UDP one 6
  // bytes in, and both cover a pseudo-header of the addresses, protocol and transport length.
  if (proto == 6 || proto == 17) {  // pseudo-header checksum
    std::uint32_t sum = (sip >> 16) + (sip & 0xFFFF) + (dip >> 16) + (dip & 0xFFFF) + proto +
                        std::uint32_t(transport.size());
    std::size_t at = 34 + (proto == 6 ? 16 : 6);
    std::uint16_t c = Checksum(b.data() + 34, transport.size(), sum);
    // In UDP a zero checksum means none was computed, so a computed zero is sent as 0xFFFF.
    Set16(b, at, proto == 17 && c == 0 ? 0xFFFF : c);
  } else if (proto == 1) {
    // ICMP has no pseudo-header, and its checksum sits 2 bytes into the message.
    Set16(b, 36, Checksum(b.data() + 34, transport.size()));
  }
  // Padding is added after the checksums and is not counted in the IP total length.
  if (b.size() < 60) b.resize(60, 0);  // Ethernet minimum without the FCS
  return b;
}

// The checksum bytes stay zero here; Ipv4 fills them in.
Bytes Udp(std::uint16_t sport, std::uint16_t dport, const Bytes& payload) {
  Bytes u = {std::uint8_t(sport >> 8), std::uint8_t(sport), std::uint8_t(dport >> 8),
             std::uint8_t(dport), 0, 0, 0, 0};
  Set16(u, 4, std::uint16_t(8 + payload.size()));
  u.insert(u.end(), payload.begin(), payload.end());
  return u;
}

// A 20-byte header: 0x50 gives a data offset of five words. The ack bytes are 00 11 22 33, and the
// zero checksum is filled in by Ipv4.
Bytes Tcp(std::uint16_t sport, std::uint16_t dport, std::uint32_t seq, std::uint8_t flags,
          std::string_view payload) {
  Bytes t = {std::uint8_t(sport >> 8), std::uint8_t(sport), std::uint8_t(dport >> 8),
             std::uint8_t(dport)};
  for (int s = 24; s >= 0; s -= 8) t.push_back(std::uint8_t(seq >> s));
  for (int s = 0; s < 4; ++s) t.push_back(std::uint8_t(0x11 * s));  // ack
  t.push_back(0x50), t.push_back(flags), t.push_back(0xFA), t.push_back(0xF0);  // window 64240
  t.push_back(0), t.push_back(0), t.push_back(0), t.push_back(0);
  t.insert(t.end(), payload.begin(), payload.end());
  return t;
}

Bytes DnsName(std::string_view dotted) {
  Bytes out;
  while (!dotted.empty()) {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    out.push_back(std::uint8_t(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  out.push_back(0);
  return out;
}

// The 12-byte header has one question, flags 0x0100 (recursion desired) for a query or 0x8180 for
// a response, and one answer in a response.
Bytes Dns(std::uint16_t id, bool response, std::string_view name, std::uint32_t answer) {
  Bytes d = {std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(response ? 0x81 : 0x01),
             std::uint8_t(response ? 0x80 : 0x00), 0, 1, 0, std::uint8_t(response ? 1 : 0), 0, 0, 0, 0};
  Bytes n = DnsName(name);
  d.insert(d.end(), n.begin(), n.end());
  d.insert(d.end(), {0, 1, 0, 1});
  if (response) {
    // 0xC00C points back to offset 12, where the question name starts. Then come type A, class IN,
    // a TTL of 0x0E10 (3600 s) and a 4-byte address.
    d.insert(d.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4});
    for (int s = 24; s >= 0; s -= 8) d.push_back(std::uint8_t(answer >> s));
  }
  return d;
}

Bytes Arp(const Mac& dst, const Mac& src, std::uint16_t op, const Mac& sha, std::uint32_t spa,
          const Mac& tha, std::uint32_t tpa) {
  FrameBuilder f(dst, src, 0x0806);
  // Hardware type Ethernet, protocol IPv4, address lengths 6 and 4; op 1 is a request and 2 a
  // reply.
  f.Put16(1), f.Put16(0x0800), f.Put8(6), f.Put8(4), f.Put16(op);
  f.Append(sha), f.Put32(spa), f.Append(tha), f.Put32(tpa);
  // 42 bytes of header and ARP body are padded to the 60-byte minimum.
  f.bytes().resize(60, 0);
  return f.bytes();
}

}  // namespace

std::vector<std::uint8_t> MakeTrafficFrame(const SimAdapterConfig& adapter, std::uint32_t index,
                                           std::uint32_t random) {
  const Mac& own = adapter.mac;
  const std::uint32_t ip = ParseIp(adapter.ip, 0xC0A83210);
  const std::uint32_t mask = ParseIp(adapter.mask, 0xFFFFFF00);
  const std::uint32_t net = ip & mask;
  const std::uint32_t gateway = ParseIp(adapter.gateway, net | 1);
  const std::uint32_t dns = ParseIp(adapter.dnsServer, gateway);
  const std::uint32_t hostB = net | 0x21, hostC = net | 0x33;
  const std::uint32_t web = 0x5DB8D822;  // a server beyond the gateway
  // Source ports fall in 49152 to 65151.
  const std::uint16_t ephemeral = std::uint16_t(49152 + random % 16000);
  const std::uint16_t id = std::uint16_t(random >> 8);
  // Ten kinds in turn, so consecutive indexes cycle through every kind. Cases 7 and 8 are
  // addressed to other hosts' MACs.
  switch (index % 10) {
    case 0:  // the gateway asks for our address
      return Arp(kBroadcast, kGatewayMac, 1, kGatewayMac, gateway, Mac{}, ip);
    case 1:  // host B answers our ARP request
      return Arp(own, kHostBMac, 2, kHostBMac, hostB, own, ip);
    case 2:  // a web page arrives through the gateway
      return Ipv4(own, kGatewayMac, web, ip, 6,
                  Tcp(80, ephemeral, random, 0x18,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<p>Hello</p>\n"),
                  id);
    case 3:  // a DNS answer
      return Ipv4(own, kGatewayMac, dns, ip, 17,
                  Udp(53, ephemeral, Dns(id, true, "www.example.com", web)), id);
    case 4: {  // host B pings us
      // Type 8 is an echo request; its checksum is filled in by Ipv4.
      Bytes icmp = {8, 0, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id), 0, std::uint8_t(random)};
      for (int i = 0; i < 32; ++i) icmp.push_back(std::uint8_t('a' + i % 23));
      return Ipv4(own, kHostBMac, hostB, ip, 1, icmp, id);
    }
    case 5: {  // a NetBIOS name query broadcast by host C
      Bytes nb = {std::uint8_t(id >> 8), std::uint8_t(id), 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0x20};
      for (int i = 0; i < 32; ++i) nb.push_back(std::uint8_t('A' + (i % 2 ? 1 : 4)));
      nb.insert(nb.end(), {0, 0, 0x20, 0, 1});
      return Ipv4(kBroadcast, kHostCMac, hostC, net | ~mask, 17, Udp(137, 137, nb), id);
    }
    case 6:  // an mDNS query of host C
      return Ipv4(kMdnsMac, kHostCMac, hostC, 0xE00000FB, 17,
                  Udp(5353, 5353, Dns(0, false, "printer.local", 0)), id);
    case 7:  // TCP between two other hosts: only promiscuous mode shows it
      return Ipv4(kHostCMac, kHostBMac, hostB, hostC, 6, Tcp(ephemeral, 23, random, 0x18, "ls -l\r\n"), id);
    case 8:  // host B asks the DNS server: another host's frame too
      return Ipv4(kGatewayMac, kHostBMac, hostB, dns, 17,
                  Udp(ephemeral, 53, Dns(id, false, "mail.example.org", 0)), id);
    default:  // our TCP connection gets a SYN-ACK
      return Ipv4(own, kGatewayMac, web, ip, 6, Tcp(443, ephemeral, random, 0x12, ""), id);
  }
}

}  // namespace tramlet::sim

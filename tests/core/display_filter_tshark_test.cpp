// The display filter next to tshark's -Y: for every expression of the
// table, the frame numbers tshark keeps equal the ones the filter keeps, on
// the real-traffic fixtures and a capture of made frames (options, tags,
// PPPoE, ICMP errors, bare acknowledgements on application ports), written
// together into one file so tshark runs once per expression.
//
// tshark runs with reassembly off, as the filter judges each frame on its
// own: a fragment or segment is never put together with the ones before it.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/decode_tshark.h"
#include "core/frame_builders.h"
#include "filter/DisplayFilter.h"

namespace tramlet::test {
namespace {

Ip4 Addresses(Ip4Address source, Ip4Address dest, std::uint8_t ttl = 64) {
  Ip4 ip;
  ip.source = source;
  ip.dest = dest;
  ip.ttl = ttl;
  return ip;
}

// Frames the fixtures lack, each showing a layout or a meaning.
std::vector<Bytes> MadeFrames() {
  std::vector<Bytes> out;
  const Ip4Address client{192, 168, 7, 20}, server{10, 20, 30, 40};
  // A SYN with MSS, SACK, timestamps and window scale, IP options, 802.1Q 12.
  Tcp syn{.sport = 51000, .dport = 23, .flags = 0x02, .seq = 1, .ack = 0};
  syn.options = Hex("0204 05b4 0402 080a 0000 0001 0000 0000 0103 0307");
  Ip4 withOptions = Addresses(client, server, 3);
  withOptions.options = Hex("94 04 0000");
  out.push_back(Tagged(TcpFrame(syn, {}, withOptions), 12, 5));
  // Telnet: data both ways, and the bare ACKs (padded) in between.
  Tcp toServer{.sport = 51000, .dport = 23, .flags = 0x18, .seq = 2, .ack = 100, .options = TimestampOptions()};
  Tcp toClient{.sport = 23, .dport = 51000, .flags = 0x18, .seq = 100, .ack = 6, .options = TimestampOptions()};
  out.push_back(TcpFrame(toClient, Text("login: "), Addresses(server, client, 61)));
  toServer.flags = 0x10;
  out.push_back(Pad(TcpFrame(toServer, {}, Addresses(client, server))));
  toServer.flags = 0x18;
  out.push_back(TcpFrame(toServer, Text("root\r\n"), Addresses(client, server)));
  // FTP: a command, a bare ACK, a reset and a FIN on the control port.
  Tcp ftp{.sport = 40100, .dport = 21, .flags = 0x18, .seq = 7, .ack = 9};
  out.push_back(TcpFrame(ftp, Text("NOOP\r\n"), Addresses(client, server)));
  ftp.flags = 0x10;
  out.push_back(Pad(TcpFrame(ftp, {}, Addresses(client, server))));
  ftp.flags = 0x04;
  out.push_back(Pad(TcpFrame(ftp, {}, Addresses(client, server))));
  ftp.flags = 0x11;
  out.push_back(Pad(TcpFrame(ftp, {}, Addresses(client, server))));
  // DNS over TCP (length-prefixed query), and its bare ACK.
  Tcp dns{.sport = 45000, .dport = 53, .flags = 0x18};
  out.push_back(TcpFrame(dns, Hex("001d 1234 0100 0001 0000 0000 0000 07 6578616d706c65 03 636f6d 00 0001 0001"),
                         Addresses(client, {10, 20, 30, 53})));
  dns.flags = 0x10;
  out.push_back(Pad(TcpFrame(dns, {}, Addresses(client, {10, 20, 30, 53}))));
  // HTTP over IPv6 on 8080 behind a hop-by-hop header.
  Ip6 v6;
  v6.extensions = {HopByHopRouterAlert()};
  out.push_back(Tcp6Frame(Tcp{.sport = 50123, .dport = 8080, .flags = 0x18}, Text("GET / HTTP/1.1\r\n\r\n"), v6));
  // UDP port unreachable quoting a datagram to 33434 (traceroute).
  Ip4 icmp = Addresses(server, client, 250);
  icmp.protocol = 1;
  const Bytes quoted = Ip4Packet(Addresses(client, server, 1), UdpDatagram(40000, 33434, Text("probe")));
  out.push_back(IpFrame(icmp, Concat({Hex("0303 0000 00000000"), quoted})));
  // Time exceeded quoting a TCP SYN.
  const Bytes quotedTcp = Ip4Packet(Addresses(client, {10, 99, 0, 2}, 1), TcpSegment(Tcp{.sport = 51001, .dport = 80, .flags = 0x02}, {}));
  out.push_back(IpFrame(icmp, Concat({Hex("0b00 0000 00000000"), quotedTcp})));
  // ICMPv6 port unreachable quoting a datagram to 2001:db8::99 port 33435.
  Ip6 quotedV6;
  quotedV6.source = kDestIp6;
  quotedV6.dest = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};
  quotedV6.nextHeader = 17;
  Ip6 reporter;
  reporter.source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x98};
  reporter.dest = kDestIp6;
  out.push_back(Icmp6Frame(Icmp6Message(1, 4, Concat({Hex("00000000"), Ip6Packet(quotedV6, UdpDatagram(40010, 33435, Text("p")))})),
                           reporter));
  // DNS in 802.1ad + 802.1Q, and mDNS.
  out.push_back(Tagged(Tagged(UdpFrame(40001, 53, Hex("abcd 0100 0001 0000 0000 0000 00 0001 0001"), Addresses(client, server)), 7),
                       300, 0, 0x88A8));
  out.push_back(UdpFrame(5353, 5353, Hex("0000 0000 0001 0000 0000 0000 00 000c 0001"),
                         Addresses(client, {224, 0, 0, 251}, 255)));
  // SNMP trap inside a PPPoE session.
  out.push_back(PppoeFrame(0x1234, Ip4Packet(Addresses({100, 64, 0, 9}, server), UdpDatagram(40002, 162, Hex("3003 020100")))));
  // BOOTP/DHCP discover, padded to its 300 bytes.
  Bytes bootp(240, 0);
  bootp[0] = 1, bootp[1] = 1, bootp[2] = 6;
  PutBe32(bootp, 236, 0x63825363);
  out.push_back(UdpFrame(68, 67, bootp, Addresses({0, 0, 0, 0}, {255, 255, 255, 255})));
  // DHCPv6 solicit (not DHCP).
  out.push_back(Udp6Frame(546, 547, Hex("01 000001")));
  // A UDP datagram to DNS in two IPv4 fragments.
  Ip4 first = Addresses(client, server);
  first.flags = 0x20;
  first.identification = 0x4444;
  out.push_back(IpFrame(first, UdpDatagram(40003, 53, Bytes(24, 0x41))));
  Ip4 later = first;
  later.flags = 0x00;
  later.fragmentLow = 4;  // offset 32
  out.push_back(IpFrame(later, Bytes(16, 0x42)));
  // PPPoE discovery: a PADI looking for any service.
  out.push_back(Pad(EthernetFrame(0x8863, Hex("1109 0000 0004 0101 0000"), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff})));
  // STP configuration BPDU and an ARP request.
  out.push_back(Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 00 8000 0011 2233 4455 0000 0000 8000 0011 2233 4455 8001 0000 1400 0200 0f00"))));
  out.push_back(Pad(EthernetFrame(0x0806, Hex("0001 0800 0604 0001 00a0c9010203 c0a80714 000000000000 0a141e28"),
                                  {0xff, 0xff, 0xff, 0xff, 0xff, 0xff})));
  return out;
}

// One pcap file of all the frames, in order.
std::string WriteCapture(const std::vector<Bytes>& frames) {
  const std::string path = testing::TempDir() + "tramlet-display-filter.pcap";
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  if (!d) return {};
  long seconds = 1700000000;
  for (const Bytes& f : frames) {
    pcap_pkthdr h{};
    h.ts.tv_sec = seconds++;
    h.caplen = h.len = bpf_u_int32(f.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, f.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
  return path;
}

std::set<int> TsharkKeeps(const std::string& pcap, const std::string& expression, std::string& error) {
  const std::string cmd = "tshark -n -r '" + pcap +
                          "' -o ip.defragment:FALSE -o ipv6.defragment:FALSE -o tcp.desegment_tcp_streams:FALSE "
                          "-Y '" + expression + "' -T fields -e frame.number 2>&1";
  std::set<int> kept;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return kept;
  char line[512];
  while (std::fgets(line, sizeof line, p.get())) {
    if (line[0] >= '0' && line[0] <= '9') kept.insert(std::atoi(line));
    else if (std::string_view(line).find("Running as user") == std::string_view::npos) error += line;
  }
  return kept;
}

std::string Numbers(const std::set<int>& s) {
  std::string out;
  for (int n : s) out += std::to_string(n) + " ";
  return out;
}

// Each field, each operator, networks, logic, IPv6, tagged frames and
// frames with IPv4 and TCP options. Left out: pppoe (tshark knows the name but puts only pppoed or
// pppoes in a frame, so it keeps nothing; here it keeps both kinds).
constexpr const char* kExpressions[] = {
    "frame.number == 7",
    "frame.number >= 20 && frame.number < 25",
    "frame.len > 1000",
    "frame.len <= 60",
    "frame.len == 0x3c",
    "eth.src == 02:00:00:00:00:0a",
    "eth.dst == ff:ff:ff:ff:ff:ff",
    "eth.addr == 00-11-22-33-44-55",
    "eth.addr != ff:ff:ff:ff:ff:ff",
    "eth.type == 0x0800",
    "eth.type == 0x8100",
    "eth.type == 0x88a8",
    "eth.type == 0x86dd",
    "eth.type != 0x0800",
    "eth.type",
    "vlan.id == 12",
    "vlan.id == 7",
    "vlan.id < 6",
    "vlan.id",
    "vlan",
    "ip.src == 10.99.0.1",
    "ip.dst == 10.99.0.2",
    "ip.addr == 10.99.0.2",
    "ip.addr != 10.99.0.2",
    "ip.addr == 10.0.0.0/8",
    "ip.addr == 192.168.0.0/16",
    "ip.src == 10.64.0.0/10",
    "ip.addr != 10.0.0.0/8",
    "ip.addr > 10.20.0.0",
    "ip.proto == 17",
    "ip.proto == 1",
    "ip.proto != 6",
    "ip.ttl == 64",
    "ip.ttl < 10",
    "ip.ttl >= 128",
    "ipv6.src == fe80::/10",
    "ipv6.dst == ff02::/16",
    "ipv6.src == fd00:99::2",
    "ipv6.addr == 2001:db8::/32",
    "ipv6.addr != fe80::/10",
    "ipv6.addr == 2001:db8::99",
    "ipv6.src == 2001:db8::1 && icmpv6",
    "ipv6.nxt == 0",
    "ipv6.hlim == 255",
    "tcp.srcport == 80",
    "tcp.dstport == 21",
    "tcp.port == 21",
    "tcp.port != 21",
    "tcp.port >= 49152",
    "tcp.port == 23",
    "tcp.len > 0",
    "tcp.len == 0 && tcp.port == 21",
    "tcp.flags.syn == 1",
    "tcp.flags.syn == 1 && tcp.flags.ack == 0",
    "tcp.flags.ack == 0",
    "tcp.flags.fin == 1",
    "tcp.flags.reset == 1",
    "tcp.flags.syn",
    "tcp.flags == 0x018",
    "tcp.flags.push == 1 && tcp.flags.urg == 0",
    "udp.srcport == 53",
    "udp.dstport == 67",
    "udp.port == 53",
    "udp.port != 53",
    "udp.port == 33434",
    "udp.port == 33435 && icmpv6.type == 1",
    "icmp.type == 8",
    "icmp.type == 0 || icmp.type == 3",
    "icmp.code == 3",
    "icmpv6.type == 135",
    "icmpv6.type >= 133 && icmpv6.type <= 137",
    "arp",
    "ip",
    "ipv6",
    "tcp",
    "udp",
    "icmp",
    "icmpv6",
    "igmp",
    "dns",
    "http",
    "ftp",
    "dhcp",
    "snmp",
    "telnet",
    "tftp",
    "tftp && udp.srcport != 69",
    "pppoes",
    "pppoed",
    "ppp",
    "stp",
    "llc",
    "!tcp",
    "not ip and not ipv6",
    "tcp or udp",
    "ip && !tcp && !udp",
    "(ip.addr == 10.99.0.1 || ipv6) && tcp.port == 80",
    "!(tcp.port == 80) && tcp",
    "dns && ip.addr == 10.0.0.0/8",
    "http && vlan",
    "tcp.port == 80 && !http",
    "ftp && tcp.len < 10",
    "frame contains \"GET\"",
    "frame contains 47:45:54",
    "frame contains \"\\r\\n\"",
    "frame contains 00:a0:c9 and ip",
    "eth.type == 0x8864 && udp",
};

TEST(DisplayFilterTshark, KeepsWhatTsharkKeeps) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed: the display filter is not compared with it";
  std::vector<Bytes> frames;
  for (const char* name : {"real-traffic.pcap", "modern-traffic.pcap", "desktop-mix.pcap"}) {
    std::vector<Bytes> more = ReadPcap(std::string(TRAMLET_TEST_DATA) + "/decode/" + name);
    ASSERT_FALSE(more.empty()) << name;
    frames.insert(frames.end(), more.begin(), more.end());
  }
  const std::vector<Bytes> made = MadeFrames();
  frames.insert(frames.end(), made.begin(), made.end());
  const std::string pcap = WriteCapture(frames);
  ASSERT_FALSE(pcap.empty());

  // tshark a few at a time.
  const std::size_t n = std::size(kExpressions);
  using Result = std::pair<std::set<int>, std::string>;  // frames kept, tshark's complaint
  std::vector<Result> results(n);
  constexpr std::size_t kAtOnce = 3;
  for (std::size_t start = 0; start < n; start += kAtOnce) {
    std::vector<std::future<Result>> batch;
    for (std::size_t i = start; i < std::min(n, start + kAtOnce); ++i)
      batch.push_back(std::async(std::launch::async, [&pcap, i] {
        Result r;
        r.first = TsharkKeeps(pcap, kExpressions[i], r.second);
        return r;
      }));
    for (std::size_t i = start; i < std::min(n, start + kAtOnce); ++i) results[i] = batch[i - start].get();
  }

  for (std::size_t i = 0; i < n; ++i) {
    const std::string expression = kExpressions[i];
    const auto& [tshark, error] = results[i];
    ASSERT_TRUE(error.empty()) << expression << ": tshark says " << error;
    FilterError compileError;
    std::optional<DisplayFilter> filter = DisplayFilter::Compile(expression, compileError);
    ASSERT_TRUE(filter) << expression << ": " << compileError.reason;
    std::set<int> ours;
    FilterPass pass;  // in file order, as a listing tests them
    for (std::size_t k = 0; k < frames.size(); ++k)
      if (filter->Matches(FilterFrame{int(k + 1), View(frames[k]), {}, &pass})) ours.insert(int(k + 1));
    EXPECT_EQ(ours, tshark) << expression << "\n  ours only:   " << Numbers([&] {
      std::set<int> d;
      for (int x : ours) if (!tshark.count(x)) d.insert(x);
      return d;
    }()) << "\n  tshark only: " << Numbers([&] {
      std::set<int> d;
      for (int x : tshark) if (!ours.count(x)) d.insert(x);
      return d;
    }());
  }
  std::remove(pcap.c_str());
}

}  // namespace
}  // namespace tramlet::test

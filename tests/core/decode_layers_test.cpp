// The decode tree of frames whose layers do not sit where 20-byte IP and
// TCP headers put them: TCP and IPv4 options, VLAN tags, PPPoE control
// frames, IPv6 with its extension headers and ICMPv6, later fragments and
// the topology change BPDU. Each line must read, and select, its own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/decode_fixture.h"

namespace tramlet::test {
namespace {

const DecodedLine* Find(const std::vector<DecodedLine>& lines, std::string_view prefix) {
  for (const DecodedLine& l : lines)
    if (l.text.starts_with(prefix)) return &l;
  return nullptr;
}

// The line starting with `prefix`: its whole text and its range.
std::string Line(const std::vector<DecodedLine>& lines, std::string_view prefix) {
  const DecodedLine* l = Find(lines, prefix);
  return l ? l->text + " | " + RangeText(l->range) : "(no line " + std::string(prefix) + ")";
}

bool HasLayer(const std::vector<DecodedLine>& lines, std::string_view name) {
  for (const DecodedLine& l : lines)
    if (l.depth == 0 && l.text.starts_with(std::string(name) + ":   ---")) return true;
  return false;
}

// The one's-complement sum the way RFC 1071 writes it (big-endian words).
std::uint16_t Rfc1071(const Bytes& b, std::size_t from, std::size_t n, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < n; i += 2) sum += std::uint32_t(b[from + i] << 8 | (i + 1 < n ? b[from + i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

// The checksum of the upper layer at `at` of an untagged IPv6 frame without
// extension headers, over the IPv6 pseudo header; `field` is its place.
std::uint16_t Ip6UpperChecksum(Bytes f, std::size_t at, std::size_t field) {
  const std::size_t len = f.size() - at;
  f[at + field] = f[at + field + 1] = 0;
  std::uint32_t pseudo = 0;
  for (std::size_t i = 0; i < 32; i += 2) pseudo += std::uint32_t(f[22 + i] << 8 | f[22 + i + 1]);
  pseudo += std::uint32_t(len) + f[20];
  return Rfc1071(f, at, len, pseudo);
}

Bytes LinuxHttpGet() {
  Tcp tcp{.sport = 51000, .dport = 80, .options = TimestampOptions(1000, 2000)};
  return WithChecksums(TcpFrame(tcp, Text("GET / HTTP/1.1\r\nHost: a\r\n\r\n")));
}

TEST(DecodeLayers, TcpTimestampsShiftTheApplicationLayer) {
  DecodeFixture fx;
  const auto lines = fx.Decode(LinuxHttpGet());
  EXPECT_EQ(Line(lines, "TCP: No operation = "), "TCP: No operation = 1 | 54-55");
  EXPECT_EQ(Line(lines, "TCP: No operation. = "), "TCP: No operation. = 1 | 55-56");
  EXPECT_EQ(Line(lines, "TCP: Timestamp value"), "TCP: Timestamp value = 1000 | 56-66");
  EXPECT_EQ(Line(lines, "TCP: Timestamp echo reply"), "TCP: Timestamp echo reply = 2000 | 62-66");
  EXPECT_TRUE(Find(lines, "TCP: CheckSum")->text.ends_with("(Correct)"));
  EXPECT_EQ(RangeText(Find(lines, "TCP:   ---")->range), "34-66");
  // The request, read after the options.
  EXPECT_EQ(Line(lines, "HTTP: Line 1"), "HTTP: Line 1 = GET / HTTP/1.1\r | 66-82");
}

// FTP's data connection: the lines start right after the TCP header when its
// options fill the 12 bytes the layer skips, and at the payload when the
// header holds more (timestamps and a SACK block), as the row reads them.
TEST(DecodeLayers, FtpDataLinesStartWhereTheRowReadsThem) {
  DecodeFixture fx;
  const Bytes sack = Hex("0101 050a 00000010 00000020");  // NOP, NOP, SACK 16-32
  for (const auto& [options, start] : {std::pair{TimestampOptions(), 66}, std::pair{Concat({TimestampOptions(), sack}), 78}}) {
    Tcp tcp{.sport = 20, .dport = 40001, .flags = 0x18, .options = options};
    const auto lines = fx.Decode(WithChecksums(TcpFrame(tcp, Text("total 0\r\n"))));
    EXPECT_EQ(Line(lines, "FTP': Line 1"),
              "FTP': Line 1 = total 0\r | " + std::to_string(start) + "-" + std::to_string(start + 9));
  }
}

// Behind a tag every line of every layer, header lines included, selects the
// bytes it selects in the untagged frame, four further on (SNMP's header rule
// among them).
TEST(DecodeLayers, ATagMovesEveryRangeByItsFourBytes) {
  DecodeFixture fx;
  const Bytes snmp = WithChecksums(UdpFrame(1161, 161, Concat({Hex("30 26 02 01 00 04 06"), Text("public"),
                                                               Hex("A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08"
                                                                   "2B 06 01 02 01 01 01 00 05 00")})));
  for (const Bytes& plain : {snmp, LinuxHttpGet()}) {
    const auto untagged = fx.Decode(plain);
    const auto tagged = fx.Decode(Tagged(plain, 5));
    for (const DecodedLine& l : untagged) {
      if (l.text.starts_with("DLC") || !l.range) continue;
      const DecodedLine* t = Find(tagged, l.text);
      ASSERT_NE(t, nullptr) << l.text;
      EXPECT_EQ(RangeText(t->range), RangeText(ByteRange{l.range->start + 4, l.range->end + 4})) << l.text;
    }
  }
}

// The scan covers the option area the data offset gives, every option a
// Linux host sends and an unknown one by its length, and stops there: a
// payload is never read as options.
TEST(DecodeLayers, TcpOptionsAreReadFromTheOptionAreaOnly) {
  struct Case {
    const char* what;
    Bytes options;
    Bytes payload;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"Linux SYN", Hex("02 04 05 B4 04 02 08 0A 00000001 00000000 01 03 03 07"), {},
       {"TCP: Maximum segment size = 1460 | 54-58", "TCP: SACK permitted = 1 | 58-60",
        "TCP: Timestamp value = 1 | 60-70", "TCP: Timestamp echo reply = 0 | 66-70", "TCP: No operation = 1 | 70-71",
        "TCP: Window scale factor = 7 | 71-74"}},
      {"SACK blocks, unknown kind, end of list",
       Hex("01 01 05 0A 00000064 000000C8 1E 04 AB CD 00 00 00 00"), Text("x"),
       {"TCP: No operation = 1 | 54-55", "TCP: No operation. = 1 | 55-56",
        "TCP: Selective acknowledgement = 100-200 | 56-66", "TCP: Option kind 30 = 4 Bytes | 66-70",
        "TCP: End of option list = 4 Bytes | 70-74"}},
      {"no options, a payload that looks like one", {}, Hex("02 04 05 B4 01 01 01 01"), {"TCP: No TCP options | -"}},
      {"an option longer than the area", Hex("02 08 05 B4"), {}, {"TCP: Malformed option = 4 Bytes | 54-58"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeFixture fx;
    Tcp tcp{.sport = 40000, .dport = 40001, .flags = 0x02, .options = c.options};
    const auto lines = fx.Decode(WithChecksums(TcpFrame(tcp, c.payload)));
    std::vector<std::string> got;
    bool after = false;
    for (const DecodedLine& l : lines) {
      if (l.text.starts_with("TCP: Urgent Pointer")) after = true;
      else if (after && l.text != "TCP: .") got.push_back(l.text + " | " + RangeText(l.range));
      if (l.text == "TCP: .") break;
    }
    EXPECT_EQ(got, c.want);
  }
}

// Decoding again without selecting a row first (the command line, repair)
// must not pile the options of the last frame up in the definitions.
TEST(DecodeLayers, DecodingTheSameFrameTwiceGivesTheSameTree) {
  DecodeFixture fx;
  const int i = fx.List(LinuxHttpGet());
  const auto first = fx.Select(i);
  Bytes again = LinuxHttpGet();
  fx.Decoder().DecodeFrameDetail(std::span(again), int(again.size()), fx.Row(i), fx.tree);
  fx.Decoder().DecodeFrameDetail(std::span(again), int(again.size()), fx.Row(i), fx.tree);
  std::vector<DecodedLine> second;
  for (int n = 1; n <= fx.tree.LineCount(); ++n)
    second.push_back({fx.tree.Line(n)->text, fx.tree.LineDepth(n), fx.tree.Line(n)->Selection()});
  EXPECT_EQ(Listing(second), Listing(first));
}

// An IGMPv3 report (what Linux sends) names its groups in records, each line
// selecting its record; the next version 2 report shows its group address again.
TEST(DecodeLayers, Igmpv3ReportsShowTheirGroupRecords) {
  DecodeFixture fx;
  Ip4 ip{.protocol = 2, .dest = {224, 0, 0, 22}, .ttl = 1, .options = Hex("94 04 00 00")};
  const Bytes v3 = WithChecksums(IpFrame(ip, Hex("22 00 0000 0000 0002"
                                                 "04 00 0000 EF010203"               // exclude, no sources
                                                 "01 00 0001 EF010204 0A000001")));  // include, one source
  const auto lines = fx.Decode(v3);
  EXPECT_EQ(Line(lines, "IGMP: Number of Group Records"), "IGMP: Number of Group Records = 2, Hex = 0002 | 44-46");
  EXPECT_EQ(Line(lines, "IGMP: Group Record 1"),
            "IGMP: Group Record 1 = Change To Exclude Mode, Sources = 0, Multicast Address = 239.1.2.3 | 46-54");
  EXPECT_EQ(Line(lines, "IGMP: Group Record 2"),
            "IGMP: Group Record 2 = Mode Is Include, Sources = 1, Multicast Address = 239.1.2.4 | 54-66");
  EXPECT_EQ(RangeText(Find(lines, "IGMP:   ---")->range), "38-66");
  EXPECT_TRUE(Find(lines, "IGMP: CheckSum")->text.ends_with("(Correct)"));
  EXPECT_EQ(Find(lines, "IGMP: Group Address"), nullptr);
  const auto v2 = fx.Decode(WithChecksums(IpFrame(ip, Hex("16 00 0000 EF010203"))));
  EXPECT_EQ(Line(v2, "IGMP: Group Address"), "IGMP: Group Address = 239.1.2.3 | 42-46");
  EXPECT_EQ(Find(v2, "IGMP: Group Record"), nullptr);
}

// An IGMP report with a Router Alert: the checksum covers the whole header,
// the options are one line of their bytes, IGMP starts after them.
TEST(DecodeLayers, IpOptionsAreOneLineAndTheChecksumCoversThem) {
  DecodeFixture fx;
  Ip4 ip{.protocol = 2, .dest = {224, 0, 0, 22}, .ttl = 1, .options = Hex("94 04 00 00")};
  const auto lines = fx.Decode(WithChecksums(IpFrame(ip, Hex("16 00 0000 E0000016"))));
  EXPECT_TRUE(Find(lines, "IP: Header CheckSum")->text.ends_with("(Correct)")) << Find(lines, "IP: Header CheckSum")->text;
  EXPECT_EQ(Line(lines, "IP: Options"), "IP: Options = 4 Bytes, Hex = 94040000 | 34-38");
  EXPECT_EQ(RangeText(Find(lines, "IP:   ---")->range), "14-38");
  EXPECT_EQ(Line(lines, "IGMP: Group Address"), "IGMP: Group Address = 224.0.0.22 | 42-46");
  EXPECT_TRUE(Find(lines, "IGMP: CheckSum")->text.ends_with("(Correct)"));
  // Without options there is no such line.
  EXPECT_EQ(Find(fx.Decode(WithChecksums(IpFrame(Ip4{.protocol = 2}, Hex("16 00 0000 E0000016")))), "IP: Options"),
            nullptr);
}

TEST(DecodeLayers, VlanTagsAreLinesOfTheDataLinkBlock) {
  DecodeFixture fx;
  const Bytes dns = UdpFrame(1053, 53, Hex("0001 0100 0001 0000 0000 0000 01 61 00 0001 0001"));
  const auto lines = fx.Decode(Tagged(Tagged(dns, 100, 3), 20, 0, 0x88A8));
  EXPECT_EQ(Line(lines, "DLC:  VLAN tag 1"), "DLC:  VLAN tag 1   = 802.1ad, VLAN ID = 20, Priority = 0 | 12-16");
  EXPECT_EQ(Line(lines, "DLC:  VLAN tag 2"), "DLC:  VLAN tag 2   = 802.1Q, VLAN ID = 100, Priority = 3 | 16-20");
  EXPECT_EQ(Line(lines, "DLC:  Ethertype"), "DLC:  Ethertype   = (0800) | 20-22");
  EXPECT_EQ(RangeText(Find(lines, "DLC:   ---")->range), "0-22");
  EXPECT_EQ(Line(lines, "IP: Source Address"), "IP: Source Address = 192.168.1.10 | 34-38");
  EXPECT_EQ(Line(lines, "UDP: Source Port"), "UDP: Source Port = 1053, Hex = 041D | 42-44");
  EXPECT_TRUE(HasLayer(lines, "DNS"));
}

TEST(DecodeLayers, AnEthertypeIsNeverAnIeee8023Length) {
  DecodeFixture fx;
  const auto lines = fx.Decode(Icmp6Frame(Icmp6Message(128, 0)));
  EXPECT_EQ(Line(lines, "DLC:  Ethertype"), "DLC:  Ethertype   = (86DD) | 12-14");
  EXPECT_EQ(Find(lines, "DLC:  802.3 length"), nullptr);
  EXPECT_FALSE(HasLayer(lines, "LLC"));
}

TEST(DecodeLayers, PppoeControlFramesNameTheirPppProtocol) {
  struct Case {
    std::uint16_t protocol;
    const char* name;
  };
  for (const Case& c : {Case{0xC021, "LCP"}, Case{0x8021, "IPCP"}, Case{0xC023, "PAP"}, Case{0xC223, "CHAP"},
                        Case{0x8057, "IPV6CP"}, Case{0x80FD, "CCP"}, Case{0xC025, "C025 ( Hex )"}}) {
    SCOPED_TRACE(c.name);
    DecodeFixture fx;
    const auto lines = fx.Decode(Pad(PppoeFrame(1, Hex("01 01 000E 0104 05D4 0506 12345678"), c.protocol)));
    EXPECT_EQ(Line(lines, "PPPOE: PPP Protocol Name"),
              std::string("PPPOE: PPP Protocol Name = ") + c.name + " | 20-22");
    EXPECT_FALSE(HasLayer(lines, "IP"));
    EXPECT_FALSE(HasLayer(lines, "ICMP"));
  }
  // PPP 0x0057 carries IPv6.
  DecodeFixture fx;
  const auto lines = fx.Decode(PppoeFrame(1, Ip6Packet(Ip6{.nextHeader = 58}, Icmp6Message(128, 0)), 0x0057));
  EXPECT_EQ(Line(lines, "IPV6: Source Address"), "IPV6: Source Address = fe80::a | 30-46");
  EXPECT_TRUE(HasLayer(lines, "ICMPV6"));
}

TEST(DecodeLayers, Ipv6HeaderLines) {
  DecodeFixture fx;
  Bytes f = Icmp6Frame(Icmp6Message(128, 0, Hex("1234 0007 61626364")));
  f[14] = 0x6B;  // traffic class 0xB8 (DSCP 46), flow label 0x12345
  f[15] = 0x81;
  f[16] = 0x23;
  f[17] = 0x45;
  const auto lines = fx.Decode(f);
  EXPECT_EQ(Line(lines, "IPV6: Version"), "IPV6: Version = 6, Binary = 0110 | 14-15");
  EXPECT_EQ(Line(lines, "IPV6: Traffic Class"), "IPV6: Traffic Class = 184, Hex = B8, DSCP = 46, ECN = 0 | 14-16");
  EXPECT_EQ(Line(lines, "IPV6: Flow Label"), "IPV6: Flow Label = 74565, Hex = 12345 | 15-18");
  EXPECT_EQ(Line(lines, "IPV6: Payload Length"), "IPV6: Payload Length = 12, Hex = 000C | 18-20");
  EXPECT_EQ(Line(lines, "IPV6: Next Header"), "IPV6: Next Header = 58, Hex = 3A | 20-21");
  EXPECT_EQ(Line(lines, "IPV6: Hop Limit"), "IPV6: Hop Limit = 64, Hex = 40 | 21-22");
  EXPECT_EQ(Line(lines, "IPV6: Source Address"), "IPV6: Source Address = fe80::a | 22-38");
  EXPECT_EQ(Line(lines, "IPV6: Destination Address"), "IPV6: Destination Address = 2001:db8::1 | 38-54");
  EXPECT_EQ(RangeText(Find(lines, "IPV6:   ---")->range), "14-54");
  EXPECT_EQ(Line(lines, "ICMPV6: Type"), "ICMPV6: Type = 128, Hex = 80 | 54-55");
  EXPECT_EQ(Line(lines, "ICMPV6: Identifier"), "ICMPV6: Identifier = 4660, Hex = 1234 | 58-60");
  EXPECT_EQ(Line(lines, "ICMPV6: Sequence Number"), "ICMPV6: Sequence Number = 7, Hex = 0007 | 60-62");
  EXPECT_EQ(Line(lines, "ICMPV6: Data"), "ICMPV6: Data = 4 Bytes | 62-66");
}

// Neighbour discovery: the target, and the link-layer address option.
TEST(DecodeLayers, NeighbourSolicitationShowsItsTarget) {
  DecodeFixture fx;
  Bytes ns = NeighbourMessage(135, Ip6Address{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b});
  const Bytes option = Hex("01 01 0200 0000 000A");
  ns.insert(ns.end(), option.begin(), option.end());
  const auto lines = fx.Decode(Icmp6Frame(ns, Ip6{.hopLimit = 255}));
  EXPECT_EQ(Line(lines, "ICMPV6: Target Address"), "ICMPV6: Target Address = fe80::b | 62-78");
  EXPECT_EQ(Line(lines, "ICMPV6: Option 1"), "ICMPV6: Option 1 = Source Link-layer Address, 02:00:00:00:00:0A | 78-86");
}

// Checksums over the IPv6 pseudo header: a wrong one is shown with the
// right value, the repair writes the right bytes, then it is correct.
TEST(DecodeLayers, Ipv6ChecksumsAreVerifiedAndRepaired) {
  struct Case {
    const char* what;
    Bytes frame;
    std::string line;
    std::size_t field;
  };
  Tcp tcp{.sport = 51000, .dport = 8080, .options = TimestampOptions()};
  const std::vector<Case> cases = {
      {"ICMPv6", Icmp6Frame(Icmp6Message(128, 0, Hex("1234 0001 6162"))), "ICMPV6: CheckSum", 2},
      {"UDP", Udp6Frame(5353, 5353, Text("hello")), "UDP: CheckSum", 6},
      {"TCP", Tcp6Frame(tcp, Text("data")), "TCP: CheckSum", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeFixture fx;
    Bytes f = c.frame;
    f[54 + c.field] = 0x12;  // never the right value in these frames
    f[54 + c.field + 1] = 0x34;
    const std::uint16_t right = Ip6UpperChecksum(f, 54, c.field);
    ASSERT_NE(right, 0x1234);
    const int i = fx.List(f);
    const auto bad = fx.Select(i);
    EXPECT_TRUE(Find(bad, c.line)->text.find("(CRC Error = ") != std::string::npos) << Find(bad, c.line)->text;
    fx.Select(i, true);
    const Bytes repaired(fx.Frames().Data(i).begin(), fx.Frames().Data(i).begin() + long(f.size()));
    EXPECT_EQ(repaired[54 + c.field] << 8 | repaired[54 + c.field + 1], right);
    const auto good = fx.Select(i);
    EXPECT_TRUE(Find(good, c.line)->text.ends_with("(Correct)")) << Find(good, c.line)->text;
    EXPECT_EQ(RangeText(Find(good, c.line)->range), std::to_string(54 + c.field) + "-" + std::to_string(56 + c.field));
  }
}

// Extension headers get a line each; the upper layer starts after them and
// TCP over IPv6 carries its application protocol as over IPv4.
TEST(DecodeLayers, Ipv6ExtensionHeadersAndUpperLayers) {
  DecodeFixture fx;
  Ip6 hop{.extensions = {HopByHopRouterAlert()}};
  const auto udp = fx.Decode(Udp6Frame(1053, 53, Hex("0001 0100 0001 0000 0000 0000 01 61 00 0001 0001"), hop));
  EXPECT_EQ(Line(udp, "IPV6: Extension Header 1"),
            "IPV6: Extension Header 1 = Hop-by-Hop Options, Next Header = 17, Length = 8 | 54-62");
  EXPECT_EQ(RangeText(Find(udp, "IPV6:   ---")->range), "14-62");
  EXPECT_EQ(Line(udp, "UDP: Source Port"), "UDP: Source Port = 1053, Hex = 041D | 62-64");
  EXPECT_TRUE(HasLayer(udp, "DNS"));

  Tcp tcp{.sport = 51000, .dport = 80, .options = TimestampOptions(1000, 2000)};
  const auto http = fx.Decode(Tcp6Frame(tcp, Text("GET / HTTP/1.1\r\nHost: a\r\n\r\n")));
  EXPECT_EQ(Line(http, "TCP: Timestamp value"), "TCP: Timestamp value = 1000 | 76-86");
  EXPECT_EQ(Line(http, "HTTP: Line 1"), "HTTP: Line 1 = GET / HTTP/1.1\r | 86-102");
}

// A fragment after the first holds the middle of a datagram: no upper layer.
TEST(DecodeLayers, LaterFragmentsHaveNoUpperLayer) {
  DecodeFixture fx;
  Ip4 later{.protocol = 1, .flags = 0x00, .fragmentLow = 0xB9};
  const auto v4 = fx.Decode(WithChecksums(IpFrame(later, Bytes(40, 0xC0))));
  EXPECT_TRUE(HasLayer(v4, "IP"));
  EXPECT_FALSE(HasLayer(v4, "ICMP"));
  Ip6 frag{.extensions = {FragmentHeader(0x12345678, 1448, false)}};
  const auto v6 = fx.Decode(Udp6Frame(1053, 53, Bytes(16, 1), frag));
  EXPECT_EQ(Line(v6, "IPV6: Extension Header 1"),
            "IPV6: Extension Header 1 = Fragment, Next Header = 17, Length = 8, Offset = 1448, More Fragments = 0, "
            "Identification = 305419896 | 54-62");
  EXPECT_FALSE(HasLayer(v6, "UDP"));
  // The first fragment keeps its upper layer.
  Ip6 first{.extensions = {FragmentHeader(0x12345678, 0, true)}};
  EXPECT_TRUE(HasLayer(fx.Decode(Udp6Frame(1053, 53, Bytes(16, 1), first)), "UDP"));
}

TEST(DecodeLayers, TopologyChangeNotificationShowsOnlyItsFields) {
  DecodeFixture fx;
  const auto lines = fx.Decode(Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 80"))));
  std::vector<std::string> got;
  for (const DecodedLine& l : lines)
    if (l.text.starts_with("BPDU:")) got.push_back(l.text + " | " + RangeText(l.range));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "BPDU:   ------ BPDU frame ------ | 17-21", "BPDU: | -",
                     "BPDU: Protocol Identifier = 0, Hex = 0000 | 17-19", "BPDU: Protocol Version = 0, Hex = 00 | 19-20",
                     "BPDU: BPDU Type = 128, Hex = 80 | 20-21",
                     "BPDU: BPDU Type Name = Topology Change Notification | 20-21", "BPDU: . | -"}));
  // A configuration BPDU after it still shows all its fields.
  const auto config = fx.Decode(
      Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 00 00 8000 001122334455 00000004 8001 00a0c9aaaaaa 8002"))));
  EXPECT_EQ(Line(config, "BPDU: Forward Delay"), "BPDU: Forward Delay = 0, Hex = 0000 | 50-52");
  EXPECT_EQ(Find(config, "BPDU: BPDU Type Name"), nullptr);
}

}  // namespace
}  // namespace tramlet::test

// Rows of frames whose layers are not where a frame with 20-byte IP and TCP
// headers has them: TCP and IP options, IPv6 with its extension headers and
// ICMPv6, 802.1Q / 802.1ad tags, PPPoE sessions carrying PPP control
// protocols, fragments after the first of any protocol, and the TCN BPDU.
#include <gtest/gtest.h>

#include "common/AddressText.h"
#include "core/summary_fixture.h"
#include "stats/StatisticsTables.h"

namespace tramlet::test {
namespace {

// Checks rows of frames whose transport layer is not 20 bytes past a 20-byte IP header: TCP and
// IPv4 options, IPv6 with extension headers and ICMPv6, VLAN tags, PPPoE and fragments. Three
// tests fill a LayersCase table and pass it to CheckRows, which builds each frame on one
// LayersHarness and compares the summary and the address columns. The other tests call Summary
// step by step, because the builder keeps fragment trains and application state between rows.
// kClient6 and kServer6 are the texts that the fixture's IPv6 frames show as source and
// destination unless a case sets its own addresses.
constexpr std::string_view kClient6 = "fe80::a";
constexpr std::string_view kServer6 = "2001:db8::1";

// The fixture tree with the IPv6 entries of the definition files.
struct LayersHarness : RowHarness {
  LayersHarness() {
    // These entries are loaded on top of the fixture tree. Without them an IPv6 frame reads as
    // UnKnow:, as RowsLink shows.
    tree.LoadProtocolText("Ethernet IPV6_(86DD),14", false);
    tree.LoadProtocolText("Ethernet ICMPV6_(3A),34", false);
  }
};

// The fixed sequence, acknowledgement and window make every TCP expectation here read the same
// three numbers. The default TimestampOptions take 12 bytes, as the 66-byte label implies (14 + 20
// + 32).
Tcp Segment(std::uint16_t sport, std::uint16_t dport, std::uint8_t flags, Bytes options = TimestampOptions()) {
  Tcp t;
  t.sport = sport;
  t.dport = dport;
  t.flags = flags;
  t.seq = 3405691582u;
  t.ack = 287454020;
  t.window = 502;
  t.options = std::move(options);
  return t;
}

// A Linux SYN's 20 option bytes: MSS, SACK permitted, timestamps, NOP, window scale.
Bytes SynOptions() { return Hex("020405b4 0402 080a 01020304 00000000 01 030307"); }

// The 4- or 8-byte options used here make the IPv4 header 24 or 28 bytes, and the reader must step
// over them to reach the transport header.
Ip4 WithOptions(std::uint8_t protocol, Bytes options) {
  Ip4 ip;
  ip.protocol = protocol;
  ip.options = std::move(options);
  return ip;
}

Ip6Address Addr6(std::string_view text) {
  Ip6Address a{};
  // A literal that fails to parse is reported with its text as a non-fatal failure, and the test
  // goes on.
  EXPECT_TRUE(ParseIpv6(text, a)) << text;
  return a;
}

struct LayersCase {
  const char* what;
  Bytes frame;
  // dest and source are string_views because every case points them at a literal or a file
  // constant.
  std::string_view dest;
  std::string_view source;
  std::string summary;
};

// Builds the cases in table order on the one harness, so builder state carries from case to case.
void CheckRows(LayersHarness& h, std::span<const LayersCase> cases) {
  for (const LayersCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameRow& row = h.Build(c.frame);
    EXPECT_EQ(row.summary, c.summary);
    EXPECT_EQ(row.dest, c.dest);
    EXPECT_EQ(row.source, c.source);
  }
}

TEST(RowsLayers, TcpOptionsMoveThePayloadAndAreNotCountedInTheLengthTests) {
  // c is the client and s the server. A reply built with swapped addresses expects swapped
  // columns.
  const std::string_view c = "192.168.1.10", s = "10.0.0.1";
  Ip4 reply;
  reply.source = kDestIp;
  reply.dest = kSourceIp;
  // The TCP header grows with the options, so the payload must be found by the data offset.
  // Length-based judgements, such as the 66-byte pure acknowledgement or the FTP command that is
  // under 60 bytes without its options, must not count the option bytes.
  const LayersCase cases[] = {
      {"SYN with a 40-byte header", TcpFrame(Segment(45678, 80, 0x02, SynOptions()), {}), s, c,
       "TCP: S-port = 45678, D-port = 80, SYN, Seq = 3405691582, Ack = 287454020, Win = 502"},
      {"pure acknowledgement with timestamps (66 bytes)", TcpFrame(Segment(45678, 80, 0x10), {}), s, c,
       "TCP: S-port = 45678, D-port = 80, Ack, Seq = 3405691582, Ack = 287454020, Win = 502"},
      {"curl's GET request", TcpFrame(Segment(45678, 80, 0x18), Text("GET / HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n")), s, c,
       "HTTP: Source port = 45678 , GET / HTTP/1.1\r"},
      {"the server's response", TcpFrame(Segment(80, 45678, 0x18), Text("HTTP/1.0 200 OK\r\n"), reply), c, s,
       "HTTP: Dest port = 45678 HTML Data"},
      {"FTP command", TcpFrame(Segment(40000, 21, 0x18), Text("USER anonymous\r\n")), s, c,
       "FTP: S-port = 40000, USER anonymous\r"},
      {"FTP reply", TcpFrame(Segment(21, 40000, 0x18), Text("220 (vsFTPd 3.0.3)\r\n"), reply), c, s,
       "FTP: D-port = 40000, 220 (vsFTPd 3.0.3)\r"},
      {"FTP data line after the real header", TcpFrame(Segment(20, 40001, 0x18), Text("total 0\r\n"), reply), c, s,
       "FTP': D-port = 40001, FTP Data = total 0\r"},
      {"POP3 reply", TcpFrame(Segment(110, 40002, 0x18), Text("+OK POP3 ready\r\n"), reply), c, s,
       "POP3: D-port = 40002, +OK POP3 ready\r"},
      {"SMTP command", TcpFrame(Segment(40003, 25, 0x18), Text("EHLO x\r\n")), s, c,
       "SMTP: S-port = 40003, EHLO x\r"},
      {"TELNET option", TcpFrame(Segment(23, 40004, 0x18), Hex("fffd18"), reply), c, s,
       "TELNET: S-port = 23 , IAC Do Terminal-type"},
      {"TELNET pure acknowledgement with timestamps", TcpFrame(Segment(40004, 23, 0x10), {}), s, c,
       "TCP: S-port = 40004, D-port = 23, Ack, Seq = 3405691582, Ack = 287454020, Win = 502"},
      {"Skinny", TcpFrame(Segment(40005, 2000, 0x18), Concat({Hex("1c000000 00000000 01000000"), Bytes(28, 0)})), s,
       c, "SKinny: MsgLen = 28, Register"},
      {"FTP command shorter than the Ethernet minimum without its options",
       TcpFrame(Segment(40000, 21, 0x18), Text("PWD\r\n")), s, c, "FTP: S-port = 40000, PWD\r"},
      {"FTP pure acknowledgement with timestamps", TcpFrame(Segment(40000, 21, 0x10), {}), s, c,
       "TCP: S-port = 40000, D-port = 21, Ack, Seq = 3405691582, Ack = 287454020, Win = 502"},
  };
  LayersHarness h;
  CheckRows(h, cases);
}

TEST(RowsLayers, IpOptionsMoveTheTransportLayer) {
  // A 4-byte IPv4 option, so the IGMP and TCP cases below have a 24-byte IP header.
  const Bytes routerAlert = Hex("94040000");
  const LayersCase cases[] = {
      {"IGMP report with router alert", Pad(IpFrame(WithOptions(2, routerAlert), Hex("16 00 0904 e00000fb"))),
       "10.0.0.1", "192.168.1.10", "IGMP: Group Address = 224.0.0.251"},
      // Linux's default: an IGMPv3 report names its groups in records.
      {"IGMPv3 report with router alert",
       Pad(IpFrame(WithOptions(2, routerAlert), Hex("22 00 f9fb 0000 0001 04 00 0000 ef010203"))), "10.0.0.1",
       "192.168.1.10", "IGMP: Group Address = 239.1.2.3"},
      {"UDP after 8 bytes of options", UdpFrame(1025, 53, Hex("0042 0100 0001 0000 0000 0000 01 78 00"),
                                                WithOptions(17, Hex("01010101 94040000"))),
       "10.0.0.1", "192.168.1.10", "DNS: ID = 66, OPCode = Query, Name = x"},
      {"TCP behind IP and TCP options", TcpFrame(Segment(1050, 9999, 0x02), {}, WithOptions(6, routerAlert)),
       "10.0.0.1", "192.168.1.10", "TCP: S-port = 1050, D-port = 9999, SYN, Sequence = 3405691582, Ack = 287454020, Win = 502"},
  };
  LayersHarness h;
  CheckRows(h, cases);
}

TEST(RowsLayers, Ipv6FramesHaveIpv6AddressesAndTheIpv4Summaries) {
  Ip6 reply;
  reply.source = kDestIp6;
  reply.dest = kSourceIp6;
  // mld puts a hop-by-hop header in front of ICMPv6, and the row must step over it. Its multicast
  // destination must appear in the dest column as given.
  Ip6 mld;
  mld.dest = Addr6("ff02::16");
  mld.extensions = {HopByHopRouterAlert()};
  Ip6 solicit;
  solicit.dest = Addr6("ff02::1:ff00:b");
  // The summaries are the IPv4 ones with IPv6 addresses. GRE has no entry, so it falls back to the
  // IPV6 address text. The PPPoE case passes 0x0057 as the session's PPP protocol.
  const LayersCase cases[] = {
      {"echo request", Icmp6Frame(Icmp6Message(128, 0, Hex("0001 0001 6162"))), kServer6, kClient6,
       "ICMPV6: Type = 128 Code = 0"},
      {"neighbour solicitation", Icmp6Frame(NeighbourMessage(135, Addr6("fe80::b")), solicit), "ff02::1:ff00:b",
       kClient6, "ICMPV6: Type = 135 Code = 0, Target = fe80::b"},
      {"neighbour advertisement", Icmp6Frame(NeighbourMessage(136, Addr6("2001:db8::1")), reply), kClient6, kServer6,
       "ICMPV6: Type = 136 Code = 0, Target = 2001:db8::1"},
      {"MLD report behind a hop-by-hop header", Icmp6Frame(Icmp6Message(143, 0, Bytes(24, 0)), mld), "ff02::16",
       kClient6, "ICMPV6: Type = 143 Code = 0"},
      {"TCP SYN", Tcp6Frame(Segment(45678, 9999, 0x02, SynOptions()), {}), kServer6, kClient6,
       "TCP: S-port = 45678, D-port = 9999, SYN, Sequence = 3405691582, Ack = 287454020, Win = 502"},
      {"HTTP pure acknowledgement", Tcp6Frame(Segment(45678, 80, 0x10), {}), kServer6, kClient6,
       "TCP: S-port = 45678, D-port = 80, Ack, Seq = 3405691582, Ack = 287454020, Win = 502"},
      {"HTTP GET", Tcp6Frame(Segment(45678, 80, 0x18), Text("GET /index.html HTTP/1.1\r\n")), kServer6, kClient6,
       "HTTP: Source port = 45678 , GET /index.html HTTP/1.1\r"},
      {"DNS query", Udp6Frame(40000, 53, Hex("abcd 0100 0001 0000 0000 0000 01 77 00")), kServer6, kClient6,
       "DNS: ID = 43981, OPCode = Query, Name = w"},
      {"UDP without port entries", Udp6Frame(40000, 9999, Hex("01020304")), kServer6, kClient6,
       "UDP: Source port = 40000, Destination port = 9999, Length = 12"},
      {"OSPF with a protocol entry", Ip6Frame(Ip6{.nextHeader = 0x59}, Hex("0201 0030")), kServer6, kClient6,
       "OSPF: Sour-port = 513, Dest-port = 48"},
      {"GRE without a protocol entry", Ip6Frame(Ip6{.nextHeader = 0x2F}, Hex("0000 86dd")), kServer6, kClient6,
       "IPV6: Sour-Address = fe80::a, Dest-Address = 2001:db8::1"},
      {"IPv6 inside a PPPoE session", PppoeFrame(3, Ip6Packet(Ip6{.nextHeader = 58}, Icmp6Message(129, 0)), 0x0057),
       kServer6, kClient6, "ICMPV6: Type = 129 Code = 0"},
  };
  LayersHarness h;
  CheckRows(h, cases);
}

TEST(RowsLayers, Ipv6RowsFeedTheStatisticsTables) {
  LayersHarness h;
  StatisticsTables stats;
  h.Build(Tcp6Frame(Segment(45678, 80, 0x10), {}));
  EXPECT_TRUE(h.facts.ip);
  EXPECT_EQ(h.facts.ipProtocol, 6);
  EXPECT_EQ(h.facts.sourcePort, "45678");
  EXPECT_EQ(h.facts.destPort, "80");
  // Each row is fed to the tables with its facts, in the order the rows were built.
  stats.Update(h.row, h.facts);
  h.Build(Icmp6Frame(Icmp6Message(128, 0)));
  EXPECT_TRUE(h.facts.ip);
  EXPECT_EQ(h.facts.ipProtocol, 58);
  EXPECT_TRUE(h.facts.sourcePort.empty());
  stats.Update(h.row, h.facts);
  ASSERT_EQ(stats.Hosts().RowCount(), 2);
  // Hosts holds the two IPv6 addresses. The ICMPv6 row's facts carry no ports, so Ports gets only
  // 45678 and 80.
  ASSERT_EQ(stats.Ports().RowCount(), 2);  // the TCP segment's two ports only
  std::string cell;
  // Row 0, column 0 of the hosts table is expected to be the client, the first row's source.
  stats.Hosts().AppendCell(cell, 0, 0);
  EXPECT_EQ(cell, kClient6);
  cell.clear();
  stats.Ports().AppendCell(cell, 0, 0);
  EXPECT_EQ(cell, "45678");
}

TEST(RowsLayers, TaggedFramesShowTheInnerFrame) {
  // Frames of kinds the builder reads both below and above IP. Each frame's untagged row is the
  // expectation for the same frame behind one tag and behind two.
  const Bytes plain[] = {
      TcpFrame(Segment(45678, 80, 0x18), Text("GET / HTTP/1.1\r\n")),
      UdpFrame(1025, 53, Hex("1234 0100 0001 0000 0000 0000 01 61 00")),
      Icmp6Frame(NeighbourMessage(135, Addr6("fe80::b"))),
      Pad(EthernetFrame(0x0806, Hex("0001 0800 06 04 0001 00a0c9010203 c0a8010a 000000000000 0a000001"))),
      Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 00 00 8000 001122334455 00000004 8001 00a0c9aaaaaa 8002 0000"))),
      Pad(Ieee8023Frame(0xE0, 0xE0, Hex("ffff 0028 0001"))),
      Pad(Ieee8023Frame(0x04, 0x04, Hex("01"))),
      Pad(EthernetFrame(0x00A4, Hex("1234"))),
      PppoeFrame(9, Ip4Packet(Ip4{.protocol = 17}, UdpDatagram(1025, 9999, Hex("00")))),
      PppoeFrame(9, Hex("01 01 0004"), 0xC021),
  };
  LayersHarness h;
  for (const Bytes& frame : plain) {
    const FrameRow untagged = h.Build(frame);
    SCOPED_TRACE(untagged.summary);
    // A kind the tree cannot read would make the tagged comparisons agree without proving
    // anything.
    EXPECT_NE(untagged.summary, "UnKnow:");
    // The second variant stacks an outer tag with TPID 0x88A8 (802.1ad) over a single tag.
    for (const Bytes& tagged : {Tagged(frame, 100, 5), Tagged(Tagged(frame, 100), 200, 0, 0x88A8)}) {
      const FrameRow& row = h.Build(tagged);
      EXPECT_EQ(row.summary, untagged.summary);
      EXPECT_EQ(row.dest, untagged.dest);
      EXPECT_EQ(row.source, untagged.source);
    }
  }
}

TEST(RowsLayers, PppoeControlFramesNameThePppProtocolAndCarryNoIp) {
  struct PppCase {
    std::uint16_t protocol;
    Bytes payload;
    std::string summary;
  };
  // Length is the PPP payload plus 2: 14 LCP bytes give 16, and the single byte under 0x0281 gives
  // 3. A protocol without a name is printed as four hex digits.
  const PppCase cases[] = {
      {0xC021, Hex("01 01 000e 0104 05d4 0506 12345678"), "PPPoE: Session ID = 1, Length = 16, PPP Protocol = LCP"},
      {0x8021, Hex("01 01 000a 0306 00000000"), "PPPoE: Session ID = 1, Length = 12, PPP Protocol = IPCP"},
      {0xC023, Hex("01 01 0006 00 00"), "PPPoE: Session ID = 1, Length = 8, PPP Protocol = PAP"},
      {0xC223, Hex("01 01 0004"), "PPPoE: Session ID = 1, Length = 6, PPP Protocol = CHAP"},
      {0x8057, Hex("01 01 0004"), "PPPoE: Session ID = 1, Length = 6, PPP Protocol = IPV6CP"},
      {0x80FD, Hex("01 01 0004"), "PPPoE: Session ID = 1, Length = 6, PPP Protocol = CCP"},
      {0x0281, Hex("00"), "PPPoE: Session ID = 1, Length = 3, PPP Protocol = 0281 ( Hex )"},
  };
  LayersHarness h;
  for (const PppCase& c : cases) {
    SCOPED_TRACE(c.summary);
    const FrameRow& row = h.Build(Pad(PppoeFrame(1, c.payload, c.protocol)));
    EXPECT_EQ(row.summary, c.summary);
    EXPECT_EQ(row.dest, "00:11:22:33:44:55");
    EXPECT_EQ(row.source, "00:A0:C9:01:02:03");
    // Control protocols carry no IP, so facts.ip stays false and the columns keep the MAC
    // addresses.
    EXPECT_FALSE(h.facts.ip);
    EXPECT_TRUE(h.facts.sourcePort.empty());
  }
}

TEST(RowsLayers, LaterFragmentsOfAnyProtocolAreContinuations) {
  auto fragment = [](std::uint8_t protocol, std::uint16_t id, std::uint8_t flags, std::uint8_t low) {
    Ip4 ip;
    ip.protocol = protocol;
    ip.identification = id;
    ip.flags = flags;
    ip.fragmentLow = low;
    return ip;
  };
  LayersHarness h;
  // An ICMP echo of 3000 bytes: the first fragment is ICMP and opens the train.
  EXPECT_EQ(h.Summary(IpFrame(fragment(1, 0x0101, 0x20, 0), Concat({Hex("0800 0000 0001 0001"), Bytes(1472, 0xC0)}))),
            "ICMP: Type = 8 Code = 0");
  // The opening fragment is this harness's first row, so firstNumber is 1.
  EXPECT_EQ(h.builder.PendingTrain().firstNumber, 1);
  EXPECT_EQ(h.Summary(IpFrame(fragment(1, 0x0101, 0x20, 0xB9), Bytes(1480, 0xC0))), "IP: Continue for No. = 1");
  // A continuation still sets facts.ip and the IP protocol, though it reads no ports.
  EXPECT_TRUE(h.facts.ip);
  EXPECT_EQ(h.facts.ipProtocol, 1);
  // Another datagram's later fragment while the train is pending.
  EXPECT_EQ(h.Summary(IpFrame(fragment(2, 0x0202, 0x00, 0xB9), Bytes(40, 0xC1))),
            "IP: Continue, Identification = 514, Offset = 1480");
  // 0x0303 = 771. Its more-fragments bit does not displace the pending train, which the next row
  // still closes.
  EXPECT_EQ(h.Summary(IpFrame(fragment(103, 0x0303, 0x20, 0xB9), Bytes(40, 0xC1))),
            "IP: Continue, Identification = 771, Offset = 1480");
  EXPECT_EQ(h.Summary(IpFrame(fragment(1, 0x0101, 0x00, 0x72), Bytes(48, 0xC0))), "IP: Continue for No. = 1");
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
  // Inside a PPPoE session a later fragment is the session, as every fragment there is.
  EXPECT_EQ(h.Summary(PppoeFrame(5, Ip4Packet(fragment(1, 0x0404, 0x00, 0xB9), Bytes(40, 0xC1)))),
            "PPPoE: Session ID = 5, Length = 62");
  EXPECT_EQ(h.row.dest, "00:11:22:33:44:55");

  // IPv6: a UDP datagram in two fragments, then a stray later fragment.
  Ip6 first;
  // The continuation text shows that the second argument is a byte offset (1448); true means more
  // fragments follow.
  first.extensions = {FragmentHeader(0x12345678, 0, true)};
  Ip6 last;
  last.extensions = {FragmentHeader(0x12345678, 1448, false)};
  // Makes the first fragment No. 10.
  h.rowIndex = 9;
  EXPECT_EQ(h.Summary(Udp6Frame(40000, 9999, Bytes(1440, 0), first)),
            "UDP: Packet Fragmentation, Sour-port = 40000, Dest-port = 9999");
  EXPECT_EQ(h.row.dest, kServer6);
  EXPECT_EQ(h.Summary(Ip6Frame(Ip6{.nextHeader = 17, .extensions = last.extensions}, Bytes(100, 0xC2))),
            "IPV6: Continue for No. = 10");
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
  // The train has closed, so a fragment with the same identification is a stray continuation:
  // 0x12345678 = 305419896.
  EXPECT_EQ(h.Summary(Ip6Frame(Ip6{.nextHeader = 58, .extensions = last.extensions}, Bytes(100, 0x80))),
            "IPV6: Continue, Identification = 305419896, Offset = 1448");
  EXPECT_EQ(h.row.source, kClient6);
  // An IPv6 datagram that is its own only fragment is summarised whole.
  Ip6 atomic;
  // Offset 0 with no more fragments to follow. Length 9 is the 8-byte UDP header plus 1 byte.
  atomic.extensions = {FragmentHeader(7, 0, false)};
  EXPECT_EQ(h.Summary(Udp6Frame(40000, 9999, Hex("00"), atomic)),
            "UDP: Source port = 40000, Destination port = 9999, Length = 9");
}

TEST(RowsLayers, TftpLastBlockIsJudgedWithoutTheTag) {
  // A 510-byte block is the last of a transfer: 556 bytes untagged, 560 tagged.
  LayersHarness h;
  // The opcode and block number take 4 bytes ahead of the 510 data bytes.
  const Bytes block = Concat({Hex("0003 0007"), Bytes(510, 0x41)});
  // The tag's 4 bytes must be left out when judging the block's length.
  EXPECT_EQ(h.Summary(Tagged(UdpFrame(1044, 69, block), 10)), "TFTP: OPCode = 3 (Data Packet), Bloack = 7");
  EXPECT_TRUE(h.builder.AppState().tftpLastBlock);
  // A full 512-byte block over IPv6 is not.
  h.builder.AppState().tftpLastBlock = false;
  // A full 512-byte block must leave the flag clear, here over a 40-byte IPv6 header.
  EXPECT_EQ(h.Summary(Udp6Frame(1044, 69, Concat({Hex("0003 0008"), Bytes(512, 0x41)}))),
            "TFTP: OPCode = 3 (Data Packet), Bloack = 8");
  EXPECT_FALSE(h.builder.AppState().tftpLastBlock);
}

TEST(RowsLayers, TopologyChangeNotificationBpdu) {
  LayersHarness h;
  // The 4-byte BPDU gets its own text rather than the configuration text that RowsLink expects,
  // and it keeps the MAC columns.
  EXPECT_EQ(h.Summary(Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 80")))), "BPDU: Topology Change Notification");
  EXPECT_EQ(h.row.dest, "00:11:22:33:44:55");
}

}  // namespace
}  // namespace tramlet::test

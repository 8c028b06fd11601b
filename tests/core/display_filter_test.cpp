// The display filter on made frames: what each kind of test keeps, the
// meanings users know (absent fields, != over several occurrences, the
// payload a bare application name needs), and where and why a bad
// expression is refused.
#include <gtest/gtest.h>

#include "core/frame_builders.h"
#include "filter/DisplayFilter.h"

namespace tramlet {
namespace {

using namespace tramlet::test;

// Compiles `text` and records a failed compile as a failed expectation, with the reason and
// position, so a test keeps running; on failure it returns a default-constructed filter.
DisplayFilter MustCompile(std::string_view text) {
  FilterError error;
  auto f = DisplayFilter::Compile(text, error);
  EXPECT_TRUE(f.has_value()) << text << ": " << error.reason << " at " << error.position;
  return f ? *f : DisplayFilter();
}

// A fresh compile for each call, then one match on a frame given the number 1 by default and no
// FilterPass, so nothing learned from earlier frames (such as a followed TFTP port) is available.
bool Keeps(std::string_view text, const Bytes& frame, std::string_view summary = {}, int number = 1) {
  const DisplayFilter f = MustCompile(text);
  return f.Matches(FilterFrame{number, View(frame), summary});
}

// Only the addresses are set; every other IPv4 field keeps the builder's default.
Ip4 From(Ip4Address source, Ip4Address dest) {
  Ip4 ip;
  ip.source = source;
  ip.dest = dest;
  return ip;
}

// Text that is empty or only whitespace compiles to a filter that keeps even a frame with no bytes
// at all.
TEST(DisplayFilter, BlankTextKeepsEverything) {
  for (std::string_view text : {"", "   ", "\t"}) {
    const DisplayFilter f = MustCompile(text);
    EXPECT_TRUE(f.KeepsAll());
    EXPECT_TRUE(f.Matches(FilterFrame{1, {}, {}}));
  }
}

TEST(DisplayFilter, FieldsReadWhereTheFrameHasThem) {
  Tcp syn;
  syn.sport = 40000;
  syn.dport = 22;
  syn.flags = 0x02;
  syn.options = Hex("0204 05b4 0402 080a 0000 0001 0000 0000 0103 0307");  // 20 bytes of options
  // The 4-byte router alert option makes a 24-byte IP header, so TCP fields must be found after it
  // and not at a fixed offset.
  Ip4 withOptions = From({172, 16, 5, 9}, {10, 1, 2, 3});
  withOptions.options = Hex("94 04 0000");  // router alert
  withOptions.ttl = 3;
  // The VLAN tag sits between the Ethernet addresses and the IP type.
  const Bytes tcpOptions = Tagged(TcpFrame(syn, {}, withOptions), 42);
  const Bytes qinq = Tagged(Tagged(UdpFrame(5353, 53, Text("q")), 7), 300, 0, 0x88A8);
  Ip6 ip6;
  ip6.extensions = {HopByHopRouterAlert()};
  // The hop-by-hop header comes first, so ipv6.nxt is 0 while UDP is still found behind it.
  const Bytes udp6 = Udp6Frame(546, 547, Text("x"), ip6);

  struct Case {
    std::string_view text;
    const Bytes* frame;
    bool kept;
  } cases[] = {
      {"tcp.srcport == 40000 && tcp.dstport == 22", &tcpOptions, true},
      {"tcp.port == 22", &tcpOptions, true},
      {"tcp.flags.syn == 1 && tcp.flags.ack == 0", &tcpOptions, true},
      {"tcp.flags == 0x002", &tcpOptions, true},
      {"tcp.flags.syn", &tcpOptions, true},
      {"tcp.len == 0", &tcpOptions, true},
      {"ip.ttl == 3 && ip.proto == 6", &tcpOptions, true},
      {"ip.src == 172.16.5.9 && ip.dst == 10.1.2.3", &tcpOptions, true},
      {"ip.addr == 172.16.0.0/12", &tcpOptions, true},
      {"ip.addr == 172.32.0.0/12", &tcpOptions, false},
      {"eth.type == 0x8100", &tcpOptions, true},  // the type right after the addresses
      {"eth.type == 0x0800", &tcpOptions, false},
      {"vlan.id == 42", &tcpOptions, true},
      {"eth.src == 00:a0:c9:01:02:03 && eth.dst == 00-11-22-33-44-55", &tcpOptions, true},
      {"eth.addr == 0011.2233.4455", &tcpOptions, true},
      // An 802.1ad service tag is not a VLAN tag; the customer tag inside is.
      {"vlan.id == 7", &qinq, true},
      {"vlan.id == 300", &qinq, false},
      {"eth.type == 0x88a8", &qinq, true},
      {"udp.port == 53 && dns", &qinq, true},
      {"ipv6.src == fe80::a && ipv6.dst == 2001:db8::1", &udp6, true},
      {"ipv6.addr == 2001:db8::/32 && udp.dstport == 547", &udp6, true},
      {"ipv6.nxt == 0 && ipv6.hlim == 64", &udp6, true},
      {"ip", &udp6, false},
      {"ipv6 && udp && !tcp", &udp6, true},
  };
  // Each case compiles its text anew and matches frame number 1.
  for (const Case& c : cases) EXPECT_EQ(Keeps(c.text, *c.frame), c.kept) << c.text;
}

TEST(DisplayFilter, AbsentFieldsAndSeveralOccurrences) {
  // An ARP body padded to 28 bytes: no IP layer at all.
  const Bytes arp = EthernetFrame(0x0806, Pad(Hex("0001 0800 0604 0001"), 28));
  const Bytes udp = UdpFrame(1050, 53, Text("q"), From({10, 0, 0, 5}, {10, 0, 0, 9}));
  struct Case {
    std::string_view text;
    const Bytes* frame;
    bool kept;
  } cases[] = {
      // No IP on an ARP frame: every comparison is false, != too.
      {"ip.addr == 10.0.0.5", &arp, false},
      {"ip.addr != 10.0.0.5", &arp, false},
      {"ip.ttl < 200", &arp, false},
      {"!(ip.addr == 10.0.0.5)", &arp, true},
      {"arp", &arp, true},
      // != is true only when no occurrence is equal.
      {"ip.addr != 10.0.0.5", &udp, false},
      {"ip.addr != 10.0.0.6", &udp, true},
      {"ip.addr == 10.0.0.9", &udp, true},
      {"udp.port != 53", &udp, false},
      {"udp.port > 1000", &udp, true},
      {"ip.addr > 10.0.0.8", &udp, true},
      {"ip.addr < 10.0.0.5", &udp, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Keeps(c.text, *c.frame), c.kept) << c.text;
}

TEST(DisplayFilter, ApplicationNamesNeedTheirPayload) {
  Tcp ack;
  ack.sport = 49598;
  ack.dport = 21;
  ack.flags = 0x10;
  Tcp command = ack;
  command.flags = 0x18;
  Tcp telnet = command;
  telnet.dport = 23;
  // A bare ACK padded to the Ethernet minimum: the padding is no payload.
  const Bytes bareAck = Pad(TcpFrame(ack, {}));
  const Bytes ftpCommand = TcpFrame(command, Text("USER anonymous\r\n"));
  const Bytes telnetData = TcpFrame(telnet, Text("ls\r\n"));
  Tcp http = command;
  http.dport = 8080;
  http.sport = 21;  // the lower port decides
  const Bytes lowerPortWins = TcpFrame(http, Text("x"));
  EXPECT_FALSE(Keeps("ftp", bareAck));
  EXPECT_TRUE(Keeps("tcp.port == 21 && tcp.len == 0", bareAck));
  // "USER anonymous\r\n" is 4 + 1 + 9 + 2 = 16 bytes, so tcp.len reads the TCP payload length.
  EXPECT_TRUE(Keeps("ftp && tcp.len == 16", ftpCommand));
  EXPECT_TRUE(Keeps("telnet", telnetData));
  EXPECT_FALSE(Keeps("ftp", telnetData));
  EXPECT_TRUE(Keeps("ftp && !http", lowerPortWins));
  // A 240-byte payload whose first byte is 1, on ports 68 and 67.
  EXPECT_TRUE(Keeps("dhcp", UdpFrame(68, 67, Pad(Bytes{1}, 240))));
  EXPECT_TRUE(Keeps("snmp", UdpFrame(36545, 162, Text("0"))));
  EXPECT_TRUE(Keeps("tftp", UdpFrame(35538, 69, Hex("0001 78 00"))));
  // Port 5353 on both sides is not port 53, so the bare name does not match.
  EXPECT_FALSE(Keeps("dns", UdpFrame(5353, 5353, Text("q"))));
}

TEST(DisplayFilter, PppoeKeepsDiscoveryAndSessions) {
  // An Ethertype 0x8863 discovery frame; the session frame below carries PPP and then IPv4 with
  // the builder's default source address.
  const Bytes padi = Pad(EthernetFrame(0x8863, Hex("1109 0000 0004 0101 0000")));
  const Bytes session = PppoeFrame(7, Ip4Packet(Ip4{}, UdpDatagram(1, 2, Text("x"))));
  EXPECT_TRUE(Keeps("pppoe && pppoed && !pppoes && !ppp", padi));
  EXPECT_TRUE(Keeps("pppoe && pppoes && ppp && ip.src == 192.168.1.10 && eth.type == 0x8864", session));
}

// The pass carries what earlier frames taught: the read request to port 69 makes the server's
// reply port 47209 and the client port 35538 part of the transfer, so frames must be matched in
// capture order.
TEST(DisplayFilter, TftpTransfersAreFollowedInAPass) {
  const Ip4 toServer{.source = {10, 0, 0, 1}, .dest = {10, 0, 0, 2}};
  const Ip4 toClient{.source = {10, 0, 0, 2}, .dest = {10, 0, 0, 1}};
  const Ip4 elsewhere{.source = {10, 0, 0, 3}, .dest = {10, 0, 0, 2}};
  const Bytes frames[] = {
      UdpFrame(35538, 69, Hex("0001 612e747874 00 6f63746574 00"), toServer),  // read request
      UdpFrame(47209, 35538, Hex("0003 0001 6869"), toClient),                  // block 1
      UdpFrame(35538, 47209, Hex("0004 0001"), toServer),                       // its acknowledgement
      UdpFrame(35539, 47209, Hex("0004 0001"), elsewhere),                      // another host's port
  };
  const DisplayFilter tftp = MustCompile("udp && tftp");
  FilterPass pass;
  std::string kept;
  // Reset clears what the pass learned, so the second round repeats the first round's "1110"
  // instead of building on it.
  for (int round = 0; round < 2; ++round) {
    pass.Reset();
    for (int i = 0; i < 4; ++i) kept += tftp.Matches(FilterFrame{i + 1, View(frames[i]), {}, &pass}) ? '1' : '0';
  }
  EXPECT_EQ(kept, "11101110");
  // Without a pass only the request, on port 69, is TFTP.
  EXPECT_TRUE(tftp.Matches(FilterFrame{1, View(frames[0]), {}}));
  // Alone, block 1 on ports 47209 and 35538 has nothing marking it as TFTP.
  EXPECT_FALSE(tftp.Matches(FilterFrame{2, View(frames[1]), {}}));
}

TEST(DisplayFilter, IcmpErrorQuotesTheDatagram) {
  // Port unreachable about a UDP datagram from 10.0.0.1:5000 to 10.0.0.2:33434.
  const Bytes quoted = Ip4Packet(From({10, 0, 0, 1}, {10, 0, 0, 2}), UdpDatagram(5000, 33434, {}));
  // Type 3, code 3, a zero checksum and four unused bytes, followed by the quoted IP header and
  // UDP header.
  Bytes icmp = Concat({Hex("03 03 0000 00000000"), quoted});
  Ip4 outer = From({10, 0, 0, 2}, {10, 0, 0, 1});
  outer.protocol = 1;
  const Bytes error = IpFrame(outer, icmp);
  EXPECT_TRUE(Keeps("icmp.type == 3 && icmp.code == 3", error));
  // The quoted datagram's fields count as occurrences too: udp matches and ip.proto 17 is found
  // although the outer header says 1.
  EXPECT_TRUE(Keeps("udp.dstport == 33434 && udp", error));
  EXPECT_TRUE(Keeps("ip.proto == 17", error));
  EXPECT_FALSE(Keeps("ip.addr != 10.0.0.1", error));
}

TEST(DisplayFilter, ContainsOnBytesAndSummary) {
  const Bytes get = TcpFrame(Tcp{}, Text("GET /index.html HTTP/1.1\r\n"));
  EXPECT_TRUE(Keeps("frame contains \"GET /\"", get));
  // Byte strings may use colons, dashes, or a single byte; quoted text takes \r, \n, \x and octal
  // escapes.
  EXPECT_TRUE(Keeps("frame contains 47:45:54", get));
  EXPECT_TRUE(Keeps("frame contains 47-45-54-20", get));
  EXPECT_TRUE(Keeps("frame contains 0d", get));
  EXPECT_FALSE(Keeps("frame contains \"POST\"", get));
  EXPECT_TRUE(Keeps("frame contains \"\\r\\n\"", get));
  EXPECT_TRUE(Keeps("frame contains \"\\x0d\\012\"", get));
  EXPECT_TRUE(Keeps("summary contains \"index\"", get, "HTTP: GET /index.html"));
  // Summary matching is case sensitive, and _ws.col.info reads the same summary text.
  EXPECT_FALSE(Keeps("summary contains \"INDEX\"", get, "HTTP: GET /index.html"));
  EXPECT_TRUE(Keeps("_ws.col.info contains \"GET\" && http", get, "HTTP: GET /index.html"));
  // UsesSummary tells a caller whether it must supply the summary text for matching to work.
  EXPECT_TRUE(MustCompile("summary contains \"x\"").UsesSummary());
  EXPECT_FALSE(MustCompile("frame contains \"x\"").UsesSummary());
  EXPECT_TRUE(Keeps("frame", get));
  // An empty frame has no bytes and no layers, so every alternative is false.
  EXPECT_FALSE(Keeps("frame contains 00 || eth || tcp.port || ip.addr != 1.2.3.4", Bytes{}));
}

TEST(DisplayFilter, LogicAndNumbers) {
  const Bytes f = UdpFrame(1050, 53, Text("q"));
  struct Case {
    std::string_view text;
    int number;
    bool kept;
  } cases[] = {
      {"frame.number == 1 || frame.number == 2 && frame.number == 3", 1, true},  // && first
      {"(frame.number == 1 || frame.number == 2) && frame.number == 3", 1, false},
      {"not frame.number == 1", 1, false},
      {"!!(frame.number == 1)", 1, true},
      {"frame.number == 1 and udp or tcp", 1, true},
      {"frame.number eq 8 AND frame.number ge 010", 8, true},  // 010 is octal
      {"frame.number == 0x10", 16, true},
      {"frame.number == 0b101", 5, true},
      {"frame.number lt 5 && frame.number gt 3", 4, true},
      {"frame.len == 43", 1, true},
      {"frame.len <= 42", 1, false},
      {"tcp.flags.syn == 0", 1, false},  // no TCP: false
  };
  for (const Case& c : cases)
    EXPECT_EQ(MustCompile(c.text).Matches(FilterFrame{c.number, View(f), {}}), c.kept) << c.text;
}

TEST(DisplayFilter, TruncatedFramesHaveOnlyWhatWasCaptured) {
  const Bytes full = TcpFrame(Tcp{}, Text("data"));
  // 14 Ethernet + 20 IP bytes end at 34; two more give exactly the source port, 1050, with the
  // destination port cut off.
  const Bytes cut(full.begin(), full.begin() + 36);  // the TCP source port only
  EXPECT_TRUE(Keeps("tcp && ip.src == 192.168.1.10", cut));
  EXPECT_TRUE(Keeps("tcp.srcport == 1050", cut));
  EXPECT_FALSE(Keeps("tcp.dstport", cut));
  // tcp.port == 80 fails because only the captured source port, 1050, can be compared.
  EXPECT_FALSE(Keeps("tcp.port == 80", cut));
  EXPECT_FALSE(Keeps("tcp.flags.syn", cut));
  // 20 bytes hold only 6 of the IP header, so IP is absent; 8 bytes hold the 6-byte destination
  // MAC but not the source, which needs bytes 6 to 11.
  EXPECT_FALSE(Keeps("ip", Bytes(full.begin(), full.begin() + 20)));
  EXPECT_FALSE(Keeps("eth.src", Bytes(full.begin(), full.begin() + 8)));
  EXPECT_TRUE(Keeps("eth.dst == 00:11:22:33:44:55", Bytes(full.begin(), full.begin() + 8)));
}

// Positions are zero-based character offsets into the text, for example 12 for the value in
// "tcp.port == 70000"; each reason is matched as a substring.
TEST(DisplayFilter, BadExpressionsSayWhereAndWhy) {
  struct Case {
    std::string_view text;
    int position;
    std::string_view reason;
  } cases[] = {
      {"tcp.prot == 80", 0, "\"tcp.prot\" is neither a field nor a protocol"},
      {"tcp.port == 70000", 12, "too big for tcp.port, at most 65535"},
      {"tcp.port ==", 11, "a value is missing after \"==\""},
      {"tcp.port == 1.5", 12, "not a valid number"},
      {"ip.addr == 10.0.0.300", 11, "not a valid IPv4 address"},
      {"ip.addr == 10.0.0.0/33", 11, "network length after / must be 0 to 32"},
      {"ip.addr > 10.0.0.0/8", 10, "only be tested with == or !="},
      {"ipv6.addr == 10.0.0.1", 13, "not a valid IPv6 address"},
      {"eth.src == 00:11:22:33:44", 11, "not a valid MAC address"},
      {"(tcp || udp", 0, "this parenthesis is not closed"},
      {"tcp)", 3, "this parenthesis closes nothing"},
      {"()", 1, "a test is missing inside the parentheses"},
      {"tcp udp", 4, "was not expected after a complete test"},
      {"tcp &&", 6, "the expression ends where a field or protocol is expected"},
      {"tcp.port = 80", 9, "\"=\" is not part of the filter language"},
      {"frame contains \"abc", 15, "the text has no closing quote"},
      {"frame contains GET", 15, "not a byte string"},
      {"ip.src contains 10", 7, "contains works on frame and summary"},
      {"tcp == 1", 4, "tcp cannot be compared"},
      {"summary", 0, "summary takes contains"},
      {"tcp.flags.syn == yes", 17, "not a valid boolean"},
      {"tcp.srcport == tcp.dstport", 15, "a value is expected here, not the field"},
      {"http matches \"x\"", 5, "matches is not supported"},
      {"frame contains \"\\xzz\"", 15, "\\x is not followed by hexadecimal digits"},
  };
  for (const Case& c : cases) {
    FilterError error;
    EXPECT_FALSE(DisplayFilter::Compile(c.text, error).has_value()) << c.text;
    EXPECT_EQ(error.position, c.position) << c.text << ": " << error.reason;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.text << ": " << error.reason;
  }
}

TEST(DisplayFilter, HugeTextsAreRefusedNotOverflowed) {
  FilterError error;
  // 100000 nested parentheses, or 100000 negations, are refused with an error instead of recursing
  // that deep.
  const std::string deep = std::string(100000, '(') + "tcp" + std::string(100000, ')');
  EXPECT_FALSE(DisplayFilter::Compile(deep, error));
  EXPECT_EQ(error.reason, "the expression nests too deeply");
  EXPECT_FALSE(DisplayFilter::Compile(std::string(100000, '!') + "tcp", error));
  std::string chain = "tcp";
  for (int i = 0; i < 20000; ++i) chain += " || udp";
  // A chain of 20001 alternatives is refused as too long.
  EXPECT_FALSE(DisplayFilter::Compile(chain, error));
  EXPECT_NE(error.reason.find("too long"), std::string::npos) << error.reason;
  // Within the limits, long and deep texts work.
  std::string fine = "udp";
  for (int i = 0; i < 1000; ++i) fine += " || frame.number == " + std::to_string(i + 2);
  EXPECT_TRUE(Keeps("(" + std::string(150, '(') + fine + std::string(150, ')') + ")",
                    UdpFrame(1, 2, Text("x")), {}, 7));
}

TEST(DisplayFilter, HexBytesForSearch) {
  FilterError error;
  // Pairs may be separated by spaces or colons or written together; an odd lone digit fails at its
  // offset, as in "de a" at 3.
  EXPECT_EQ(ParseHexBytes("de ad be ef", error), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(ParseHexBytes("DE:AD", error), (std::vector<std::uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(ParseHexBytes("deadbeef", error)->size(), 4u);
  EXPECT_FALSE(ParseHexBytes("de a", error));
  EXPECT_EQ(error.position, 3);
  EXPECT_FALSE(ParseHexBytes("dg", error));
  EXPECT_EQ(error.position, 1);
  // Text with only blanks yields no bytes and is refused.
  EXPECT_FALSE(ParseHexBytes("  ", error));
  const std::vector<std::uint8_t> hay{1, 2, 3, 4};
  // ContainsBytes looks for the needle as one contiguous run, so {4, 5} is not found past the end
  // of {1, 2, 3, 4}.
  EXPECT_TRUE(ContainsBytes(hay, std::vector<std::uint8_t>{3, 4}));
  EXPECT_FALSE(ContainsBytes(hay, std::vector<std::uint8_t>{4, 5}));
}

}  // namespace
}  // namespace tramlet

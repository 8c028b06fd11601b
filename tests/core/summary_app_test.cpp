// Application summaries: one table of fixture frames per decoder, checked
// through SummarizeApplication, and the fall-back to the plain TCP text
// through the row builder.
#include <gtest/gtest.h>

#include <optional>

#include "core/summary_fixture.h"
#include "decode/summary/ApplicationSummary.h"

namespace tramlet::test {
namespace {

using Result = std::optional<std::string>;
// kNoMatch is the nullopt for a decoder that does not take the frame. It differs from "", which
// cases below expect for a name no decoder knows or an unknown RADIUS code.
const Result kNoMatch = std::nullopt;

struct AppCase {
  const char* what;
  // The protocol name passed to SummarizeApplication; it picks the decoder and is compared
  // case-sensitively.
  std::string_view name;
  Bytes frame;
  Result summary;
};

class SummaryApp : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture tree and a fresh ApplicationState. The state is shared by all
  // Summarize calls within that test.
  SummaryApp() { LoadFixtureTree(tree); }
  Result Summarize(std::string_view name, const Bytes& frame, int shift = 0) {
    // The shift goes to FixedLayerOffsets: 0 for plain Ethernet frames, and kPppoeShift for the
    // PPPoE frames below.
    return SummarizeApplication(View(frame), FixedLayerOffsets(shift), name, tree, state);
  }
  void Check(const AppCase& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Summarize(c.name, c.frame), c.summary);
  }
  ProtocolTree tree;
  ApplicationState state;
};

// The default flags 0x18 are PSH and ACK. Below, 0x10 is a bare ACK and 0x02 a SYN.
Tcp Ports(std::uint16_t sport, std::uint16_t dport, std::uint8_t flags = 0x18) {
  Tcp t;
  t.sport = sport;
  t.dport = dport;
  t.flags = flags;
  return t;
}

// Lets padding and payload parts be joined with +.
Bytes operator+(Bytes a, const Bytes& b) { return Concat({a, b}); }

// A DHCP message with the operation and the value of its first option.
Bytes Dhcp(std::uint8_t op, std::uint8_t firstOptionValue) {
  // A zeroed 244-byte message. Byte 0 is the operation, bytes 236 to 239 hold the DHCP magic
  // cookie, and option 53 with length 1 starts at 240, so byte 242 is its value.
  Bytes m(244, 0);
  m[0] = op;
  m[236] = 0x63, m[237] = 0x82, m[238] = 0x53, m[239] = 0x63;
  m[240] = 53, m[241] = 1, m[242] = firstOptionValue;
  return m;
}

TEST_F(SummaryApp, UdpDecoders) {
  // Labels "ab" and "cde" in length-prefixed form. The expected names skip the first length byte
  // but keep the second, \x03, as raw text.
  const Bytes dnsName = Hex("02 6162 03 636465 00");
  // In the DNS cases the opcode is bits 11 to 14 of the flags. 0x0100 gives 0 (Query), 0x0800
  // gives 1 (Inverse), 0x1000 gives 2, and 0x2800 gives 5, which has no name and is shown as a
  // number. RADIUS 0xc8 and RTCP 0xc8 both read as 200.
  const AppCase cases[] = {
      {"WINS", "WINS", UdpFrame(137, 137, Hex("abcd 0110")), "WINS: ID = 43981"},
      {"DHCP discover", "DHCP", UdpFrame(68, 67, Dhcp(1, 1)), "DHCP: Request, Message type: DHCP Discover"},
      {"DHCP ack", "DHCP", UdpFrame(67, 68, Dhcp(2, 5)), "DHCP: Reply, Message type: DHCP Pack"},
      {"DHCP nak", "DHCP", UdpFrame(67, 68, Dhcp(2, 6)), "DHCP: Reply, Message type: DHCP Pnak"},
      {"DHCP first option not a type", "DHCP", UdpFrame(68, 67, Dhcp(1, 0x33)), "DHCP: Request, Message type: "},
      {"DNS query", "DNS", UdpFrame(1025, 53, Concat({Hex("1234 0100 0001 0000 0000 0000"), dnsName})),
       "DNS: ID = 4660, OPCode = Query, Name = ab\x03" "cde"},
      {"DNS inverse", "DNS", UdpFrame(1025, 53, Concat({Hex("0001 0800 0001 0000 0000 0000"), dnsName})),
       "DNS: ID = 1, OPCode = Inverse Query, Name = ab\x03" "cde"},
      {"DNS opcode 2", "DNS", UdpFrame(1025, 53, Concat({Hex("0001 1000 0001 0000 0000 0000"), dnsName})),
       "DNS: ID = 1, OPCode = Server Query, Name = ab\x03" "cde"},
      {"DNS opcode 5, name to the frame's end", "DNS", UdpFrame(1025, 53, Hex("0001 2800 0001 0000 0000 0000 04 6162")),
       "DNS: ID = 1, OPCode = 5, Name = ab"},
      {"RTP", "RTP", UdpFrame(16384, 16384, Hex("8000 0007 00000000")),
       "RTP: Sequence Number = 7, Timestamp = 0:0:  0"},
      {"RTCP", "RTCP", UdpFrame(16385, 16385, Hex("80c8 0006")), "RTCP: Payload Type = 200"},
      {"RADIUS reserved", "RADIUS", UdpFrame(1645, 1812, Hex("ffc8 0014")), "RADIUS: Reserved, Identifier = 200"},
      {"RADIUS request", "RADIUS", UdpFrame(1645, 1812, Hex("0101 0014")), "RADIUS: Access-Request, Identifier = 1"},
      {"RADIUS challenge", "RADIUS", UdpFrame(1812, 1645, Hex("0b02 0014")), "RADIUS: Access-Challenge, Identifier = 2"},
      {"RADIUS status client", "RADIUS", UdpFrame(1812, 1645, Hex("0d03 0014")),
       "RADIUS: Status-Client (experimental), Identifier = 3"},
      {"RADIUS unknown code", "RADIUS", UdpFrame(1812, 1645, Hex("0704 0014")), ""},
      {"a name no decoder knows", "NTP", UdpFrame(123, 123, Hex("e300")), ""},
      {"names are case-sensitive", "dns", UdpFrame(1025, 53, Hex("0001")), ""},
  };
  for (const AppCase& c : cases) Check(c);
}

TEST_F(SummaryApp, RtpTimestampShowsHoursMinutesAndMilliseconds) {
  Bytes rtp = Hex("8000 0102") + Bytes(8, 0);
  // The timestamp at offset 4 runs at 8000 ticks per second. 8000 * 3725 + 4000 ticks is 3725.5 s,
  // shown as hours:minutes:milliseconds of the current second, so 1:2:500 (the 5 s are not shown).
  PutBe32(rtp, 4, 8000u * 3725 + 4000);  // 1 h 2 min 5.5 s
  EXPECT_EQ(Summarize("RTP", UdpFrame(16384, 16384, rtp)), "RTP: Sequence Number = 258, Timestamp = 1:2:500");
  PutBe32(rtp, 4, 0xFFFFFFFF);  // 536870.911875 s
  // 536870.911875 s is 149 h (536400 s) plus 470.91 s, which is 7 min and 50.911875 s. The
  // milliseconds round to 912.
  EXPECT_EQ(Summarize("RTP", UdpFrame(16384, 16384, rtp)), "RTP: Sequence Number = 258, Timestamp = 149:7:912");
  PutBe32(rtp, 4, 8000 * 60 + 1);  // 0.125 ms rounds to 0
  // The milliseconds are padded to three characters, so 0 shows as "  0".
  EXPECT_EQ(Summarize("RTP", UdpFrame(16384, 16384, rtp)), "RTP: Sequence Number = 258, Timestamp = 0:1:  0");
}

// An SNMPv1 message with the community "public", the PDU tag and one
// variable binding with the object identifier 1.3.6.1.2.1.1.1.0.
Bytes SnmpMessage(std::uint8_t pdu, std::uint8_t oidFirst = 0x2B) {
  Bytes m = Hex("3029 020100 0406 7075626c6963");
  m.push_back(pdu);
  Bytes rest = Hex("1c 020400000001 020100 020100 300e 300c 0608 2b0601020101 0100 0500");
  // Offset 19 of rest is the first content byte of the object identifier. 0x2B encodes 1.3, and
  // 0x2A is expected to give "{ 0 }".
  rest[19] = oidFirst;
  return Concat({m, rest});
}

TEST_F(SummaryApp, Snmp) {
  const AppCase cases[] = {
      {"get", "SNMP", UdpFrame(1025, 161, SnmpMessage(0xA0)), "SNMP: Get Request, Object = { 1.3.6.1.2.1.1.1.0 }"},
      {"get next", "SNMP", UdpFrame(1025, 161, SnmpMessage(0xA1)),
       "SNMP: Get Next Request, Object = { 1.3.6.1.2.1.1.1.0 }"},
      {"not under 1.3", "SNMP", UdpFrame(1025, 161, SnmpMessage(0xA0, 0x2A)), "SNMP: Get Request, Object = { 0 }"},
      {"no sequence tag", "SNMP", UdpFrame(1025, 161, Hex("3029 020100 0406 7075626c6963 a0 01")),
       "SNMP: Get Request, Object = "},
      {"response", "SNMP", UdpFrame(161, 1025, SnmpMessage(0xA2)), "SNMP: Get Response"},
      {"set", "SNMP", UdpFrame(1025, 161, SnmpMessage(0xA3)), "SNMP: Set Request"},
      {"trap", "SNMP", UdpFrame(1025, 162, SnmpMessage(0xA4)), "SNMP: Trap"},
      {"other PDU", "SNMP", UdpFrame(1025, 161, SnmpMessage(0xA7)), ""},
  };
  for (const AppCase& c : cases) Check(c);
  // An identifier longer than the frame is cut at the frame's end.
  Bytes cut = UdpFrame(1025, 161, SnmpMessage(0xA0));
  // Dropping the last 5 bytes (01 00 05 00 and one more 01) leaves the identifier bytes 2b 06 01
  // 02 01, so it decodes as 1.3.6.1.2.1.
  cut.resize(cut.size() - 5);
  EXPECT_EQ(Summarize("SNMP", cut).value_or("no match"), "SNMP: Get Request, Object = { 1.3.6.1.2.1 }");
}

TEST_F(SummaryApp, HttpAndSkinny) {
  // The first four bytes are the little-endian length 0x1c = 28, and message id 1 sits at offset
  // 8. In unknownMessage the length ffffffff shows as -1.
  Bytes skinny = Hex("1c000000 00000000 01000000") + Bytes(28, 0);
  Bytes unknownMessage = Hex("ffffffff 00000000 99990000") + Bytes(4, 0);
  const AppCase cases[] = {
      {"64 bytes is no HTTP", "HTTP", Pad(TcpFrame(Ports(80, 1050), Text("HTTP/1.0")), 64), kNoMatch},
      {"response", "HTTP", Pad(TcpFrame(Ports(80, 1050), Text("HTTP/1.0 200 OK\r\n")), 65),
       "HTTP: Dest port = 1050 HTML Data"},
      {"GET", "HTTP", TcpFrame(Ports(1050, 80), Text("GET / HTTP/1.0\r\nHost: x\r\n")),
       "HTTP: Source port = 1050 , GET / HTTP/1.0\r"},
      {"GET without a line end", "HTTP", TcpFrame(Ports(1050, 80), Text("GET /index.html")),
       "HTTP: Source port = 1050 , GET /index.html"},
      {"GET with a zero byte", "HTTP", TcpFrame(Ports(1050, 80), Text(std::string("GET /a\0b HTTP/1.0\r\n", 19))),
       "HTTP: Source port = 1050 , GET /a"},
      {"other data", "HTTP", TcpFrame(Ports(80, 1050), Bytes(100, 0x89)), "HTTP: Dest port = 1050 Graphics Data"},
      {"Skinny register", "SKinny", TcpFrame(Ports(1050, 2000), skinny), "SKinny: MsgLen = 28, Register"},
      {"Skinny unknown message", "SKinny", TcpFrame(Ports(2000, 1050), unknownMessage), "SKinny: MsgLen = -1, "},
      {"Skinny too short", "SKinny", TcpFrame(Ports(2000, 1050), Hex("04000000 00000000 0001")), kNoMatch},
  };
  for (const AppCase& c : cases) Check(c);
}

TEST_F(SummaryApp, TextLines) {
  const AppCase cases[] = {
      {"FTP command", "FTP", TcpFrame(Ports(1050, 21), Text("USER x\r\n")), "FTP: S-port = 1050, USER x\r"},
      {"FTP reply", "FTP", TcpFrame(Ports(21, 1050), Text("220 ready\r\n")), "FTP: D-port = 1050, 220 ready\r"},
      {"FTP without CR LF", "FTP", TcpFrame(Ports(1050, 21), Text("USER xyz\n")), kNoMatch},
      {"FTP without LF", "FTP", TcpFrame(Ports(1050, 21), Text("USER xyz")), kNoMatch},
      {"FTP with an empty line", "FTP", Pad(TcpFrame(Ports(1050, 21), Text("\n"))), kNoMatch},
      {"frame under 60 bytes", "FTP", TcpFrame(Ports(1050, 21), Text("A\r\n")), kNoMatch},
      {"zero byte ends the text", "FTP", TcpFrame(Ports(1050, 21), Text(std::string("US\0ER x\r\n", 9))),
       "FTP: S-port = 1050, US"},
      {"Big5 characters", "FTP", TcpFrame(Ports(1050, 21), Hex("535452 20 a4a4 a4e5 0d0a")),
       "FTP: S-port = 1050, STR \xE4\xB8\xAD\xE6\x96\x87\r"},
      {"FTP data from port 20", "FTP'", TcpFrame(Ports(20, 1051), Concat({Bytes(12, 1), Text("hello\r\n")})),
       "FTP': D-port = 1051, FTP Data = hello\r"},
      {"FTP data to port 20", "FTP'", TcpFrame(Ports(1051, 20), Concat({Bytes(12, 1), Text("PORT\r\n")})),
       "FTP': S-port = 1051, PORT\r"},
      {"POP3 reply", "POP3", TcpFrame(Ports(110, 1050), Text("+OK ready\r\n")), "POP3: D-port = 1050, +OK ready\r"},
      {"SMTP command", "SMTP", TcpFrame(Ports(1050, 25), Text("HELO x\r\n")), "SMTP: S-port = 1050, HELO x\r"},
  };
  for (const AppCase& c : cases) Check(c);
}

TEST_F(SummaryApp, Telnet) {
  const AppCase cases[] = {
      {"do terminal type", "TELNET", TcpFrame(Ports(23, 1050, 0x18), Hex("fffd18")),
       "TELNET: S-port = 23 , IAC Do Terminal-type"},
      {"will echo", "TELNET", TcpFrame(Ports(23, 1050, 0x18), Hex("fffb01")), "TELNET: S-port = 23 , IAC Will Echo"},
      {"SB terminal type", "TELNET", TcpFrame(Ports(1050, 23, 0x18), Hex("fffa18 0001ff f0")),
       "TELNET: S-port = 1050 , IAC SB Terminal-type"},
      {"do suppress go-ahead", "TELNET", TcpFrame(Ports(23, 1050, 0x18), Hex("fffd03")),
       "TELNET: S-port = 23 , IAC Do Suppress go-ahead"},
      {"data", "TELNET", TcpFrame(Ports(23, 1050, 0x18), Text("login: ")), "TELNET: S-port = 23 , login: "},
      {"data with a bare acknowledgement flag", "TELNET", TcpFrame(Ports(1050, 23, 0x10), Text("ls -l /tmp\r\n")),
       "TELNET: S-port = 1050 , ls -l /tmp\r\n"},
      {"pure acknowledgement of 60 bytes", "TELNET", Pad(TcpFrame(Ports(1050, 23, 0x10), {})), kNoMatch},
      {"SYN", "TELNET", Pad(TcpFrame(Ports(1050, 23, 0x02), Text("xxxxxx"))), kNoMatch},
      {"data starting with a small byte", "TELNET", TcpFrame(Ports(23, 1050, 0x18), Hex("01 41 42")), kNoMatch},
  };
  for (const AppCase& c : cases) Check(c);
}

TEST_F(SummaryApp, DecodersReadEightBytesFurtherInPppoe) {
  const Bytes dns = PppoeFrame(1, Ip4Packet(Ip4{}, UdpDatagram(1025, 53, Hex("0102 0000 0001 0000 0000 0000 01 7a 00"))));
  // PPPoE adds its 6-byte header and the 2-byte PPP protocol field, so every field sits 8 bytes
  // later; kPppoeShift tells the decoders.
  EXPECT_EQ(Summarize("DNS", dns, kPppoeShift), "DNS: ID = 258, OPCode = Query, Name = z");
  Ip4 tcp;
  tcp.protocol = 6;
  const Bytes ftp = PppoeFrame(1, Ip4Packet(tcp, TcpSegment(Ports(1050, 21), Text("QUIT\r\n"))));
  EXPECT_EQ(Summarize("FTP", ftp, kPppoeShift), "FTP: S-port = 1050, QUIT\r");
}

TEST_F(SummaryApp, NoMatchShowsThePlainTcpText) {
  RowHarness h;
  // This goes through the row builder with its own tree. FTP text without CR LF does not match, so
  // the TCP summary is shown instead.
  EXPECT_EQ(h.Summary(TcpFrame(Ports(1050, 21), Text("USER xyz"))),
            "TCP: S-port = 1050, D-port = 21, Seq = 1000, Ack = 2000, Win = 8192");
  EXPECT_EQ(h.Summary(Pad(TcpFrame(Ports(1050, 23, 0x10), {}))),
            "TCP: S-port = 1050, D-port = 23, Ack, Seq = 1000, Ack = 2000, Win = 8192");
  // The source port is looked up first.
  EXPECT_EQ(h.Summary(TcpFrame(Ports(21, 23), Text("220 ready\r\n"))), "FTP: D-port = 23, 220 ready\r");
}

TEST_F(SummaryApp, DnsNameTextStopsAtZeroOrFrameEnd) {
  const Bytes frame = Text(std::string("abc\0def", 7));
  std::string out = "x";
  // DnsNameText appends to out from the given offset up to a zero byte or the frame's end, and
  // returns the count appended. From offset 1 it appends "bc", stopping at the zero at index 3,
  // and returns 2.
  EXPECT_EQ(DnsNameText(View(frame), 1, out), 2);
  EXPECT_EQ(out, "xbc");
  out.clear();
  EXPECT_EQ(DnsNameText(View(frame), 4, out), 3);
  EXPECT_EQ(out, "def");
  out.clear();
  // Offset 7 is the frame's size, so nothing is appended and the count is 0.
  EXPECT_EQ(DnsNameText(View(frame), 7, out), 0);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tramlet::test

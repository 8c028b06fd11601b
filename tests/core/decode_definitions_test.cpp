// The definitions the decoder rewrites per frame, their restoring before the
// next decode, and the byte ranges found by replaying them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/decode_fixture.h"
#include "decode/detail/DecodeColours.h"

namespace tramlet::test {
namespace {

std::optional<ByteRange> RangeOf(const std::vector<DecodedLine>& lines, std::string_view start) {
  for (const DecodedLine& l : lines)
    if (l.text.starts_with(start)) return l.range;
  ADD_FAILURE() << "no line " << start;
  return std::nullopt;
}

// The definitions the decoder works from for `name` after its last decode.
std::vector<std::string> Definitions(DecodeFixture& fx, std::string_view name) {
  return fx.Decoder().Definitions(name);
}

std::vector<std::string> SharedDefinitions(const ProtocolTree& tree, std::string_view name) {
  std::vector<std::string> out;
  if (const ProtocolItem* e = tree.FindEntry(name))
    for (const auto& d : e->children) out.push_back(d->text);
  return out;
}

Bytes DnsQuery(const Bytes& name) {
  return WithChecksums(UdpFrame(1053, 53, Concat({Hex("0001 0100 0001 0000 0000 0000"), name, Hex("0001 0001")})));
}

// A name whose length + 1 is 4 would leave "Name,4" (an IP address field)
// behind for the next DNS frame.
TEST(DecodeDefinitions, DnsNameDefinitionIsRestoredBeforeTheNextDnsRow) {
  DecodeFixture fx;
  fx.Decode(DnsQuery(Hex("02 61 62 00")));
  EXPECT_EQ(Definitions(fx, "DNS")[15], "Name,4");
  auto lines = fx.Decode(DnsQuery(Hex("03 77 77 77 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00")));
  EXPECT_EQ(RangeOf(lines, "DNS: Name = "), (ByteRange{54, 71}));
  EXPECT_EQ(RangeOf(lines, "DNS: Type = "), (ByteRange{71, 73}));
  EXPECT_EQ(RangeOf(lines, "DNS: Class = "), (ByteRange{73, 75}));
  EXPECT_EQ(Definitions(fx, "DNS")[15], "Name,17");
}

TEST(DecodeDefinitions, HttpLineDefinitionsAreRestoredBeforeTheNextHttpRow) {
  DecodeFixture fx;
  Tcp tcp;
  fx.Decode(WithChecksums(TcpFrame(tcp, Text("G\nGET / HTTP/1.0\r\n\r\n"))));  // not a request: body data
  fx.Decode(WithChecksums(TcpFrame(tcp, Text("GET / HTTP/1.0\r\n\r\n"))));
  ASSERT_EQ(Definitions(fx, "HTTP").front(), "Line 1,16");
  // A one-byte first line leaves "Line 1,2", a two-byte field code.
  fx.Decode(WithChecksums(TcpFrame(tcp, Pad(Text("GET\n\r\n"), 16))));  // 70 bytes: an HTTP row
  ASSERT_EQ(Definitions(fx, "HTTP").front(), "Line 1,4");
  Tcp reply;
  reply.sport = 80;
  reply.dport = 1050;
  auto lines = fx.Decode(WithChecksums(TcpFrame(reply, Bytes(40, 0x33))));
  EXPECT_EQ(RangeOf(lines, "HTTP: Data =  [40 bytes of Graphics Data]"), (ByteRange{54, 94}));
}

TEST(DecodeDefinitions, TcpOptionsOfOneFrameDoNotStayForTheNext) {
  DecodeFixture fx;
  auto withOptions = [](std::uint16_t dport, const Bytes& options, const Bytes& payload) {
    Bytes seg = TcpSegment(Tcp{.dport = dport}, Concat({options, payload}));
    seg[12] = std::uint8_t((20 + options.size()) / 4 << 4);
    return WithChecksums(EthernetFrame(0x0800, Ip4Packet(Ip4{.protocol = 6}, seg)));
  };
  const std::size_t fileDefinitions = Definitions(fx, "TCP").size();
  fx.Decode(withOptions(8080, Hex("02 04 05 B4 01 03 03 07"), {}));  // a TCP row: MSS, NOP, WS
  for (int k = 0; k < 3; ++k) {
    // HTTP rows name HTTP, not TCP; their TCP options still start afresh.
    auto lines = fx.Decode(withOptions(80, Hex("01 01 08 0A 00000001 00000002"), Text("0123456789")));
    EXPECT_EQ(RangeOf(lines, "TCP: No operation = 1"), (ByteRange{54, 55}));
    EXPECT_EQ(RangeOf(lines, "TCP: No operation. = 1"), (ByteRange{55, 56}));
    EXPECT_EQ(RangeOf(lines, "TCP: Timestamp value = 1"), (ByteRange{56, 66}));
    EXPECT_EQ(Definitions(fx, "TCP").size(), fileDefinitions + 3);
  }
}

// The rewrites describe one frame for the decoder; the protocol definition
// tree that the Protocol page, the row builder and the filter read stays as
// loaded, whatever was decoded.
TEST(DecodeDefinitions, DecodingLeavesTheSharedDefinitionsAsLoaded) {
  DecodeFixture fx;
  Tcp http{.dport = 80};
  Tcp ftp{.dport = 21};
  auto options = TcpSegment(Tcp{.dport = 8080}, Hex("02 04 05 B4 01 01 01 01"));
  options[12] = 0x70;
  // Listing may move the TFTP entry's port; decoding must change nothing.
  const std::vector<int> frames = {
      fx.List(DnsQuery(Hex("02 61 62 00"))),
      fx.List(WithChecksums(TcpFrame(http, Text("GET / HTTP/1.0\r\nHost: a\r\n\r\n")))),
      fx.List(WithChecksums(TcpFrame(ftp, Text("USER a\r\n")))),
      fx.List(WithChecksums(EthernetFrame(0x0800, Ip4Packet(Ip4{.protocol = 6}, options)))),
      fx.List(WithChecksums(UdpFrame(1050, 69, Concat({Hex("0001"), Text("a.txt"), Hex("00"), Text("octet"), Hex("00")}))))};
  const std::vector<std::string_view> names = {"DNS", "HTTP", "TCP", "FTP", "TFTP", "SNMP", "RADIUS"};
  std::vector<std::vector<std::string>> before;
  for (std::string_view n : names) before.push_back(SharedDefinitions(fx.Tree(), n));
  const std::uint64_t version = fx.Tree().Version();
  EXPECT_EQ(RangeOf(fx.Select(frames[0]), "DNS: Type = "), (ByteRange{58, 60}));
  for (int f : frames) fx.Select(f);
  EXPECT_EQ(Definitions(fx, "TFTP"), (std::vector<std::string>{"OPCode,0", "File Name,6", "MODE,6"}));
  EXPECT_EQ(fx.Tree().Version(), version);
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(SharedDefinitions(fx.Tree(), names[k]), before[k]) << names[k];
}

TEST(DecodeDefinitions, TextLineProtocolsGoBackToOneLine) {
  DecodeFixture fx;
  Tcp ftp;
  ftp.dport = 21;
  fx.Decode(WithChecksums(TcpFrame(ftp, Text("USER a\r\nPASS b\r\n"))));
  EXPECT_EQ(Definitions(fx, "FTP"), (std::vector<std::string>{"Line 1,8", "Line 2,8"}));
  Tcp other;
  other.dport = 23;
  const int telnet = fx.List(WithChecksums(TcpFrame(other, Text("x"))));
  fx.Decoder().ResetVariableDefinitions(fx.Frames().Bytes(telnet), fx.Row(telnet));
  EXPECT_EQ(Definitions(fx, "FTP").size(), 2u);  // another protocol's row leaves FTP alone
  FrameRow ftpRow = fx.Row(telnet);
  ftpRow.summary = "FTP: S-port = 1050, x";
  fx.Decoder().ResetVariableDefinitions(fx.Frames().Bytes(telnet), ftpRow);
  EXPECT_EQ(Definitions(fx, "FTP"), (std::vector<std::string>{"Line_1,0"}));
}

TEST(DecodeDefinitions, RestoringKeepsThePortTheMapMovedTheProtocolTo) {
  DecodeFixture fx;
  fx.Tree().ProtocolPort("RADIUS (", "0715", 1);
  auto head = Hex("01 07 0019 00112233445566778899AABBCCDDEEFF 01 05 626F62");
  auto lines = fx.Decode(WithChecksums(UdpFrame(1645, 1813, head)));
  EXPECT_EQ(RangeOf(lines, "RADIUS: User-Name = bob"), (ByteRange{64, 67}));
  lines = fx.Decode(WithChecksums(UdpFrame(1645, 1813, head)));
  EXPECT_EQ(fx.Tree().FindEntry("RADIUS")->text, "RADIUS (0715),42");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("RADIUS: User"); }), 1);
}

// A field definition such as "IP Address,4" under CDP starts with the word
// IP: the byte ranges of IP lines must still come from the IP entry.
TEST(FindFieldRange, MatchesProtocolEntriesOnly) {
  ProtocolTree tree;
  tree.LoadProtocolText("Ethernet CDP_(AAAA),17 Version,1 IP_Address,4", false);
  tree.LoadProtocolText("Ethernet IP_(0800),14 Version,2004 Header,2004 TOS,1 Total_Length,2", false);
  FieldRange r = FindFieldRange(tree.Root(), "IP", "Total Length");
  EXPECT_TRUE(r.entryFound);
  EXPECT_EQ(r.start, 16);
  EXPECT_EQ(r.length, 2);
  EXPECT_EQ(SelectionRange(tree, "IP: Total Length = 20, Hex = 0014", 0, 60), (ByteRange{16, 18}));
}

TEST(FindFieldRange, BitFieldsShareTheirByteAndTheLayerEnds) {
  ProtocolTree tree;
  tree.LoadProtocolText("Ethernet X_(9999),14 A,1 Hi,-2003 Lo,-2005 B,2 C,2001 D,2 Tail,0", false);
  EXPECT_EQ(FindFieldRange(tree.Root(), "X", "Hi").start, 15);
  EXPECT_EQ(FindFieldRange(tree.Root(), "X", "Lo").length, 1);
  EXPECT_EQ(FindFieldRange(tree.Root(), "X", "B").start, 16);
  EXPECT_EQ(FindFieldRange(tree.Root(), "X", "D").start, 18);  // a byte-aligned field after C starts at C's byte
  FieldRange end = FindLayerEnd(tree.Root(), "X");
  EXPECT_EQ(end.start, 20);
  EXPECT_EQ(end.length, 0);
  EXPECT_FALSE(FindFieldRange(tree.Root(), "Y", "A").entryFound);
  EXPECT_EQ(FindFieldRange(tree.Root(), "X", "Nothing").length, 0);
}

TEST(DecodeFields, TypeOfServiceBitFieldsAsPictures) {
  const std::string pro = "Ethernet IP_(0800),14 Version,2004 Length,2004 Precedence,-2003 Rest,-2005 Total,2";
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tramlet-decode-bits";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "IP.Pro") << pro;
  DecodeFixture fx(dir);
  Bytes f = IpFrame(Ip4{.protocol = 99}, {});
  f[15] = 0x4B;  // 010 01011
  auto lines = fx.Decode(f);
  std::vector<std::string> ip;
  for (const auto& l : lines)
    if (l.depth == 1 && l.text.starts_with("IP: ")) ip.push_back(l.text);
  EXPECT_EQ(ip, (std::vector<std::string>{"IP: Version = 4, Binary = 0100", "IP: Length = 5, Binary = 0101",
                                          "IP: Type of Service = 75, Hex = 4B", "IP: Precedence = 010.....",
                                          "IP: Rest = ...01011", "IP: Total = 20, Hex = 0014", "IP: ."}));
  std::filesystem::remove_all(dir);
}

TEST(DecodeColours, SummaryAndTreeColoursByText) {
  EXPECT_EQ(SummaryColour("ARP: Target protocol address = 1.2.3.4"), (Rgb{0, 128, 0}));
  EXPECT_EQ(SummaryColour("HTTP: Source port = 1"), (Rgb{255, 0, 255}));
  EXPECT_EQ(SummaryColour("SKinny: MsgLen = 4"), (Rgb{10, 10, 255}));
  EXPECT_EQ(SummaryColour("DNS: ID = 1"), (Rgb{128, 0, 0}));
  EXPECT_EQ(SummaryColour("TCP: S-port = 1"), (Rgb{128, 128, 0}));
  EXPECT_EQ(SummaryColour("UnKnow:"), (Rgb{0, 0, 0}));
  // "IP:" wins over TCP in a fragment's summary; "RTCP" is blue before RTP's maroon.
  EXPECT_EQ(SummaryColour("IP: Continue for No. = 3"), (Rgb{0, 128, 0}));
  EXPECT_EQ(SummaryColour("RTCP: Payload Type = 200"), (Rgb{10, 10, 255}));

  EXPECT_EQ(DecodeItemColours(0, "DLC:   ------ DLC Header ------", false).text, (Rgb{128, 0, 128}));
  EXPECT_EQ(DecodeItemColours(5, "IP: Version = 4", false).text, (Rgb{0, 128, 0}));
  EXPECT_EQ(DecodeItemColours(6, "TCP: Window = 1", false).text, (Rgb{128, 128, 0}));
  EXPECT_EQ(DecodeItemColours(7, "RTCP: Length = 6", false).text, (Rgb{0, 0, 255}));
  EXPECT_EQ(DecodeItemColours(6, "IPX: CheckSum = 1", false).text, (Rgb{0, 128, 0}));
  EXPECT_EQ(DecodeItemColours(1, "BPDU:   ------ BPDU frame ------", false).text, (Rgb{0, 0, 0}));
  EXPECT_EQ(DecodeItemColours(5, "IP: Version = 4", true), (ItemColours{{255, 255, 255}, {0, 0, 0}}));
  bool own = false;
  DecodeItemColours(3, "x", false, &own);
  EXPECT_TRUE(own);
}

}  // namespace
}  // namespace tramlet::test

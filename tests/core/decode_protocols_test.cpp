// One fixture frame (or a short exchange) per protocol, listed and decoded
// over the shipped definitions: every decode line and the byte range that
// selecting it highlights, compared with tests/data/decode/lines/NAME.txt.
// TRAMLET_UPDATE_GOLDEN=1 rewrites those files for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/decode_fixture.h"

namespace tramlet::test {
namespace {

// Directory of the expected listings, one NAME.txt per case; LinesAndByteRanges reads from it, and
// creates and writes it when TRAMLET_UPDATE_GOLDEN=1.
const std::filesystem::path kGolden = std::filesystem::path(TRAMLET_TEST_DATA) / "decode" / "lines";

Bytes Llc(std::uint8_t dsap, std::uint8_t ssap, const Bytes& data) { return Pad(Ieee8023Frame(dsap, ssap, data)); }

// Puts the options in front of the payload, then rewrites byte 12 so the data offset covers them.
// For example, a 20-byte option list gives (20 + 20) / 4 = 10, shifted to 0xA0. The whole byte is
// written, so its low four bits become zero. The option length must be a multiple of 4, or the
// division drops the remainder. WithChecksums runs last, so the checksums see the patched header.
Bytes TcpWithOptions(Tcp tcp, const Bytes& options, const Bytes& payload) {
  Bytes seg = TcpSegment(tcp, Concat({options, payload}));
  seg[12] = std::uint8_t((20 + options.size()) / 4 << 4);
  return WithChecksums(EthernetFrame(0x0800, Ip4Packet(Ip4{.protocol = 6}, seg)));
}

// Flags default to 0x18, PSH and ACK; every other Tcp field keeps the struct's default.
Bytes Tcp4(std::uint16_t sport, std::uint16_t dport, const Bytes& payload, std::uint8_t flags = 0x18) {
  Tcp tcp;
  tcp.sport = sport;
  tcp.dport = dport;
  tcp.flags = flags;
  return WithChecksums(TcpFrame(tcp, payload));
}

Bytes Udp4(std::uint16_t sport, std::uint16_t dport, const Bytes& payload) {
  return WithChecksums(UdpFrame(sport, dport, payload));
}

// Twelve option bytes, a multiple of 4 as TcpWithOptions requires, so the header grows to 32
// bytes.
const Bytes kLinuxTimestamps = Hex("01 01 08 0A 00 6C 2E 21 00 6C 2E 1F");

using Frames = std::vector<Bytes>;

// The name is both the golden file's name and the test's name. The frames are built fresh on each
// call, so a test can change its copies without touching the cases.
struct ProtocolCase {
  const char* name;
  std::function<std::vector<Bytes>()> frames;  // listed in order, every one decoded
};

// Every case is used three times: by the golden comparison, the truncation walk and the mutation
// test. A new case needs its NAME.txt, or LinesAndByteRanges fails on the missing file.
const ProtocolCase kCases[] = {
    {"arp", [] { return Frames{Pad(EthernetFrame(0x0806, Hex("0001 0800 06 04 0001 00A0C9010203 C0A8010A "
                                                                  "000000000000 0A000001")))}; }},
    {"rarp", [] { return Frames{Pad(EthernetFrame(0x8035, Hex("0001 0800 06 04 0003 00A0C9010203 00000000 "
                                                                   "00A0C9010203 00000000")))}; }},
    {"ip_tcp_http_get",
     [] { return Frames{Tcp4(1050, 80, Text("GET /index.html HTTP/1.1\r\nHost: example\r\nAccept: */*\r\n\r\n"))}; }},
    {"http_body", [] { return Frames{Tcp4(80, 1050, Concat({Hex("89 50 4E 47 0D 0A 1A 0A"), Bytes(92, 0x41)}))}; }},
    {"tcp_options",
     [] {
       Tcp syn;
       syn.flags = 0x02;
       syn.dport = 8080;
       // A SYN (flag 0x02) with a 20-byte option list and no payload, so TcpWithOptions writes a
       // data offset of 10.
       return Frames{TcpWithOptions(syn, Hex("02 04 05 B4 01 03 03 07 01 01 08 0A 00 01 02 03 00 00 00 00"), {})};
     }},
    {"pppoe_udp_dns",
     [] {
       Bytes dns = Hex("1A2B 0100 0001 0000 0000 0000 03 77 77 77 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 0001 0001");
       // The DNS query runs over PPPoE session 0x0011. WithChecksums is applied after the PPPoE
       // framing, to the finished frame.
       Bytes f = PppoeFrame(0x0011, Ip4Packet(Ip4{.protocol = 17}, UdpDatagram(1053, 53, dns)));
       return Frames{WithChecksums(f)};
     }},
    {"bpdu",
     [] {
       return Frames{Llc(0x42, 0x42, Hex("0000 00 00 00 8000 001122334455 00000004 8001 00AABBCCDDEE 8002 "
                                              "0100 1400 0200 0F00"))};
     }},
    {"netb",
     [] {
       return Frames{Llc(0xF0, 0xF0, Concat({Hex("2C00 FFEF 08 00 0000 0000 0000"), Text("WORKGROUP      \x1D"),
                                                  Text("HOST1          "), Hex("00")}))};
     }},
    {"ipx_rip",
     [] {
       return Frames{Llc(0xE0, 0xE0, Hex("FFFF 0028 00 01 00000000 FFFFFFFFFFFF 0453 00000001 00A0C9010203 0453 "
                                              "0001 00000002 0001 0002"))};
     }},
    {"snap_cdp",
     [] { return Frames{Llc(0xAA, 0xAA, Hex("00000C 2000 02 B4 1234 0001 000A 537769746368"))}; }},
    {"icmp_echo",
     [] {
       Ip4 ip{.protocol = 1};
       return Frames{WithChecksums(IpFrame(ip, Concat({Hex("08 00 0000 1234 0001"), Bytes(32, 0x61)})))};
     }},
    {"igmp_report",
     [] {
       Ip4 ip{.protocol = 2, .dest = {239, 1, 2, 3}};
       return Frames{Pad(WithChecksums(IpFrame(ip, Hex("16 00 0000 EF010203"))))};
     }},
    {"pim_hello",
     [] {
       Ip4 ip{.protocol = 103, .dest = {224, 0, 0, 13}};
       return Frames{WithChecksums(IpFrame(ip, Hex("20 00 0000 0001 0002 0069")))};
     }},
    {"dns_query",
     [] {
       return Frames{Udp4(1053, 53, Hex("1A2B 0100 0001 0000 0000 0000 03 77 77 77 07 65 78 61 6D 70 6C 65 03 63 "
                                             "6F 6D 00 0001 0001"))};
     }},
    {"dhcp_discover",
     [] {
       // A 240-byte BOOTP request: op, hardware type and address length at 0 to 2, transaction ID
       // at 4, the broadcast flag at 10, the client MAC at 28, and the DHCP magic cookie at 236,
       // before the options.
       Bytes bootp(240, 0);
       bootp[0] = 1, bootp[1] = 1, bootp[2] = 6;
       PutBe32(bootp, 4, 0x3903F326);
       PutBe16(bootp, 10, 0x8000);
       for (int k = 0; k < 6; ++k) bootp[std::size_t(28 + k)] = kSourceMac[std::size_t(k)];
       PutBe32(bootp, 236, 0x63825363);
       Bytes options = Hex("35 01 01 FF");
       Ip4 ip{.protocol = 17, .source = {0, 0, 0, 0}, .dest = {255, 255, 255, 255}};
       return Frames{WithChecksums(UdpFrame(68, 67, Pad(Concat({bootp, options}), 300), ip))};
     }},
    {"wins_query",
     [] {
       return Frames{Udp4(137, 137, Concat({Hex("8001 0110 0001 0000 0000 0000 20"),
                                                 Text("FHEPFCELEHFCEPFFFACACACACACACAAA"), Hex("00 0020 0001")}))};
     }},
    {"tftp_transfer",
     [] {
       return Frames{Udp4(1044, 69, Concat({Hex("0001"), Text("a.txt"), Hex("00"), Text("octet"), Hex("00")})),
                          Udp4(3000, 1044, Concat({Hex("0003 0001"), Bytes(100, 0x42)})),
                          Udp4(1044, 3000, Hex("0004 0001"))};
     }},
    {"tftp_error",
     [] {
       // The read request moves the TFTP entry to port 1045; the error comes
       // back from the server's own port while the transfer is open.
       return Frames{Udp4(1045, 69, Concat({Hex("0001"), Text("b.txt"), Hex("00"), Text("octet"), Hex("00")})),
                     Udp4(3001, 1045, Concat({Hex("0005 0001"), Text("File not found"), Hex("00")}))};
     }},
    {"snmp_get",
     [] {
       return Frames{Udp4(1161, 161, Concat({Hex("30 26 02 01 00 04 06"), Text("public"),
                                                  Hex("A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 "
                                                      "01 01 01 00 05 00")}))};
     }},
    {"radius_access_request",
     [] {
       Bytes attrs = Hex("01 05 626F62 04 06 0A000001 06 06 00000002 05 06 00000005 46 05 78797A 28 06 00000001");
       Bytes head = Hex("01 C8 0000 00112233445566778899AABBCCDDEEFF");
       // The length field covers the 4-byte header, the 16-byte authenticator and the attributes:
       // 20 + 34 = 54.
       PutBe16(head, 2, std::uint16_t(20 + attrs.size()));
       return Frames{Udp4(1645, 1812, Concat({head, attrs}))};
     }},
    {"rtp", [] { return Frames{Udp4(5004, 5004, Concat({Hex("80 00 0001 01C6C5E0 DEADBEEF"), Bytes(20, 0xFF)}))}; }},
    {"rtcp", [] { return Frames{Udp4(5005, 5005, Hex("80 C8 0006 DEADBEEF 00000001 00000002 01C6C0FA 00000010 "
                                                          "00000200"))}; }},
    {"ftp_command", [] { return Frames{Tcp4(1050, 21, Text("USER anonymous\r\n"))}; }},
    {"ftp_data",
     [] {
       Tcp tcp;
       tcp.sport = 20;
       tcp.dport = 1051;
       // Data from port 20 with the 12 option bytes. The flags stay at Tcp's default, not Tcp4's
       // 0x18.
       return Frames{TcpWithOptions(tcp, kLinuxTimestamps, Text("line one\r\nline two\r\n"))};
     }},
    {"pop3_reply", [] { return Frames{Tcp4(110, 1050, Text("+OK POP3 ready\r\n"))}; }},
    {"smtp_command", [] { return Frames{Tcp4(1050, 25, Text("HELO example\r\n"))}; }},
    {"telnet_data", [] { return Frames{Tcp4(23, 1050, Text("ab\r\ncd"))}; }},
    {"skinny_keepalive_ack", [] { return Frames{Tcp4(2000, 1050, Hex("04000000 00000000 00010000"))}; }},
    {"udp_unknown_ports", [] { return Frames{Udp4(40000, 40001, Text("hello"))}; }},
    {"ip_fragments",
     [] {
       // The first fragment has the more-fragments bit (0x20) set and carries 8 bytes of UDP
       // header plus 16 of data, 24 bytes in all. The last fragment's offset of 3 is in 8-byte
       // units, so it starts at byte 24. Neither frame goes through WithChecksums.
       Ip4 first{.protocol = 17, .identification = 0x4321, .flags = 0x20};
       Ip4 last{.protocol = 17, .identification = 0x4321, .flags = 0x00, .fragmentLow = 3};
       return Frames{IpFrame(first, UdpDatagram(5000, 6000, Bytes(16, 1))), IpFrame(last, Bytes(24, 2))};
     }},
    {"ieee8023_unknown", [] { return Frames{Pad(Ieee8023Frame(0x06, 0x06, Hex("01")))}; }},
};

// Every frame is listed before any is selected, so exchanges such as tftp_transfer are decoded
// after their whole conversation has been seen. Each row becomes a "## summary" line followed by
// its listing lines.
std::string Render(DecodeFixture& fx, const std::vector<Bytes>& frames) {
  std::vector<int> indexes;
  for (const Bytes& f : frames) indexes.push_back(fx.List(f));
  std::ostringstream out;
  for (int i : indexes) {
    out << "## " << fx.Row(i).summary << "\n";
    for (const std::string& line : Listing(fx.Select(i))) out << line << "\n";
  }
  return out.str();
}

class DecodeProtocols : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(DecodeProtocols, LinesAndByteRanges) {
  const ProtocolCase& c = GetParam();
  DecodeFixture fx;
  const std::string actual = Render(fx, c.frames());
  const std::filesystem::path golden = kGolden / (std::string(c.name) + ".txt");
  // In update mode the file is written before it is read back, so the comparison passes and the
  // rewritten file is left for review.
  if (const char* update = std::getenv("TRAMLET_UPDATE_GOLDEN"); update && *update == '1') {
    std::filesystem::create_directories(kGolden);
    std::ofstream(golden, std::ios::binary) << actual;
  }
  // Both files are opened in binary mode, so line ends compare byte for byte on every platform.
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str());
}

// Each case's name becomes its test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shipped, DecodeProtocols, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramlet::test

namespace tramlet::test {
namespace {

// Every fixture cut at every length: the walk ends at the captured bytes, no
// line selects a byte past them, and the definitions stay bounded.
TEST(DecodeBadInput, EveryFixtureTruncatedAtEveryLength) {
  DecodeFixture fx;
  for (const ProtocolCase& c : kCases) {
    for (const Bytes& full : c.frames()) {
      // Every prefix, from 1 byte to the full frame, is listed into the same fixture, so row
      // indexes keep growing across cases.
      for (std::size_t n = 1; n <= full.size(); ++n) {
        const int i = fx.List(Bytes(full.begin(), full.begin() + long(n)));
        for (const DecodedLine& l : fx.Select(i)) {
          if (!l.range) continue;
          ASSERT_LE(l.range->end, int(n)) << c.name << " cut at " << n << ": " << l.text;
          // A range that is present must hold at least one byte.
          ASSERT_LT(l.range->start, l.range->end);
        }
      }
    }
  }
  // This check runs after every truncated frame has been listed, so a top-level entry whose
  // children grew with each frame would pass 400.
  for (const auto& entry : fx.Tree().Root().children) EXPECT_LT(entry->children.size(), 400u) << entry->text;
}

TEST(DecodeBadInput, LengthsThatPointPastTheFrameEndTheWalk) {
  DecodeFixture fx;
  // SNMP: an outer length of 255 and an element claiming 200 bytes.
  auto snmp = fx.Decode(WithChecksums(UdpFrame(1161, 161, Hex("30 FF 02 01 00 04 C8 70 75 62"))));
  EXPECT_TRUE(std::none_of(snmp.begin(), snmp.end(), [](auto& l) { return l.text.starts_with("SNMP: Community"); }));
  // RADIUS: attribute lengths of 0 and 1 and one past the frame; a length
  // field far beyond the datagram.
  for (const char* attrs : {"01 00 41 41", "01 01 41 41", "01 40 41 41"}) {
    // The header claims 0xFFFF bytes, but the datagram holds only 24: the 20-byte header and the 4
    // attribute bytes.
    Bytes radius = Concat({Hex("01 01 FFFF 00112233445566778899AABBCCDDEEFF"), Hex(attrs)});
    auto lines = fx.Decode(WithChecksums(UdpFrame(1645, 1812, radius)));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.text.starts_with("RADIUS: User"); }),
              0)
        << attrs;
  }
  // A DNS name with no zero before the end of the frame.
  auto dns = fx.Decode(WithChecksums(UdpFrame(1053, 53, Hex("0001 0100 0001 0000 0000 0000 03 77 77 77"))));
  // The name runs to the frame's end with no terminating zero, so no question type can follow it.
  EXPECT_TRUE(std::none_of(dns.begin(), dns.end(), [](auto& l) { return l.text.starts_with("DNS: Type"); }));
}

TEST(DecodeBadInput, AbsurdDefinitionsEndTheWalkCleanly) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tramlet-decode-absurd";
  // Removing the directory first clears files left by an earlier run. The test uses only EXPECTs,
  // so the removal at the end also runs after a failure.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto write = [&](const char* file, const char* text) { std::ofstream(dir / file) << text; };
  // Offsets and lengths at the limits of a 32-bit int.
  write("IP.Pro", "Ethernet IP_(0800),2147483647 A,1");
  write("UDP.Pro", "Ethernet UDP_(11),-2147483648 A,2");
  write("TCP.Pro", "Ethernet TCP_(06),34 Wide,-2147483648 Huge,2147483647 Bits,2007 More,2005 Tail,1");
  // A DNS entry whose name routine rewrites a definition before the walked one.
  write("DNS.Pro", "Ethernet DNS_(0035),42 Name_Length,1 Host,0 Host2,0");
  write("ICMP.Pro", "Ethernet ICMP_(01),34 A,2001 B,2007 C,-2007 D,1 No_comma E,abc");
  // The fixture uses the definitions written above instead of the shipped ones.
  DecodeFixture fx(dir);
  // On a fresh fixture the three frames become rows 0, 1 and 2. The UDP frame goes to port 53
  // (0x35) to reach the DNS entry; the ICMP frame is row 2.
  for (const Bytes& f : {WithChecksums(TcpFrame(Tcp{}, Text("abc"))), WithChecksums(UdpFrame(1, 53, Bytes(40, 7))),
                         WithChecksums(IpFrame(Ip4{.protocol = 1}, Bytes(30, 0xF0)))}) {
    const int i = fx.List(f);
    for (const DecodedLine& l : fx.Select(i))
      if (l.range) {
        EXPECT_LE(l.range->end, int(f.size())) << l.text;
      }
  }
  // A bit field wider than the bits left of its byte takes only those.
  std::vector<std::string> icmp;
  for (const DecodedLine& l : fx.Select(2))
    if (l.depth == 1 && l.text.starts_with("ICMP: ")) icmp.push_back(l.text);
  // In the expected texts, A = 1 and B = 112 (1110000) split the byte 0xF0 = 11110000 into its top
  // bit and the seven bits after it.
  EXPECT_EQ(icmp, (std::vector<std::string>{"ICMP: A = 1, Binary = 1", "ICMP: B = 112, Binary = 1110000",
                                            "ICMP: Flags = 240, Hex = F0", "ICMP: C = 1111000.",
                                            "ICMP: D = 240, Hex = F0", "ICMP: No comma =  , Hex = ",
                                            "ICMP: E =  , Hex = ", "ICMP: ."}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tramlet::test

namespace tramlet::test {
namespace {

// Fixtures with random bytes changed (a fixed seed): whatever the lengths,
// codes and texts then say, the decode stays inside the frame.
TEST(DecodeBadInput, MutatedFixtures) {
  DecodeFixture fx;
  std::uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential step; uint32_t arithmetic wraps modulo 2^32. The shift drops the low
    // bits, whose periods are short, and the fixed seed makes every run apply the same changes.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 4; ++round) {
    for (const ProtocolCase& c : kCases) {
      // Each frame is taken by value, so only this copy changes. Between 1 and 8 random positions
      // are overwritten, and one position may be hit twice.
      for (Bytes f : c.frames()) {
        const int changes = 1 + int(next() % 8);
        for (int k = 0; k < changes; ++k) f[next() % f.size()] = std::uint8_t(next());
        const int i = fx.List(f);
        // Every mutated row is decoded with repair both off and on, and both decodes must stay
        // inside the frame.
        for (bool repair : {false, true})
          for (const DecodedLine& l : fx.Select(i, repair))
            if (l.range) {
              ASSERT_LE(l.range->end, int(f.size())) << c.name << ": " << l.text;
            }
      }
    }
  }
}

}  // namespace
}  // namespace tramlet::test

// Every fixture frame cut at every length, read as a short frame in a short
// data area and as a short frame in a full-sized one: the row builder reads
// only through the frame reader, so nothing is read out of bounds (run under
// the sanitizers) and every text stays valid UTF-8.
#include <gtest/gtest.h>

#include "core/summary_fixture.h"

namespace tramlet::test {
namespace {

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + std::size_t(n) > s.size()) return false;
    for (int k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
    i += std::size_t(n);
  }
  return true;
}

std::vector<Bytes> FixtureFrames() {
  Tcp telnet;
  telnet.sport = 23;
  Tcp skinny;
  skinny.dport = 2000;
  Tcp ftp;
  ftp.dport = 21;
  Bytes snmp = Hex("3029 020100 0406 7075626c6963 a0 1c 020400000001 020100 020100 300e 300c 06ff 2b0601020101 0100");
  Bytes dhcp(244, 0xA4);
  return {
      UdpFrame(1025, 53, Hex("1234 0100 0001 0000 0000 0000 02 a4a4 03 636465 00")),
      UdpFrame(68, 67, dhcp),
      UdpFrame(1025, 161, snmp),
      UdpFrame(1044, 69, Hex("0001 a4e5a4a400 6f6374657400")),
      UdpFrame(137, 137, Hex("abcd")),
      UdpFrame(16384, 16384, Hex("8000 0007 ffffffff")),
      UdpFrame(1645, 1812, Hex("ff01")),
      TcpFrame(telnet, Hex("ff fd 18 a4")),
      TcpFrame(skinny, Concat({Hex("1c000000 00000000 01000000"), Bytes(30, 0xA4)})),
      TcpFrame(ftp, Text("USER \xA4\r\n")),
      TcpFrame(Tcp{}, Text("GET / HTTP/1.0\r\n\r\n")),
      IpFrame(Ip4{0x59, kSourceIp, kDestIp, 1, 0x20}, Hex("0001 0002")),
      PppoeFrame(7, Ip4Packet(Ip4{6}, TcpSegment(ftp, Text("QUIT\r\n")))),
      Ieee8023Frame(0xF0, 0xF0, Bytes(44, 0xA4)),
      Ieee8023Frame(0x42, 0x42, Bytes(35, 0x80)),
      EthernetFrame(0x0806, Bytes(28, 0xFF)),
  };
}

TEST(RowsTruncation, EveryFrameCutAtEveryLength) {
  RowHarness h;
  FrameRow& row = h.row;
  for (const Bytes& full : FixtureFrames()) {
    std::vector<std::uint8_t> area(6056, 0);
    std::copy(full.begin(), full.end(), area.begin());
    for (std::size_t n = 0; n <= full.size(); ++n) {
      const Bytes cut(full.begin(), full.begin() + long(n));
      h.builder.BuildFrameRow(View(cut), kFixtureTime, 0, row, h.facts);
      ASSERT_TRUE(ValidUtf8(row.summary)) << row.summary;
      h.builder.BuildFrameRow(FrameBytes(area, int(n)), kFixtureTime, 0, row, h.facts);
      ASSERT_TRUE(ValidUtf8(row.summary)) << row.summary;
      EXPECT_EQ(row.length, int(n));
    }
  }
}

}  // namespace
}  // namespace tramlet::test

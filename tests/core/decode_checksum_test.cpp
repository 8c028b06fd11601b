// Checksum verification and repair in the decode tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/decode_fixture.h"

namespace tramlet::test {
namespace {

const DecodedLine* Find(const std::vector<DecodedLine>& lines, std::string_view start) {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const DecodedLine& l) { return l.text.starts_with(start); });
  return it == lines.end() ? nullptr : &*it;
}

std::string LineText(const std::vector<DecodedLine>& lines, std::string_view start) {
  const DecodedLine* l = Find(lines, start);
  return l ? l->text : "<missing " + std::string(start) + ">";
}

TEST(InternetChecksum, LowByteFirstWordsOddByteAlone) {
  const Bytes b = Hex("01 02 03");
  // 0x0201 + 0x0003 = 0x0204, complemented.
  EXPECT_EQ(InternetChecksum(b), 0xFDFB);
  EXPECT_EQ(InternetChecksum({}), 0xFFFF);
  const Bytes carry = Hex("FF FF 01 00");
  EXPECT_EQ(InternetChecksum(carry), 0xFFFE);
}

TEST(DecodeChecksum, DamagedIpChecksumIsReportedThenRepaired) {
  DecodeFixture fx;
  Bytes f = WithChecksums(TcpFrame(Tcp{}, Text("x")));
  const Bytes good = f;
  f[24] ^= 0x5A;  // edited in the byte pane
  const int i = fx.List(f);
  auto lines = fx.Select(i);
  const std::uint16_t stored = std::uint16_t(f[24] | f[25] << 8), right = std::uint16_t(good[24] | good[25] << 8);
  char expected[96];
  std::snprintf(expected, sizeof expected, "IP: Header CheckSum = %d, Hex = %04hX (CRC Error = %d)", stored, stored,
                right);
  EXPECT_EQ(LineText(lines, "IP: Header CheckSum"), expected);

  lines = fx.Select(i, /*repair=*/true);
  std::snprintf(expected, sizeof expected, "IP: Header CheckSum = %d, Hex = %04hX (Correct)", right, right);
  EXPECT_EQ(LineText(lines, "IP: Header CheckSum"), expected);
  const auto data = fx.Frames().Data(i);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), data.begin()));
  // Stays correct without the repair flag.
  EXPECT_EQ(LineText(fx.Select(i), "IP: Header CheckSum"), expected);
}

TEST(DecodeChecksum, RepairFixesTransportChecksumsWithThePseudoHeader) {
  DecodeFixture fx;
  for (Bytes f : {WithChecksums(TcpFrame(Tcp{}, Text("payload"))), WithChecksums(UdpFrame(1, 2, Text("abc"))),
                  WithChecksums(IpFrame(Ip4{.protocol = 1}, Hex("08 00 0000 0001 0002 6162")))}) {
    const Bytes good = f;
    const std::size_t at = f[23] == 6 ? 50 : f[23] == 17 ? 40 : 36;
    f[at] ^= 0x11;
    const int i = fx.List(f);
    auto lines = fx.Select(i);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const DecodedLine& l) { return l.text.find("(CRC Error = ") != std::string::npos; }),
              1);
    lines = fx.Select(i, true);
    const auto data = fx.Frames().Data(i);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), data.begin())) << int(f[23]);
  }
}

// A pure acknowledgement is padded to 60 bytes on the wire: the segment is
// the IP total length less 20, not everything captured after the IP header.
TEST(DecodeChecksum, TcpSegmentLengthComesFromTheIpHeaderNotThePadding) {
  DecodeFixture fx;
  Tcp ack;
  ack.flags = 0x10;
  Bytes f = WithChecksums(TcpFrame(ack, {}));
  ASSERT_EQ(f.size(), 54u);
  const Bytes padded = Pad(f, 60);
  const int i = fx.List(padded);
  EXPECT_NE(LineText(fx.Select(i), "TCP: CheckSum").find("(Correct)"), std::string::npos);
  fx.Select(i, true);  // repair must not change a right checksum
  const auto data = fx.Frames().Data(i);
  EXPECT_TRUE(std::equal(padded.begin(), padded.end(), data.begin()));

  // The same for ICMP with trailing bytes that are not part of the packet.
  Bytes echo = WithChecksums(IpFrame(Ip4{.protocol = 1}, Hex("08 00 0000 0001 0002")));
  echo = Pad(echo, 60);
  std::fill(echo.begin() + 42, echo.end(), 0xAB);
  EXPECT_NE(LineText(fx.Decode(echo), "ICMP: CheckSum").find("(Correct)"), std::string::npos);
}

TEST(DecodeChecksum, UnverifiedAndAbsentChecksumsArePlainValues) {
  DecodeFixture fx;
  Bytes udp = UdpFrame(40000, 40001, Text("abc"));  // checksum 0: not used
  EXPECT_EQ(LineText(fx.Decode(udp), "UDP: CheckSum"), "UDP: CheckSum = 0, Hex = 0000");
  // IPX and CDP checksums are not verified, whatever they hold (even FFFD).
  Bytes ipx = Pad(Ieee8023Frame(0xE0, 0xE0, Hex("FDFF 0028 00 01")));
  EXPECT_EQ(LineText(fx.Decode(ipx), "IPX: CheckSum"), "IPX: CheckSum = 65533, Hex = FFFD");
  const int i = fx.List(ipx);
  fx.Select(i, true);
  EXPECT_EQ(fx.Frames().Data(i)[17], 0xFD);
}

TEST(DecodeChecksum, PppoeFramesAreCheckedEightBytesOn) {
  DecodeFixture fx;
  Bytes f = WithChecksums(PppoeFrame(7, Ip4Packet(Ip4{.protocol = 17}, UdpDatagram(1053, 53, Hex("0001 0100")))));
  auto lines = fx.Decode(f);
  EXPECT_NE(LineText(lines, "IP: Header CheckSum").find("(Correct)"), std::string::npos);
  EXPECT_NE(LineText(lines, "UDP: CheckSum").find("(Correct)"), std::string::npos);
}

}  // namespace
}  // namespace tramlet::test

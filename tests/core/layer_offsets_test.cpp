// The frame's own layout: tags, PPPoE, IPv4 and TCP options, IPv6 extension
// headers and fragments; and IPv6 address texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/AddressText.h"
#include "common/LayerOffsets.h"
#include "core/frame_builders.h"

namespace tramlet {
namespace {

using test::Bytes;
using test::Hex;

// Measures the whole vector as one frame, its length taken from the vector's size.
LayerOffsets Of(const Bytes& b) { return FrameLayerOffsets(FrameBytes(b, int(b.size()))); }

// Destination and source addresses fill bytes 0 to 11, so the type field sits at byte 12 and an
// untagged network header starts at 14.
const std::string kMacs = "001122334455 00a0c9010203 ";

TEST(LayerOffsets, FrameLayouts) {
  struct Case {
    const char* name;
    std::string hex;
    int network, transport, udpPayload, tcpPayload, tags;
    NetworkKind kind;
    int protocol;
  };
  // Type 0800 and a 20-byte IPv4 header (IHL 5, protocol 6), so TCP starts 20 bytes after the
  // network offset.
  const std::string ip20tcp = "0800 4500 0034 0001 4000 4006 0000 c0a8010a 0a000001 ";
  // Offsets follow from the headers. For example, TCP data offset 8 puts the payload at 34 + 32 =
  // 66. PPPoE's 6-byte header and 2-byte protocol put the network at 14 + 8 = 22. An IPv6
  // hop-by-hop header with length byte 0 adds 8 bytes (54 to 62). Frames that carry no IP, such as
  // LCP or ARP, still get offsets 20 and 28 past the network, as for a plain IPv4 header.
  const Case cases[] = {
      {"plain IPv4 TCP", kMacs + ip20tcp + "0050 1234 00000001 00000002 5010 ffff 0000 0000", 14, 34, 42, 54, 0,
       NetworkKind::Ipv4, 6},
      {"TCP timestamps (data offset 8)", kMacs + ip20tcp + "0050 1234 00000001 00000002 8010 ffff 0000 0000", 14, 34,
       42, 66, 0, NetworkKind::Ipv4, 6},
      {"IP router alert (IHL 6)", kMacs + "0800 4600 0020 0001 0000 0102 0000 c0a8010a e0000016 94040000 1600 0000",
       14, 38, 46, 58, 0, NetworkKind::Ipv4, 2},
      {"IHL below 5 counts as 20", kMacs + "0800 4300 0020 0001 0000 0111 0000 c0a8010a 0a000001", 14, 34, 42, 54, 0,
       NetworkKind::Ipv4, 17},
      {"one VLAN tag", kMacs + "8100 0064 " + ip20tcp + "0050 1234 00000001 00000002 5010 ffff", 18, 38, 46, 58, 1,
       NetworkKind::Ipv4, 6},
      {"802.1ad and 802.1Q tags", kMacs + "88a8 00c8 8100 0064 " + ip20tcp, 22, 42, 50, 62, 2, NetworkKind::Ipv4, 6},
      {"PPPoE IPv4", kMacs + "8864 1100 0001 0020 0021 4500 0020 0001 0000 4011 0000 0a000001 0a000002", 22, 42, 50,
       62, 0, NetworkKind::Ipv4, 17},
      {"PPPoE LCP carries no IP", kMacs + "8864 1100 0001 000a c021 0101 0008", 22, 42, 50, 62, 0, NetworkKind::Other,
       0},
      {"IPv6 ICMPv6", kMacs + "86dd 6000 0000 0008 3aff " + std::string(64, '0') + " 8000 0000 0001 0001", 14, 54, 62,
       74, 0, NetworkKind::Ipv6, 58},
      {"IPv6 hop-by-hop then ICMPv6 (MLD)",
       kMacs + "86dd 6000 0000 0020 0001 " + std::string(64, '0') + " 3a00 0502 0000 0100 8f00 0000", 14, 62, 70, 82,
       0, NetworkKind::Ipv6, 58},
      {"IPv6 TCP with options",
       kMacs + "86dd 6000 0000 0020 0640 " + std::string(64, '0') + " 0050 1234 00000001 00000002 a012 ffff", 14, 54,
       62, 94, 0, NetworkKind::Ipv6, 6},
      {"ARP behind a tag", kMacs + "8100 0005 0806 0001", 18, 38, 46, 58, 1, NetworkKind::Arp, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayerOffsets o = Of(Hex(c.hex));
    EXPECT_EQ(o.network, c.network);
    EXPECT_EQ(o.transport, c.transport);
    EXPECT_EQ(o.udpPayload, c.udpPayload);
    EXPECT_EQ(o.tcpPayload, c.tcpPayload);
    EXPECT_EQ(o.tags, c.tags);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.ipProtocol, c.protocol);
    // The shift is how far tags or PPPoE push the network header past 14. For example, PPPoE's 22
    // gives 8.
    EXPECT_EQ(o.shift, o.network - 14);
  }
}

TEST(LayerOffsets, PlainFramesKeepTheFixedLayout) {
  const LayerOffsets fixed = FixedLayerOffsets(), pppoe = FixedLayerOffsets(kPppoeShift);
  const LayerOffsets a = Of(Hex(kMacs + "0800 4500 0034 0001 4000 4006 0000 c0a8010a 0a000001 0050 1234 0 0 0 0 5010"));
  const LayerOffsets b = Of(Hex(kMacs + "8864 1100 0001 0020 0021 4500 0020 0001 0000 4006 0000 0a000001 0a000002"));
  // Plain IPv4 and plain PPPoE frames must equal the fixed layouts field by field and report no
  // extra header bytes.
  for (auto [got, want] : {std::pair{a, fixed}, std::pair{b, pppoe}}) {
    EXPECT_EQ(got.shift, want.shift);
    EXPECT_EQ(got.network, want.network);
    EXPECT_EQ(got.transport, want.transport);
    EXPECT_EQ(got.udpPayload, want.udpPayload);
    EXPECT_EQ(got.tcpPayload, want.tcpPayload);
    EXPECT_EQ(got.ExtraHeaderBytes(true), 0);
  }
  const LayerOffsets tagged = Of(Hex(kMacs + "8100 0064 0800 4600 0034 0001 4000 4006 0000 c0a8010a 0a000001 01010000"
                                             "0050 1234 00000001 00000002 8010"));
  // The extra bytes are one VLAN tag (4), IHL 6 (4 option bytes) and TCP data offset 8 (32 − 20 =
  // 12 option bytes).
  EXPECT_EQ(tagged.ExtraHeaderBytes(true), 4 + 4 + 12);
  // A length of 100, less the 20 extra bytes, is judged as 80.
  EXPECT_EQ(tagged.JudgedLength(100, true), 80);
}

TEST(LayerOffsets, Fragments) {
  // IPv4: a later fragment has no TCP header to read a data offset from.
  const LayerOffsets v4 = Of(Hex(kMacs + "0800 4500 0034 abcd 00b9 4006 0000 c0a8010a 0a000001 ffffffff ffffffff"
                                         "ffffffff ffffffff ffffffff"));
  EXPECT_TRUE(v4.fragment);
  EXPECT_TRUE(v4.laterFragment);
  EXPECT_FALSE(v4.moreFragments);
  // The field 00b9 has the more-fragments bit clear and an offset of 0xB9 eight-byte units, which
  // is 1480 bytes.
  EXPECT_EQ(v4.fragmentOffset, 0xB9 * 8);
  EXPECT_EQ(v4.fragmentId, 0xABCDu);
  // The bytes where a TCP header would be are all ff, which would read as data offset 15 (60
  // bytes). The expected value is the bare 20.
  EXPECT_EQ(v4.tcpPayload, v4.transport + 20);
  // The field 2000 sets only the more-fragments bit with offset 0, which makes a first fragment.
  const LayerOffsets first = Of(Hex(kMacs + "0800 4500 0034 abcd 2000 4001 0000 c0a8010a 0a000001"));
  EXPECT_TRUE(first.fragment && first.moreFragments && !first.laterFragment);
  // IPv6 fragment header: offset 1448, more fragments, identification.
  const LayerOffsets v6 = Of(Hex(kMacs + "86dd 6000 0000 0010 2c40 " + std::string(64, '0') + " 3a00 05a9 12345678"));
  EXPECT_TRUE(v6.fragment && v6.laterFragment && v6.moreFragments);
  EXPECT_EQ(v6.fragmentOffset, 1448);
  EXPECT_EQ(v6.fragmentId, 0x12345678u);
  EXPECT_EQ(v6.ipProtocol, 58);
  // The transport header begins after the 40-byte fixed header and the 8-byte fragment header.
  EXPECT_EQ(v6.transport, 14 + 40 + 8);
}

TEST(LayerOffsets, TruncatedAndHostileHeadersStayBounded) {
  // A fixed seed repeats the same 2000 buffers on each run. The buffers are 0 to 119 bytes, and a
  // third of them are forced to the IPv6 type and a third to a VLAN tag.
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    Bytes b(std::size_t(random() % 120));
    for (auto& x : b) x = std::uint8_t(random());
    if (b.size() > 13 && n % 3 == 0) b[12] = 0x86, b[13] = 0xDD;
    if (b.size() > 13 && n % 3 == 1) b[12] = 0x81, b[13] = 0x00;
    const LayerOffsets o = Of(b);
    // Whatever the bytes claim, the network offset stays at or below 54 and the transport offset
    // within 32808 bytes of it.
    EXPECT_LE(o.network, 14 + 8 * 4 + 8);
    EXPECT_LE(o.transport, o.network + 16 * 2048 + 40);
    EXPECT_GE(o.tcpPayload, o.transport + 20);
  }
}

TEST(Ipv6Text, WrittenTheRecommendedWay) {
  // The expected text is lower case, compresses only the longest run of two or more zero groups,
  // and keeps a mapped IPv4 tail dotted.
  const std::pair<const char*, const char*> cases[] = {
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"fe80::", "fe80::"},
      {"::", "::"},
      {"::1", "::1"},
      {"ff02::1:ff00:b", "ff02::1:ff00:b"},
      {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},
      {"2001:DB8:AAAA:BBBB:CCCC:DDDD:EEEE:FFFF", "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
  };
  for (auto [in, want] : cases) {
    Ipv6Address a;
    ASSERT_TRUE(ParseIpv6(in, a)) << in;
    EXPECT_EQ(Ipv6Text(a), want) << in;
  }
  Ipv6Address a;
  // These inputs are rejected: an empty text, a bare IPv4 text, a triple colon, a five-digit
  // group, a non-hex digit and nine groups.
  for (const char* bad : {"", "1.2.3.4", "fe80:::1", "12345::", "g::1", "1:2:3:4:5:6:7:8:9"}) EXPECT_FALSE(ParseIpv6(bad, a)) << bad;
  // Whatever the address, the text reads back as it (random addresses with many zero groups).
  std::mt19937 random(11);
  for (int n = 0; n < 5000; ++n) {
    Ipv6Address x;
    // Each byte is nonzero only about a third of the time, so zero groups and runs of them are
    // common.
    for (auto& byte : x) byte = (random() % 3 == 0) ? std::uint8_t(random()) : 0;
    Ipv6Address back;
    const std::string text = Ipv6Text(x);
    ASSERT_TRUE(ParseIpv6(text, back)) << text;
    EXPECT_EQ(back, x) << text;
    char glibc[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, x.data(), glibc, sizeof glibc);
    // glibc writes the deprecated IPv4-compatible (::a.b.c.d) and mapped forms its own way.
    const bool zeroPrefix = std::all_of(x.begin(), x.begin() + 10, [](std::uint8_t v) { return v == 0; });
    if (!zeroPrefix) EXPECT_EQ(text, glibc);
  }
}

}  // namespace
}  // namespace tramlet

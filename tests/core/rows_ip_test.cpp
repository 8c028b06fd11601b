// Rows of IP frames: address columns, TCP and UDP texts, ICMP / PIM / IGMP,
// PPPoE sessions, other IP protocols, and IP fragment trains.
#include <gtest/gtest.h>

#include "core/summary_fixture.h"

namespace tramlet::test {
namespace {

Ip4 Fragment(std::uint8_t protocol, std::uint16_t id, std::uint8_t flags, std::uint8_t low = 0) {
  Ip4 ip;
  ip.protocol = protocol;
  ip.identification = id;
  ip.flags = flags;
  // flags is the top byte of the IPv4 flags/offset word: 0x40 is don't-fragment, 0x20 is
  // more-fragments, and the low bits are the high offset bits. The offset counts 8-byte units, so
  // low 0xB9 is 185 × 8 = 1480 bytes, as the continuation texts show.
  ip.fragmentLow = low;
  return ip;
}

Tcp TcpWith(std::uint16_t sport, std::uint16_t dport, std::uint8_t flags) {
  Tcp t;
  t.sport = sport;
  t.dport = dport;
  t.flags = flags;
  return t;
}

// One table row: a trace label, the frame bytes and the exact summary expected. An empty summary
// means the row must carry no text.
struct IpCase {
  const char* what;
  Bytes frame;
  std::string summary;
};

TEST(RowsIp, SummariesOfIpFrames) {
  Tcp bigSeq = TcpWith(1050, 9999, 0x10);
  // Values with the top bit set show that the numbers print as unsigned 32-bit values: 0xFFFFFFFF
  // gives 4294967295 and 0x80000000 gives 2147483648.
  bigSeq.seq = 0xFFFFFFFF;
  bigSeq.ack = 0x80000000;
  bigSeq.window = 65535;
  // UDP Length is the 8 header bytes plus the payload, so 4 bytes give 12. SYN-ACK (0x12) has two
  // bits set and so gets no flag text. The ICMP fragment (flags 0x20, offset 0) is a first
  // fragment and keeps its ICMP text. Later cases reuse identification 7 with offset 0 and still
  // get their own summaries.
  const IpCase cases[] = {
      {"UDP without port entries", UdpFrame(1025, 9999, Hex("01020304")),
       "UDP: Source port = 1025, Destination port = 9999, Length = 12"},
      {"UDP with the don't-fragment flag clear", UdpFrame(1025, 9999, Hex("01020304"), Fragment(17, 1, 0x00)),
       "UDP: Source port = 1025, Destination port = 9999, Length = 12"},
      {"UDP to DNS", UdpFrame(1025, 53, Hex("1234 0100 0001 0000 0000 0000 01 61 00 0001 0001")),
       "DNS: ID = 4660, OPCode = Query, Name = a"},
      {"UDP from DNS", UdpFrame(53, 1025, Hex("1234 8100 0001 0000 0000 0000 01 62 00")),
       "DNS: ID = 4660, OPCode = Query, Name = b"},
      {"UDP to a port entry without a summary", UdpFrame(1025, 123, Hex("e3")), ""},
      {"TCP SYN", TcpFrame(TcpWith(1050, 9999, 0x02), {}),
       "TCP: S-port = 1050, D-port = 9999, SYN, Sequence = 1000, Ack = 2000, Win = 8192"},
      {"TCP SYN-ACK has no flag text", TcpFrame(TcpWith(9999, 1050, 0x12), {}),
       "TCP: S-port = 9999, D-port = 1050, Sequence = 1000, Ack = 2000, Win = 8192"},
      {"TCP numbers are unsigned", TcpFrame(bigSeq, {}),
       "TCP: S-port = 1050, D-port = 9999, Ack, Sequence = 4294967295, Ack = 2147483648, Win = 65535"},
      {"HTTP without a summary says Seq", Pad(TcpFrame(TcpWith(1050, 80, 0x10), {}), 64),
       "TCP: S-port = 1050, D-port = 80, Ack, Seq = 1000, Ack = 2000, Win = 8192"},
      {"ICMP", Pad(IpFrame(Fragment(1, 7, 0x00), Hex("0800 f7ff 0001 0001"))), "ICMP: Type = 8 Code = 0"},
      {"PIM", Pad(IpFrame(Fragment(103, 7, 0x00), Hex("2000 0000"))), "PIM: Version::Message Type = 20 ( Hex )"},
      {"IGMP", Pad(IpFrame(Fragment(2, 7, 0x00), Hex("1600 0000 e00000fb"))),
       "IGMP: Group Address = 224.0.0.251"},
      {"ICMP fragment is still ICMP", Pad(IpFrame(Fragment(1, 7, 0x20), Hex("0000 0000"))),
       "ICMP: Type = 0 Code = 0"},
      {"GRE without a protocol entry", Pad(IpFrame(Fragment(0x2F, 7, 0x40), Hex("0000 0800"))),
       "IP: Sour-Address = 192.168.1.10, Dest-Address = 10.0.0.1"},
      {"OSPF with a protocol entry", Pad(IpFrame(Fragment(0x59, 7, 0x00), Hex("0201 0030"))),
       "OSPF: Sour-port = 513, Dest-port = 48"},
      {"PPPoE carrying TCP", Pad(PppoeFrame(0x1234, Ip4Packet(Fragment(6, 1, 0x40), TcpSegment(TcpWith(1050, 9999, 0x04), {})))),
       "TCP: S-port = 1050, D-port = 9999, Reset, Sequence = 1000, Ack = 2000, Win = 8192"},
      {"PPPoE carrying DNS", PppoeFrame(0x1234, Ip4Packet(Fragment(17, 1, 0x40), UdpDatagram(1025, 53, Hex("0007 1000 0001 0000 0000 0000 02 6162 00")))),
       "DNS: ID = 7, OPCode = Server Query, Name = ab"},
  };
  RowHarness h;
  // Every case must show the IP addresses and set facts.ip. This includes the PPPoE ones, whose
  // carried packet here always has a summary of its own.
  for (const IpCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameRow& row = h.Build(c.frame);
    EXPECT_EQ(row.summary, c.summary);
    EXPECT_EQ(row.dest, "10.0.0.1");
    EXPECT_EQ(row.source, "192.168.1.10");
    EXPECT_TRUE(h.facts.ip);
  }
}

// When the packet inside a session has no summary, the row falls back to the session text with MAC
// addresses. Length 26 is the 20-byte IP header plus 4 payload bytes plus the 2-byte PPP protocol
// field; 0x1234 is printed as 4660.
TEST(RowsIp, PppoeSessionTextKeepsMacAddresses) {
  RowHarness h;
  const Bytes gre = PppoeFrame(0x1234, Ip4Packet(Fragment(0x2F, 1, 0x00), Hex("0000 0800")));
  EXPECT_EQ(h.Summary(gre), "PPPoE: Session ID = 4660, Length = 26");
  EXPECT_EQ(h.row.dest, "00:11:22:33:44:55");
  EXPECT_EQ(h.row.source, "00:A0:C9:01:02:03");
  // A UDP fragment inside a session is the session too, and is not tracked.
  const Bytes fragment = PppoeFrame(0x0001, Ip4Packet(Fragment(17, 9, 0x20), UdpDatagram(1, 2, {})));
  // Outside a session this fragment would open a train. Here it gets the session text (20 + 8 + 2
  // = 30), the facts still name protocol 17, no ports are read and no train is left pending.
  EXPECT_EQ(h.Summary(fragment), "PPPoE: Session ID = 1, Length = 30");
  EXPECT_TRUE(h.facts.ip);
  EXPECT_EQ(h.facts.ipProtocol, 17);
  EXPECT_TRUE(h.facts.sourcePort.empty());
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
}

// Ports are facts only when a transport header is read.
TEST(RowsIp, StatisticsFacts) {
  RowHarness h;
  h.Build(TcpFrame(TcpWith(1050, 9999, 0x10), {}));
  EXPECT_TRUE(h.facts.ip);
  EXPECT_EQ(h.facts.ipProtocol, 6);
  EXPECT_EQ(h.facts.sourcePort, "1050");
  EXPECT_EQ(h.facts.destPort, "9999");
  // The GRE row following the TCP row shows the ports are cleared on each build, not kept from the
  // previous row.
  h.Build(Pad(IpFrame(Fragment(0x2F, 7, 0x40), Hex("0000"))));  // no ports read
  EXPECT_EQ(h.facts.ipProtocol, 0x2F);
  EXPECT_TRUE(h.facts.sourcePort.empty());
  EXPECT_TRUE(h.facts.destPort.empty());
}

// Three fragments of one UDP datagram: 8 + 1472 bytes, then 1480 bytes at offset 0xB9 × 8 = 1480,
// then 200 bytes with more-fragments clear, which ends the train.
TEST(RowsIp, FragmentTrainOfThreeFragments) {
  RowHarness h;
  h.rowIndex = 4;  // listed as No. 5, 6 and 7
  const Bytes first = UdpFrame(1025, 9999, Bytes(1472, 0x55), Fragment(17, 0x1234, 0x20));
  const Bytes middle = IpFrame(Fragment(17, 0x1234, 0x20, 0xB9), Bytes(1480, 0x66));
  const Bytes last = IpFrame(Fragment(17, 0x1234, 0x00, 0x72), Bytes(200, 0x77));

  EXPECT_EQ(h.Summary(first), "UDP: Packet Fragmentation, Sour-port = 1025, Dest-port = 9999");
  EXPECT_EQ(h.facts.sourcePort, "1025");
  // The first fragment's number, rowIndex 4 + 1 = 5, is stored as the train's firstNumber, and
  // both later rows name it.
  EXPECT_EQ(h.builder.PendingTrain().firstNumber, 5);
  EXPECT_EQ(h.Summary(middle), "IP: Continue for No. = 5");
  EXPECT_TRUE(h.facts.sourcePort.empty());  // a continuation reads no ports
  EXPECT_EQ(h.Summary(last), "IP: Continue for No. = 5");
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
  // The identification is free again: an unfragmented datagram with it is its own.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0x1234, 0x00), Hex("0001 0002")))),
            "OSPF: Sour-port = 1, Dest-port = 2");
}

TEST(RowsIp, IdentificationZeroIsNoContinuationWithoutATrain) {
  // Linux sends unfragmented datagrams with identification 0.
  RowHarness h;
  // Identification 0 with don't-fragment set and no protocol entry gives the plain IP address
  // text.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x2F, 0, 0x40), Hex("0000")))),
            "IP: Sour-Address = 192.168.1.10, Dest-Address = 10.0.0.1");
  // Identification 0 with no flags is summarised by its OSPF entry, not taken as a continuation.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0, 0x00), Hex("0003 0004")))),
            "OSPF: Sour-port = 3, Dest-port = 4");
  // A train whose identification is 0 is followed like any other.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0, 0x20), Hex("0003 0004")))),
            "OSPF: Packet Fragmentation, Sour-port = 3, Dest-port = 4");
  // The train was opened by the third row this harness built, hence No. 3. Offset 0x10 × 8 = 128
  // with more-fragments clear closes it.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0, 0x00, 0x10), Hex("0000")))), "IP: Continue for No. = 3");
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
}

TEST(RowsIp, OneTrainAtATime) {
  RowHarness h;
  // Opens train 0x0A0A as row No. 1. Only one train is followed at a time.
  h.Build(Pad(IpFrame(Fragment(0x59, 0x0A0A, 0x20), Hex("0001 0002"))));  // No. 1 opens
  // The first fragment of another datagram: summarised, opens nothing.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x2F, 0x0B0B, 0x20), Hex("0000")))),
            "IP: Sour-Address = 192.168.1.10, Dest-Address = 10.0.0.1");
  // A later fragment of it is a continuation that names its datagram.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0x0B0B, 0x00, 0x10), Hex("0009 0008")))),
            "IP: Continue, Identification = 2827, Offset = 128");
  // The stray continuation names 0x0B0B = 2827 and offset 0x10 × 8 = 128, and it leaves the
  // pending train unchanged.
  EXPECT_EQ(h.builder.PendingTrain().identification, 0x0A0A);
  // A last fragment beyond offset 2048 (flags byte 0x01) still ends the train.
  EXPECT_EQ(h.Summary(Pad(IpFrame(Fragment(0x59, 0x0A0A, 0x01, 0x72), Hex("0000")))), "IP: Continue for No. = 1");
  EXPECT_FALSE(h.builder.PendingTrain().Pending());
}

TEST(RowsIp, TrainsOutliveAListingAndResetWithCaptureOrOpen) {
  RowHarness h;
  // The expected No. 70000 shows that row numbers are not held in 16 bits.
  h.rowIndex = 69999;  // streamed pcap files list far more than 65535 rows
  h.Build(UdpFrame(1, 2, Bytes(100, 0), Fragment(17, 0x4242, 0x20)));
  h.builder.ResetTimes();  // a new listing keeps the train
  h.rowIndex = 0;
  // After the new listing, the same identification still continues the old train (offset 0x0D × 8
  // = 104) and names its number from before.
  EXPECT_EQ(h.Summary(IpFrame(Fragment(17, 0x4242, 0x20, 0x0D), Bytes(100, 0))), "IP: Continue for No. = 70000");
  h.builder.ResetFragments();  // capture start or file open
  // With no train left, the fragment names its own datagram: 0x4242 = 16962, and offset 0x1A × 8 =
  // 208.
  EXPECT_EQ(h.Summary(IpFrame(Fragment(17, 0x4242, 0x00, 0x1A), Bytes(8, 0))),
            "IP: Continue, Identification = 16962, Offset = 208");
}

}  // namespace
}  // namespace tramlet::test

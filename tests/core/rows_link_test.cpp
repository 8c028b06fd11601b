// Rows of frames below IP: address columns, ARP/RARP, BPDU, NetBIOS, IPX,
// CDP, other 802.2 frames and the fall-back texts of unknown frame kinds.
#include <gtest/gtest.h>

#include "core/summary_fixture.h"
#include "decode/summary/TcpFlagText.h"

namespace tramlet::test {
namespace {

Bytes ArpFrame(std::uint16_t type) {
  Bytes arp = Hex("0001 0800 06 04 0001  00a0c9010203 c0a8010a  000000000000 0a000001");
  return Pad(EthernetFrame(type, arp));
}

Bytes BpduFrame() {
  Bytes bpdu = Hex("0000 00 00 00  8000 001122334455  00000004  8001 00a0c9aaaaaa  8002 0000 1400 0200 0f00");
  return Pad(Ieee8023Frame(0x42, 0x42, bpdu));
}

Bytes NetbiosFrame() {
  // 12 bytes of datagram header, then the two 16-byte names.
  Bytes data = Hex("0000 0000 0000 0000 0000 0000");
  // The length constructor keeps the embedded NUL inside the 15 name bytes. The expected WORKGROUP
  // shows the NUL dropped and trailing spaces trimmed, and the 16th byte, the NetBIOS suffix, is
  // not shown.
  Bytes receiver = Text(std::string("WORK\0GROUP     ", 15));
  receiver.push_back(0x1D);
  Bytes sender = Text("MY PC          ");
  sender.push_back(0x00);
  return Pad(Ieee8023Frame(0xF0, 0xF0, Concat({data, receiver, sender, Hex("ff")})));
}

struct LinkCase {
  const char* what;
  Bytes frame;
  std::string summary;
};

TEST(RowsLink, SummariesOfKnownFrameKinds) {
  // RARP (0x8035) reads as ARP. The plain fixture tree has no IPv6 entry, so IPv6 gives UnKnow:.
  const LinkCase cases[] = {
      {"ARP", ArpFrame(0x0806), "ARP: Target protocol address = 10.0.0.1"},
      {"RARP reads as ARP", ArpFrame(0x8035), "ARP: Target protocol address = 10.0.0.1"},
      {"BPDU", BpduFrame(),
       "BPDU: Sending Bridge::Priority = 8001, Port = 8002, Root Identifier::Priority = 8000, "
       "MAC Address = 00:11:22:33:44:55"},
      {"NetBIOS", NetbiosFrame(), "NETB: Receiver's name = WORKGROUP, Sender's name = MY PC"},
      {"IPX", Pad(Ieee8023Frame(0xE0, 0xE0, Hex("ffff 0028 0001"))),
       "RIP ( Novell Routing Information Protocol ):"},
      {"CDP", Pad(Ieee8023Frame(0xAA, 0xAA, Hex("00000c 2000"))), "CDP ( Cisco Discovery Protocol Packet ):"},
      {"other 802.2 with an entry", Pad(Ieee8023Frame(0x04, 0x04, Hex("01"))),
       "SNA: Destination MAC = 00:11:22:33:44:55, Source MAC = 00:A0:C9:01:02:03"},
      {"IPv6 without an entry", Pad(EthernetFrame(0x86DD, Hex("6000 0000 0000 3a40"))), "UnKnow:"},
  };
  RowHarness h;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameRow& row = h.Build(c.frame);
    EXPECT_EQ(row.summary, c.summary);
    EXPECT_EQ(row.dest, "00:11:22:33:44:55");
    EXPECT_EQ(row.source, "00:A0:C9:01:02:03");
    EXPECT_FALSE(h.facts.ip);
    EXPECT_TRUE(h.facts.sourcePort.empty());
  }
}

TEST(RowsLink, RarpFrameIsNotChanged) {
  RowHarness h;
  const Bytes frame = ArpFrame(0x8035);
  h.Build(frame);
  // Bytes 12 and 13 are the EtherType. Reading RARP as ARP must not write over them.
  EXPECT_EQ(frame[12], 0x80);
  EXPECT_EQ(frame[13], 0x35);
}

TEST(RowsLink, FallbackTextsWhenTheTreeHasNoEntry) {
  // The 802.3 length picks the built-in text: 0xA4 = 164, 0xA6 = 166, 0x8B = 139 and 0xCC = 204.
  // 0x01A4 = 420 shares only its low byte with 164.
  const LinkCase cases[] = {
      {"SNAP", Pad(Ieee8023Frame(0xAA, 0xAA, Hex("00"), 0xA4)), "CDP: "},
      {"length 164", Pad(Ieee8023Frame(0xF0, 0xF0, Hex("00"), 0xA4)), "BROWSER: R Backup List"},
      {"length 166", Pad(Ieee8023Frame(0xF0, 0xF0, Hex("00"), 0xA6)), "BROWSER: Announce Host "},
      {"length 139", Pad(Ieee8023Frame(0xF0, 0xF0, Hex("00"), 0x8B)), "BROWSER: C Get Backup List Request"},
      {"length 204", Pad(Ieee8023Frame(0xF0, 0xF0, Hex("00"), 0xCC)), "NETLOGON:"},
      {"length 1", Pad(Ieee8023Frame(0x06, 0x06, Hex(""), 1)), "DLC: 802.3 size = 1 bytes"},
      {"length 0x01A4 is not 164", Pad(Ieee8023Frame(0xF0, 0xF0, Hex("00"), 0x01A4)), "UnKnow:"},
      {"IPv4 without an IP entry", UdpFrame(1025, 53, Hex("0000")), "UnKnow:"},
  };
  // With no tree, even IPv4 frames get UnKnow:, MAC columns and facts.ip false.
  RowHarness h(/*fixtureTree=*/false);
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameRow& row = h.Build(c.frame);
    EXPECT_EQ(row.summary, c.summary);
    EXPECT_EQ(row.dest, "00:11:22:33:44:55");  // MAC texts, also for IP frames
    EXPECT_FALSE(h.facts.ip);
  }
}

TEST(RowsLink, EveryColumnOfARow) {
  RowHarness h;
  // Restarts relative and delta times so that the next row begins at zero.
  h.builder.ResetTimes();
  const Bytes frame = ArpFrame(0x0806);
  // A mark set before the call must be cleared by it.
  h.row.mark = 1;
  h.builder.BuildFrameRow(View(frame), "2024/05/06 23:59:59.900", 41, h.row, h.facts);
  // The row number is the caller's index plus 1: 41 gives 42, and ArpFrame pads to 60 bytes.
  EXPECT_EQ(h.row.number, 42);
  EXPECT_EQ(h.row.length, 60);
  EXPECT_EQ(h.row.mark, 0);
  EXPECT_EQ(h.row.relTime, "00:00:00.000");
  EXPECT_EQ(h.row.deltaTime, "00:00:00.000");
  EXPECT_EQ(h.row.receiveTime, "2024/05/06 23:59:59.900");
  h.builder.BuildFrameRow(View(frame), "2024/05/07 00:00:00.275", 42, h.row, h.facts);
  EXPECT_EQ(h.row.Column(kColNumber), "43");
  // 23:59:59.900 to 00:00:00.275 crosses midnight, and the expected 0.375 seconds shows the date
  // is taken into account.
  EXPECT_EQ(h.row.relTime, "00:00:00.375");
  EXPECT_EQ(h.row.deltaTime, "00:00:00.375");
  // A new list starts its times again; the row numbers are the caller's.
  h.builder.ResetTimes();
  h.builder.BuildFrameRow(View(frame), "2024/05/07 00:00:05.000", 0, h.row, h.facts);
  EXPECT_EQ(h.row.relTime, "00:00:00.000");
  // Index 0 gives number 1, whatever was listed before.
  EXPECT_EQ(h.row.number, 1);
}

TEST(RowsLink, TcpFlagTextNamesSingleFlagsOnly) {
  // Only a single set bit gets a name. 0x12 (SYN+Ack), 0x18 (Push+Ack), 0x11 (FIN+Ack) and 0x00
  // give nothing, and 0x20, URG, has no name at all.
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {0x01, ", FIN"}, {0x02, ", SYN"}, {0x04, ", Reset"}, {0x08, ", Push"}, {0x10, ", Ack"},
      {0x00, ""},      {0x12, ""},      {0x18, ""},        {0x11, ""},       {0x20, ""},
  };
  for (auto [flags, text] : cases) EXPECT_EQ(TcpFlagText(flags), text) << int(flags);
}

}  // namespace
}  // namespace tramlet::test

// The shipped Protocol/ definition files drive the summaries as the fixture
// tree does: a few frames of each kind through the real folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/summary_fixture.h"
#include "decode/summary/PortMap.h"

namespace tramlet::test {
namespace {

// Loads the Protocol folder from the source tree and checks one frame of each kind against the
// text the shipped definitions produce, then moves the FTP port to show that the lookup matches
// whole names.
TEST(RowsProtocolFolder, ShippedDefinitionsGiveTheSummaries) {
  const std::filesystem::path folder = std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol";
  // The harness is built without the fixture tree, so the names used in the summaries come only
  // from what LoadProtocolFolder reads from the folder.
  RowHarness h(/*fixtureTree=*/false);
  const auto loaded = h.tree.LoadProtocolFolder(folder);
  // Skips rather than fails when the folder is absent or nothing in it loaded.
  if (!loaded.folderFound || loaded.loaded == 0) GTEST_SKIP() << "no definition files in " << folder;

  // Each port pair picks out one definition: 21 as the destination for FTP, 20 as the source for
  // FTP', and 2000 as the source for Skinny. The SYN between 40000 and 9999 matches none of them
  // and is expected to give the plain TCP text.
  Tcp ftp;
  ftp.sport = 1050;
  ftp.dport = 21;
  Tcp ftpData;
  ftpData.sport = 20;
  ftpData.dport = 1051;
  Tcp skinny;
  skinny.sport = 2000;
  skinny.dport = 1050;
  Tcp plain;
  plain.sport = 40000;
  plain.dport = 9999;
  plain.flags = 0x02;
  // IP protocol 0x2F; the expected summary for this frame is the IP text.
  Ip4 gre;
  gre.protocol = 0x2F;
  const struct {
    const char* what;
    Bytes frame;
    std::string summary;
  } cases[] = {
      {"ARP", Pad(EthernetFrame(0x0806, Hex("0001 0800 06 04 0001 00a0c9010203 c0a8010a 000000000000 0a000001"))),
       "ARP: Target protocol address = 10.0.0.1"},
      {"DNS", UdpFrame(1025, 53, Hex("abcd 0100 0001 0000 0000 0000 03 777777 00 0001 0001")),
       "DNS: ID = 43981, OPCode = Query, Name = www"},
      {"TCP", TcpFrame(plain, {}), "TCP: S-port = 40000, D-port = 9999, SYN, Sequence = 1000, Ack = 2000, Win = 8192"},
      {"FTP", TcpFrame(ftp, Text("USER x\r\n")), "FTP: S-port = 1050, USER x\r"},
      {"FTP'", TcpFrame(ftpData, Concat({Bytes(12, 1), Text("data\r\n")})), "FTP': D-port = 1051, FTP Data = data\r"},
      {"Skinny", TcpFrame(skinny, Concat({Hex("1c000000 00000000 01000000"), Bytes(28, 0)})),
       "SKinny: MsgLen = 28, RegisterMessage"},
      {"GRE", Pad(IpFrame(gre, Hex("0000 0800"))), "IP: Sour-Address = 192.168.1.10, Dest-Address = 10.0.0.1"},
      {"BPDU", Pad(Ieee8023Frame(0x42, 0x42, Hex("0000 00 00 00 8000 001122334455 00000004 8001 00a0c9aaaaaa 8002"))),
       "BPDU: Sending Bridge::Priority = 8001, Port = 8002, Root Identifier::Priority = 8000, MAC Address = "
       "00:11:22:33:44:55"},
      {"SNAP", Pad(Ieee8023Frame(0xAA, 0xAA, Hex("00000c 2000"))), "CDP ( Cisco Discovery Protocol Packet ):"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Summary runs the frame through the real row builder with the loaded tree.
    EXPECT_EQ(h.Summary(c.frame), c.summary);
  }

  // Whole names only: moving FTP leaves FTP' and TFTP where they are.
  const std::string ftpData20 = h.tree.FindEntry("FTP'")->text;
  // These texts are read before ApplyPort, so the checks after it can show that the entries whose
  // names contain "FTP" are unchanged.
  const std::string tftp = h.tree.FindEntry("TFTP")->text;
  ApplyPort(h.tree, "FTP", 2121);
  // Code() shows the port as four hex digits: 2121 = 0x0849.
  EXPECT_EQ(h.tree.FindEntry("FTP")->Code(), "0849");
  EXPECT_EQ(h.tree.FindEntry("FTP'")->text, ftpData20);
  EXPECT_EQ(h.tree.FindEntry("TFTP")->text, tftp);
}

}  // namespace
}  // namespace tramlet::test

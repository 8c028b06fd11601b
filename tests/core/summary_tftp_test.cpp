// TFTP: the summaries of a transfer and the TFTP entry following it from
// port to port, back to 69 after the acknowledgement of the last block.
#include <gtest/gtest.h>

#include "core/summary_fixture.h"

namespace tramlet::test {
namespace {

std::string TftpEntry(const ProtocolTree& tree) { return tree.FindEntry("TFTP")->text; }

Bytes Request(std::uint16_t opcode, std::string_view file) {
  Bytes b{0, std::uint8_t(opcode)};
  b.insert(b.end(), file.begin(), file.end());
  b.push_back(0);
  for (char c : std::string_view("octet")) b.push_back(std::uint8_t(c));
  b.push_back(0);
  return b;
}

Bytes Data(std::uint16_t block, std::size_t size) {
  Bytes b{0, 3, std::uint8_t(block >> 8), std::uint8_t(block)};
  b.resize(4 + size, 0x61);
  return b;
}

Bytes Ack(std::uint16_t block) { return Bytes{0, 4, std::uint8_t(block >> 8), std::uint8_t(block)}; }

TEST(SummaryTftp, TransferMovesTheEntryAndBringsItBack) {
  RowHarness h;
  const Bytes rrq = UdpFrame(1044, 69, Request(1, "boot.img"));
  EXPECT_EQ(h.Summary(rrq), "TFTP: OPCode = 1 (Read Request), File Name = boot.img");
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0414),42");

  // The server answers from a port of its own; the client's port finds TFTP.
  const Bytes block1 = UdpFrame(3000, 1044, Data(1, 512));
  ASSERT_EQ(block1.size(), 558u);
  EXPECT_EQ(h.Summary(block1), "TFTP: OPCode = 3 (Data Packet), Bloack = 1");
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0BB8),42");
  EXPECT_FALSE(h.builder.AppState().tftpLastBlock);

  EXPECT_EQ(h.Summary(UdpFrame(1044, 3000, Ack(1))), "TFTP: OPCode = 4 (ACK Packet), Bloack = 1");
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0414),42");

  const Bytes block2 = UdpFrame(3000, 1044, Data(2, 100));
  ASSERT_EQ(block2.size(), 146u);
  EXPECT_EQ(h.Summary(block2), "TFTP: OPCode = 3 (Data Packet), Bloack = 2");
  EXPECT_TRUE(h.builder.AppState().tftpLastBlock);

  EXPECT_EQ(h.Summary(UdpFrame(1044, 3000, Ack(2))), "TFTP: OPCode = 4 (ACK Packet), Bloack = 2");
  EXPECT_FALSE(h.builder.AppState().tftpLastBlock);
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0045),42");
  // Only the whole name moves: FTP and FTP' keep their ports.
  EXPECT_EQ(h.tree.FindEntry("FTP")->text, "FTP (0015),54");
  EXPECT_EQ(h.tree.FindEntry("FTP'")->text, "FTP' (0014),54");

  // With the entry back on 69, the old transfer port is plain UDP again.
  EXPECT_EQ(h.Summary(UdpFrame(3000, 1044, Data(3, 10))),
            "UDP: Source port = 3000, Destination port = 1044, Length = 22");
}

TEST(SummaryTftp, OtherOpcodes) {
  RowHarness h;
  EXPECT_EQ(h.Summary(UdpFrame(1045, 69, Request(2, "up.txt"))),
            "TFTP: OPCode = 2 (Write Request), File Name = up.txt");
  Bytes error = Hex("0005 0001");
  for (char c : std::string_view("File not found")) error.push_back(std::uint8_t(c));
  error.push_back(0);
  EXPECT_EQ(h.Summary(UdpFrame(69, 1045, error)),
            "TFTP: OPCode = 5 (Error Message Packet), Error Num  = 1, Error Message = File not found");
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0045),42");
  // An unknown opcode gives an empty content column, and still moves the entry.
  EXPECT_EQ(h.Summary(UdpFrame(1046, 69, Hex("0006 0000"))), "");
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0416),42");
}

TEST(SummaryTftp, LastBlockFlagOutlivesAListing) {
  RowHarness h;
  h.Build(UdpFrame(3000, 69, Data(7, 3)));
  EXPECT_TRUE(h.builder.AppState().tftpLastBlock);
  h.builder.ResetTimes();
  h.builder.ResetFragments();
  EXPECT_TRUE(h.builder.AppState().tftpLastBlock);
  h.Build(UdpFrame(1044, 3000, Ack(7)));
  EXPECT_FALSE(h.builder.AppState().tftpLastBlock);
  EXPECT_EQ(TftpEntry(h.tree), "TFTP (0045),42");
}

}  // namespace
}  // namespace tramlet::test

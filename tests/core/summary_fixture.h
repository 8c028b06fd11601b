// A small protocol definition tree for the summary and row tests, loaded from
// inline .Pro texts, and a harness that builds rows with it.
#pragma once

#include <string>
#include <string_view>

#include "core/frame_builders.h"
#include "decode/FrameRow.h"
#include "decode/summary/RowBuilder.h"
#include "files/ProtocolTree.h"

namespace tramlet::test {

// One entry per definition file, in file-name order.
inline constexpr std::string_view kFixtureProtocolFiles[] = {
    "Ethernet IP_(0800),14 Version,-2004",
    "Ethernet ARP_(0806),14",
    "Ethernet PPPoE_(8864),14",
    "Ethernet BPDU_(4242),17",
    "Ethernet NETB_(F0F0),17",
    "Ethernet IPX_(E0E0),17",
    "Ethernet CDP_(AAAA),17",
    "Ethernet SNA_(0404),17",
    "Ethernet ICMP_(01),34",
    "Ethernet IGMP_(02),34",
    "Ethernet TCP_(06),34",
    "Ethernet UDP_(11),34",
    "Ethernet OSPF_(59),34",
    "Ethernet PIM_(67),34",
    "Ethernet WINS_(0089),42",
    "Ethernet DHCP_(0043),42",
    "Ethernet DNS_(0035),42",
    "Ethernet TFTP_(0045),42",
    "Ethernet RADIUS_(0714),42",
    "Ethernet SNMP_(00A1),42",
    "Ethernet RTP_(4000),42",
    "Ethernet RTCP_(4001),42",
    "Ethernet NTP_(007B),42",
    "Ethernet HTTP_(0050),54",
    "Ethernet FTP_(0015),54",
    "Ethernet FTP'_(0014),54",
    "Ethernet POP3_(006E),54",
    "Ethernet SMTP_(0019),54",
    "Ethernet TELNET_(0017),54",
    "Ethernet SKinny_(07D0),54",
    "Ethernet Register_(01000000)",
    "Ethernet KeepAliveAck_(01010000)",
};

inline void LoadFixtureTree(ProtocolTree& tree) {
  for (std::string_view text : kFixtureProtocolFiles) tree.LoadProtocolText(text, false);
}

inline constexpr std::string_view kFixtureTime = "2024/05/06 07:08:09.010";

// Builds consecutive rows of one list, as Stop and Display does.
struct RowHarness {
  ProtocolTree tree;
  RowBuilder builder{tree};
  FrameRow row;
  RowFacts facts;
  int rowIndex = 0;

  explicit RowHarness(bool fixtureTree = true) {
    if (fixtureTree) LoadFixtureTree(tree);
  }

  const FrameRow& Build(const Bytes& frame, std::string_view time = kFixtureTime) {
    builder.BuildFrameRow(View(frame), time, rowIndex++, row, facts);
    return row;
  }
  std::string Summary(const Bytes& frame) { return Build(frame).summary; }
};

}  // namespace tramlet::test

// The capture filter's model: receive mode check boxes, the protocol tree's
// check rules and the condition table built from the lists and the tree.
#include <gtest/gtest.h>

#include "common/AddressText.h"
#include "core/frame_builders.h"
#include "filter/CaptureFilter.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// Wraps ConditionItem::Of so that the expected items in the tables below can be written as plain
// byte lists.
ConditionItem Bytes(std::initializer_list<std::uint8_t> b) { return ConditionItem::Of(b); }

// Each test gets a ProtocolTree loaded with two definition lines and an empty CaptureFilter; tests
// fill the filter's lists and tree, then call BuildConditions with these protocols.
class FilterConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These definitions give HTTP the port text 0050 and DNS the port text 0035; the tree tests
    // below expect exactly those ports, 0x0050 and 0x0035, while a checked protocol not defined
    // here, such as SNMP, gets port 0.
    ASSERT_EQ(protocols.LoadProtocolText("Ethernet HTTP_(0050),54 Data,0", true),
              ProtocolTree::LoadStatus::Loaded);
    ASSERT_EQ(protocols.LoadProtocolText("Ethernet DNS_(0035),42 Transaction_ID,2", true),
              ProtocolTree::LoadStatus::Loaded);
  }
  // Writes a row straight into list `list` at index `row`, bypassing any checks; the direction
  // text must use FilterDirection's exact forms to mean one direction.
  void Row(int list, int row, std::string item1, std::string dir, std::string item2) {
    filter.List(list)[std::size_t(row)] = FilterRow{std::move(item1), std::move(dir), std::move(item2)};
  }
  // Finds a tree item by its text and clicks its box on, so the tree's check rules run just as for
  // a user's click; an unknown text fails the test here rather than crashing later.
  void Check(std::string_view text) {
    FilterTreeItem* item = filter.Tree().Find(text);
    ASSERT_NE(item, nullptr) << text;
    filter.Tree().CheckBoxClicked(*item, true);
  }
  ProtocolTree protocols;
  CaptureFilter filter;
};

// MAC texts are read as hex pairs until the end or a non-hex character, and missing bytes stay 0,
// so "00A0XY112233" keeps only 00 A0. Trailing blanks are ignored. An IP text that is no address
// yields 255.255.255.255. A port reads its leading decimal digits into two big-endian bytes: "53x"
// gives 53, which is 00 35. Both "i" and "Ignore" mean don't care.
TEST(FilterItemTest, ConvertsItemTextsByKind) {
  struct Case {
    std::string_view text;
    std::int16_t kind;
    ConditionItem want;
  } cases[] = {
      {"00a0c9112233  ", kConditionMac, Bytes({0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33})},
      {"00A0C9", kConditionMac, Bytes({0x00, 0xA0, 0xC9, 0, 0, 0})},    // stops at the end
      {"00A0XY112233", kConditionMac, Bytes({0x00, 0xA0, 0, 0, 0, 0})},  // stops at X
      {"192.168.1.20", kConditionIp, Bytes({192, 168, 1, 20})},
      {"255.255.255.255", kConditionIp, Bytes({255, 255, 255, 255})},
      {"not an address", kConditionIp, Bytes({255, 255, 255, 255})},
      {"80", kConditionPort, Bytes({0x00, 0x50})},
      {"65535", kConditionPort, Bytes({0xFF, 0xFF})},
      {"53x", kConditionPort, Bytes({0x00, 0x35})},
      {"i", kConditionIp, ConditionItem::DontCare()},
      {"Ignore", kConditionMac, ConditionItem::DontCare()},
  };
  // Streaming the text names the failing case, since the loop shares one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(ConvertFilterItem(c.text, c.kind), c.want) << c.text;
}

// The lambda builds a sixteen-byte item, one byte per address byte, in network order.
TEST(FilterItemTest, ConvertsIpv6ItemTexts) {
  const auto v6 = [](std::initializer_list<std::uint8_t> b) { return ConditionItem::Of(b); };
  struct Case {
    std::string_view text;
    ConditionItem want;
  } cases[] = {
      {"fe80::1", v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"FE80::A  ", v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A})},
      {"2001:db8:85a3:8d3:1319:8a2e:370:7348",
       v6({0x20, 0x01, 0x0D, 0xB8, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x48})},
      {"::ffff:10.0.0.1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1})},
      // A dotted IPv4 address in an IPv6 row: its IPv4-mapped address.
      {"10.0.0.1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1})},
      {"fe80::1::2", v6({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"i", ConditionItem::DontCare()},
  };
  // After the conversions, IsIpv6FilterText accepts colon forms, including the bare "::", and
  // rejects dotted IPv4, "i", a triple colon and the empty text.
  for (const Case& c : cases) EXPECT_EQ(ConvertFilterItem(c.text, kConditionIpv6), c.want) << c.text;
  EXPECT_TRUE(IsIpv6FilterText("fe80::1"));
  EXPECT_TRUE(IsIpv6FilterText("::"));
  EXPECT_FALSE(IsIpv6FilterText("10.0.0.1"));
  EXPECT_FALSE(IsIpv6FilterText("i"));
  EXPECT_FALSE(IsIpv6FilterText("fe80:::1"));
  EXPECT_FALSE(IsIpv6FilterText(""));
}

// A text with a second "::" is no address and yields all sixteen bytes 0xFF, like the IPv4 failure
// value above.
TEST(FilterItemTest, ItemsThatAreNoAddressOrPortOfTheirListAreRefusedWithTheReason) {
  struct Case {
    std::string_view text;
    int list;
    std::string_view reason;  // a part of the reason; empty: the item is fine
  } cases[] = {
      {"3C970E102033", kFilterListMac, ""},
      {"3C:97:0E:10:20:33", kFilterListMac, ""},
      {"3c-97-0e-10-20-33  ", kFilterListMac, ""},
      {"3C:97-0E:10:20:33", kFilterListMac, "Not a MAC address"},  // one separator throughout
      {"3C970E1020", kFilterListMac, "Not a MAC address"},
      {"3C970E10203G", kFilterListMac, "Not a MAC address"},
      {"3C:97:0E:10:20:3", kFilterListMac, "Not a MAC address"},
      {"192.168.1.20", kFilterListIp, ""},
      {"192.168.050.033", kFilterListIp, ""},  // read as decimal
      {"255.255.255.255", kFilterListIp, ""},
      {"fe80::1", kFilterListIp, ""},
      {".333", kFilterListIp, "Not an IP address: four decimal numbers"},
      {"192.168.1.333", kFilterListIp, "0 to 255"},
      {"192.168.1", kFilterListIp, "Not an IP address"},
      {"192.168.1.2.", kFilterListIp, "Not an IP address"},
      {"0x0A.0.0.1", kFilterListIp, "Not an IP address"},
      {"10.0.0.1 x", kFilterListIp, "Not an IP address"},
      {"80", kFilterListPort, ""},
      {"0", kFilterListPort, ""},
      {"65535", kFilterListPort, ""},
      {"000053", kFilterListPort, ""},
      {"65589", kFilterListPort, "at most 65535"},
      {"99999999999", kFilterListPort, "at most 65535"},
      {"53abc", kFilterListPort, "decimal digits only"},
      {"-1", kFilterListPort, "decimal digits only"},
      // The end of a list and "don't care" are no problems in any list.
      {"", kFilterListPort, ""},
      {"   ", kFilterListIp, ""},
      {"i", kFilterListMac, ""},
      {"Ignore", kFilterListPort, ""},
  };
  // FilterItemProblem returns an empty string for an accepted item; otherwise the message only has
  // to contain the expected fragment, so the wording around it may change.
  for (const Case& c : cases) {
    const std::string problem = FilterItemProblem(c.text, c.list);
    if (c.reason.empty())
      EXPECT_EQ(problem, "") << c.text;
    else
      EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
  }
}

// Every shown notation gives the same six bytes, and NormalFilterItemText rewrites each to
// uppercase hex with no separators, the form the files store.
TEST(FilterItemTest, MacAddressesInTheShownNotationsAreKeptAsTheFilesStoreThem) {
  const ConditionItem want = Bytes({0x3C, 0x97, 0x0E, 0x10, 0x20, 0x33});
  for (std::string_view text : {"3C970E102033", "3c970e102033", "3C:97:0E:10:20:33", "3c:97:0e:10:20:33",
                                "3C-97-0E-10-20-33"}) {
    EXPECT_EQ(ConvertFilterItem(text, kConditionMac), want) << text;
    EXPECT_EQ(NormalFilterItemText(text, kFilterListMac), "3C970E102033") << text;
  }
  // Texts that are no MAC address, and other lists' items, stay as typed.
  EXPECT_EQ(NormalFilterItemText("3C:97", kFilterListMac), "3C:97");
  EXPECT_EQ(NormalFilterItemText("i", kFilterListMac), "i");
  EXPECT_EQ(NormalFilterItemText("fe80::1", kFilterListIp), "fe80::1");
  // Leading zeros of an IPv4 address are decimal, in an IPv4 and an IPv6 row.
  EXPECT_EQ(ConvertFilterItem("192.168.050.033", kConditionIp), Bytes({192, 168, 50, 33}));
  // "010" is decimal 10, which is then put into the IPv4-mapped form ::ffff:10.0.0.1.
  EXPECT_EQ(ConvertFilterItem("010.0.0.1", kConditionIpv6),
            Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}));
}

// Only the exact texts match; " -->" needs its leading blank, and every other text, including the
// empty one, means both directions.
TEST(FilterItemTest, DirectionTexts) {
  EXPECT_EQ(FilterDirection("<-->"), kDirectionBoth);
  EXPECT_EQ(FilterDirection(" -->"), kDirectionForward);
  EXPECT_EQ(FilterDirection(" <--"), kDirectionBackward);
  EXPECT_EQ(FilterDirection("-->"), kDirectionBoth);  // without its blank: any other text
  EXPECT_EQ(FilterDirection(""), kDirectionBoth);
}

// The MAC list is cut at its empty row 1, and the IP list at row 1 whose Item 2 is empty, so row 2
// of each is never read. The result is one condition per list, in the order MAC, IP, port.
TEST_F(FilterConditionsTest, ListsInOrderMacIpPortAndEmptyRowEndsAList) {
  Row(kFilterListMac, 0, "001122334455", "<-->", "i");
  // Row 1 empty: rows 2.. of the MAC list are not used.
  Row(kFilterListMac, 2, "AABBCCDDEEFF", "<-->", "i");
  Row(kFilterListIp, 0, "10.0.0.1", " -->", "10.0.0.2");
  Row(kFilterListIp, 1, "10.0.0.3", "", "");  // empty Item 2 ends the list too
  Row(kFilterListIp, 2, "10.0.0.4", " <--", "i");
  Row(kFilterListPort, 0, "i", " <--", "53");
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].kind, kConditionMac);
  EXPECT_EQ(table[0].item1, Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_TRUE(table[0].item2.dontCare);
  EXPECT_EQ(table[1].kind, kConditionIp);
  EXPECT_EQ(table[1].direction, kDirectionForward);
  EXPECT_EQ(table[1].item2, Bytes({10, 0, 0, 2}));
  EXPECT_EQ(table[2].kind, kConditionPort);
  EXPECT_EQ(table[2].direction, kDirectionBackward);
  EXPECT_EQ(table[2].item2, Bytes({0x00, 0x35}));
}

// "i" and "I" both count as don't care. A row with both items don't care becomes an EtherType
// condition rather than a MAC one, and it accepts even a frame of 60 bytes of 0x42. The IP row
// after it still gives the second entry.
TEST_F(FilterConditionsTest, RowWithBothItemsDontCareIsAPayloadConditionEveryFrameMeets) {
  Row(kFilterListMac, 0, "i", "<-->", "I");
  Row(kFilterListIp, 0, "10.0.0.1", "<-->", "i");
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].kind, kConditionEtherType);
  // Such a first row lets every frame through, whatever follows.
  const std::vector<std::uint8_t> arp(60, 0x42);
  EXPECT_TRUE(PacketAcceptFrame(arp, table));
}

// An IP row that holds an IPv6 text on either side becomes a kConditionIpv6 condition, and an IPv4
// text in such a row is converted to its mapped form. Row 4 has nine groups, so it builds nothing
// and the table has four entries.
TEST_F(FilterConditionsTest, IpRowsWithAnIpv6AddressCompareIpv6Addresses) {
  Row(kFilterListIp, 0, "fe80::1", "<-->", "I");
  Row(kFilterListIp, 1, "10.0.0.1", " -->", "i");
  Row(kFilterListIp, 2, "i", " -->", "2001:db8::2");
  Row(kFilterListIp, 3, "10.0.0.1", "<-->", "fe80::1");  // IPv4-mapped against fe80::1
  Row(kFilterListIp, 4, "fe80:1:2:3:4:5:6:7:8", "<-->", "i");  // not an address: no condition
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 4u);
  // fe801 is parsed on its own, so the expected item does not depend on ConvertFilterItem.
  Ipv6Address fe801{};
  ASSERT_TRUE(ParseIpv6("fe80::1", fe801));
  EXPECT_EQ(table[0], (FilterCondition{kConditionIpv6, kDirectionBoth, ConditionItem::Of(fe801),
                                       ConditionItem::DontCare()}));
  EXPECT_EQ(table[1].kind, kConditionIp);
  EXPECT_EQ(table[1].item1, Bytes({10, 0, 0, 1}));
  EXPECT_EQ(table[2].kind, kConditionIpv6);
  EXPECT_EQ(table[2].direction, kDirectionForward);
  EXPECT_TRUE(table[2].item1.dontCare);
  EXPECT_EQ(table[2].item2.bytes[15], 2);
  EXPECT_EQ(table[3].kind, kConditionIpv6);
  EXPECT_EQ(table[3].item1, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}));

  // The first row keeps IPv6 frames from or to fe80::1, and no IPv4 frame.
  std::vector<std::uint8_t> frame(14 + 40 + 8, 0);
  // This frame is a 14-byte Ethernet header with EtherType 0x86DD at bytes 12 and 13, version 6 in
  // the high nibble of byte 14, next header 17 at 14 + 6 = 20, a 40-byte IPv6 header and 8 payload
  // bytes. The destination address starts at 14 + 24 = 38, and the source stays all zero.
  frame[12] = 0x86, frame[13] = 0xDD, frame[14] = 0x60, frame[20] = 17;
  std::copy(fe801.begin(), fe801.end(), frame.begin() + 14 + 24);  // destination
  // Only the first condition is tested, so the other rows cannot accept the frame instead.
  const std::vector<FilterCondition> first(table.begin(), table.begin() + 1);
  EXPECT_TRUE(PacketAcceptFrame(frame, first));
  // This sets the last destination byte from 1 to 9, making fe80::9. With the zero source, neither
  // address is fe80::1 any more.
  frame[14 + 24 + 15] = 9;
  EXPECT_FALSE(PacketAcceptFrame(frame, first));
}

TEST_F(FilterConditionsTest, MacRowTypedWithColonsOrDashesKeepsFramesOfThatAddress) {
  // The second frame carries, in the same header place, an address ending in 04, one byte off the
  // row's address.
  const test::Bytes frame = test::UdpFrame(5000, 53, test::Bytes(8, 'x'));  // from 00:A0:C9:01:02:03
  const test::Bytes other = test::EthernetFrame(0x0800, test::Ip4Packet({}, test::Bytes(8, 0)), test::kDestMac,
                                          {0x00, 0xA0, 0xC9, 0x01, 0x02, 0x04});
  // All three notations of one address must keep the same frame and drop the other.
  for (std::string_view mac : {"00:A0:C9:01:02:03", "00-a0-c9-01-02-03", "00A0C9010203"}) {
    Row(kFilterListMac, 0, std::string(mac), "<-->", "i");
    const auto table = filter.BuildConditions(protocols);
    ASSERT_EQ(table.size(), 1u) << mac;
    EXPECT_TRUE(PacketAcceptFrame(frame, table)) << mac;
    EXPECT_FALSE(PacketAcceptFrame(other, table)) << mac;
    // Swapped items: the same frames, either direction.
    Row(kFilterListMac, 0, "i", "<-->", std::string(mac));
    // With "<-->", the address in Item 2 still matches the same frame, so the swap changes
    // nothing.
    EXPECT_TRUE(PacketAcceptFrame(frame, filter.BuildConditions(protocols))) << mac;
  }
}

// A refused item drops only its own row, unlike an empty row, which ends its list. So the valid
// rows below still build conditions: MAC row 1, IP row 1 and port row 2, where 8080 is 0x1F90,
// plus the checked DNS item.
TEST_F(FilterConditionsTest, RowsWithARefusedItemBuildNoConditionAndTheRowsBelowStillDo) {
  Row(kFilterListMac, 0, "3C:97:0E:10:20", "<-->", "i");  // five pairs
  Row(kFilterListMac, 1, "3C:97:0E:10:20:33", "<-->", "i");
  Row(kFilterListIp, 0, "i", "<-->", ".333");
  Row(kFilterListIp, 1, "192.168.050.033", " -->", "i");
  Row(kFilterListPort, 0, "65589", "<-->", "i");
  Row(kFilterListPort, 1, "i", "<-->", "53abc");
  Row(kFilterListPort, 2, "8080", "<-->", "i");
  Check("DNS");
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].item1, Bytes({0x3C, 0x97, 0x0E, 0x10, 0x20, 0x33}));
  EXPECT_EQ(table[1].item1, Bytes({192, 168, 50, 33}));  // decimal, never octal (168.40.27)
  EXPECT_EQ(table[2].item1, Bytes({0x1F, 0x90}));
  EXPECT_EQ(table[3].item2, Bytes({0x00, 0x35}));
  using Source = CaptureFilter::ConditionSource;
  // ConditionSources runs in step with the table. A list row is named by its list and row index,
  // and a tree condition by -1, -1 and the item's text.
  EXPECT_EQ(filter.ConditionSources(),
            (std::vector<Source>{{kFilterListMac, 1, ""}, {kFilterListIp, 1, ""}, {kFilterListPort, 2, ""},
                                 {-1, -1, "DNS"}}));
}

TEST_F(FilterConditionsTest, TableStopsAtTenEntries) {
  // Every row of all three lists is filled, with a don't care Item 1 and an address or port as
  // Item 2.
  const char* item[kFilterListCount] = {"000000000001", "10.0.0.1", "1"};
  for (int list = 0; list < kFilterListCount; ++list)
    for (int r = 0; r < kFilterListRows; ++r) Row(list, r, "i", "<-->", item[list]);
  Check("ICMP");
  // The table is capped at ten entries, and MAC rows come first. The MAC rows alone reach the cap,
  // so no IP, port or ICMP condition gets in.
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 10u);
  for (const auto& c : table) EXPECT_EQ(c.kind, kConditionMac);
}

// Only the checked leaves give conditions; the containers IP, TCP and UDP give none. Each leaf has
// a don't care Item 1 and its number as Item 2: ARP gives EtherType 08 06 forward, ICMP gives IP
// protocol 1, HTTP gives port 0x0050 in both directions, and DNS gives port 0x0035 forward.
TEST_F(FilterConditionsTest, ProtocolTreeConditions) {
  Check("ARP");
  Check("ICMP");  // makes IP a container: IP itself is no condition
  Check("HTTP");  // makes TCP a container
  Check("DNS");   // makes UDP a container
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], (FilterCondition{kConditionEtherType, kDirectionForward,
                                       ConditionItem::DontCare(), Bytes({0x08, 0x06})}));
  EXPECT_EQ(table[1], (FilterCondition{kConditionIpProtocol, kDirectionForward,
                                       ConditionItem::DontCare(), Bytes({1})}));
  EXPECT_EQ(table[2], (FilterCondition{kConditionPort, kDirectionBoth, ConditionItem::DontCare(),
                                       Bytes({0x00, 0x50})}));
  EXPECT_EQ(table[3], (FilterCondition{kConditionPort, kDirectionForward,
                                       ConditionItem::DontCare(), Bytes({0x00, 0x35})}));
}

// RARP gives EtherType 80 35. IP is checked first, but clicking UDP turns it into a container, and
// SNMP then does the same to UDP. That leaves two conditions, the second a port with both bytes 0.
TEST_F(FilterConditionsTest, PlainTreeItemsAndUnknownApplicationPort) {
  Check("RARP");
  Check("IP");
  Check("UDP");  // checks IP as a container: IP gives no condition any more
  Check("SNMP");  // not in the definitions: port 0; UDP becomes a container
  const auto table = filter.BuildConditions(protocols);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].item2, Bytes({0x80, 0x35}));
  EXPECT_EQ(table[1].kind, kConditionPort);
  EXPECT_EQ(table[1].item2, Bytes({0, 0}));
}

// This tree is built without loaded definitions, and the items it finds are the ones the tree
// already holds.
TEST(FilterTreeTest, CheckRulesUpdateOneLevel) {
  FilterProtocolTree tree;
  FilterTreeItem& http = *tree.Find("HTTP");
  FilterTreeItem& ftp = *tree.Find("FTP");
  FilterTreeItem& tcp = *tree.Find("TCP");
  FilterTreeItem& ip = *tree.Find("IP");
  // Checking a child checks its parent and shows the parent as a container, while the child keeps
  // its plain image.
  tree.CheckBoxClicked(http, true);
  EXPECT_TRUE(tcp.checked);
  EXPECT_EQ(tcp.image, kFilterImageContainer);
  EXPECT_FALSE(ip.checked);  // only one level
  EXPECT_EQ(http.image, kFilterImagePlain);
  tree.CheckBoxClicked(ftp, true);
  // Unchecking HTTP keeps TCP checked, because FTP is still checked. Only unchecking the last
  // checked child unchecks TCP and gives it back its plain image.
  tree.CheckBoxClicked(http, false);
  EXPECT_TRUE(tcp.checked);  // FTP still checked
  tree.CheckBoxClicked(ftp, false);
  EXPECT_FALSE(tcp.checked);
  EXPECT_EQ(tcp.image, kFilterImagePlain);
  // A top-level item changes nothing above it.
  tree.CheckBoxClicked(*tree.Find("ARP"), true);
  // The root neither becomes checked nor loses its root image.
  EXPECT_FALSE(tree.Root().checked);
  EXPECT_EQ(tree.Root().image, kFilterImageRoot);
  // The clicked item itself is a container when a child is checked.
  tree.CheckBoxClicked(http, true);
  // TCP is clicked while HTTP, its child, is checked, so TCP is shown as a container, and IP, one
  // level up, becomes a container too.
  tree.CheckBoxClicked(tcp, true);
  EXPECT_EQ(tcp.image, kFilterImageContainer);
  EXPECT_EQ(ip.image, kFilterImageContainer);
}

// The numbers show the bits: all packets is 32, local 1, multicast 2 and broadcast 8, so local
// plus broadcast is 9 and multicast plus broadcast is 10. By default only all packets is set, and
// the single boxes stay disabled until it is cleared.
TEST(FilterReceiveModeTest, CheckBoxes) {
  CaptureFilter f;
  EXPECT_EQ(f.receiveMode(), 32u);
  EXPECT_FALSE(f.singleBoxesEnabled());
  f.SetAllPackets(false);
  EXPECT_EQ(f.receiveMode(), 0u);
  EXPECT_TRUE(f.singleBoxesEnabled());
  f.SetLocal(true);
  f.SetBroadcast(true);
  EXPECT_EQ(f.receiveMode(), 9u);
  f.SetMulticast(true);
  f.SetLocal(false);
  EXPECT_EQ(f.receiveMode(), 10u);
  f.SetAllPackets(true);
  EXPECT_EQ(f.receiveMode(), 32u);  // the other bits are dropped
  // Clearing all packets after the fallback mode brings back 10, so the single boxes keep their
  // state while all packets is on.
  f.setReceiveMode(kReceiveModeFallback);
  f.SetAllPackets(false);
  EXPECT_EQ(f.receiveMode(), 10u);  // the boxes still checked are in force again
}

}  // namespace
}  // namespace tramlet

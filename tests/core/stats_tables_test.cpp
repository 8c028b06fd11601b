/*
 * Tests StatisticsTables' host, port and protocol tables, fed through UpdateHosts, UpdatePorts and
 * UpdateProtocols, or through Update with a frame row and its facts. Each table is read back as
 * tab-joined lines. A host or port row holds the key, then In packets and bytes, Out packets and
 * bytes, and Total packets and bytes. Cells with no count are empty, and a new key's row goes on
 * top. Sorting toggles a flag that is held per table kind for the whole process, so the sort tests
 * reset that state before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stats/StatisticsTables.h"

namespace tramlet {
namespace {

// A table as lines "cell<TAB>cell...", top row first.
std::vector<std::string> Lines(const StatsTable& t) {
  // AppendCell is called on the growing line, so the tab separators come from this loop and each
  // call adds one cell's text after them.
  std::vector<std::string> out;
  for (int r = 0; r < t.RowCount(); ++r) {
    std::string line;
    for (int c = 0; c < t.ColumnCount(); ++c) {
      if (c) line += '\t';
      t.AppendCell(line, r, c);
    }
    out.push_back(line);
  }
  return out;
}

// Only the destination, the source, the length (narrowed to int16_t) and the summary are set.
FrameRow Row(std::string dest, std::string source, int length, std::string summary) {
  FrameRow r;
  r.dest = std::move(dest);
  r.source = std::move(source);
  r.length = std::int16_t(length);
  r.summary = std::move(summary);
  return r;
}

// The leading true is what separates these facts from the default RowFacts{} given to the ARP row
// below.
RowFacts Ip(int protocol, std::string sourcePort, std::string destPort) {
  return RowFacts{true, std::uint8_t(protocol), std::move(sourcePort), std::move(destPort)};
}

TEST(HostTable, NewHostsGoOnTopSourceAboveDestinationAndCountBothWays) {
  StatisticsTables s;
  // UpdateHosts takes the destination first and the source second. X is the source, so its row
  // fills the Out cells (1, 60) and leaves the In cells empty.
  s.UpdateHosts("Y", "X", 60);
  EXPECT_EQ(Lines(s.Hosts()), (std::vector<std::string>{"X\t\t\t1\t60\t1\t60", "Y\t1\t60\t\t\t1\t60"}));
  // The reverse frame finds both rows already there: no row is added, and each host now totals 2
  // packets and 160 bytes.
  s.UpdateHosts("X", "Y", 100);
  EXPECT_EQ(Lines(s.Hosts()), (std::vector<std::string>{"X\t1\t100\t1\t60\t2\t160", "Y\t1\t60\t1\t100\t2\t160"}));
  // Only the unknown side gets a new row, on top.
  s.UpdateHosts("Z", "X", 10);
  // X keeps its place below the new Z row. Its Out cells become 2 packets and 70 bytes (60 + 10),
  // and its totals 3 packets and 170 bytes.
  EXPECT_EQ(Lines(s.Hosts()).front(), "Z\t1\t10\t\t\t1\t10");
  EXPECT_EQ(Lines(s.Hosts())[1], "X\t1\t100\t2\t70\t3\t170");
}

TEST(HostTable, SameAddressOnBothSidesIsOneRowCountedInAndOut) {
  StatisticsTables s;
  s.UpdateHosts("H", "H", 50);
  // A self-addressed frame counts in both In and Out, so its total is 2 packets and 100 bytes.
  EXPECT_EQ(Lines(s.Hosts()), (std::vector<std::string>{"H\t1\t50\t1\t50\t2\t100"}));
  s.UpdateHosts("K", "H", 10);  // a later frame of that host counts once
  EXPECT_EQ(Lines(s.Hosts()), (std::vector<std::string>{"K\t1\t10\t\t\t1\t10", "H\t1\t50\t2\t60\t3\t110"}));
  s.UpdateHosts("H", "H", 5);
  // A 5-byte self frame adds 2 packets but only 10 bytes to the total: 3 packets and 110 bytes
  // become 5 packets and 120 bytes.
  EXPECT_EQ(Lines(s.Hosts())[1], "H\t2\t55\t3\t65\t5\t120");
}

TEST(HostTable, KeysAreExactCaseSensitiveTexts) {
  StatisticsTables s;
  // The upper- and lower-case forms of one address give two rows, because keys are not normalized.
  s.UpdateHosts("00:0A:0B:0C:0D:0E", "00:0a:0b:0c:0d:0e", 60);
  EXPECT_EQ(s.Hosts().RowCount(), 2);
}

TEST(PortTable, EqualPortsMakeOneRowAndTotalsCountThePacketOnce) {
  StatisticsTables s;
  s.UpdatePorts("137", "137", 92);
  // Unlike the host table, an equal-port frame counts once in the total: 1 packet and 92 bytes,
  // not 2 and 184.
  EXPECT_EQ(Lines(s.Ports()), (std::vector<std::string>{"137\t1\t92\t1\t92\t1\t92"}));
  s.UpdatePorts("80", "137", 60);  // from 137 to 80
  // Port 80 is new and goes on top with In counts. Port 137's Out cells rise to 2 packets and 152
  // bytes, and its totals to 3 packets and 244 bytes.
  EXPECT_EQ(Lines(s.Ports()), (std::vector<std::string>{"80\t1\t60\t\t\t1\t60", "137\t1\t92\t2\t152\t3\t244"}));
  s.UpdatePorts("137", "137", 8);  // an existing row: totals follow In only
  // The total of 3 packets and 244 bytes drops to 2 and 100, the row's new In cells.
  EXPECT_EQ(Lines(s.Ports())[1], "137\t2\t100\t3\t160\t2\t100");
}

TEST(PortTable, OnlyTcpAndUdpInsideIpAreCounted) {
  StatisticsTables s;
  s.Update(Row("10.0.0.2", "10.0.0.1", 60, "ARP: Target protocol address = 10.0.0.2"), RowFacts{});
  // ARP carries the default facts and ICMP is protocol 1, so neither adds a port row.
  s.Update(Row("10.0.0.2", "10.0.0.1", 74, "ICMP: Type = 8 Code = 0"), Ip(1, "", ""));
  EXPECT_EQ(s.Ports().RowCount(), 0);
  // The port keys come from the facts (TCP, protocol 6), not from the summary text: 1025 gets Out
  // counts and 80 gets In counts.
  s.Update(Row("10.0.0.2", "10.0.0.1", 74, "TCP: S-port = 1025, D-port = 80"), Ip(6, "1025", "80"));
  // UDP (protocol 17) with empty port texts still counts. Both sides are the empty key, so there
  // is one row with In, Out and Total each at 1 packet and 90 bytes, placed on top as the newest.
  s.Update(Row("10.0.0.2", "10.0.0.1", 90, "UDP: Continue for No. = 3"), Ip(17, "", ""));
  EXPECT_EQ(Lines(s.Ports()), (std::vector<std::string>{"\t1\t90\t1\t90\t1\t90", "1025\t\t\t1\t74\t1\t74",
                                                       "80\t1\t74\t\t\t1\t74"}));
}

TEST(ProtocolTable, KeyIsTheTextBeforeTheFirstColonNewestKeyOnTop) {
  StatisticsTables s;
  const struct {
    const char* summary;
    const char* key;
  } cases[] = {
      {"DNS: ID = 1", "DNS"},
      {"DHCP: Request", "DHCP"},
      {"RIP ( Novell Routing Information Protocol ):", "RIP ( Novell Routing Information Protocol )"},
      {"no colon here", "no colon here"},
      {"", ""},
      {"DNS: ID = 2", "DNS"},
  };
  for (const auto& c : cases) {
    // ProtocolKeyOf returns the text before the first colon, or the whole text when there is no
    // colon, so the empty summary gives the empty key.
    EXPECT_EQ(ProtocolKeyOf(c.summary), c.key);
    s.UpdateProtocols(c.summary, 10);
  }
  // Protocol rows hold only the key, packets and bytes. The second DNS frame adds to the row made
  // by the first, which stays at the bottom (2 packets, 20 bytes).
  EXPECT_EQ(Lines(s.Protocols()),
            (std::vector<std::string>{"\t1\t10", "no colon here\t1\t10",
                                      "RIP ( Novell Routing Information Protocol )\t1\t10", "DHCP\t1\t10",
                                      "DNS\t2\t20"}));
}

// The flag reverses the direction, and in opposite ways for the two kinds of text. Numbers ascend
// when it is true and texts ascend when it is false. Texts compare without case, an empty cell
// equals "0", and a number against a text gives 1 in both orders.
TEST(StatsSort, ComparisonOfCellTexts) {
  const struct {
    const char* t1;
    const char* t2;
    bool flag;
    int sign;
  } cases[] = {
      {"9", "10", true, -1},     {"9", "10", false, 1},    {"", "0", true, 0},
      {"abc", "ABD", false, -1}, {"abc", "ABD", true, 1},  {"abc", "ABC", true, 0},
      {"5", "x", true, 1},       {"x", "5", false, 1},     {"10.0.0.2", "10.0.0.10", false, 1},
  };
  for (const auto& c : cases) {
    int r = CompareStatsCells(c.t1, c.t2, c.flag);
    // Only the sign of the result is checked; (r > 0) - (r < 0) maps any int to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.t1 << " vs " << c.t2 << " flag " << c.flag;
  }
}

class StatsSortTest : public ::testing::Test {
 protected:
  // The sort state is held per kind for the whole process, so a reset on both ends keeps each test
  // from depending on the others.
  void SetUp() override { ResetProcessSortStates(); }
  void TearDown() override { ResetProcessSortStates(); }

  static StatisticsTables ThreeHosts() {
    StatisticsTables s;
    s.UpdateHosts("B", "A", 10);  // A: Out 1, B: In 1
    s.UpdateHosts("C", "A", 10);  // C: In 1, A: Out 2
    s.UpdateHosts("C", "B", 10);  // C: In 2, B: Out 1
    return s;
  }
  static std::vector<std::string> Keys(const StatsTable& t) {
    std::vector<std::string> k;
    // Column 0 is the key, read through Cell.
    for (int r = 0; r < t.RowCount(); ++r) k.push_back(t.Cell(r, 0));
    return k;
  }
};

TEST_F(StatsSortTest, NumberColumnSortsUpThenDownOnASecondClick) {
  StatisticsTables s = ThreeHosts();
  s.Hosts().SortByColumn(kStatInPackets);  // A's In cell is empty: counts as 0
  // Ascending by In packets: A 0, B 1, C 2. The arrow is up and the column is marked.
  EXPECT_EQ(Keys(s.Hosts()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.Hosts().Arrow(), SortArrow::Up);
  EXPECT_EQ(s.Hosts().MarkedColumn(), kStatInPackets);
  // A second click on the same column reverses the order.
  s.Hosts().SortByColumn(kStatInPackets);
  EXPECT_EQ(Keys(s.Hosts()), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(s.Hosts().Arrow(), SortArrow::Down);
}

TEST_F(StatsSortTest, TextColumnFirstSortsZToAWithADownArrow) {
  StatisticsTables s = ThreeHosts();
  // The first click on the key column sorts descending, because the same toggled flag orders texts
  // opposite to numbers.
  s.Hosts().SortByColumn(kStatKey);
  EXPECT_EQ(Keys(s.Hosts()), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(s.Hosts().Arrow(), SortArrow::Down);
  s.Hosts().SortByColumn(kStatKey);
  EXPECT_EQ(Keys(s.Hosts()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.Hosts().Arrow(), SortArrow::Up);
  // New rows still appear on top of a sorted table.
  s.UpdateHosts("D", "A", 1);
  EXPECT_EQ(Keys(s.Hosts()).front(), "D");
}

TEST_F(StatsSortTest, SortStateIsSharedByTablesOfOneKindAcrossWindows) {
  StatisticsTables first = ThreeHosts(), second = ThreeHosts();
  first.Hosts().SortByColumn(kStatTotalPackets);
  // Both windows share the Hosts state, so this first click on the second table acts as a second
  // click: the flag is false and the arrow is down.
  second.Hosts().SortByColumn(kStatTotalPackets);  // continues the toggling
  EXPECT_FALSE(ProcessSortState(StatsKind::Hosts).flag);
  EXPECT_EQ(second.Hosts().Arrow(), SortArrow::Down);
  // Another kind keeps its own state.
  second.Ports().SortByColumn(kStatTotalPackets);  // empty table: nothing happens
  // lastColumn stays -1 for Ports: the empty table records no click, and the Hosts clicks do not
  // touch it.
  EXPECT_EQ(ProcessSortState(StatsKind::Ports).lastColumn, -1);
}

TEST_F(StatsSortTest, MixedDigitAndTextKeysSortWithoutLosingRows) {
  // Port keys: digits and the empty text. The mixed comparison is no strict
  // ordering; the sort must still keep every row exactly once.
  StatisticsTables s;
  // Builds 300 protocol keys. Two thirds are digit texts (i * 7919 % 1000), and duplicates among
  // them merge into one row. The rest are "x" followed by i. The colon ends each key.
  for (int i = 0; i < 300; ++i) s.UpdateProtocols(i % 3 ? std::to_string(i * 7919 % 1000) + ":" : "x" + std::to_string(i) + ":", 1);
  const int rows = s.Protocols().RowCount();
  // After each of three clicks the keys, once sorted and deduplicated, must still number RowCount,
  // so no row is lost or doubled.
  for (int click = 0; click < 3; ++click) {
    s.Protocols().SortByColumn(kStatProtocol);
    auto keys = Keys(s.Protocols());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(int(std::unique(keys.begin(), keys.end()) - keys.begin()), rows);
  }
}

}  // namespace
}  // namespace tramlet

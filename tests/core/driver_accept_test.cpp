// The acceptance test of the capture conditions, and its compiled BPF form:
// both must accept exactly the same frames.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/ConditionFilter.h"
#include "driver/PacketDriver.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;

const ConditionItem kAny = ConditionItem::DontCare();

// An Ethernet II / IPv4 / TCP-or-UDP frame with the fields the test reads.
Bytes Frame(std::array<std::uint8_t, 6> dst, std::array<std::uint8_t, 6> src, std::uint16_t type,
            std::array<std::uint8_t, 4> sip = {10, 0, 0, 1}, std::array<std::uint8_t, 4> dip = {10, 0, 0, 2},
            std::uint8_t proto = 6, std::uint16_t sport = 1024, std::uint16_t dport = 80) {
  Bytes b(60, 0);
  std::copy(dst.begin(), dst.end(), b.begin());
  std::copy(src.begin(), src.end(), b.begin() + 6);
  b[12] = std::uint8_t(type >> 8), b[13] = std::uint8_t(type);
  b[14] = 0x45, b[23] = proto;
  std::copy(sip.begin(), sip.end(), b.begin() + 26);
  std::copy(dip.begin(), dip.end(), b.begin() + 30);
  b[34] = std::uint8_t(sport >> 8), b[35] = std::uint8_t(sport);
  b[36] = std::uint8_t(dport >> 8), b[37] = std::uint8_t(dport);
  return b;
}

const std::array<std::uint8_t, 6> kMacA{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::array<std::uint8_t, 6> kMacB{0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const std::array<std::uint8_t, 6> kMacC{0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};

FilterCondition Cond(std::int16_t kind, std::int16_t dir, ConditionItem x, ConditionItem y) {
  return FilterCondition{kind, dir, x, y};
}
ConditionItem Mac(const std::array<std::uint8_t, 6>& m) { return ConditionItem::Of(m); }
ConditionItem Port(std::uint16_t p) { return ConditionItem::Of({std::uint8_t(p >> 8), std::uint8_t(p)}); }

struct Case {
  const char* name;
  std::vector<FilterCondition> table;
  Bytes frame;
  bool accepted;
};

TEST(PacketAcceptFrame, Rules) {
  const Bytes aToB = Frame(kMacB, kMacA, 0x0800);
  const Bytes bToA = Frame(kMacA, kMacB, 0x0800);
  const Bytes cToB = Frame(kMacB, kMacC, 0x0800);
  const Bytes arp = Frame(kMacB, kMacA, 0x0806);
  const Bytes http = Frame(kMacB, kMacA, 0x0800, {10, 0, 0, 1}, {10, 0, 0, 2}, 6, 3000, 80);
  const Bytes httpBack = Frame(kMacA, kMacB, 0x0800, {10, 0, 0, 2}, {10, 0, 0, 1}, 6, 80, 3000);
  const Bytes dnsQuery = Frame(kMacB, kMacA, 0x0800, {10, 0, 0, 1}, {10, 0, 0, 2}, 17, 5353, 53);
  const Bytes dnsAnswer = Frame(kMacA, kMacB, 0x0800, {10, 0, 0, 2}, {10, 0, 0, 1}, 17, 53, 5353);
  const Bytes icmp = Frame(kMacB, kMacA, 0x0800, {10, 0, 0, 1}, {10, 0, 0, 2}, 1, 0, 0);
  const Bytes ip73 = Frame(kMacB, kMacA, 0x0800, {73, 1, 2, 3}, {10, 0, 0, 2});
  // 0x0806 frame whose bytes 34..37 look like port 80 must not meet a port condition.
  Bytes arpPort80 = arp;
  arpPort80[36] = 0, arpPort80[37] = 80;

  const std::vector<Case> cases = {
      {"empty table accepts", {}, aToB, true},
      {"MAC item1 both ways, from it", {Cond(6, 1, Mac(kMacA), kAny)}, aToB, true},
      {"MAC item1 both ways, to it", {Cond(6, 1, Mac(kMacA), kAny)}, bToA, true},
      {"MAC swapped items, both ways", {Cond(6, 1, kAny, Mac(kMacA))}, aToB, true},
      {"MAC other host", {Cond(6, 1, Mac(kMacA), kAny)}, cToB, false},
      {"MAC forward wrong way", {Cond(6, 2, Mac(kMacA), Mac(kMacB))}, bToA, false},
      {"MAC forward right way", {Cond(6, 2, Mac(kMacA), Mac(kMacB))}, aToB, true},
      {"MAC backward", {Cond(6, 3, Mac(kMacA), Mac(kMacB))}, bToA, true},
      {"MAC both don't care accepts", {Cond(-2, 1, kAny, kAny)}, cToB, true},
      {"first row i/i then anything", {Cond(-2, 1, kAny, kAny), Cond(6, 1, Mac(kMacC), kAny)}, aToB, true},
      {"second address row met", {Cond(6, 1, Mac(kMacC), kAny), Cond(4, 1, ConditionItem::Of({10, 0, 0, 1}), kAny)}, aToB, true},
      {"no address row met", {Cond(6, 1, Mac(kMacC), kAny), Cond(4, 1, ConditionItem::Of({10, 9, 9, 9}), kAny)}, aToB, false},
      {"address met, payload not", {Cond(6, 1, Mac(kMacA), kAny), Cond(1, 2, kAny, ConditionItem::Of({17}))}, aToB, false},
      {"address met, one payload met", {Cond(6, 1, Mac(kMacA), kAny), Cond(1, 2, kAny, ConditionItem::Of({17})), Cond(1, 2, kAny, ConditionItem::Of({6}))}, aToB, true},
      {"HTTP both ways, response", {Cond(2, 1, kAny, Port(80))}, httpBack, true},
      {"DNS forward: query", {Cond(2, 2, kAny, Port(53))}, dnsQuery, true},
      {"DNS forward: answer", {Cond(2, 2, kAny, Port(53))}, dnsAnswer, false},
      {"ICMP or HTTP: ICMP", {Cond(1, 2, kAny, ConditionItem::Of({1})), Cond(2, 1, kAny, Port(80))}, icmp, true},
      {"ICMP or HTTP: HTTP", {Cond(1, 2, kAny, ConditionItem::Of({1})), Cond(2, 1, kAny, Port(80))}, http, true},
      {"ICMP or HTTP: DNS", {Cond(1, 2, kAny, ConditionItem::Of({1})), Cond(2, 1, kAny, Port(80))}, dnsQuery, false},
      {"port condition on ARP not met", {Cond(2, 1, kAny, Port(80))}, arpPort80, false},
      {"EtherType ARP", {Cond(-2, 2, kAny, ConditionItem::Of({0x08, 0x06}))}, arp, true},
      {"EtherType ARP on IP", {Cond(-2, 2, kAny, ConditionItem::Of({0x08, 0x06}))}, aToB, false},
      {"IP 73.x.x.x compared, not don't care", {Cond(4, 2, ConditionItem::Of({73, 9, 9, 9}), kAny)}, ip73, false},
      {"IP 73.1.2.3 met", {Cond(4, 2, ConditionItem::Of({73, 1, 2, 3}), kAny)}, ip73, true},
      {"unknown kind is never met", {Cond(5, 1, ConditionItem::Of({1}), kAny)}, aToB, true},
      {"short frame: IP field missing", {Cond(4, 1, ConditionItem::Of({10, 0, 0, 1}), kAny)}, Bytes(aToB.begin(), aToB.begin() + 28), false},
      {"short frame: don't care still met", {Cond(-2, 1, kAny, kAny)}, Bytes(3, 0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacketAcceptFrame(c.frame, c.table), c.accepted) << c.name;
    EXPECT_EQ(RunBpfProgram(CompileConditions(c.table), c.frame), c.accepted) << "BPF: " << c.name;
  }
}

// Random tables over a small pool of values, so that conditions meet often,
// against random frames built from the same pool: the two tests agree on
// every frame.
TEST(PacketAcceptFrame, CompiledProgramAgreesOnRandomFramesAndTables) {
  std::mt19937 rng(20240613);
  auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
  const std::vector<std::array<std::uint8_t, 6>> macs = {kMacA, kMacB, kMacC, {0x49, 1, 2, 3, 4, 5}};
  const std::vector<std::array<std::uint8_t, 4>> ips = {{10, 0, 0, 1}, {10, 0, 0, 2}, {73, 0, 0, 9}, {192, 168, 1, 1}};
  const std::vector<std::uint16_t> ports = {53, 80, 0x4950, 1024};
  const std::vector<std::uint8_t> protos = {1, 6, 17, 73};
  const std::vector<std::uint16_t> types = {0x0800, 0x0806, 0x8035, 0x86DD};
  const std::vector<std::int16_t> kinds = {6, 4, 2, 1, -2, 0};

  auto randomItem = [&](std::int16_t kind) {
    if (pick(3) == 0) return kAny;
    switch (kind) {
      case 6: return Mac(macs[std::size_t(pick(4))]);
      case 4: { auto v = ips[std::size_t(pick(4))]; return ConditionItem::Of(v); }
      case 2: return Port(ports[std::size_t(pick(4))]);
      case 1: return ConditionItem::Of({protos[std::size_t(pick(4))]});
      default: { auto t = types[std::size_t(pick(4))]; return ConditionItem::Of({std::uint8_t(t >> 8), std::uint8_t(t)}); }
    }
  };
  int accepted = 0, total = 0;
  for (int t = 0; t < 400; ++t) {
    std::vector<FilterCondition> table(std::size_t(pick(kMaxFilterConditions + 1)));
    for (FilterCondition& c : table) {
      c.kind = kinds[std::size_t(pick(int(kinds.size())))];
      c.direction = std::int16_t(pick(5));  // 0 and 4 act as "both ways"
      c.item1 = randomItem(c.kind);
      c.item2 = randomItem(c.kind);
    }
    const std::vector<sock_filter> program = CompileConditions(table);
    for (int f = 0; f < 60; ++f) {
      Bytes frame = Frame(macs[std::size_t(pick(4))], macs[std::size_t(pick(4))], types[std::size_t(pick(4))],
                          ips[std::size_t(pick(4))], ips[std::size_t(pick(4))], protos[std::size_t(pick(4))],
                          ports[std::size_t(pick(4))], ports[std::size_t(pick(4))]);
      if (pick(8) == 0) frame.resize(std::size_t(pick(40)));  // runts: fields past the end
      const bool expected = PacketAcceptFrame(frame, table);
      ASSERT_EQ(RunBpfProgram(program, frame), expected) << "table " << t << " frame " << f;
      accepted += expected;
      ++total;
    }
  }
  // Both outcomes are exercised in quantity.
  EXPECT_GT(accepted, total / 10);
  EXPECT_LT(accepted, total * 9 / 10);
}

}  // namespace
}  // namespace tramlet

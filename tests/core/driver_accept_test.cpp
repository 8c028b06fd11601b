// The acceptance test of the capture conditions, and its compiled BPF form:
// both must accept exactly the same frames.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/AddressText.h"
#include "common/LayerOffsets.h"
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
  // Builds a 60-byte frame, the Ethernet minimum without FCS, with zeros everywhere else. The
  // offsets assume an untagged IPv4 header of 20 bytes at byte 14: the protocol is at 14+9=23, the
  // source address at 14+12=26, the destination at 14+16=30, and the transport ports at 34 and 36.
  Bytes b(60, 0);
  std::copy(dst.begin(), dst.end(), b.begin());
  std::copy(src.begin(), src.end(), b.begin() + 6);
  b[12] = std::uint8_t(type >> 8), b[13] = std::uint8_t(type);
  // 0x45 is version 4 with a header length of 5 words. It is written whatever the EtherType is, so
  // an ARP frame built here still carries IPv4-looking bytes at the same offsets.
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

// Arguments follow the field order kind, direction, item1, item2, the same fields the random tests
// set by name.
FilterCondition Cond(std::int16_t kind, std::int16_t dir, ConditionItem x, ConditionItem y) {
  return FilterCondition{kind, dir, x, y};
}
ConditionItem Mac(const std::array<std::uint8_t, 6>& m) { return ConditionItem::Of(m); }
// A port item is its two bytes in network order, so port 80 becomes {0x00, 0x50}.
ConditionItem Port(std::uint16_t p) { return ConditionItem::Of({std::uint8_t(p >> 8), std::uint8_t(p)}); }

// Whether the compiled program leaves the frame to the process: an IPv6
// frame whose next header is an extension header.
bool LeftToTheProcess(const Bytes& frame) {
  // The frame's own layer offsets locate the network header, so the next-header byte is read
  // wherever tags or encapsulation have put it.
  const LayerOffsets o = FrameLayerOffsets(FrameBytes(frame, int(frame.size())));
  if (o.kind != NetworkKind::Ipv6) return false;
  const std::size_t at = std::size_t(o.network + kIpv6NextHeaderAt);
  // A frame cut before the next-header byte is not counted as left to the process.
  if (at >= frame.size()) return false;
  // 0, 43, 44, 51 and 60 are the IPv6 hop-by-hop, routing, fragment, authentication and
  // destination-options header numbers.
  for (std::uint8_t e : {0, 43, 44, 51, 60})
    if (frame[at] == e) return true;
  return false;
}

// One expectation: a condition table, the frame it is tried on, and whether that frame must be
// accepted.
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
  // Bytes 36..37 are where Frame puts the destination port, so this frame carries port 80 at the
  // offset a port condition reads, even though its EtherType is ARP.
  arpPort80[36] = 0, arpPort80[37] = 80;

  // The cases show the rules the table keeps. Direction 1 matches either way round, 2 only item1
  // to item2, and 3 the reverse. Address rows (MAC, IP) are ORed with each other, and so are
  // payload rows (protocol, port). A frame needs a met row of each group the table has, so a table
  // of payload rows alone accepts on any one of them.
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
  // Each case is checked twice on the same bytes: the direct acceptance function and the compiled
  // BPF program must both give the expected answer.
  for (const Case& c : cases) {
    EXPECT_EQ(PacketAcceptFrame(c.frame, c.table), c.accepted) << c.name;
    EXPECT_EQ(RunBpfProgram(CompileConditions(c.table), c.frame), c.accepted) << "BPF: " << c.name;
  }
}

// Random tables over a small pool of values, so that conditions meet often,
// against random frames built from the same pool: the two tests agree on
// every frame.
TEST(PacketAcceptFrame, CompiledProgramAgreesOnRandomFramesAndTables) {
  // A fixed seed makes every run the same, so the table and frame numbers in a failure message
  // reproduce it.
  std::mt19937 rng(20240613);
  auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
  // Small pools make a condition item hit a frame field often; for example, a MAC item matches a
  // given address one time in four. Pools also hold values that occur in no built frame.
  const std::vector<std::array<std::uint8_t, 6>> macs = {kMacA, kMacB, kMacC, {0x49, 1, 2, 3, 4, 5}};
  const std::vector<std::array<std::uint8_t, 4>> ips = {{10, 0, 0, 1}, {10, 0, 0, 2}, {73, 0, 0, 9}, {192, 168, 1, 1}};
  const std::vector<std::uint16_t> ports = {53, 80, 0x4950, 1024};
  const std::vector<std::uint8_t> protos = {1, 6, 17, 73};
  const std::vector<std::uint16_t> types = {0x0800, 0x0806, 0x8035, 0x86DD};
  // Kind 0 has no case of its own in randomItem, so like -2 it gets a two-byte EtherType-shaped
  // item.
  const std::vector<std::int16_t> kinds = {6, 4, 2, 1, -2, 0};

  auto randomItem = [&](std::int16_t kind) {
    // About one item in three is don't care, so rows with one or both items open occur often.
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
    // The table size runs from 0 to kMaxFilterConditions inclusive, so empty and full tables are
    // both tried.
    std::vector<FilterCondition> table(std::size_t(pick(kMaxFilterConditions + 1)));
    for (FilterCondition& c : table) {
      c.kind = kinds[std::size_t(pick(int(kinds.size())))];
      // Directions 0 to 4 are drawn, which takes in values outside 1..3.
      c.direction = std::int16_t(pick(5));  // 0 and 4 act as "both ways"
      c.item1 = randomItem(c.kind);
      c.item2 = randomItem(c.kind);
    }
    // Compiled once per table and reused on all 60 frames, so one program is exercised across many
    // frames.
    const std::vector<sock_filter> program = CompileConditions(table);
    for (int f = 0; f < 60; ++f) {
      Bytes frame = Frame(macs[std::size_t(pick(4))], macs[std::size_t(pick(4))], types[std::size_t(pick(4))],
                          ips[std::size_t(pick(4))], ips[std::size_t(pick(4))], protos[std::size_t(pick(4))],
                          ports[std::size_t(pick(4))], ports[std::size_t(pick(4))]);
      // About one frame in eight is cut to 0..39 bytes, which removes the ports (34..37), the
      // addresses, or even the EtherType when fewer than 14 bytes remain.
      if (pick(8) == 0) frame.resize(std::size_t(pick(40)));  // runts: fields past the end
      const bool expected = PacketAcceptFrame(frame, table);
      const bool ran = RunBpfProgram(program, frame);
      // A 0x86DD frame here has a hop-by-hop header (byte 20 is 0): the
      // program may pass it on.
      if (ran != expected) ASSERT_TRUE(ran && LeftToTheProcess(frame)) << "table " << t << " frame " << f;
      accepted += expected;
      ++total;
    }
  }
  // Both outcomes are exercised in quantity.
  EXPECT_GT(accepted, total / 10);
  // Of 400 tables times 60 frames, 24000 in all, more than 2400 and fewer than 21600 must be
  // accepted.
  EXPECT_LT(accepted, total * 9 / 10);
}

// ---- Frames as they are: tags, PPPoE, IPv4 options, IPv6 ----------------

// One frame of the layouts the conditions read behind: VLAN tags, a PPPoE
// session, an IPv4 header with options or an IPv6 header with a hop-by-hop
// header, then a transport header whose first four bytes are the ports.
struct Layout {
  // Number of VLAN tags. When there is more than one, the first is an 802.1ad tag (0x88A8) and the
  // rest are 802.1Q.
  int tags = 0;
  bool pppoe = false;
  std::uint16_t pppProtocol = 0;  // 0: IP's (0x0021 / 0x0057)
  int ip = 4;                     // 4, 6, or 0 for ARP
  int ihl = 5;                    // IPv4 header length in 32-bit words
  std::uint16_t fragment = 0;     // IPv4 flags and fragment offset
  bool hopByHop = false;          // IPv6: a hop-by-hop header before the upper layer
  std::uint8_t proto = 6;
  // IPv4 reads only bytes 0..3, so V4 leaves the remaining 12 zero.
  std::array<std::uint8_t, 16> src{}, dst{};  // IPv4 uses the first 4
  std::uint16_t sport = 1024, dport = 80;
  std::uint16_t optionWord = 0;   // fills the IPv4 options and the hop-by-hop padding
};

// Appends v in big-endian order, as every header field in these frames is written.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}

Bytes Build(const Layout& l, std::array<std::uint8_t, 6> dst = kMacB, std::array<std::uint8_t, 6> src = kMacA) {
  Bytes b;
  b.reserve(160);
  for (std::uint8_t x : dst) b.push_back(x);
  for (std::uint8_t x : src) b.push_back(x);
  for (int t = 0; t < l.tags; ++t) {
    // The TCI 0x2000 sets priority 1, and the VLAN ids count up from 100, so tag t carries id
    // 100+t.
    Put16(b, t == 0 && l.tags > 1 ? 0x88A8 : 0x8100);
    Put16(b, std::uint16_t(0x2000 | (100 + t)));
  }
  const std::uint16_t netType = l.ip == 4 ? 0x0800 : l.ip == 6 ? 0x86DD : 0x0806;
  if (l.pppoe) {
    // PPPoE session header: version/type 0x11, code 0, session 1, and a length of 64 that stays
    // fixed whatever follows. No EtherType comes after it; the PPP protocol number names the
    // network layer instead.
    Put16(b, 0x8864);
    b.insert(b.end(), {0x11, 0x00, 0x00, 0x01, 0x00, 0x40});
    Put16(b, l.pppProtocol ? l.pppProtocol : l.ip == 6 ? 0x0057 : 0x0021);
  } else {
    Put16(b, netType);
  }
  if (l.ip == 4) {
    // Fixed fields: total length 60, identification 1, TTL 64, checksum 0. Only the header length,
    // the fragment word and the protocol vary.
    b.insert(b.end(), {std::uint8_t(0x40 | l.ihl), 0, 0, 60, 0, 1});
    Put16(b, l.fragment);
    b.insert(b.end(), {64, l.proto, 0, 0});
    b.insert(b.end(), l.src.begin(), l.src.begin() + 4);
    b.insert(b.end(), l.dst.begin(), l.dst.begin() + 4);
    // Each header word past the fifth holds optionWord twice; with ihl 6 that gives 4 option
    // bytes. For ihl below 5 nothing is added, so the header byte claims fewer bytes than are
    // written.
    for (int w = 5; w < l.ihl; ++w) Put16(b, l.optionWord), Put16(b, l.optionWord);
  } else if (l.ip == 6) {
    // Payload length 24, hop limit 64. With a hop-by-hop header, next header is 0 and the real
    // protocol moves into that header.
    b.insert(b.end(), {0x60, 0, 0, 0, 0, 24, std::uint8_t(l.hopByHop ? 0 : l.proto), 64});
    b.insert(b.end(), l.src.begin(), l.src.end());
    b.insert(b.end(), l.dst.begin(), l.dst.end());
    if (l.hopByHop) {
      // Next header, then a length of 0 (meaning 8 bytes in all), then six bytes of optionWord to
      // fill the header.
      b.insert(b.end(), {l.proto, 0});
      Put16(b, l.optionWord), Put16(b, l.optionWord), Put16(b, l.optionWord);
    }
  } else {
    // Hardware type 1, protocol 0x0800, address sizes 6 and 4, opcode 1. The ports written below
    // land where the sender's MAC begins.
    b.insert(b.end(), {0, 1, 8, 0, 6, 4, 0, 1});  // ARP request
  }
  // Port-shaped bytes follow every network header, ICMP, ARP and LCP included, so a test can check
  // that they are not taken for ports there.
  Put16(b, l.sport);
  Put16(b, l.dport);
  // Adds 16 zero bytes and keeps the frame at least 60 bytes long.
  b.resize(std::max<std::size_t>(b.size() + 16, 60), 0);
  return b;
}

std::array<std::uint8_t, 16> V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}
std::array<std::uint8_t, 16> V6(const char* text) {
  Ipv6Address a{};
  // A text that fails to parse is reported and yields whatever ParseIpv6 left in the zeroed
  // address.
  EXPECT_TRUE(ParseIpv6(text, a)) << text;
  return a;
}
ConditionItem Addr(const std::array<std::uint8_t, 16>& a) { return ConditionItem::Of(a); }
ConditionItem Ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return ConditionItem::Of({a, b, c, d});
}

TEST(PacketAcceptFrame, FieldsAreReadWhereTheFrameHasThem) {
  Layout v6;
  v6.ip = 6;
  v6.src = V6("fe80::1");
  v6.dst = V6("fe80::2");
  Layout v6Back = v6;
  std::swap(v6Back.src, v6Back.dst);
  Layout v6Tagged = v6;
  v6Tagged.tags = 1;
  Layout v6Pppoe = v6;
  v6Pppoe.pppoe = true;
  Layout v6Udp = v6;
  v6Udp.proto = 17, v6Udp.dport = 53;
  Layout icmpv6 = v6;
  icmpv6.proto = 58, icmpv6.sport = 0x8700, icmpv6.dport = 80;  // checksum bytes that look like port 80

  Layout v4;
  v4.src = V4(10, 0, 0, 1);
  v4.dst = V4(10, 0, 0, 2);
  Layout v4Tagged = v4;
  v4Tagged.tags = 2;
  Layout v4Pppoe = v4;
  v4Pppoe.pppoe = true;
  Layout v4Options = v4;  // a 24-byte header whose option bytes look like ports 53 -> 53
  v4Options.ihl = 6, v4Options.optionWord = 53, v4Options.sport = 3000, v4Options.dport = 80;
  Layout v4Later = v4;  // a later fragment: its first bytes are payload
  // 185 is a fragment offset of 185*8 = 1480 bytes with more-fragments clear, so the bytes after
  // the header are not a transport header.
  v4Later.fragment = 185;
  Layout v4First = v4;
  v4First.fragment = 0x2000;  // more fragments, offset 0: the header is there
  Layout icmp = v4;
  // Source port 0x0800 puts ICMP type 8, code 0 where the ports would be, and 80 sits in the
  // checksum position.
  icmp.proto = 1, icmp.sport = 0x0800, icmp.dport = 80;
  Layout lcp = v4;
  // PPP protocol 0xC021 is LCP, not IP, so no address, protocol or port should be read from this
  // frame.
  lcp.pppoe = true, lcp.pppProtocol = 0xC021;
  Layout arpTagged;
  arpTagged.ip = 0, arpTagged.tags = 1;

  // An IPv6 frame whose source bytes 4..11 hold 10.0.0.1 at frame bytes
  // 26..29, where an untagged IPv4 header has its source address.
  Layout v6LooksLikeV4 = v6;
  v6LooksLikeV4.src = {0x20, 0x01, 0x0d, 0xb8, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};

  Bytes v6Short = Build(v6);
  // The IPv6 destination occupies bytes 38..53 (14 + 8 + 16), so cutting to 50 bytes drops its
  // last four bytes.
  v6Short.resize(50);  // the destination address cut

  const ConditionItem fe801 = Addr(V6("fe80::1"));
  const ConditionItem fe802 = Addr(V6("fe80::2"));
  const ConditionItem tcp = ConditionItem::Of({6});
  const ConditionItem udp = ConditionItem::Of({17});

  // Unlike an EtherType row, an IPv6 address row with both items open is not met on an IPv4 frame.
  const std::vector<Case> cases = {
      // IPv6 addresses, in the row's direction.
      {"v6 from fe80::1", {Cond(16, 1, fe801, kAny)}, Build(v6), true},
      {"v6 to fe80::1", {Cond(16, 1, fe801, kAny)}, Build(v6Back), true},
      {"v6 other host", {Cond(16, 1, Addr(V6("fe80::3")), kAny)}, Build(v6), false},
      {"v6 forward", {Cond(16, 2, fe801, fe802)}, Build(v6), true},
      {"v6 forward, wrong way", {Cond(16, 2, fe801, fe802)}, Build(v6Back), false},
      {"v6 backward", {Cond(16, 3, fe801, fe802)}, Build(v6Back), true},
      {"v6 behind a tag", {Cond(16, 2, fe801, fe802)}, Build(v6Tagged), true},
      {"v6 in PPPoE", {Cond(16, 2, fe801, fe802)}, Build(v6Pppoe), true},
      {"v6 row on an IPv4 frame", {Cond(16, 1, fe801, kAny)}, Build(v4), false},
      {"v6 row, both don't care kind, on IPv4", {Cond(16, 1, kAny, kAny)}, Build(v4), false},
      {"v6 short frame", {Cond(16, 2, kAny, fe802)}, v6Short, false},
      // IPv4 addresses: as before on plain frames, behind tags and PPPoE too.
      {"v4 plain", {Cond(4, 2, Ip4(10, 0, 0, 1), Ip4(10, 0, 0, 2))}, Build(v4), true},
      {"v4 behind two tags", {Cond(4, 2, Ip4(10, 0, 0, 1), Ip4(10, 0, 0, 2))}, Build(v4Tagged), true},
      {"v4 in PPPoE", {Cond(4, 1, kAny, Ip4(10, 0, 0, 1))}, Build(v4Pppoe), true},
      {"v4 row on IPv6 bytes that look like it", {Cond(4, 1, Ip4(10, 0, 0, 1), kAny)}, Build(v6LooksLikeV4), false},
      {"v4 row on PPPoE LCP", {Cond(4, 1, kAny, Ip4(10, 0, 0, 1))}, Build(lcp), false},
      // Ports after the real IPv4 header, behind tags, over IPv6.
      {"port after IPv4 options", {Cond(2, 2, kAny, Port(80))}, Build(v4Options), true},
      {"option bytes are no ports", {Cond(2, 2, Port(53), Port(53))}, Build(v4Options), false},
      {"port behind tags", {Cond(2, 1, kAny, Port(80))}, Build(v4Tagged), true},
      {"port in PPPoE", {Cond(2, 1, kAny, Port(80))}, Build(v4Pppoe), true},
      {"port over IPv6", {Cond(2, 2, kAny, Port(53))}, Build(v6Udp), true},
      {"port over IPv6, not that one", {Cond(2, 2, kAny, Port(80))}, Build(v6Udp), false},
      {"port in a first fragment", {Cond(2, 1, kAny, Port(80))}, Build(v4First), true},
      {"no port in a later fragment", {Cond(2, 1, kAny, Port(80))}, Build(v4Later), false},
      {"no port in ICMP", {Cond(2, 1, kAny, Port(80))}, Build(icmp), false},
      {"no port in ICMPv6", {Cond(2, 1, kAny, Port(80))}, Build(icmpv6), false},
      {"no port in PPPoE LCP", {Cond(2, 1, kAny, Port(80))}, Build(lcp), false},
      // Protocols over IPv4 and IPv6, behind tags.
      {"TCP over IPv6", {Cond(1, 2, kAny, tcp)}, Build(v6), true},
      {"UDP over IPv6 is not TCP", {Cond(1, 2, kAny, tcp)}, Build(v6Udp), false},
      {"TCP behind tags", {Cond(1, 2, kAny, tcp)}, Build(v4Tagged), true},
      {"TCP in a later fragment", {Cond(1, 2, kAny, tcp)}, Build(v4Later), true},
      {"no protocol in PPPoE LCP", {Cond(1, 2, kAny, udp), Cond(1, 2, kAny, tcp)}, Build(lcp), false},
      // EtherTypes after the tags.
      {"ARP behind a tag", {Cond(-2, 2, kAny, ConditionItem::Of({0x08, 0x06}))}, Build(arpTagged), true},
      {"IP behind tags", {Cond(-2, 2, kAny, ConditionItem::Of({0x08, 0x00}))}, Build(v4Tagged), true},
      {"IP is not IPv6", {Cond(-2, 2, kAny, ConditionItem::Of({0x08, 0x00}))}, Build(v6), false},
      // Address, then payload, over IPv6.
      {"v6 host and HTTP", {Cond(16, 1, fe802, kAny), Cond(2, 1, kAny, Port(80))}, Build(v6), true},
      {"v6 host and DNS", {Cond(16, 1, fe802, kAny), Cond(2, 1, kAny, Port(53))}, Build(v6), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacketAcceptFrame(c.frame, c.table), c.accepted) << c.name;
    // None of these layouts has a hop-by-hop header, so nothing is left to the process and the
    // program has to match the function exactly.
    EXPECT_FALSE(LeftToTheProcess(c.frame)) << c.name;
    EXPECT_EQ(RunBpfProgram(CompileConditions(c.table), c.frame), c.accepted) << "BPF: " << c.name;
  }
}

// Behind IPv6 extension headers the process finds the upper layer; the
// compiled program passes such frames on to it when a port or protocol
// condition is reached, and decides address conditions itself.
TEST(PacketAcceptFrame, Ipv6ExtensionHeadersAreWalkedInTheProcess) {
  Layout mld;
  mld.ip = 6, mld.hopByHop = true, mld.proto = 17, mld.dport = 53;
  mld.src = V6("fe80::1");
  mld.dst = V6("ff02::16");
  const Bytes frame = Build(mld);
  // A precondition: every case below relies on this frame being one the program may pass on.
  ASSERT_TRUE(LeftToTheProcess(frame));
  // accepted is the function's answer and program is the BPF answer. They differ where the program
  // passes the frame on and the function then rejects it.
  struct ExtCase {
    const char* name;
    std::vector<FilterCondition> table;
    bool accepted;
    bool program;
  } cases[] = {
      {"UDP after hop-by-hop", {Cond(1, 2, kAny, ConditionItem::Of({17}))}, true, true},
      {"hop-by-hop is not the protocol", {Cond(1, 2, kAny, ConditionItem::Of({0}))}, false, true},
      {"port after hop-by-hop", {Cond(2, 2, kAny, Port(53))}, true, true},
      {"other port after hop-by-hop", {Cond(2, 2, kAny, Port(80))}, false, true},
      {"address decided by the program", {Cond(16, 1, Addr(V6("fe80::9")), kAny), Cond(2, 2, kAny, Port(53))}, false, false},
      {"address met, port left to the process", {Cond(16, 2, Addr(V6("fe80::1")), kAny), Cond(2, 2, kAny, Port(80))}, false, true},
  };
  for (const ExtCase& c : cases) {
    EXPECT_EQ(PacketAcceptFrame(frame, c.table), c.accepted) << c.name;
    EXPECT_EQ(RunBpfProgram(CompileConditions(c.table), frame), c.program) << "BPF: " << c.name;
  }
}

// Random tables against random frames of every layout above, cut short now
// and then: the program agrees with the acceptance test on every frame,
// except that it may pass on an IPv6 frame with extension headers that the
// test then rejects.
TEST(PacketAcceptFrame, CompiledProgramAgreesOnFramesOfEveryLayout) {
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
  const std::vector<std::array<std::uint8_t, 6>> macs = {kMacA, kMacB, kMacC};
  const std::vector<std::array<std::uint8_t, 16>> v4s = {V4(10, 0, 0, 1), V4(10, 0, 0, 2), V4(73, 0, 0, 9)};
  const std::vector<std::array<std::uint8_t, 16>> v6s = {V6("fe80::1"), V6("fe80::2"), V6("2001:db8::49")};
  const std::vector<std::uint16_t> ports = {53, 80, 0x4950};
  // 58 is ICMPv6 and 0 the hop-by-hop number, so protocol items can name either.
  const std::vector<std::uint8_t> protos = {1, 6, 17, 58, 0};
  // 0x8100 and 0x8864 let EtherType items name a tag or PPPoE type rather than a network layer.
  const std::vector<std::uint16_t> types = {0x0800, 0x0806, 0x86DD, 0x8100, 0x8864};
  const std::vector<std::int16_t> kinds = {6, 4, 16, 2, 1, -2};

  auto randomItem = [&](std::int16_t kind) {
    if (pick(3) == 0) return kAny;
    switch (kind) {
      case 6: return Mac(macs[std::size_t(pick(3))]);
      // The first 4 bytes of the 16-byte pool entry form an IPv4 item.
      case 4: return ConditionItem::Of(std::span(v4s[std::size_t(pick(3))]).first(4));
      case 16: return Addr(v6s[std::size_t(pick(3))]);
      case 2: return Port(ports[std::size_t(pick(3))]);
      case 1: return ConditionItem::Of({protos[std::size_t(pick(5))]});
      default: { auto t = types[std::size_t(pick(5))]; return ConditionItem::Of({std::uint8_t(t >> 8), std::uint8_t(t)}); }
    }
  };
  auto randomFrame = [&]() {
    Layout l;
    // 9 tags stacks well past the usual depth. 0 appears twice, so untagged frames come up twice
    // as often.
    l.tags = std::array{0, 0, 1, 2, 9}[std::size_t(pick(5))];
    l.pppoe = pick(4) == 0;
    if (l.pppoe && pick(3) == 0) l.pppProtocol = 0xC021;
    l.ip = std::array{4, 6, 0}[std::size_t(pick(3))];
    // 15 is the largest IPv4 header (60 bytes) and 3 is below the 20-byte minimum.
    l.ihl = std::array{5, 5, 6, 15, 3}[std::size_t(pick(5))];
    l.fragment = std::array<std::uint16_t, 4>{0, 0, 0x2000, 185}[std::size_t(pick(4))];
    l.hopByHop = pick(4) == 0;
    l.proto = protos[std::size_t(pick(5))];
    // ARP frames draw from the IPv4 pool too, but Build writes no addresses for them.
    const auto& pool = l.ip == 6 ? v6s : v4s;
    l.src = pool[std::size_t(pick(3))];
    l.dst = pool[std::size_t(pick(3))];
    l.sport = ports[std::size_t(pick(3))];
    l.dport = ports[std::size_t(pick(3))];
    l.optionWord = ports[std::size_t(pick(3))];
    Bytes frame = Build(l, macs[std::size_t(pick(3))], macs[std::size_t(pick(3))]);
    // One frame in six is cut to a length anywhere from 0 up to one byte short.
    if (pick(6) == 0) frame.resize(std::size_t(pick(int(frame.size()))));  // cut anywhere
    return frame;
  };
  int accepted = 0, total = 0, passedOn = 0;
  for (int t = 0; t < 400; ++t) {
    // Tables here have 1 to 4 rows, and the directions stay within 1..3.
    std::vector<FilterCondition> table(std::size_t(1 + pick(4)));
    for (FilterCondition& c : table) {
      c.kind = kinds[std::size_t(pick(int(kinds.size())))];
      c.direction = std::int16_t(1 + pick(3));
      c.item1 = randomItem(c.kind);
      c.item2 = randomItem(c.kind);
    }
    const std::vector<sock_filter> program = CompileConditions(table);
    for (int f = 0; f < 60; ++f) {
      const Bytes frame = randomFrame();
      const bool expected = PacketAcceptFrame(frame, table);
      const bool ran = RunBpfProgram(program, frame);
      if (ran != expected) {
        ASSERT_TRUE(ran && LeftToTheProcess(frame)) << "table " << t << " frame " << f;
        ++passedOn;
      }
      accepted += expected;
      ++total;
    }
  }
  EXPECT_GT(accepted, total / 20);
  EXPECT_LT(accepted, total * 9 / 10);
  // Frames the program passes on must stay rare: fewer than 1200 of the 24000.
  EXPECT_LT(passedOn, total / 20);
}

}  // namespace
}  // namespace tramlet

// Compiles the capture conditions into a classic BPF program.
//
// Shape of the program:
//   (unless every condition is a MAC condition) the frame's layout, read into
//   the scratch memory: the type after the VLAN tags, where the IP header
//   starts (behind the tags and a PPPoE session header), IPv4 or IPv6, the IP
//   protocol, and where a TCP or UDP header starts (after the IPv4 header's
//   real length; not in a fragment after the first)
//   for each condition of the leading run of address conditions:
//     its test; met -> PAYLOAD
//   (run not empty) ret 0
//   PAYLOAD: for each payload condition: its test; met -> ACCEPT
//   (any payload condition) ret 0
//   ACCEPT: ret kBpfAcceptLength
// Conditional jumps stay inside one condition's test (their offsets are 8
// bits); the jumps to PAYLOAD and ACCEPT are unconditional (32 bits).
//
// An IPv6 frame whose next header is an extension header is not walked here:
// a port or protocol condition that meets one accepts it, and the acceptance
// test in the process, which walks the extension headers, decides.
#include "driver/ConditionFilter.h"

#include <cassert>

#include "common/LayerOffsets.h"
#include "common/WireNumbers.h"

namespace tramlet {
namespace {

// Scratch memory of the layout.
constexpr std::uint32_t kMemType = 0;       // type after the tags, kNoType when cut off
constexpr std::uint32_t kMemNetwork = 1;    // where the IP header starts
constexpr std::uint32_t kMemNetKind = 2;    // kNetOther, kNetIpv4, kNetIpv6
constexpr std::uint32_t kMemProtocol = 3;   // IP protocol, kNoProtocol or kUndecided
constexpr std::uint32_t kMemPorts = 4;      // where the TCP/UDP header starts, or kNoPorts
constexpr std::uint32_t kMemTransport = 5;  // IPv4: after the header

constexpr std::uint32_t kNoType = 0x10000;     // equals no 16-bit item
constexpr std::uint32_t kNoProtocol = 0x100;   // equals no 8-bit item
constexpr std::uint32_t kUndecided = 0x200;    // IPv6 extension headers: left to the process
constexpr std::uint32_t kNoPorts = 0xFFFFFFFF;
constexpr std::uint32_t kNetOther = 0, kNetIpv4 = 1, kNetIpv6 = 2;

constexpr int kMaxTags = 8;  // as FrameLayerOffsets
constexpr std::uint32_t kIpv6Extensions[] = {kIpv6HopByHop, kIpv6Routing, kIpv6Fragment, kIpv6Authentication,
                                             kIpv6DestinationOptions};

class Assembler {
 public:
  using Label = int;
  static constexpr Label kNext = -1;  // the following instruction

  Label NewLabel() {
    labels_.push_back(-1);
    return Label(labels_.size() - 1);
  }
  void Bind(Label label) { labels_[std::size_t(label)] = int(code_.size()); }

  void Stmt(std::uint16_t code, std::uint32_t k) { code_.push_back({{code, 0, 0, k}, kNext, kNext, false}); }
  // Jumps to `yes` when the comparison holds, to `no` otherwise.
  void Jump(std::uint16_t code, std::uint32_t k, Label yes, Label no) {
    code_.push_back({{code, 0, 0, k}, yes, no, false});
  }
  void Goto(Label target) { code_.push_back({{BPF_JMP | BPF_JA, 0, 0, 0}, target, kNext, true}); }
  // Goes to a far `target` when A equals k; A is kept.
  void GotoIfEqual(std::uint32_t k, Label target) {
    Label skip = NewLabel();
    Jump(BPF_JMP | BPF_JEQ | BPF_K, k, kNext, skip);
    Goto(target);
    Bind(skip);
  }
  // Goes to a far `target` unless A >= k.
  void GotoIfBelow(std::uint32_t k, Label target) {
    Label skip = NewLabel();
    Jump(BPF_JMP | BPF_JGE | BPF_K, k, skip, kNext);
    Goto(target);
    Bind(skip);
  }
  void Load(std::uint32_t k) { Stmt(BPF_LD | BPF_IMM, k); }
  void LoadMem(std::uint32_t slot) { Stmt(BPF_LD | BPF_MEM, slot); }
  void Store(std::uint32_t slot) { Stmt(BPF_ST, slot); }
  void Set(std::uint32_t slot, std::uint32_t value) {
    Load(value);
    Store(slot);
  }

  std::vector<sock_filter> Finish() {
    std::vector<sock_filter> out;
    for (std::size_t pc = 0; pc < code_.size(); ++pc) {
      Insn insn = code_[pc];
      if (insn.always) {
        insn.f.k = std::uint32_t(Offset(pc, insn.yes));
      } else if (BPF_CLASS(insn.f.code) == BPF_JMP) {
        insn.f.jt = Short(Offset(pc, insn.yes));
        insn.f.jf = Short(Offset(pc, insn.no));
      }
      out.push_back(insn.f);
    }
    return out;
  }

 private:
  struct Insn {
    sock_filter f;
    Label yes, no;
    bool always;
  };
  int Offset(std::size_t pc, Label label) const {
    if (label == kNext) return 0;
    int target = labels_[std::size_t(label)];
    assert(target > int(pc));
    return target - int(pc) - 1;
  }
  static std::uint8_t Short(int offset) {
    assert(offset >= 0 && offset <= 255);  // tests stay short
    return std::uint8_t(offset);
  }
  std::vector<Insn> code_;
  std::vector<int> labels_;
};

using Label = Assembler::Label;

// Where a kind's source and destination fields are.
struct FieldPlace {
  enum Where { kAbsolute, kRelative, kMemory } where;
  std::uint32_t source;       // kAbsolute, kRelative: offset; kMemory: the slot of the value
  std::uint32_t destination;
  std::uint32_t base = 0;     // kRelative: the slot of the offset the fields count from
};

FieldPlace PlaceOf(std::int16_t kind) {
  switch (kind) {
    case kConditionMac: return {FieldPlace::kAbsolute, 6, 0};
    case kConditionIp: return {FieldPlace::kRelative, 12, 16, kMemNetwork};
    case kConditionIpv6: return {FieldPlace::kRelative, 8, 24, kMemNetwork};
    case kConditionPort: return {FieldPlace::kRelative, 0, 2, kMemPorts};
    case kConditionIpProtocol: return {FieldPlace::kMemory, kMemProtocol, kMemProtocol};
    default: return {FieldPlace::kMemory, kMemType, kMemType};  // EtherType
  }
}

// The frame's layout into the scratch memory.
void ReadLayout(Assembler& a) {
  Label done = a.NewLabel();
  Label ipv4 = a.NewLabel();
  Label ipv6 = a.NewLabel();
  a.Set(kMemType, kNoType);
  a.Set(kMemNetwork, 0);
  a.Set(kMemNetKind, kNetOther);
  a.Set(kMemProtocol, kNoProtocol);
  a.Set(kMemPorts, kNoPorts);
  a.Set(kMemTransport, 0);
  // The tags, unrolled; A ends as the IP header's offset at ipv4 / ipv6.
  for (int t = 0; t <= kMaxTags; ++t) {
    const std::uint32_t typeAt = 12 + 4 * std::uint32_t(t);
    const std::uint32_t link = typeAt + 2;
    Label nextTag = a.NewLabel();
    a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
    a.GotoIfBelow(link, done);
    a.Stmt(BPF_LD | BPF_H | BPF_ABS, typeAt);
    if (t < kMaxTags) {
      for (std::uint32_t tag : {kEtherTypeVlan, kEtherTypeServiceVlan, kEtherTypeOldServiceVlan})
        a.Jump(BPF_JMP | BPF_JEQ | BPF_K, tag, nextTag, Assembler::kNext);
    }
    a.Store(kMemType);
    Label notIpv4 = a.NewLabel(), notIpv6 = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kEtherTypeIpv4, Assembler::kNext, notIpv4);
    a.Load(link);
    a.Goto(ipv4);
    a.Bind(notIpv4);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kEtherTypeIpv6, Assembler::kNext, notIpv6);
    a.Load(link);
    a.Goto(ipv6);
    a.Bind(notIpv6);
    // A PPPoE session: IP only for its PPP protocols IPv4 and IPv6.
    Label pppoe = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kEtherTypePppoeSession, pppoe, Assembler::kNext);
    a.Goto(done);
    a.Bind(pppoe);
    a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
    a.GotoIfBelow(link + kPppoeProtocolAt + 2, done);
    a.Stmt(BPF_LD | BPF_H | BPF_ABS, link + kPppoeProtocolAt);
    Label notPppIpv4 = a.NewLabel(), notPppIpv6 = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kPppProtocolIpv4, Assembler::kNext, notPppIpv4);
    a.Load(link + kPppoeShift);
    a.Goto(ipv4);
    a.Bind(notPppIpv4);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kPppProtocolIpv6, Assembler::kNext, notPppIpv6);
    a.Load(link + kPppoeShift);
    a.Goto(ipv6);
    a.Bind(notPppIpv6);
    a.Goto(done);
    a.Bind(nextTag);
  }
  // The last round ends in done, ipv4 or ipv6: nothing falls through.

  // IPv4 (A = the header's offset).
  a.Bind(ipv4);
  a.Store(kMemNetwork);
  a.Stmt(BPF_MISC | BPF_TAX, 0);
  a.Set(kMemNetKind, kNetIpv4);
  // The protocol byte in the frame (header + 10 <= length)?
  a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
  a.GotoIfBelow(kIpProtocolAt + 1, done);
  a.Stmt(BPF_ALU | BPF_SUB | BPF_K, kIpProtocolAt + 1);
  {
    Label known = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JGE | BPF_X, 0, known, Assembler::kNext);
    a.Goto(done);
    a.Bind(known);
  }
  a.Stmt(BPF_LD | BPF_B | BPF_IND, kIpProtocolAt);
  a.Store(kMemProtocol);
  // The transport header after the header's real length (at least 20).
  a.Stmt(BPF_LD | BPF_B | BPF_IND, 0);
  a.Stmt(BPF_ALU | BPF_AND | BPF_K, 0x0F);
  a.Stmt(BPF_ALU | BPF_LSH | BPF_K, 2);
  {
    Label longEnough = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JGE | BPF_K, kFixedIpHeaderLength, longEnough, Assembler::kNext);
    a.Load(kFixedIpHeaderLength);
    a.Bind(longEnough);
  }
  a.Stmt(BPF_ALU | BPF_ADD | BPF_X, 0);
  a.Store(kMemTransport);
  // A fragment after the first has no transport header.
  a.Stmt(BPF_LD | BPF_H | BPF_IND, 6);
  a.Stmt(BPF_ALU | BPF_AND | BPF_K, 0x1FFF);
  {
    Label first = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, first, Assembler::kNext);
    a.Goto(done);
    a.Bind(first);
  }
  a.LoadMem(kMemProtocol);
  {
    Label ports = a.NewLabel(), none = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolTcp, ports, Assembler::kNext);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolUdp, ports, none);
    a.Bind(ports);
    a.LoadMem(kMemTransport);
    a.Store(kMemPorts);
    a.Bind(none);
  }
  a.Goto(done);

  // IPv6 (A = the header's offset).
  a.Bind(ipv6);
  a.Store(kMemNetwork);
  a.Stmt(BPF_MISC | BPF_TAX, 0);
  a.Set(kMemNetKind, kNetIpv6);
  // The whole fixed header in the frame?
  a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
  a.GotoIfBelow(kIpv6HeaderLength, done);
  a.Stmt(BPF_ALU | BPF_SUB | BPF_K, kIpv6HeaderLength);
  {
    Label whole = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JGE | BPF_X, 0, whole, Assembler::kNext);
    a.Goto(done);
    a.Bind(whole);
  }
  a.Stmt(BPF_LD | BPF_B | BPF_IND, kIpv6NextHeaderAt);
  {
    Label undecided = a.NewLabel();
    for (std::uint32_t extension : kIpv6Extensions)
      a.Jump(BPF_JMP | BPF_JEQ | BPF_K, extension, undecided, Assembler::kNext);
    a.Store(kMemProtocol);
    Label ports = a.NewLabel();
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolTcp, ports, Assembler::kNext);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolUdp, ports, Assembler::kNext);
    a.Goto(done);
    a.Bind(ports);
    a.Stmt(BPF_MISC | BPF_TXA, 0);
    a.Stmt(BPF_ALU | BPF_ADD | BPF_K, kIpv6HeaderLength);
    a.Store(kMemPorts);
    a.Goto(done);
    a.Bind(undecided);
    a.Set(kMemProtocol, kUndecided);
  }
  a.Bind(done);
}

// Jumps to `fail` unless the frame holds n bytes equal to `value` at the
// place's offset `at` (an absolute offset, or one counted from a memory slot).
void FieldEquals(Assembler& a, const FieldPlace& place, std::uint32_t at, const std::uint8_t* value,
                 int n, Label fail) {
  if (place.where == FieldPlace::kMemory) {
    std::uint32_t k = 0;
    for (int i = 0; i < n; ++i) k = k << 8 | value[i];
    a.LoadMem(at);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, k, Assembler::kNext, fail);
    return;
  }
  const bool relative = place.where == FieldPlace::kRelative;
  a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
  a.Jump(BPF_JMP | BPF_JGE | BPF_K, at + std::uint32_t(n), Assembler::kNext, fail);
  if (relative) {
    // length - (at + n) >= the base
    a.Stmt(BPF_LDX | BPF_MEM, place.base);
    a.Stmt(BPF_ALU | BPF_SUB | BPF_K, at + std::uint32_t(n));
    a.Jump(BPF_JMP | BPF_JGE | BPF_X, 0, Assembler::kNext, fail);
  }
  int done = 0;
  while (done < n) {
    int chunk = n - done >= 4 ? 4 : (n - done >= 2 ? 2 : 1);
    std::uint32_t k = 0;
    for (int i = 0; i < chunk; ++i) k = k << 8 | value[done + i];
    std::uint16_t size = chunk == 4 ? BPF_W : (chunk == 2 ? BPF_H : BPF_B);
    a.Stmt(BPF_LD | size | (relative ? BPF_IND : BPF_ABS), at + std::uint32_t(done));
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, k, Assembler::kNext, fail);
    done += chunk;
  }
}

// One direction: source field = s and destination field = d (don't-care
// items compare nothing).
void DirectionTest(Assembler& a, const FieldPlace& place, int n, const ConditionItem& s,
                   const ConditionItem& d, Label met, Label fail) {
  if (!s.dontCare) FieldEquals(a, place, place.source, s.bytes.data(), n, fail);
  if (!d.dontCare) FieldEquals(a, place, place.destination, d.bytes.data(), n, fail);
  a.Goto(met);
}

// Jumps to `fail` unless the frame is of the kind the condition needs; a
// frame the program leaves to the process goes to `accept`.
void KindGate(Assembler& a, const FilterCondition& c, Label fail, Label accept) {
  const bool compares = !(c.item1.dontCare && c.item2.dontCare);
  switch (c.kind) {
    case kConditionIp:
    case kConditionIpv6:
      a.LoadMem(kMemNetKind);
      a.Jump(BPF_JMP | BPF_JEQ | BPF_K, c.kind == kConditionIp ? kNetIpv4 : kNetIpv6,
             Assembler::kNext, fail);
      break;
    case kConditionPort:
      a.LoadMem(kMemProtocol);
      a.GotoIfEqual(kUndecided, accept);
      a.LoadMem(kMemPorts);
      a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kNoPorts, fail, Assembler::kNext);
      break;
    case kConditionIpProtocol:
      a.LoadMem(kMemNetKind);
      a.Jump(BPF_JMP | BPF_JEQ | BPF_K, kNetOther, fail, Assembler::kNext);
      if (compares) {
        a.LoadMem(kMemProtocol);
        a.GotoIfEqual(kUndecided, accept);
      }
      break;
    default:
      break;
  }
}

void ConditionTest(Assembler& a, const FilterCondition& c, Label met, Label accept) {
  const int n = ConditionByteCount(c.kind);
  if (n == 0) return;  // never met
  const FieldPlace place = PlaceOf(c.kind);
  Label next = a.NewLabel();
  KindGate(a, c, next, accept);
  if (c.item1.dontCare && c.item2.dontCare) {
    a.Goto(met);
  } else if (c.direction == kDirectionForward) {
    DirectionTest(a, place, n, c.item1, c.item2, met, next);
  } else if (c.direction == kDirectionBackward) {
    DirectionTest(a, place, n, c.item2, c.item1, met, next);
  } else {
    Label backward = a.NewLabel();
    DirectionTest(a, place, n, c.item1, c.item2, met, backward);
    a.Bind(backward);
    DirectionTest(a, place, n, c.item2, c.item1, met, next);
  }
  a.Bind(next);
}

}  // namespace

std::vector<sock_filter> CompileConditions(std::span<const FilterCondition> conditions) {
  Assembler a;
  Label payload = a.NewLabel();
  Label accept = a.NewLabel();
  bool layout = false;
  for (const FilterCondition& c : conditions)
    layout = layout || (ConditionByteCount(c.kind) > 0 && c.kind != kConditionMac);
  if (layout) ReadLayout(a);
  std::size_t run = 0;
  while (run < conditions.size() && IsAddressCondition(conditions[run].kind)) ++run;
  for (std::size_t i = 0; i < run; ++i) ConditionTest(a, conditions[i], payload, accept);
  if (run > 0) a.Stmt(BPF_RET | BPF_K, 0);
  a.Bind(payload);
  bool anyPayload = false;
  for (const FilterCondition& c : conditions) {
    if (!IsPayloadCondition(c.kind)) continue;
    anyPayload = true;
    ConditionTest(a, c, accept, accept);
  }
  if (anyPayload) a.Stmt(BPF_RET | BPF_K, 0);
  a.Bind(accept);
  a.Stmt(BPF_RET | BPF_K, kBpfAcceptLength);
  return a.Finish();
}

}  // namespace tramlet

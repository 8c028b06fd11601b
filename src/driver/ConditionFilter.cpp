// Compiles the capture conditions into a classic BPF program.
//
// Shape of the program:
//   for each condition of the leading run of address conditions:
//     its test; met -> PAYLOAD
//   (run not empty) ret 0
//   PAYLOAD: for each payload condition: its test; met -> ACCEPT
//   (any payload condition) ret 0
//   ACCEPT: ret kBpfAcceptLength
// Conditional jumps stay inside one condition's test (their offsets are 8
// bits); the jumps to PAYLOAD and ACCEPT are unconditional (32 bits).
#include "driver/ConditionFilter.h"

#include <cassert>

namespace tramlet {
namespace {

struct FieldPlace {
  std::uint32_t source;
  std::uint32_t destination;
  bool needsIpv4;
};

FieldPlace PlaceOf(std::int16_t kind) {
  switch (kind) {
    case kConditionMac: return {6, 0, false};
    case kConditionIp: return {26, 30, false};
    case kConditionPort: return {34, 36, true};
    case kConditionIpProtocol: return {23, 23, true};
    default: return {12, 12, false};  // EtherType
  }
}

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

// Jumps to `fail` unless the frame holds n bytes equal to `value` at `at`.
void FieldEquals(Assembler& a, std::uint32_t at, const std::uint8_t* value, int n,
                 Assembler::Label fail) {
  a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
  a.Jump(BPF_JMP | BPF_JGE | BPF_K, at + std::uint32_t(n), Assembler::kNext, fail);
  int done = 0;
  while (done < n) {
    int chunk = n - done >= 4 ? 4 : (n - done >= 2 ? 2 : 1);
    std::uint32_t k = 0;
    for (int i = 0; i < chunk; ++i) k = k << 8 | value[done + i];
    std::uint16_t size = chunk == 4 ? BPF_W : (chunk == 2 ? BPF_H : BPF_B);
    a.Stmt(BPF_LD | size | BPF_ABS, at + std::uint32_t(done));
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, k, Assembler::kNext, fail);
    done += chunk;
  }
}

// One direction: source field = s and destination field = d (don't-care
// items compare nothing).
void DirectionTest(Assembler& a, const FieldPlace& place, int n, const ConditionItem& s,
                   const ConditionItem& d, Assembler::Label met, Assembler::Label fail) {
  if (!s.dontCare) FieldEquals(a, place.source, s.bytes.data(), n, fail);
  if (!d.dontCare) FieldEquals(a, place.destination, d.bytes.data(), n, fail);
  a.Goto(met);
}

void ConditionTest(Assembler& a, const FilterCondition& c, Assembler::Label met) {
  const int n = ConditionByteCount(c.kind);
  if (n == 0) return;  // never met
  const FieldPlace place = PlaceOf(c.kind);
  Assembler::Label next = a.NewLabel();
  if (place.needsIpv4) {
    a.Stmt(BPF_LD | BPF_W | BPF_LEN, 0);
    a.Jump(BPF_JMP | BPF_JGE | BPF_K, 14, Assembler::kNext, next);
    a.Stmt(BPF_LD | BPF_H | BPF_ABS, 12);
    a.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0x0800, Assembler::kNext, next);
  }
  if (c.item1.dontCare && c.item2.dontCare) {
    a.Goto(met);
  } else if (c.direction == kDirectionForward) {
    DirectionTest(a, place, n, c.item1, c.item2, met, next);
  } else if (c.direction == kDirectionBackward) {
    DirectionTest(a, place, n, c.item2, c.item1, met, next);
  } else {
    Assembler::Label backward = a.NewLabel();
    DirectionTest(a, place, n, c.item1, c.item2, met, backward);
    a.Bind(backward);
    DirectionTest(a, place, n, c.item2, c.item1, met, next);
  }
  a.Bind(next);
}

}  // namespace

std::vector<sock_filter> CompileConditions(std::span<const FilterCondition> conditions) {
  Assembler a;
  Assembler::Label payload = a.NewLabel();
  Assembler::Label accept = a.NewLabel();
  std::size_t run = 0;
  while (run < conditions.size() && IsAddressCondition(conditions[run].kind)) ++run;
  for (std::size_t i = 0; i < run; ++i) ConditionTest(a, conditions[i], payload);
  if (run > 0) a.Stmt(BPF_RET | BPF_K, 0);
  a.Bind(payload);
  bool anyPayload = false;
  for (const FilterCondition& c : conditions) {
    if (!IsPayloadCondition(c.kind)) continue;
    anyPayload = true;
    ConditionTest(a, c, accept);
  }
  if (anyPayload) a.Stmt(BPF_RET | BPF_K, 0);
  a.Bind(accept);
  a.Stmt(BPF_RET | BPF_K, kBpfAcceptLength);
  return a.Finish();
}

}  // namespace tramlet

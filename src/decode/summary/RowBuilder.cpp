#include "decode/summary/RowBuilder.h"

#include <utility>

#include "decode/summary/LinkSummary.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr int kArpTargetAddress = 24;  // in the ARP message

struct FrameKind {
  std::uint8_t type0, type1;  // bytes 12-13
  std::uint8_t sap0, sap1;    // bytes 14-15

  bool Ipv4() const { return type0 == 0x08 && type1 == 0x00; }
  bool Pppoe() const { return type0 == 0x88 && type1 == 0x64; }
  bool Arp() const { return type0 == 0x08 && type1 == 0x06; }
  bool Rarp() const { return type0 == 0x80 && type1 == 0x35; }
  bool Saps(std::uint8_t a, std::uint8_t b) const { return sap0 == a && sap1 == b; }
};

// The frame-type key: the EtherType for 0x08xx and PPPoE sessions (RARP as
// ARP, so both read alike), otherwise the first two bytes after the type or
// length field (802.2 service access points, or the start of an unknown
// EtherType's payload).
std::pair<KeyKind, std::uint16_t> FrameTypeKey(const FrameKind& k) {
  if (k.Rarp()) return {KeyKind::EtherType, 0x0806};
  if (k.type0 == 0x08 || k.Pppoe()) return {KeyKind::EtherType, std::uint16_t(k.type0 << 8 | k.type1)};
  return {KeyKind::Llc, std::uint16_t(k.sap0 << 8 | k.sap1)};
}

}  // namespace

RowBuilder::RowBuilder(ProtocolTree& tree) : tree_(tree), keys_(tree) {}

bool RowBuilder::Lookup(KeyKind kind, std::uint16_t code, std::string& name) {
  const ProtocolItem* item = keys_.Find(kind, code);
  if (!item) return false;
  name.assign(item->Name());
  return true;
}

void RowBuilder::ResetFragments() { train_ = {}; }

void RowBuilder::ResetTimes() { times_.Reset(); }

void RowBuilder::BuildFrameRow(const FrameBytes& frame, std::string_view receiveTime, int rowIndex,
                               FrameRow& row, RowFacts& facts) {
  row.number = rowIndex + 1;
  row.mark = 0;
  row.length = std::int16_t(frame.length());
  facts.ip = false;
  facts.ipProtocol = 0;
  facts.sourcePort.clear();
  facts.destPort.clear();
  SetMacColumns(frame, row);
  row.summary.clear();
  Summarize(frame, rowIndex, row, facts);
  times_.Next(receiveTime, row.relTime, row.deltaTime);
  row.receiveTime.assign(receiveTime);
}

void RowBuilder::Summarize(const FrameBytes& f, int rowIndex, FrameRow& row, RowFacts& facts) {
  const FrameKind k{f.u8(kEtherTypePos), f.u8(kEtherTypePos + 1), f.u8(kLlcSapPos),
                    f.u8(kLlcSapPos + 1)};
  const auto [kind, code] = FrameTypeKey(k);
  if (!Lookup(kind, code, typeName_)) {
    row.summary += FallbackSummary(f);
    return;
  }
  std::string& out = row.summary;
  if (k.Ipv4() || k.Pppoe()) {
    SummarizeIp(f, k.Pppoe(), rowIndex, row, facts);
  } else if (k.Arp() || k.Rarp()) {
    out += "ARP: Target protocol address = ";
    AppendDottedText(out, f, FixedLayerOffsets().network + kArpTargetAddress);
  } else if (k.Saps(0x42, 0x42)) {
    AppendBpduText(f, out);
  } else if (k.Saps(0xF0, 0xF0)) {
    AppendNetbText(f, out);
  } else if (k.Saps(0xE0, 0xE0)) {
    out += "RIP ( Novell Routing Information Protocol ):";
  } else if (k.Saps(0xAA, 0xAA)) {
    out += "CDP ( Cisco Discovery Protocol Packet ):";
  } else {
    out += typeName_;
    out += ": Destination MAC = ";
    out += row.dest;
    out += ", Source MAC = ";
    out += row.source;
  }
}

}  // namespace tramlet

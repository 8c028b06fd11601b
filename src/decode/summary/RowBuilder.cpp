#include "decode/summary/RowBuilder.h"

#include <utility>

#include "common/WireNumbers.h"
#include "decode/summary/LinkSummary.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr int kArpTargetAddress = 24;  // in the ARP message

// The frame's kind, read after its 802.1Q / 802.1ad tags: the type or 802.3
// length, and the first two bytes after it (the 802.2 service access points
// of an 802.3 frame).
struct FrameKind {
  std::uint16_t type;
  std::uint8_t sap0, sap1;

  bool Ipv4() const { return type == kEtherTypeIpv4; }
  bool Ipv6() const { return type == kEtherTypeIpv6; }
  bool Pppoe() const { return type == kEtherTypePppoeSession; }
  bool Arp() const { return type == kEtherTypeArp; }
  bool Rarp() const { return type == kEtherTypeRarp; }
  bool Saps(std::uint8_t a, std::uint8_t b) const { return sap0 == a && sap1 == b; }
};

// The frame-type key: the EtherType for 0x08xx, IPv6 and PPPoE sessions
// (RARP as ARP, so both read alike), otherwise the first two bytes after the
// type or length field (802.2 service access points, or the start of an
// unknown EtherType's payload).
std::pair<KeyKind, std::uint16_t> FrameTypeKey(const FrameKind& k) {
  if (k.Rarp()) return {KeyKind::EtherType, kEtherTypeArp};
  if ((k.type >> 8) == 0x08 || k.Pppoe() || k.Ipv6()) return {KeyKind::EtherType, k.type};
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

namespace {
constexpr std::string_view kTftpEntry = "TFTP (";
}  // namespace

RowBuilderState RowBuilder::SaveState() const {
  return {train_, times_, app_, tree_.ProtocolPort(kTftpEntry, {}, 0)};
}

void RowBuilder::RestoreState(const RowBuilderState& state) {
  train_ = state.train;
  times_ = state.times;
  app_ = state.app;
  if (!state.tftpCode.empty() && tree_.ProtocolPort(kTftpEntry, {}, 0) != state.tftpCode)
    tree_.ProtocolPort(kTftpEntry, state.tftpCode, 1);
}

void RowBuilder::BuildFrameRow(const FrameBytes& frame, std::string_view receiveTime, int rowIndex,
                               FrameRow& row, RowFacts& facts) {
  row.number = rowIndex + 1;
  row.mark = 0;
  row.length = std::int16_t(frame.length());
  facts.ip = false;
  facts.ipProtocol = 0;
  facts.sourcePort.clear();
  facts.destPort.clear();
  row.summary.clear();
  Summarize(frame, rowIndex, row, facts);
  times_.Next(receiveTime, row.relTime, row.deltaTime);
  row.receiveTime.assign(receiveTime);
}

void RowBuilder::Summarize(const FrameBytes& f, int rowIndex, FrameRow& row, RowFacts& facts) {
  const LayerOffsets layers = FrameLayerOffsets(f);
  const FrameKind k{layers.type, f.u8(layers.link), f.u8(layers.link + 1)};
  const auto [kind, code] = FrameTypeKey(k);
  if (!Lookup(kind, code, typeName_)) {
    SetMacColumns(f, row);
    row.summary += FallbackSummary(f, layers);
    return;
  }
  // IP frames get IP address columns (SummarizeIp sets them); all others
  // keep the MAC addresses.
  if (layers.Ip()) {
    SummarizeIp(f, layers, rowIndex, row, facts);
    return;
  }
  SetMacColumns(f, row);
  std::string& out = row.summary;
  if (k.Pppoe()) {
    // LCP, IPCP, PAP, CHAP ...: no IP inside, the session and its PPP protocol.
    AppendSessionText(f, layers, out);
    AppendPppProtocolText(layers.pppProtocol, out);
  } else if (k.Arp() || k.Rarp()) {
    out += "ARP: Target protocol address = ";
    AppendDottedText(out, f, layers.network + kArpTargetAddress);
  } else if (k.Saps(0x42, 0x42)) {
    AppendBpduText(f, layers, out);
  } else if (k.Saps(0xF0, 0xF0)) {
    AppendNetbText(f, layers, out);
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

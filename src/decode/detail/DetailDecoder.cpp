#include "decode/detail/DetailDecoder.h"

#include "frames/CapturedFrame.h"
#include "common/LayerOffsets.h"
#include "common/Text.h"
#include "decode/Protocols.h"
#include "decode/detail/FieldCodes.h"
#include "decode/detail/Format.h"
#include "decode/detail/Walker.h"

namespace tramlet {
namespace {

using detail::Appendf;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first item, depth-first below `root`, whose text contains `needle`.
const ProtocolItem* FindItemContaining(const ProtocolItem& root, std::string_view needle) {
  for (const auto& child : root.children) {
    if (Contains(child->text, needle)) return child.get();
    if (const ProtocolItem* found = FindItemContaining(*child, needle)) return found;
  }
  return nullptr;
}

std::string_view ProtocolName(const FrameRow& row) { return TextBeforeFirst(row.summary, ':'); }

constexpr int kIpProtocolTcp = 6;
constexpr int kIpProtocolUdp = 17;

constexpr int kTypeAt = 12;  // Ethernet type, or the 802.3 length

bool IsPppoeSession(const FrameBytes& f) { return f.u8(kTypeAt) == 0x88 && f.u8(kTypeAt + 1) == 0x64; }

bool IsIpType(const FrameBytes& f) {
  return (f.u8(kTypeAt) == 0x08 && f.u8(kTypeAt + 1) == 0x00) || IsPppoeSession(f);
}

}  // namespace

DetailDecoder::DetailDecoder(ProtocolTree& tree) : tree_(tree) {}

void DetailDecoder::ResetVariableDefinitions(const FrameBytes& frame, const FrameRow& row) {
  const std::string_view name = ProtocolName(row);
  const ProtocolDescriptor* protocol = FindProtocol(name);
  switch (protocol ? protocol->restore : RestoreRule::Keep) {
    case RestoreRule::Keep:
      break;
    case RestoreRule::Loaded:
      overlay_.Drop(name);
      break;
    case RestoreRule::OneLine:
      if (const ProtocolItem* entry = tree_.FindEntry(name)) overlay_.Set(*entry, {"Line_1,0"});
      break;
  }
  // The options of one TCP frame must not stay in the TCP entry for the next
  // one (whatever protocol its row names): they would shift the byte ranges
  // of its option lines and pile up in the entry.
  if (name != "TCP" && IsIpType(frame)) {
    const LayerOffsets o = FixedLayerOffsets(IsPppoeSession(frame) ? kPppoeShift : 0);
    if (frame.u8(o.network + kIpProtocolAt) == kIpProtocolTcp) overlay_.Drop("TCP");
  }
}

std::vector<std::string> DetailDecoder::Definitions(std::string_view name) const {
  if (const DefinitionOverlay::Definitions* d = overlay_.Find(name)) return *d;
  std::vector<std::string> out;
  if (const ProtocolItem* entry = tree_.FindEntry(name))
    for (const auto& def : entry->children) out.push_back(def->text);
  return out;
}

void DetailDecoder::ShowFrame(FrameTable& frames, const FrameRow& row, DecodeTree& out, bool repair) {
  const int i = row.FrameIndex();
  if (i < 0 || i >= frames.size()) {
    out.clear();
    return;
  }
  ResetVariableDefinitions(frames.Bytes(i), row);
  DecodeFrameDetail(frames.Data(i), frames.Length(i), row, out, repair);
}

void DetailDecoder::DecodeFrameDetail(std::span<std::uint8_t> block, int length, const FrameRow& row,
                                      DecodeTree& out, bool repair) {
  out.clear();
  block_ = block;
  length_ = FrameBytes(block, length).length();
  shift_ = 0;
  repair_ = repair;
  AddLinkBlock(row, out);
  AddLayers(row, out);
  out.shift = shift_;
  AssignLineRanges(tree_, overlay_, ranges_, out, length_);
  block_ = {};
}

void DetailDecoder::AddLinkBlock(const FrameRow& row, DecodeTree& out) {
  const FrameBytes f(block_, length_);
  DecodeItem& dlc = out.items.emplace_back();
  dlc.text = "DLC:   ------ DLC Header ------";
  dlc.image = kImageLinkHeader;
  auto line = [&](std::string text) {
    DecodeItem& item = dlc.children.emplace_back();
    item.text = std::move(text);
    item.image = kImageLinkLine;
  };
  line("DLC:");
  std::string_view time = row.receiveTime;
  if (std::size_t blank = time.find(' '); blank != std::string_view::npos) time.remove_prefix(blank + 1);
  std::string text;
  const std::string shownTime = Cp950ToUtf8(time);  // the record's own CP950 text
  Appendf(text, "DLC:  Frame %d arrived at %s; frame size is %d bytes.", row.number, shownTime.c_str(),
          int(row.length));
  line(std::move(text));
  for (int side = 0; side < 2; ++side) {
    const int p = side * 6;
    text.clear();
    Appendf(text, side == 0 ? "DLC:  Destination = Station " : "DLC:  Source      = Station ");
    Appendf(text, "%02hX:%02hX:%02hX:%02hX:%02hX:%02hX", (unsigned short)f.u8(p), (unsigned short)f.u8(p + 1),
            (unsigned short)f.u8(p + 2), (unsigned short)f.u8(p + 3), (unsigned short)f.u8(p + 4),
            (unsigned short)f.u8(p + 5));
    line(text);
  }
  text.clear();
  if (f.u8(kTypeAt) == 0x08)
    Appendf(text, "DLC:  Ethertype   = (%02hX%02hX)", (unsigned short)0x08, (unsigned short)f.u8(kTypeAt + 1));
  else
    Appendf(text, "DLC:  802.3 length = %d", int(f.be16(kTypeAt)));
  line(std::move(text));
  line("DLC: ");
}

void DetailDecoder::AddLayers(const FrameRow& row, DecodeTree& out) {
  const FrameBytes f(block_, length_);
  // Keys name a selector and the untagged frame position its entry starts at.
  const LayerOffsets at = FixedLayerOffsets();
  char key[24];
  auto selector2 = [&](int a, int b, int base) {
    std::snprintf(key, sizeof key, "(%02hX%02hX),%d", (unsigned short)a, (unsigned short)b, base);
    return std::string_view(key);
  };
  auto selector1 = [&](int a, int base) {
    std::snprintf(key, sizeof key, "(%02hX),%d", (unsigned short)a, base);
    return std::string_view(key);
  };
  const std::uint8_t t0 = f.u8(kTypeAt), t1 = f.u8(kTypeAt + 1);
  if (t0 == 0x08) {
    DecodeLayer(selector2(t0, t1, at.network), out, kImageNetworkLine);
  } else if (t0 == 0x88 && t1 == 0x64) {
    DecodeLayer(selector2(t0, t1, at.link), out, kImagePppoeLine);
    shift_ = kPppoeShift;
    if (f.u8(at.link + kPppoeProtocolAt) == 0x00 && f.u8(at.link + kPppoeProtocolAt + 1) == 0x21)
      DecodeLayer(selector2(0x08, 0x00, at.network), out, kImageNetworkLine);
  } else if (t0 == 0x80 && t1 == 0x35) {
    // RARP is laid out as ARP and summarised as ARP: decode it as ARP too.
    shift_ = 0;
    DecodeLayer(selector2(0x08, 0x06, at.network), out, kImageNetworkLine);
    return;
  } else {
    // 802.3: the LLC header (DSAP, SSAP, control), the service by its SAPs,
    // and what a SNAP header's protocol names.
    constexpr int kLlcHeaderLength = 3;
    constexpr int kSnapTypeAt = kLlcHeaderLength + 3;  // after the organisation code
    constexpr int kSnapHeaderLength = 5;
    shift_ = 0;
    DecodeLayer("(0026)", out, kImageNetworkLine);
    DecodeLayer(selector2(f.u8(at.link), f.u8(at.link + 1), at.link + kLlcHeaderLength), out,
                kImageTransportLine);
    DecodeLayer(selector1(f.u8(at.link + kSnapTypeAt), at.link + kLlcHeaderLength + kSnapHeaderLength), out,
                kImageApplicationLine);
    return;
  }
  const std::string& content = row.summary;
  if (Contains(content, "Cont") || !IsIpType(f)) return;
  const LayerOffsets o = FixedLayerOffsets(shift_);
  const std::uint8_t p = f.u8(o.network + kIpProtocolAt);
  DecodeLayer(selector1(p, at.transport), out, kImageTransportLine);
  const long sp = o.transport, dp = o.transport + 2;
  if (p == kIpProtocolTcp && !Contains(content, "TCP:")) {
    if (!DecodeLayer(selector2(f.u8(sp), f.u8(sp + 1), at.tcpPayload), out, kImageApplicationLine))
      DecodeLayer(selector2(f.u8(dp), f.u8(dp + 1), at.tcpPayload), out, kImageApplicationLine);
  } else if (p == kIpProtocolUdp) {
    if (Contains(content, "TFTP")) {
      // A transfer in progress has moved the TFTP entry to the client's port
      // (the summaries follow it there): use the entry's current port, 69
      // once the transfer is over.
      constexpr unsigned short kTftpPort = 69;
      const ProtocolItem* tftp = tree_.FindEntry("TFTP");
      std::string_view code = tftp ? tftp->Code() : std::string_view{};
      if (code.size() == 4)
        std::snprintf(key, sizeof key, "(%.4s),%d", code.data(), at.udpPayload);
      else
        std::snprintf(key, sizeof key, "(%04hX),%d", kTftpPort, at.udpPayload);
      DecodeLayer(key, out, kImageApplicationLine);
    } else if (!DecodeLayer(selector2(f.u8(sp), f.u8(sp + 1), at.udpPayload), out, kImageApplicationLine)) {
      DecodeLayer(selector2(f.u8(dp), f.u8(dp + 1), at.udpPayload), out, kImageApplicationLine);
    }
  }
}

bool DetailDecoder::DecodeLayer(std::string_view key, DecodeTree& out, int image) {
  std::string name;
  if (!tree_.LookupProtocol(key, name)) return false;
  DecodeItem& header = out.items.emplace_back();
  header.image = kImageLayerHeader;
  const ProtocolDescriptor* protocol = FindProtocol(name);
  header.text.append(name).append(":   ------ ");
  if (protocol && !protocol->headerTitle.empty())
    header.text.append(protocol->headerTitle);
  else
    header.text.append(name).append(" frame");
  header.text.append(" ------");
  header.children.push_back(DecodeItem{name + ":", image, {}});
  std::string spaceKey;
  spaceKey.reserve(key.size() + 1);
  spaceKey.append(" ").append(key);
  DecodeFields(header, tree_.Root(), name, image, spaceKey);
  header.children.push_back(DecodeItem{name + ": .", image, {}});
  return true;
}

const ProtocolItem* DetailDecoder::FindWalkedEntry(const ProtocolItem& searchRoot, std::string_view needle) {
  if (walkedVersion_ != tree_.Version()) {
    walkedVersion_ = tree_.Version();
    walkedEntries_.clear();
  }
  for (const WalkedEntry& w : walkedEntries_)
    if (w.searchRoot == &searchRoot && w.needle == needle) return w.entry;
  const ProtocolItem* entry = FindItemContaining(searchRoot, needle);
  walkedEntries_.push_back({&searchRoot, std::string(needle), entry});
  return entry;
}

void DetailDecoder::DecodeFields(DecodeItem& header, const ProtocolItem& searchRoot, std::string_view name,
                                 int image, std::string_view spaceKey) {
  std::string needle;
  needle.reserve(name.size() + spaceKey.size());
  needle.append(name).append(spaceKey);
  const ProtocolItem* found = FindWalkedEntry(searchRoot, needle);
  if (!found) return;
  detail::Walk w{tree_,  overlay_, FrameBytes(block_, length_), block_, FixedLayerOffsets(shift_), repair_,
                 header, std::string(name), image, found};
  w.base = found->BaseOffset();
  w.rewritten = overlay_.Find(found->Name());
  header.children.reserve(header.children.size() + w.DefinitionCount() + 2);
  const ProtocolDescriptor* protocol = FindProtocol(name);
  const detail::VariableRoutine routine = protocol ? protocol->routine : nullptr;
  const std::string_view dumpedLabel = protocol ? protocol->dumpedLabel : std::string_view{};
  std::string label;
  for (std::size_t i = 0; i < w.DefinitionCount();) {
    const std::string_view def = w.Definition(i);
    const std::size_t comma = def.find(',');
    label.assign(def.substr(0, comma));
    const long code = comma == std::string_view::npos ? 0 : ToInt(def.substr(comma + 1));
    if (detail::IsFixedCode(code)) {
      if (!detail::ShowFixedField(w, label, code)) break;
      ++i;
    } else if (routine && (dumpedLabel.empty() || label != dumpedLabel)) {
      // The walk goes on after what the routine wrote, and always forward.
      const std::size_t next = routine(w, label, i);
      i = next > i ? next : i + 1;
    } else {
      const long n = code < 0 ? -code : code;
      if (!detail::ShowDump(w, label, n)) break;
      ++i;
    }
  }
}

}  // namespace tramlet

#include "decode/detail/DetailDecoder.h"

#include <algorithm>

#include "frames/CapturedFrame.h"
#include "common/LayerOffsets.h"
#include "common/Text.h"
#include "common/WireNumbers.h"
#include "decode/Protocols.h"
#include "decode/detail/FieldCodes.h"
#include "decode/detail/FieldRange.h"
#include "decode/detail/Format.h"
#include "decode/detail/Walker.h"

namespace tramlet {
namespace {

using detail::Appendf;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first item, depth-first below `root`, whose text contains `needle`.
const ProtocolItem* FindItemContaining(const ProtocolItem& root, std::string_view needle) {
  for (const auto& child : root.children) {
    if (Contains(child->text, needle)) return child.get();
    if (const ProtocolItem* found = FindItemContaining(*child, needle)) return found;
  }
  return nullptr;
}

std::string_view ProtocolName(const FrameRow& row) { return TextBeforeFirst(row.summary, ':'); }

constexpr int kTypeAt = 12;  // the first VLAN tag, else the type or 802.3 length

// The kind of a VLAN tag by its tag protocol identifier.
const char* TagName(std::uint16_t tpid) {
  switch (tpid) {
    case kEtherTypeVlan: return "802.1Q";
    case kEtherTypeServiceVlan: return "802.1ad";
    default: return nullptr;
  }
}

// Adds a line to the last layer of the tree, before its closing "NAME: ." line.
void AddToLastLayer(DecodeTree& out, std::string text, int image) {
  if (out.items.empty()) return;
  std::vector<DecodeItem>& lines = out.items.back().children;
  auto at = lines.empty() ? lines.end() : lines.end() - 1;
  DecodeItem item;
  item.text = std::move(text);
  item.image = image;
  lines.insert(at, std::move(item));
}

}  // namespace

DetailDecoder::DetailDecoder(ProtocolTree& tree) : tree_(tree) {}

void DetailDecoder::ResetVariableDefinitions(const FrameBytes& frame, const FrameRow& row) {
  const std::string_view name = ProtocolName(row);
  const ProtocolDescriptor* protocol = FindProtocol(name);
  switch (protocol ? protocol->restore : RestoreRule::Keep) {
    case RestoreRule::Keep: break;
    case RestoreRule::Loaded: overlay_.Drop(name); break;
    case RestoreRule::OneLine:
      if (const ProtocolItem* entry = tree_.FindEntry(name)) overlay_.Set(*entry, {"Line_1,0"});
      break;
  }
  // The options of one TCP frame must not stay in the TCP entry for the next
  // one (whatever protocol its row names): they would shift the byte ranges
  // of its option lines and pile up in the entry. (Decoding a layer whose
  // definitions are rewritten every frame drops them again.)
  if (name != "TCP") {
    const LayerOffsets o = FrameLayerOffsets(frame);
    if (o.Ip() && o.ipProtocol == kIpProtocolTcp) overlay_.Drop("TCP");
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
  ShowFrame(frames.Data(i), frames.Length(i), row, out, repair);
}

void DetailDecoder::ShowFrame(std::span<std::uint8_t> block, std::int16_t length, const FrameRow& row,
                              DecodeTree& out, bool repair) {
  ResetVariableDefinitions(FrameBytes(block, length), row);
  DecodeFrameDetail(block, length, row, out, repair);
}

void DetailDecoder::DecodeFrameDetail(std::span<std::uint8_t> block, int length, const FrameRow& row,
                                      DecodeTree& out, bool repair) {
  out.clear();
  block_ = block;
  length_ = FrameBytes(block, length).length();
  layout_ = FrameLayerOffsets(FrameBytes(block_, length_));
  repair_ = repair;
  AddLinkBlock(row, out);
  AddLayers(row, out);
  out.shift = layout_.shift;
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
  // The VLAN tags, each its four bytes after the source address; the type
  // or length follows the last of them (the block's shift).
  dlc.shift = layout_.link - kEthernetHeaderLength;
  for (int k = 0; k < layout_.tags; ++k) {
    const int at = kTypeAt + k * kVlanTagLength;
    const std::uint16_t tpid = f.be16(at), tci = f.be16(at + 2);
    text.assign(kVlanTagLinePrefix);
    Appendf(text, "%d   = ", k + 1);
    if (const char* kind = TagName(tpid)) text.append(kind);
    else Appendf(text, "%04hX ( Hex )", (unsigned short)tpid);
    Appendf(text, ", VLAN ID = %d, Priority = %d", int(tci & 0x0FFF), int(tci >> 13));
    line(text);
  }
  text.clear();
  if (layout_.type >= kFirstEtherType)
    Appendf(text, "DLC:  Ethertype   = (%04hX)", (unsigned short)layout_.type);
  else Appendf(text, "DLC:  802.3 length = %d", int(layout_.type));
  line(std::move(text));
  line("DLC: ");
}

void DetailDecoder::AddLayers(const FrameRow& row, DecodeTree& out) {
  const FrameBytes f(block_, length_);
  const LayerOffsets& lay = layout_;
  // Keys name a selector and the position its entry starts at in an
  // untagged frame with 20-byte IP and TCP headers; each layer is decoded
  // with its shift from there.
  char key[24];
  auto selector2 = [&](int a, int b, int base) {
    std::snprintf(key, sizeof key, "(%02hX%02hX),%d", (unsigned short)a, (unsigned short)b, base);
    return std::string_view(key);
  };
  auto selector1 = [&](int a, int base) {
    std::snprintf(key, sizeof key, "(%02hX),%d", (unsigned short)a, base);
    return std::string_view(key);
  };
  const int linkShift = lay.link - kEthernetHeaderLength;  // the tags' bytes
  const std::uint16_t type = lay.type;
  if (type < kFirstEtherType) {
    // 802.3: the LLC header (DSAP, SSAP, control), the service by its SAPs,
    // and what a SNAP header's protocol names.
    constexpr int kLlcHeaderLength = 3;
    constexpr int kSnapTypeAt = kLlcHeaderLength + 3;  // after the organisation code
    constexpr int kSnapHeaderLength = 5;
    const int link = kEthernetHeaderLength;
    DecodeLayer("(0026)", out, kImageNetworkLine, linkShift);
    DecodeLayer(selector2(f.u8(lay.link), f.u8(lay.link + 1), link + kLlcHeaderLength), out,
                kImageTransportLine, linkShift);
    DecodeLayer(selector1(f.u8(lay.link + kSnapTypeAt), link + kLlcHeaderLength + kSnapHeaderLength), out,
                kImageApplicationLine, linkShift);
    return;
  }
  if (lay.pppoe) {
    DecodeLayer(selector2(type >> 8, type & 0xFF, kFixedNetworkAt), out, kImagePppoeLine, linkShift);
    if (!lay.Ip()) {
      // LCP, IPCP, the authentication protocols ...: named, no IP layer.
      std::string text = "PPPOE: PPP Protocol Name = ";
      if (const std::string_view name = PppControlProtocolName(lay.pppProtocol); !name.empty())
        text.append(name);
      else Appendf(text, "%04hX ( Hex )", (unsigned short)lay.pppProtocol);
      AddToLastLayer(out, std::move(text), kImagePppoeLine);
      return;
    }
    const std::uint16_t carried = lay.kind == NetworkKind::Ipv6 ? kEtherTypeIpv6 : kEtherTypeIpv4;
    DecodeLayer(selector2(carried >> 8, carried & 0xFF, kFixedNetworkAt), out, kImageNetworkLine,
                lay.NetworkShift());
  } else if (type == kEtherTypeRarp) {
    // RARP is laid out as ARP and summarised as ARP: decode it as ARP too.
    DecodeLayer(selector2(kEtherTypeArp >> 8, kEtherTypeArp & 0xFF, kFixedNetworkAt), out, kImageNetworkLine,
                lay.NetworkShift());
    return;
  } else {
    DecodeLayer(selector2(type >> 8, type & 0xFF, kFixedNetworkAt), out, kImageNetworkLine,
                lay.NetworkShift());
  }
  if (!lay.Ip()) return;
  if (lay.kind == NetworkKind::Ipv4 && lay.transport - lay.network > kFixedIpHeaderLength &&
      !out.items.empty() && out.items.back().text.starts_with("IP:")) {
    // The options: one line of their bytes, and a definition of them for
    // this frame, so that the line and the layer select them.
    const int n = lay.transport - lay.network - kFixedIpHeaderLength;
    std::string text;
    Appendf(text, "IP: Options = %d Bytes, Hex = ", n);
    for (int p = lay.network + kFixedIpHeaderLength; p < lay.transport && p < length_; ++p)
      Appendf(text, "%02hX", (unsigned short)f.u8(p));
    AddToLastLayer(out, std::move(text), kImageNetworkLine);
    if (const ProtocolItem* entry = tree_.FindEntry("IP")) {
      text.clear();
      Appendf(text, "Options,%d", n);
      overlay_.Writable(*entry).push_back(std::move(text));
    }
  }
  // A fragment after the first holds no upper-layer header.
  if (lay.laterFragment) return;
  const std::string& content = row.summary;
  const std::uint8_t p = lay.ipProtocol;
  DecodeLayer(selector1(p, kFixedTransportAt), out, kImageTransportLine, lay.TransportShift());
  const long sp = lay.transport, dp = lay.transport + 2;
  if (p == kIpProtocolTcp && !Contains(content, "TCP:")) {
    const int shift = lay.TcpPayloadShift();
    if (!DecodeLayer(selector2(f.u8(sp), f.u8(sp + 1), kFixedTcpPayloadAt), out, kImageApplicationLine,
                     shift))
      DecodeLayer(selector2(f.u8(dp), f.u8(dp + 1), kFixedTcpPayloadAt), out, kImageApplicationLine, shift);
  } else if (p == kIpProtocolUdp) {
    const int shift = lay.UdpPayloadShift();
    if (Contains(content, "TFTP")) {
      // A transfer in progress has moved the TFTP entry to the client's port
      // (the summaries follow it there): use the entry's current port, 69
      // once the transfer is over.
      const ProtocolItem* tftp = tree_.FindEntry("TFTP");
      std::string_view code = tftp ? tftp->Code() : std::string_view{};
      if (code.size() == 4) std::snprintf(key, sizeof key, "(%.4s),%d", code.data(), kFixedUdpPayloadAt);
      else std::snprintf(key, sizeof key, "(%04hX),%d", (unsigned short)kPortTftp, kFixedUdpPayloadAt);
      DecodeLayer(key, out, kImageApplicationLine, shift);
    } else if (!DecodeLayer(selector2(f.u8(sp), f.u8(sp + 1), kFixedUdpPayloadAt), out, kImageApplicationLine,
                            shift)) {
      DecodeLayer(selector2(f.u8(dp), f.u8(dp + 1), kFixedUdpPayloadAt), out, kImageApplicationLine, shift);
    }
  }
}

bool DetailDecoder::DecodeLayer(std::string_view key, DecodeTree& out, int image, int shift) {
  std::string name;
  if (!tree_.LookupProtocol(key, name)) return false;
  DecodeItem& header = out.items.emplace_back();
  header.image = kImageLayerHeader;
  const ProtocolDescriptor* protocol = FindProtocol(name);
  if (protocol && protocol->optionBytesSkipped > 0)
    shift = std::max(layout_.TransportShift(), layout_.TcpPayloadShift() - protocol->optionBytesSkipped);
  header.shift = shift;
  if (protocol && protocol->freshDefinitions) overlay_.Drop(name);
  header.text.append(name).append(":   ------ ");
  if (protocol && !protocol->headerTitle.empty()) header.text.append(protocol->headerTitle);
  else header.text.append(name).append(" frame");
  header.text.append(" ------");
  header.children.push_back(DecodeItem{name + ":", image, {}});
  std::string spaceKey;
  spaceKey.reserve(key.size() + 1);
  spaceKey.append(" ").append(key);
  DecodeFields(header, tree_.Root(), name, image, spaceKey, shift);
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
                                 int image, std::string_view spaceKey, int shift) {
  std::string needle;
  needle.reserve(name.size() + spaceKey.size());
  needle.append(name).append(spaceKey);
  const ProtocolItem* found = FindWalkedEntry(searchRoot, needle);
  if (!found) return;
  detail::Walk w{tree_,   overlay_, FrameBytes(block_, length_), block_, layout_,
                 repair_, header,   std::string(name),           image,  found};
  w.base = found->BaseOffset();
  w.shift = shift;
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

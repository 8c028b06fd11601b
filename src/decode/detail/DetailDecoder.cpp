#include "decode/detail/DetailDecoder.h"

#include "frames/CapturedFrame.h"
#include "common/LayerOffsets.h"
#include "common/Text.h"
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

// Restore rules for the definitions the decoder rewrites per frame.
enum class Restore { FromFile, OneLine };
struct RestoreRule {
  std::string_view name;
  Restore how;
};
// TCP and RADIUS come back from their files; DNS and HTTP too, since a
// rewritten "Name,4" or "Line 1,2" would otherwise read as a fixed-size field
// in every later decode. The text-line protocols go back to one line.
constexpr RestoreRule kRestoreRules[] = {
    {"RADIUS", Restore::FromFile}, {"TCP", Restore::FromFile},   {"DNS", Restore::FromFile},
    {"HTTP", Restore::FromFile},   {"SNMP", Restore::OneLine},   {"POP3", Restore::OneLine},
    {"FTP", Restore::OneLine},     {"FTP'", Restore::OneLine},   {"SMTP", Restore::OneLine},
    {"TELNET", Restore::OneLine}};

bool IsIpType(const FrameBytes& f) {
  return (f.u8(12) == 0x08 && f.u8(13) == 0x00) || (f.u8(12) == 0x88 && f.u8(13) == 0x64);
}

}  // namespace

DetailDecoder::DetailDecoder(ProtocolTree& tree) : tree_(tree) {}

void DetailDecoder::ResetVariableDefinitions(const FrameBytes& frame, const FrameRow& row) {
  const std::string_view name = ProtocolName(row);
  for (const RestoreRule& rule : kRestoreRules) {
    if (rule.name != name) continue;
    if (rule.how == Restore::FromFile) {
      files_.Restore(tree_, name);
    } else if (ProtocolItem* entry = tree_.FindEntry(name)) {
      tree_.RemoveChildren(*entry);
      tree_.AddChild(*entry, "Line_1,0", kProtocolFieldImage);
    }
    break;
  }
  // The options of one TCP frame must not stay in the TCP entry for the next
  // one (whatever protocol its row names): they would shift the byte ranges
  // of its option lines and pile up in the entry.
  if (name != "TCP" && IsIpType(frame)) {
    const int shift = frame.u8(12) == 0x88 ? kPppoeShift : 0;
    if (frame.u8(FixedLayerOffsets(shift).At(23)) == 6) files_.Restore(tree_, "TCP");
  }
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
  if (f.u8(12) == 0x08)
    Appendf(text, "DLC:  Ethertype   = (%02hX%02hX)", (unsigned short)0x08, (unsigned short)f.u8(13));
  else
    Appendf(text, "DLC:  802.3 length = %d", int(f.be16(12)));
  line(std::move(text));
  line("DLC: ");
}

void DetailDecoder::AddLayers(const FrameRow& row, DecodeTree& out) {
  const FrameBytes f(block_, length_);
  char key[24];
  auto hex2 = [&](const char* fmt, int a, int b) {
    std::snprintf(key, sizeof key, fmt, (unsigned short)a, (unsigned short)b);
    return std::string_view(key);
  };
  const std::uint8_t t0 = f.u8(12), t1 = f.u8(13);
  if (t0 == 0x08) {
    DecodeLayer(hex2("(%02hX%02hX),14", t0, t1), out, kImageNetworkLine);
  } else if (t0 == 0x88 && t1 == 0x64) {
    DecodeLayer(hex2("(%02hX%02hX),14", t0, t1), out, kImagePppoeLine);
    shift_ = kPppoeShift;
    if (f.u8(20) == 0x00 && f.u8(21) == 0x21) DecodeLayer("(0800),14", out, kImageNetworkLine);
  } else if (t0 == 0x80 && t1 == 0x35) {
    // RARP is laid out as ARP and summarised as ARP: decode it as ARP too.
    shift_ = 0;
    DecodeLayer("(0806),14", out, kImageNetworkLine);
    return;
  } else {
    shift_ = 0;
    DecodeLayer("(0026)", out, kImageNetworkLine);
    DecodeLayer(hex2("(%02hX%02hX),17", f.u8(14), f.u8(15)), out, kImageTransportLine);
    std::snprintf(key, sizeof key, "(%02hX),22", (unsigned short)f.u8(20));
    DecodeLayer(key, out, kImageApplicationLine);
    return;
  }
  const std::string& content = row.summary;
  if (Contains(content, "Cont") || !IsIpType(f)) return;
  const LayerOffsets o = FixedLayerOffsets(shift_);
  const std::uint8_t p = f.u8(o.At(23));
  std::snprintf(key, sizeof key, "(%02hX),34", (unsigned short)p);
  DecodeLayer(key, out, kImageTransportLine);
  const long sp = o.transport, dp = o.transport + 2;
  if (p == 6 && !Contains(content, "TCP:")) {
    if (!DecodeLayer(hex2("(%02hX%02hX),54", f.u8(sp), f.u8(sp + 1)), out, kImageApplicationLine))
      DecodeLayer(hex2("(%02hX%02hX),54", f.u8(dp), f.u8(dp + 1)), out, kImageApplicationLine);
  } else if (p == 17) {
    if (Contains(content, "TFTP")) {
      // A transfer in progress has moved the TFTP entry to the client's port
      // (the summaries follow it there): use the entry's current port, 69
      // once the transfer is over.
      const ProtocolItem* tftp = tree_.FindEntry("TFTP");
      std::string_view code = tftp ? tftp->Code() : std::string_view{};
      if (code.size() == 4)
        std::snprintf(key, sizeof key, "(%.4s),42", code.data());
      else
        std::snprintf(key, sizeof key, "(%04hX),42", (unsigned short)0x45);
      DecodeLayer(key, out, kImageApplicationLine);
    } else if (!DecodeLayer(hex2("(%02hX%02hX),42", f.u8(sp), f.u8(sp + 1)), out, kImageApplicationLine)) {
      DecodeLayer(hex2("(%02hX%02hX),42", f.u8(dp), f.u8(dp + 1)), out, kImageApplicationLine);
    }
  }
}

bool DetailDecoder::DecodeLayer(std::string_view key, DecodeTree& out, int image) {
  std::string name;
  if (!tree_.LookupProtocol(key, name)) return false;
  DecodeItem& header = out.items.emplace_back();
  header.image = kImageLayerHeader;
  if (name == "ARP")
    header.text = "ARP:   ------ ARP/RARP frame ------";
  else if (name == "LLC")
    Appendf(header.text, "%s:   ------ %s Header ------", name.c_str(), name.c_str());
  else
    Appendf(header.text, "%s:   ------ %s frame ------", name.c_str(), name.c_str());
  header.children.push_back(DecodeItem{name + ":", image, {}});
  std::string spaceKey;
  spaceKey.reserve(key.size() + 1);
  spaceKey.append(" ").append(key);
  DecodeFields(header, tree_.Root(), name, image, spaceKey);
  header.children.push_back(DecodeItem{name + ": .", image, {}});
  return true;
}

void DetailDecoder::DecodeFields(DecodeItem& header, const ProtocolItem& searchRoot, std::string_view name,
                                 int image, std::string_view spaceKey) {
  std::string needle;
  needle.reserve(name.size() + spaceKey.size());
  needle.append(name).append(spaceKey);
  const ProtocolItem* found = FindItemContaining(searchRoot, needle);
  if (!found) return;
  detail::Walk w{tree_, FrameBytes(block_, length_), block_, shift_, repair_, header, std::string(name), image,
                 const_cast<ProtocolItem*>(found)};
  w.base = found->BaseOffset();
  const detail::VariableRoutine routine = detail::FindVariableRoutine(name);
  std::string label;
  for (std::size_t i = 0; i < w.entry->children.size();) {
    const std::string& def = w.entry->children[i]->text;
    const std::size_t comma = def.find(',');
    label.assign(def, 0, comma);
    const long code = comma == std::string::npos ? 0 : ToInt(std::string_view(def).substr(comma + 1));
    if (detail::IsFixedCode(code)) {
      if (!detail::ShowFixedField(w, label, code)) break;
      ++i;
    } else if (routine && !(name == "RADIUS" && label == "Authenticator")) {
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

#include "decode/detail/FieldRange.h"

#include <cstdlib>
#include <string>

#include "common/Text.h"
#include "decode/detail/FieldCodes.h"

namespace tramlet {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const ProtocolItem* FindProtocolEntry(const ProtocolItem& root, std::string_view name) {
  for (const auto& child : root.children) {
    if (child->image == kProtocolEntryImage && child->Name() == name) return child.get();
    if (const ProtocolItem* found = FindProtocolEntry(*child, name)) return found;
  }
  return nullptr;
}

// Replays the entry's definitions; stops at the first whose label contains
// `label` (never, for the whole-layer form).
FieldRange Replay(const ProtocolItem& entry, const std::string_view* label) {
  FieldRange r;
  r.entryFound = true;
  r.base = entry.BaseOffset();
  long p = r.base;
  int bitsUsed = 0;
  long lastSize = 0;
  for (const auto& def : entry.children) {
    std::string_view text = def->text;
    const std::size_t comma = text.find(',');
    const std::string_view defLabel = text.substr(0, comma);
    const long code = comma == std::string_view::npos ? 0 : ToInt(text.substr(comma + 1));
    const bool bits = detail::IsBitCode(code);
    const long size = bits ? 1 : std::labs(code);
    if (label && Contains(defLabel, *label)) {
      r.start = int(p);
      r.length = int(size);
      return r;
    }
    lastSize = size;
    if (bits) {
      bitsUsed += detail::BitCount(code);
      if (bitsUsed >= 8) {
        ++p;
        bitsUsed = 0;
      }
    } else {
      p += size;
      bitsUsed = 0;
    }
    if (p > 1 << 20) p = 1 << 20;  // absurd codes: keep the numbers sane
  }
  if (!label) {
    r.start = int(p);
    r.length = int(lastSize);
  }
  return r;
}

// The number at `from` in the text (atoi-like), 0 without one.
int NumberAfter(std::string_view text, std::size_t from) {
  return from == std::string_view::npos || from >= text.size() ? 0 : ToInt(text.substr(from));
}

std::optional<ByteRange> Cut(long start, long end, int frameLength) {
  if (start < 0) start = 0;
  if (end > frameLength) end = frameLength;
  if (end <= start) return std::nullopt;
  return ByteRange{int(start), int(end)};
}

std::optional<ByteRange> FieldLine(const ProtocolTree& tree, std::string_view t, int shift, int frameLength) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = t.substr(0, colon);
  const std::size_t eq = t.find('=');
  std::string_view label;
  if (colon + 2 <= eq) {
    std::size_t end = eq;
    if (end > colon + 2 && t[end - 1] == ' ') --end;
    label = t.substr(colon + 2, end - (colon + 2));
  }
  const FieldRange r = FindFieldRange(tree.Root(), name, label);
  if (!r.entryFound) return std::nullopt;
  long start = r.start, length = r.length;
  const long base = r.base;
  if (shift != 0 && name != "PPPOE") start += shift;
  if (name == "HTTP" && length == 0) {
    const std::size_t bracket = t.find('[');
    return Cut(base, base + NumberAfter(t, bracket == std::string_view::npos ? bracket : bracket + 1), frameLength);
  }
  if (name == "FTP'") return Cut(start + 12, start + length + 12, frameLength);
  if (name == "TFTP" && label == "OPCode") return Cut(start, start + length + 2, frameLength);
  if (name == "TFTP" && length != 0) return Cut(start + 2, start + length + 2, frameLength);
  if (name == "TFTP") {
    // The payload line: "PayLoad = N Byte", N between the "=" and the last blank.
    const std::size_t lastBlank = t.rfind(' ');
    const int n = eq < lastBlank ? ToInt(t.substr(eq + 1, lastBlank - eq - 1)) : 0;
    return Cut(base + 4, base + 4 + n, frameLength);
  }
  if (name == "RADIUS" && label != "Authenticator" && label != "Length" && label != "Identifier" &&
      label != "Code")
    return Cut(start + 2, start + length, frameLength);
  if (name == "SNMP") {
    if (Contains(t, "Value = NULL")) return Cut(start + 6, start + length + 6, frameLength);
    if (label == "Command") return Cut(start + 2, start + length + 2, frameLength);
    if (Contains(label, "Object.") || label == "Value") return Cut(start + 8, start + length + 6, frameLength);
    return Cut(start + 4, start + length + 2, frameLength);
  }
  return Cut(start, start + length, frameLength);
}

std::optional<ByteRange> HeaderLine(const ProtocolTree& tree, std::string_view t, int shift, int frameLength) {
  const std::string_view name = TextBeforeFirst(t, ':');
  if (name == "DLC") return Cut(0, 14, frameLength);
  const FieldRange r = FindLayerEnd(tree.Root(), name);
  if (!r.entryFound) return std::nullopt;
  const long s = (shift != 0 && name != "PPPOE") ? shift : 0;
  const long base = r.base, end = r.start;
  if (name == "HTTP" && end == base) return Cut(base + s, base + 1460, frameLength);
  if (name == "SNMP") return Cut(base + s, end + 6, frameLength);
  if (s == 8) return Cut(base + 8, end + 8, frameLength);
  return Cut(base, end, frameLength);
}

}  // namespace

FieldRange FindFieldRange(const ProtocolItem& searchRoot, std::string_view name, std::string_view label) {
  const ProtocolItem* entry = FindProtocolEntry(searchRoot, name);
  if (!entry) return {};
  return Replay(*entry, &label);
}

FieldRange FindLayerEnd(const ProtocolItem& searchRoot, std::string_view name) {
  const ProtocolItem* entry = FindProtocolEntry(searchRoot, name);
  if (!entry) return {};
  return Replay(*entry, nullptr);
}

std::optional<ByteRange> SelectionRange(const ProtocolTree& tree, std::string_view t, int shift, int frameLength,
                                        bool byMouse) {
  if (Contains(t, "=")) {
    if (Contains(t, "DLC:  Dest")) return Cut(0, 6, frameLength);
    if (Contains(t, "DLC:  Source")) return Cut(6, 12, frameLength);
    if (Contains(t, "DLC:  Ethertype") || Contains(t, "802.3 length")) return Cut(12, 14, frameLength);
    return FieldLine(tree, t, shift, frameLength);
  }
  if (Contains(t, "--") && byMouse) return HeaderLine(tree, t, shift, frameLength);
  return std::nullopt;
}

}  // namespace tramlet

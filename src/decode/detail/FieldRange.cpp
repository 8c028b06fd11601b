/*
 * Finds the bytes each decode-tree line selects by replaying its protocol entry's definitions the
 * way the field walker advances. The rewritten definitions of the overlay are used when there are
 * any, else the entry's own. Fixed codes move the position by their size, and bit codes share a
 * byte until 8 bits are used. A line of the form "Name: label = value" maps to one definition, and
 * a "--" header line maps to the whole layer. A protocol's RangeRules may override the default
 * range, which is otherwise cut to the frame. TreeLookup searches the tree on every call, for
 * SelectionRange. CachedLookup replays each protocol once per AssignLineRanges pass and keeps
 * entries found by name in RangeCache until the tree's version changes. AssignItems walks the
 * decode tree recursively and passes each header's shift down to its lines.
 */
#include "decode/detail/FieldRange.h"

#include <cstdlib>
#include <string>

#include "common/LayerOffsets.h"
#include "common/Text.h"
#include "decode/detail/FieldCodes.h"
#include "decode/detail/RangeRules.h"

namespace tramlet {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The search is depth-first and pre-order. Only items with the protocol-entry image and an exactly
// equal name match, and the first one found wins.
const ProtocolItem* FindProtocolEntry(const ProtocolItem& root, std::string_view name) {
  for (const auto& child : root.children) {
    if (child->image == kProtocolEntryImage && child->Name() == name) return child.get();
    if (const ProtocolItem* found = FindProtocolEntry(*child, name)) return found;
  }
  return nullptr;
}

// An entry's definitions: the ones a decode rewrote, when there are any.
struct DefinitionList {
  const ProtocolItem& entry;
  const DefinitionOverlay::Definitions* rewritten;

  // Definitions are looked up by entry name. Without an overlay, or without rewritten definitions,
  // the entry's child texts are used.
  DefinitionList(const ProtocolItem& e, const DefinitionOverlay* overlay)
      : entry(e), rewritten(overlay ? overlay->Find(e.Name()) : nullptr) {}
  std::size_t size() const { return rewritten ? rewritten->size() : entry.children.size(); }
  std::string_view operator[](std::size_t i) const {
    return rewritten ? std::string_view((*rewritten)[i]) : std::string_view(entry.children[i]->text);
  }
};

// Replays the definitions as the walker lays them out, calling
// visit(label, start, size) for each; stops when visit returns true. Returns
// the position after the last definition visited and that one's size.
template <class Visit>
void Replay(const DefinitionList& defs, long base, Visit&& visit, long& end, long& lastSize) {
  long p = base;
  int bitsUsed = 0;
  lastSize = 0;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    std::string_view text = defs[i];
    const std::size_t comma = text.find(',');
    const std::string_view defLabel = text.substr(0, comma);
    // A definition without a comma gets code 0, so it has size 0 and does not move the position.
    const long code = comma == std::string_view::npos ? 0 : ToInt(text.substr(comma + 1));
    const bool bits = detail::IsBitCode(code);
    // A bit field's range is the single byte it lies in.
    const long size = bits ? 1 : std::labs(code);
    // visit sees a field's start before the position advances, so stopping at it yields that
    // field's own start.
    if (visit(defLabel, p, size)) {
      end = p;
      return;
    }
    lastSize = size;
    if (bits) {
      bitsUsed += detail::BitCount(code);
      // Codes 2003 then 2005 leave p unchanged after the first and add one after the second. A
      // field that overshoots, such as 5 bits then 5, also moves only one byte, as the walker
      // does.
      if (bitsUsed >= 8) {
        ++p;
        bitsUsed = 0;
      }
    } else {
      // A whole-byte field drops any partly used byte, matching the walker's bitsLeft reset.
      p += size;
      bitsUsed = 0;
    }
    if (p > 1 << 20) p = 1 << 20;  // absurd codes: keep the numbers sane
  }
  end = p;
}

// The first definition whose label contains `label` wins, and an empty label matches the first
// definition. When nothing matches, start and length stay 0 while entryFound is true.
FieldRange FieldOf(const ProtocolItem& entry, std::string_view label, const DefinitionOverlay* overlay) {
  FieldRange r;
  r.entryFound = true;
  r.base = entry.BaseOffset();
  long end = 0, lastSize = 0;
  Replay(
      DefinitionList(entry, overlay), r.base,
      [&](std::string_view defLabel, long start, long size) {
        if (!Contains(defLabel, label)) return false;
        r.start = int(start);
        r.length = int(size);
        return true;
      },
      end, lastSize);
  return r;
}

// Every definition is visited. For example, base 14 with codes 1, 2 and 4 gives start 21 and
// length 4.
FieldRange EndOf(const ProtocolItem& entry, const DefinitionOverlay* overlay) {
  FieldRange r;
  r.entryFound = true;
  r.base = entry.BaseOffset();
  long end = 0, lastSize = 0;
  Replay(DefinitionList(entry, overlay), r.base, [](std::string_view, long, long) { return false; }, end,
         lastSize);
  r.start = int(end);
  r.length = int(lastSize);
  return r;
}

// The lookups of one SelectionRange call: a search of the tree each.
struct TreeLookup {
  const ProtocolItem& root;
  const DefinitionOverlay* overlay;
  // Each call searches the whole tree again. Rules depends only on the name.
  FieldRange Field(std::string_view name, std::string_view label) const {
    return FindFieldRange(root, name, label, overlay);
  }
  FieldRange End(std::string_view name) const { return FindLayerEnd(root, name, overlay); }
  const detail::RangeRules* Rules(std::string_view name) const { return detail::FindRangeRules(name); }
};

// The lookups of a whole decode tree: each protocol's definitions replayed
// once, kept in the cache.
struct CachedLookup {
  const ProtocolTree& tree;
  const DefinitionOverlay& overlay;
  RangeCache& cache;

  // Searches the layers already replayed in this pass. Slots past `used` are reused, with their
  // fields reset and their defs cleared, so storage is kept from frame to frame.
  const RangeCache::Replayed& Layer(std::string_view name) const {
    for (std::size_t i = 0; i < cache.used; ++i)
      if (cache.layers[i].name == name) return cache.layers[i];
    // The vector grows only when every slot is in use.
    if (cache.used == cache.layers.size()) cache.layers.emplace_back();
    RangeCache::Replayed& r = cache.layers[cache.used++];
    r.name = name;
    r.rules = detail::FindRangeRules(name);
    r.defs.clear();
    r.end = r.lastSize = r.base = 0;
    const ProtocolItem* entry = cache.FindEntry(tree, name);
    r.entryFound = entry != nullptr;
    // A missing entry still takes a slot, with entryFound false, so later lines of that protocol
    // return at once.
    if (!entry) return r;
    r.base = entry->BaseOffset();
    long end = 0, lastSize = 0;
    Replay(
        DefinitionList(*entry, &overlay), r.base,
        [&](std::string_view label, long start, long size) {
          r.defs.push_back({label, int(start), int(size)});
          return false;
        },
        end, lastSize);
    r.end = int(end);
    r.lastSize = int(lastSize);
    return r;
  }
  // Gives the same answer as FieldOf: the first cached definition whose label contains `label`.
  FieldRange Field(std::string_view name, std::string_view label) const {
    const RangeCache::Replayed& r = Layer(name);
    FieldRange out{r.entryFound, r.base, 0, 0};
    for (const RangeCache::Replayed::Def& d : r.defs) {
      if (!Contains(d.label, label)) continue;
      out.start = d.start;
      out.length = d.size;
      break;
    }
    return out;
  }
  FieldRange End(std::string_view name) const {
    const RangeCache::Replayed& r = Layer(name);
    return FieldRange{r.entryFound, r.base, r.end, r.lastSize};
  }
  const detail::RangeRules* Rules(std::string_view name) const { return Layer(name).rules; }
};

// Parses "Name: label = value". The name is the text before the first colon. The label starts two
// characters after the colon and ends at "=", less one trailing space: "IP: Total Length = 40, Hex
// = 0028" gives "IP" and "Total Length".
template <class Lookup>
std::optional<ByteRange> FieldLine(const Lookup& lookup, std::string_view t, std::size_t eq, int shift,
                                   int frameLength) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = t.substr(0, colon);
  std::string_view label;
  // When "=" comes less than two characters after the colon, the label stays empty and matches the
  // first definition.
  if (colon + 2 <= eq) {
    std::size_t end = eq;
    if (end > colon + 2 && t[end - 1] == ' ') --end;
    label = t.substr(colon + 2, end - (colon + 2));
  }
  const FieldRange r = lookup.Field(name, label);
  if (!r.entryFound) return std::nullopt;
  const detail::RangeRules* rules = lookup.Rules(name);
  // The field's start and the layer's base are both moved by the layer's shift before the rules or
  // the cut see them.
  detail::FieldLineFacts line{t, label, eq, r.start + shift, r.length, r.base + shift, frameLength};
  if (rules && rules->field) return rules->field(line);
  return detail::CutRange(line.start, line.start + line.length, frameLength);
}

// A header line selects its whole layer, from base to end, moved by shift. "DLC" instead covers
// the Ethernet header, its length grown by the shift of the tag bytes.
template <class Lookup>
std::optional<ByteRange> HeaderLine(const Lookup& lookup, std::string_view t, int shift, int frameLength) {
  const std::string_view name = TextBeforeFirst(t, ':');
  if (name == "DLC") return detail::CutRange(0, kEthernetHeaderLength + shift, frameLength);
  const FieldRange r = lookup.End(name);
  if (!r.entryFound) return std::nullopt;
  const detail::RangeRules* rules = lookup.Rules(name);
  const detail::LayerFacts layer{r.base, r.start, shift, frameLength};
  if (rules && rules->header) return rules->header(layer);
  return detail::CutRange(layer.base + layer.shift, layer.end + layer.shift, frameLength);
}

template <class Lookup>
std::optional<ByteRange> RangeOfText(const Lookup& lookup, std::string_view t, int shift, int frameLength,
                                     bool byMouse) {
  if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
    // The data-link block: the addresses, the VLAN tags (tag N the Nth
    // four bytes after the source address) and the type or length, which
    // the tags' bytes (the block's shift) move.
    if (Contains(t, "DLC:  ")) {
      if (Contains(t, "DLC:  Dest")) return detail::CutRange(0, 6, frameLength);
      if (Contains(t, "DLC:  Source")) return detail::CutRange(6, 12, frameLength);
      if (Contains(t, "DLC:  Ethertype"))
        return detail::CutRange(12 + shift, kEthernetHeaderLength + shift, frameLength);
      // Tag N starts (N - 1) tag lengths after byte 12, so tag 1 starts right after the source
      // address. N below 1 selects nothing.
      if (t.starts_with(kVlanTagLinePrefix)) {
        const long n = ToInt(t.substr(kVlanTagLinePrefix.size()));
        if (n < 1) return std::nullopt;
        const long at = 12 + (n - 1) * kVlanTagLength;
        return detail::CutRange(at, at + kVlanTagLength, frameLength);
      }
    }
    // The 802.3 length holds the same bytes as the Ethertype and is moved by the shift in the same
    // way.
    if (Contains(t, "802.3 length")) return detail::CutRange(12 + shift, kEthernetHeaderLength + shift, frameLength);
    return FieldLine(lookup, t, eq, shift, frameLength);
  }
  // Lines without "=" select bytes only when they contain "--" and were chosen with the mouse.
  if (Contains(t, "--") && byMouse) return HeaderLine(lookup, t, shift, frameLength);
  return std::nullopt;
}

// Each header item carries its layer's shift; its lines take it over.
void AssignItems(const CachedLookup& lookup, std::vector<DecodeItem>& items, const int* layerShift,
                 int frameLength) {
  // At the top level layerShift is null, so top items keep their own shift; every child takes its
  // parent's.
  for (DecodeItem& item : items) {
    if (layerShift) item.shift = *layerShift;
    const std::string_view t = item.text;
    // Header lines (no "=", a "--") select their layer by mouse only.
    item.byMouseOnly = t.find('=') == std::string_view::npos && Contains(t, "--");
    // Ranges are always computed as if chosen by mouse, so header lines get theirs too;
    // byMouseOnly tells views when to use them.
    const std::optional<ByteRange> r = RangeOfText(lookup, t, item.shift, frameLength, true);
    // A line that selects nothing gets start and length 0.
    item.start = r ? r->start : 0;
    item.length = r ? r->end - r->start : 0;
    AssignItems(lookup, item.children, &item.shift, frameLength);
  }
}

}  // namespace

FieldRange FindFieldRange(const ProtocolItem& searchRoot, std::string_view name, std::string_view label,
                          const DefinitionOverlay* overlay) {
  const ProtocolItem* entry = FindProtocolEntry(searchRoot, name);
  // With no entry, the default FieldRange has entryFound false.
  if (!entry) return {};
  return FieldOf(*entry, label, overlay);
}

FieldRange FindLayerEnd(const ProtocolItem& searchRoot, std::string_view name, const DefinitionOverlay* overlay) {
  const ProtocolItem* entry = FindProtocolEntry(searchRoot, name);
  if (!entry) return {};
  return EndOf(*entry, overlay);
}

std::optional<ByteRange> SelectionRange(const ProtocolTree& tree, std::string_view t, int shift, int frameLength,
                                        bool byMouse, const DefinitionOverlay* overlay) {
  // This path uses no cache, so each call searches the tree again.
  return RangeOfText(TreeLookup{tree.Root(), overlay}, t, shift, frameLength, byMouse);
}

// The remembered entries are dropped when another tree or a new version is seen. Misses are
// remembered too, as null.
const ProtocolItem* RangeCache::FindEntry(const ProtocolTree& tree, std::string_view name) {
  if (tree_ != &tree || version_ != tree.Version()) {
    tree_ = &tree;
    version_ = tree.Version();
    known_.clear();
  }
  for (const Known& k : known_)
    if (k.name == name) return k.entry;
  const ProtocolItem* entry = FindProtocolEntry(tree.Root(), name);
  known_.push_back({std::string(name), entry});
  return entry;
}

void AssignLineRanges(const ProtocolTree& protocols, const DefinitionOverlay& overlay, RangeCache& cache,
                      DecodeTree& tree, int frameLength) {
  // used is reset before and after the pass, so no replayed layer serves another pass, since the
  // overlay may change in between; only the storage is kept.
  cache.used = 0;
  AssignItems(CachedLookup{protocols, overlay, cache}, tree.items, nullptr, frameLength);
  cache.used = 0;
}

}  // namespace tramlet

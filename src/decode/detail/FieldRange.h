// The bytes behind a decode-tree line: the definitions of the line's
// protocol are replayed as the field walker laid them out, and the byte
// range that selecting the line highlights in the byte pane follows. The
// detail decoder gives every line its range this way when it builds the
// tree (AssignLineRanges); views read the range from the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/detail/DecodeTree.h"
#include "decode/detail/DefinitionOverlay.h"
#include "decode/detail/RangeRules.h"
#include "files/ProtocolTree.h"

namespace tramlet {

struct FieldRange {
  bool entryFound = false;
  int base = 0;    // the entry's base offset
  int start = 0;   // 0 when nothing matched
  int length = 0;
};

// Finds the protocol entry named `name` (protocol entries only, never a field
// definition whose first word happens to be the name) below `searchRoot`,
// depth-first, and the first of its definitions whose label contains
// `label`: its position and size (1 for a bit field). With an overlay, the
// definitions a decode rewrote stand for the entry's own.
FieldRange FindFieldRange(const ProtocolItem& searchRoot, std::string_view name, std::string_view label,
                          const DefinitionOverlay* overlay = nullptr);
// The whole-layer form: start = the position after the last definition (the
// layer's end), length = the last definition's size.
FieldRange FindLayerEnd(const ProtocolItem& searchRoot, std::string_view name,
                        const DefinitionOverlay* overlay = nullptr);

// The text of the data-link block's line of VLAN tag N (1 for the tag after
// the source address): this prefix, N, then the tag's values.
inline constexpr std::string_view kVlanTagLinePrefix = "DLC:  VLAN tag ";

// The bytes that selecting the decode-tree line `text` highlights, for a
// frame of `frameLength` bytes, when the line's layer has shift `shift`
// (its DecodeItem::shift); nothing when the line selects no bytes. Header
// lines select their layer only when chosen with the mouse. The range is cut
// to the frame's bytes.
std::optional<ByteRange> SelectionRange(const ProtocolTree& tree, std::string_view text, int shift,
                                        int frameLength, bool byMouse = true,
                                        const DefinitionOverlay* overlay = nullptr);

// What AssignLineRanges keeps between frames: protocol entries found by
// name (while the tree stays as it is, ProtocolTree::Version) and the
// storage of the replayed definitions.
class RangeCache {
 public:
  const ProtocolItem* FindEntry(const ProtocolTree& tree, std::string_view name);

  struct Replayed {
    struct Def {
      std::string_view label;
      int start = 0;
      int size = 0;
    };
    std::string_view name;
    const detail::RangeRules* rules = nullptr;  // the protocol's own, if any
    bool entryFound = false;
    int base = 0;
    int end = 0;       // after the last definition
    int lastSize = 0;  // the last definition's size
    std::vector<Def> defs;
  };
  std::vector<Replayed> layers;  // of the frame being ranged
  std::size_t used = 0;

 private:
  struct Known {
    std::string name;
    const ProtocolItem* entry;
  };
  std::uint64_t version_ = ~std::uint64_t{0};
  const ProtocolTree* tree_ = nullptr;
  std::vector<Known> known_;
};

// Gives every line of `tree` (decoded from a frame of `frameLength` bytes)
// the range SelectionRange gives its text with its layer's shift, from the
// definitions as the decode left them. The header items carry the shifts;
// their lines are given them here.
void AssignLineRanges(const ProtocolTree& protocols, const DefinitionOverlay& overlay, RangeCache& cache,
                      DecodeTree& tree, int frameLength);

}  // namespace tramlet

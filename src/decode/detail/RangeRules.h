// Internal: the byte-range rules of the protocols whose decode-tree lines do
// not select their definition's bytes as they stand. FieldRange.cpp applies
// them; each protocol names its own in its descriptor (decode/Protocols.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "decode/detail/DecodeTree.h"

namespace tramlet::detail {

// A field line: its text, its label, where its "=" is, and the definition
// the label found; start and base already moved by the layer's shift, so
// base is where the layer starts in the frame.
struct FieldLineFacts {
  std::string_view text;
  std::string_view label;
  std::size_t eq = std::string_view::npos;
  long start = 0;
  long length = 0;
  long base = 0;
  int frameLength = 0;
};

// A layer's header line: the entry's base, the end of its definitions (both
// as the entry places them) and the layer's shift.
struct LayerFacts {
  long base = 0;
  long end = 0;
  long shift = 0;
  int frameLength = 0;
};

using FieldRangeRule = std::optional<ByteRange> (*)(const FieldLineFacts&);
using HeaderRangeRule = std::optional<ByteRange> (*)(const LayerFacts&);

struct RangeRules {
  FieldRangeRule field = nullptr;    // null: the definition's bytes
  HeaderRangeRule header = nullptr;  // null: base to end, shifted
};

// The rules of the protocol named `name` (exactly), or null.
const RangeRules* FindRangeRules(std::string_view name);

// [start, end) cut to the frame's bytes; nothing when it is empty.
inline std::optional<ByteRange> CutRange(long start, long end, int frameLength) {
  if (start < 0) start = 0;
  if (end > frameLength) end = frameLength;
  if (end <= start) return std::nullopt;
  return ByteRange{int(start), int(end)};
}

}  // namespace tramlet::detail

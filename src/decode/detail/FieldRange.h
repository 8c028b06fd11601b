// The bytes behind a decode-tree line: the definitions of the line's
// protocol are replayed as the field walker laid them out, and the byte
// range that selecting the line highlights in the byte pane follows.
#pragma once

#include <optional>
#include <string_view>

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
// `label`: its position and size (1 for a bit field).
FieldRange FindFieldRange(const ProtocolItem& searchRoot, std::string_view name, std::string_view label);
// The whole-layer form: start = the position after the last definition (the
// layer's end), length = the last definition's size.
FieldRange FindLayerEnd(const ProtocolItem& searchRoot, std::string_view name);

// A half-open byte range [start, end).
struct ByteRange {
  int start = 0;
  int end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The bytes that selecting the decode-tree line `text` highlights, for a
// frame of `frameLength` bytes decoded with network shift `shift`; nothing
// when the line selects no bytes. Header lines select their layer only when
// chosen with the mouse. The range is cut to the frame's bytes.
std::optional<ByteRange> SelectionRange(const ProtocolTree& tree, std::string_view text, int shift,
                                        int frameLength, bool byMouse = true);

}  // namespace tramlet

// Internal: the state of one run of the field walker over a protocol entry,
// shared by the walker and the per-protocol routines of the variable parts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"
#include "decode/detail/DecodeTree.h"
#include "decode/detail/DefinitionOverlay.h"
#include "files/ProtocolTree.h"

namespace tramlet::detail {

struct Walk {
  const ProtocolTree& tree;
  DefinitionOverlay& overlay;    // where the rewritten definitions go
  FrameBytes frame;              // reads: past the captured bytes they give 0
  std::span<std::uint8_t> block; // the window's block, written only by the repair
  LayerOffsets layers;           // where each layer really starts in this frame
  bool repair = false;
  DecodeItem& header;            // the layer's header item in the decode tree
  std::string name;              // the protocol name of the entry
  int image = 0;
  const ProtocolItem* entry = nullptr;
  long base = 0;                 // the entry's base offset
  // The layer's shift: its real start in this frame less the base (the
  // base assumes an untagged frame with 20-byte IP and TCP headers).
  long shift = 0;
  long g = 0;                    // offset of the next field from the base
  int bitsLeft = 8;              // bits not yet taken of the byte at g
  // The entry's definitions once this frame rewrote them (null before).
  DefinitionOverlay::Definitions* rewritten = nullptr;

  // Frame position of byte k of the next field.
  long Pos(long k = 0) const { return base + g + shift + k; }
  // Where the layer starts in this frame.
  long Start() const { return base + shift; }
  // True when the n bytes from pos all lie inside the captured frame.
  bool Inside(long pos, long n) const { return pos >= 0 && n >= 0 && pos + n <= frame.length(); }
  int length() const { return frame.length(); }

  // Adds the line name + ": " + text under the layer's header.
  void Add(std::string_view text) {
    DecodeItem& item = header.children.emplace_back();
    item.image = image;
    item.text.reserve(name.size() + 2 + text.size());
    item.text.append(name).append(": ").append(text);
  }
  // Definitions of the entry, rewritten to describe this frame.
  DefinitionOverlay::Definitions& Rewrite() {
    if (!rewritten) rewritten = &overlay.Writable(*entry);
    return *rewritten;
  }
  void ClearDefinitions() { Rewrite().clear(); }
  void AddDefinition(std::string text) { Rewrite().push_back(std::move(text)); }
  std::size_t DefinitionCount() const { return rewritten ? rewritten->size() : entry->children.size(); }
  std::string_view Definition(std::size_t i) const {
    return rewritten ? std::string_view((*rewritten)[i]) : std::string_view(entry->children[i]->text);
  }
};

// A routine for the variable part of one protocol. `label` is the walked
// definition's label, `index` its place among the entry's definitions. It
// adds the lines, rewrites the definitions, and returns the index of the
// definition the walk goes on with.
using VariableRoutine = std::size_t (*)(Walk& walk, std::string_view label, std::size_t index);

// The routine for a protocol name (exact), or null.
VariableRoutine FindVariableRoutine(std::string_view name);

// The frame's bytes from pos, count of them, as characters (CP950; a zero
// byte adds nothing).
void AppendFrameChars(std::string& out, const FrameBytes& frame, long pos, long count);
// The zero-terminated text at pos inside the captured frame; returns the
// number of bytes before the zero (or before the end of the frame).
long ZeroTerminatedText(const FrameBytes& frame, long pos, std::string* out);

}  // namespace tramlet::detail

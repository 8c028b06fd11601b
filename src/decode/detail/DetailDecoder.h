// The detail decoding of a selected frame: rebuilds the decode tree from the
// frame's bytes and the protocol definition tree, field by field. The
// variable protocols rewrite their definitions to describe the frame, in an
// overlay the decoder owns (the shared tree is only read); every line gets
// its byte range from those definitions as the tree is built (FieldRange.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"
#include "decode/FrameRow.h"
#include "decode/detail/DecodeTree.h"
#include "decode/detail/DefinitionOverlay.h"
#include "decode/detail/FieldRange.h"
#include "files/ProtocolTree.h"

namespace tramlet {

class FrameTable;

// One's-complement checksum of the bytes, each 16-bit word's first byte taken
// as its low byte, an odd last byte added alone, complemented. Compare it with
// a checksum field read low byte first.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

class DetailDecoder {
 public:
  explicit DetailDecoder(ProtocolTree& tree);

  // Restores the definitions that earlier decodes rewrote, before the frame
  // of `row` is decoded: by the protocol the row's summary names (its text
  // up to the first ":"), and the TCP entry for every TCP frame. Only the
  // decoder's overlay changes; the shared tree was never rewritten.
  void ResetVariableDefinitions(const FrameBytes& frame, const FrameRow& row);

  // The definitions of protocol `name` as the decodes left them: the
  // rewritten ones, else the entry's own (empty without an entry).
  std::vector<std::string> Definitions(std::string_view name) const;

  // Rebuilds `out` for the frame in `block` (the window's 4 x length block;
  // `length` significant bytes) shown by `row`. With `repair`, checksums are
  // recomputed, written into the block and shown as correct.
  void DecodeFrameDetail(std::span<std::uint8_t> block, int length, const FrameRow& row, DecodeTree& out,
                         bool repair = false);

  // What selecting a packet-list row does: reset the definitions, then
  // decode the row's frame: `block` holds it (`length` significant bytes;
  // a window passes its EditableData when repairing, else its bytes or a
  // copy of them).
  void ShowFrame(std::span<std::uint8_t> block, std::int16_t length, const FrameRow& row, DecodeTree& out,
                 bool repair = false);
  // The same for frame row.FrameIndex() of a window's tables in memory.
  void ShowFrame(FrameTable& frames, const FrameRow& row, DecodeTree& out, bool repair = false);

  // Adds the layer whose protocol entry contains `key`, its fields read
  // `shift` bytes after the positions the entry gives them (the layer's real
  // start less the entry's base); false (nothing added) when no entry does.
  bool DecodeLayer(std::string_view key, DecodeTree& out, int image, int shift = 0);

  // The field walker: finds the entry whose text contains name + spaceKey
  // below `searchRoot` and adds one line per field under `header`, the
  // layer lying `shift` bytes after the entry's base.
  void DecodeFields(DecodeItem& header, const ProtocolItem& searchRoot, std::string_view name, int image,
                    std::string_view spaceKey, int shift = 0);

  ProtocolTree& Tree() { return tree_; }
  // The definitions rewritten for the frames decoded so far.
  const DefinitionOverlay& Overlay() const { return overlay_; }

 private:
  void AddLinkBlock(const FrameRow& row, DecodeTree& out);
  void AddLayers(const FrameRow& row, DecodeTree& out);

  // The entry the walker uses for a protocol: the first item, depth-first,
  // whose text contains name + " " + key (remembered while the tree stays
  // as it is).
  const ProtocolItem* FindWalkedEntry(const ProtocolItem& searchRoot, std::string_view needle);

  ProtocolTree& tree_;
  DefinitionOverlay overlay_;
  RangeCache ranges_;
  struct WalkedEntry {
    const ProtocolItem* searchRoot;
    std::string needle;
    const ProtocolItem* entry;
  };
  std::vector<WalkedEntry> walkedEntries_;
  std::uint64_t walkedVersion_ = ~std::uint64_t{0};
  // The frame of the rebuild in progress.
  std::span<std::uint8_t> block_;
  int length_ = 0;
  LayerOffsets layout_;  // where its layers really start
  bool repair_ = false;
};

}  // namespace tramlet

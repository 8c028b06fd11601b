// The detail decoding of a selected frame: rebuilds the decode tree from the
// frame's bytes and the protocol definition tree, field by field, and keeps
// the definitions of the variable protocols describing the decoded frame so
// that the byte range of any line can be found again (FieldRange.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"
#include "decode/FrameRow.h"
#include "decode/detail/DecodeTree.h"
#include "decode/detail/DefinitionFiles.h"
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
  // up to the first ":"), and the TCP entry for every TCP frame.
  void ResetVariableDefinitions(const FrameBytes& frame, const FrameRow& row);

  // Rebuilds `out` for the frame in `block` (the window's 4 x length block;
  // `length` significant bytes) shown by `row`. With `repair`, checksums are
  // recomputed, written into the block and shown as correct.
  void DecodeFrameDetail(std::span<std::uint8_t> block, int length, const FrameRow& row,
                         DecodeTree& out, bool repair = false);

  // What selecting a packet-list row does: reset the definitions, then
  // decode frame row.FrameIndex() of the window's tables.
  void ShowFrame(FrameTable& frames, const FrameRow& row, DecodeTree& out, bool repair = false);

  // Adds the layer whose protocol entry contains `key`; false (nothing
  // added) when no entry does.
  bool DecodeLayer(std::string_view key, DecodeTree& out, int image);

  // The field walker: finds the entry whose text contains name + spaceKey
  // below `searchRoot` and adds one line per field under `header`.
  void DecodeFields(DecodeItem& header, const ProtocolItem& searchRoot, std::string_view name,
                    int image, std::string_view spaceKey);

  ProtocolTree& Tree() { return tree_; }

 private:
  void AddLinkBlock(const FrameRow& row, DecodeTree& out);
  void AddLayers(const FrameRow& row, DecodeTree& out);

  ProtocolTree& tree_;
  DefinitionFiles files_;
  // The frame of the rebuild in progress.
  std::span<std::uint8_t> block_;
  int length_ = 0;
  int shift_ = 0;
  bool repair_ = false;
};

}  // namespace tramlet

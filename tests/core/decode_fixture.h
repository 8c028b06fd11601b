// The detail decoder over the shipped protocol definitions: lists fixture
// frames as the window does (row builder) and decodes them as a selection
// does, giving each decode line with the byte range selecting it highlights.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frames/CapturedFrame.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/detail/FieldRange.h"
#include "decode/summary/RowBuilder.h"
#include "files/ProtocolTree.h"
#include "core/frame_builders.h"

namespace tramlet::test {

struct DecodedLine {
  std::string text;
  int depth = 0;
  std::optional<ByteRange> range;
};

class DecodeFixture {
 public:
  explicit DecodeFixture(std::filesystem::path folder = std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol")
      : rows_(tree_), decoder_(tree_) {
    tree_.LoadProtocolFolder(folder);
  }

  // Lists the frame as the next row of the window.
  int List(const Bytes& frame) {
    const int index = frames_.Add(frame);
    FrameRow& row = list_.emplace_back();
    RowFacts facts;
    rows_.BuildFrameRow(frames_.Bytes(index), "2024/03/05 10:20:30.456", index, row, facts);
    return index;
  }
  // Selects the row of frame `index`: its decode, and every line's range.
  std::vector<DecodedLine> Select(int index, bool repair = false) {
    decoder_.ShowFrame(frames_, list_[std::size_t(index)], tree, repair);
    std::vector<DecodedLine> lines;
    for (int n = 1; n <= tree.LineCount(); ++n) {
      const DecodeItem* item = tree.Line(n);
      lines.push_back({item->text, tree.LineDepth(n), item->Selection()});
    }
    return lines;
  }
  std::vector<DecodedLine> Decode(const Bytes& frame) { return Select(List(frame)); }

  const FrameRow& Row(int index) const { return list_[std::size_t(index)]; }
  FrameTable& Frames() { return frames_; }
  ProtocolTree& Tree() { return tree_; }
  DetailDecoder& Decoder() { return decoder_; }
  DecodeTree tree;

 private:
  ProtocolTree tree_;
  RowBuilder rows_;
  DetailDecoder decoder_;
  FrameTable frames_;
  std::vector<FrameRow> list_;
};

// "start-end" of a line's range, "-" when it selects nothing.
inline std::string RangeText(const std::optional<ByteRange>& r) {
  return r ? std::to_string(r->start) + "-" + std::to_string(r->end) : "-";
}

// Every line of `lines` as "text | range", for comparing whole decodes.
inline std::vector<std::string> Listing(const std::vector<DecodedLine>& lines) {
  std::vector<std::string> out;
  for (const DecodedLine& l : lines) out.push_back(std::string(std::size_t(2 * l.depth), ' ') + l.text + " | " + RangeText(l.range));
  return out;
}

}  // namespace tramlet::test

namespace tramlet::test {

// Fills the IPv4 header checksum and the ICMP, IGMP, PIM, TCP or UDP
// checksum of an Ethernet II or PPPoE frame, as a sender would.
inline void FillChecksums(Bytes& f) {
  auto sum = [&](std::size_t from, std::size_t n, std::uint32_t s) {
    for (std::size_t i = 0; i < n; i += 2)
      s += std::uint32_t(f[from + i] << 8 | (i + 1 < n ? f[from + i + 1] : 0));
    return s;
  };
  auto fold = [](std::uint32_t s) {
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return std::uint16_t(~s);
  };
  const std::size_t ip = (f[12] == 0x88 && f[13] == 0x64) ? 22 : 14;
  const std::size_t ihl = std::size_t(f[ip] & 0x0F) * 4;
  PutBe16(f, ip + 10, 0);
  PutBe16(f, ip + 10, fold(sum(ip, ihl, 0)));
  const std::size_t t = ip + ihl;
  const std::size_t len = std::size_t(f[ip + 2] << 8 | f[ip + 3]) - ihl;
  const std::uint8_t proto = f[ip + 9];
  std::uint32_t pseudo = sum(ip + 12, 8, 0) + proto + std::uint32_t(len);
  if (proto == 1 || proto == 2 || proto == 103) {
    PutBe16(f, t + 2, 0);
    PutBe16(f, t + 2, fold(sum(t, len, 0)));
  } else if (proto == 6) {
    PutBe16(f, t + 16, 0);
    PutBe16(f, t + 16, fold(sum(t, len, pseudo)));
  } else if (proto == 17) {
    PutBe16(f, t + 6, 0);
    std::uint16_t c = fold(sum(t, len, pseudo));
    PutBe16(f, t + 6, c == 0 ? 0xFFFF : c);
  }
}

inline Bytes WithChecksums(Bytes f) {
  FillChecksums(f);
  return f;
}

}  // namespace tramlet::test

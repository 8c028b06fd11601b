// What the fuzz targets of the user-editable definition files share: the
// shipped protocol definitions (Protocol/*.Pro) read once, a tree built from
// them as the program builds it from its Protocol folder (every file in
// file-name order) with one file's text replaced by the input, and the seed
// frames (seeds/rows) listed and decoded over such a tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzBench.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/summary/RowBuilder.h"
#include "files/ProtocolTree.h"

namespace tramlet::fuzz {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts of the shipped definition files, in file-name order.
inline const std::vector<std::string>& ShippedDefinitions() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol"))
      if (e.path().extension() == ".Pro") files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(ReadWhole(f));
    if (out.empty()) std::abort();
    return out;
  }();
  return texts;
}

// Loads the shipped definitions into an empty tree, the one of index
// `replaced` as `text` instead (none when replaced is past the end).
inline void LoadDefinitions(ProtocolTree& tree, std::size_t replaced, std::string_view text) {
  const std::vector<std::string>& shipped = ShippedDefinitions();
  for (std::size_t i = 0; i < shipped.size(); ++i) tree.LoadProtocolText(i == replaced ? text : shipped[i], false);
}

// The frames of seeds/rows, read once.
inline const std::vector<std::vector<std::uint8_t>>& SeedFrames() {
  static const std::vector<std::vector<std::uint8_t>> frames = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(TRAMLET_SOURCE_DIR) / "tests/fuzz/seeds/rows"))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : files) {
      const std::string bytes = ReadWhole(f);
      if (!bytes.empty()) out.emplace_back(bytes.begin(), bytes.end());
    }
    if (out.empty()) std::abort();
    return out;
  }();
  return frames;
}

// Lists every seed frame through a row builder over `tree` (store slot 0 of
// the bench), then shows each row in a detail decoder over it, with and
// without the checksum repair: every decode line's byte range must lie in its
// frame. (The decode target also checks each range against the one its text
// gives; here that search over the tree would take half the time.)
inline void ListAndDecodeSeedFrames(ProtocolTree& tree) {
  Workbench& bench = Bench();
  RowBuilder builder(tree);
  builder.ResetFragments();
  builder.ResetTimes();
  CaptureWindow window;
  for (const std::vector<std::uint8_t>& frame : SeedFrames()) {
    const std::size_t n = std::min(frame.size(), std::size_t(kMaxFrameLength));
    bench.Store().LoadSlot(0, std::span(frame).first(n), std::int16_t(n), std::span("2026/12/13 10:00:00.000"));
    AddFrameRow(window, builder, bench.Store().Slot(0));
  }
  DetailDecoder decoder(tree);
  DecodeTree lines;
  for (const FrameRow& row : window.rows) {
    for (bool repair : {false, true}) {
      decoder.ShowFrame(window.frames, row, lines, repair);
      const int length = window.frames.Length(row.FrameIndex());
      for (int k = 1; k <= lines.LineCount(); ++k) {
        const DecodeItem& line = *lines.Line(k);
        const auto r = line.Selection();
        if (r && (r->start < 0 || r->end > length || r->start >= r->end)) std::abort();
      }
    }
  }
}

}  // namespace tramlet::fuzz

// The filter files: the "Filter" page's three condition lists and the checked
// items of its protocol tree, kept from one run to the next in Config/.
//
// List files ("MACFilter.Con", "IPFilter.Con", "PortFilter.Con"): one 342-byte
// record per non-empty row, at most 10, no header. Each record is laid out as a
// whole 10-row text block, and record k carries its row in slot k:
//   0            2  selected tab when written (16-bit little-endian)
//   2 + 4k       4  Dir text
//   42 + 15k    15  Item 1 text
//   192 + 15k   15  Item 2 text
// Texts are CP950 and NUL-terminated; a text that fills its slot ends at the
// zero in the first byte after it. Readers take at most the slot's width from
// slot k; writers leave every other byte zero, except for an item text longer
// than its slot (an IPv6 address): slot k holds its first 15 bytes and four
// slots of the same block that record k leaves unused hold the whole text, up
// to 59 bytes, NUL-terminated (slots 6..9 for k = 0..4, slots 1..4 for
// k = 5..9). A reader that knows this takes the whole text when slot k is
// full and the whole text begins with it; one that does not reads the first
// 15 bytes, which it converts like any text that is not a dotted address.
//
// Tree file ("PortFilterTree.Con"): one 12-byte record per checked item below
// the root, depth-first: 16-bit image index (1 plain, 2 container), then the
// item's text in 10 bytes, NUL-terminated.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "filter/CaptureFilter.h"

namespace tramlet {

inline constexpr std::string_view kMacFilterFile = "MACFilter.Con";
inline constexpr std::string_view kIpFilterFile = "IPFilter.Con";
inline constexpr std::string_view kPortFilterFile = "PortFilter.Con";
inline constexpr std::string_view kFilterTreeFile = "PortFilterTree.Con";

inline constexpr std::size_t kFilterListRecordSize = 342;
inline constexpr std::size_t kFilterDirOffset = 2;
inline constexpr std::size_t kFilterDirWidth = 4;
inline constexpr std::size_t kFilterItem1Offset = 42;
inline constexpr std::size_t kFilterItem2Offset = 192;
inline constexpr std::size_t kFilterItemWidth = 15;
inline constexpr std::size_t kFilterLongItemWidth = 4 * kFilterItemWidth;  // with its zero
inline constexpr std::size_t kFilterTreeRecordSize = 12;
inline constexpr std::size_t kFilterTreeTextWidth = 10;

using FilterListRecord = std::array<std::uint8_t, kFilterListRecordSize>;
using FilterTreeRecord = std::array<std::uint8_t, kFilterTreeRecordSize>;

// Record k (0..9) of a list file: the row in slot k, the tab in front. A Dir
// text longer than its slot is cut to it; an item text is kept whole up to 59
// bytes (see above).
FilterListRecord EncodeFilterListRecord(int k, std::int16_t tab, const FilterRow& row);
// The row slot k of a record carries, and the record's tab.
FilterRow DecodeFilterListRecord(const FilterListRecord& record, int k, std::int16_t& tab);

// Restores the page from the files in configDir, as the page does when it is
// created: each list gets the rows of its file followed by empty rows up to
// 10 (a missing file gives 10 empty rows); the tab of the last record read
// (MAC file first, Port file last) becomes the selected tab, which stays as it
// was when no file holds a record; every tree item named by a tree record is
// checked with that record's image. Missing or unreadable files are skipped.
void LoadFilterFiles(const std::filesystem::path& configDir, CaptureFilter& filter);

// Saves the page into configDir. Each file is replaced whole, or not at all:
// one that cannot be written completely (a full disk) keeps its old
// contents, and the others are still saved. Nothing is written into a
// folder that belongs to another user (see SettingsFolderRefusal). Returns
// false when any file was not saved; `error`, when given, then says why
// (one line per file).
bool SaveFilterFiles(const std::filesystem::path& configDir, const CaptureFilter& filter,
                     std::string* error = nullptr);

}  // namespace tramlet

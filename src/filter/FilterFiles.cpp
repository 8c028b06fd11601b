#include "filter/FilterFiles.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/AtomicFile.h"
#include "common/Text.h"

namespace tramlet {
namespace {

constexpr std::array<std::string_view, kFilterListCount> kListFiles = {kMacFilterFile, kIpFilterFile,
                                                                       kPortFilterFile};

// A UTF-8 text as CP950 in a slot of `width` bytes (cut to fit).
void PutText(std::span<std::uint8_t> record, std::size_t offset, std::size_t width,
             std::string_view utf8) {
  const std::string cp950 = Utf8ToCp950(utf8);
  std::memcpy(record.data() + offset, cp950.data(), std::min(width, cp950.size()));
}

std::string GetText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width) {
  return Cp950ToUtf8(record.subspan(offset, width), true);
}

void PutLe16(std::span<std::uint8_t> record, std::int16_t value) {
  record[0] = std::uint8_t(std::uint16_t(value) & 0xFF);
  record[1] = std::uint8_t(std::uint16_t(value) >> 8);
}

std::int16_t GetLe16(std::span<const std::uint8_t> record) {
  return std::int16_t(record[0] | record[1] << 8);
}

template <std::size_t N>
bool ReadRecord(std::ifstream& in, std::array<std::uint8_t, N>& record) {
  in.read(reinterpret_cast<char*>(record.data()), std::streamsize(N));
  return in.gcount() == std::streamsize(N);  // a short last record is ignored
}

void LoadList(const std::filesystem::path& path, std::vector<FilterRow>& rows, bool& tabSeen,
              std::int16_t& tab) {
  rows.clear();
  std::ifstream in(path, std::ios::binary);
  FilterListRecord record{};
  for (int k = 0; in && k < kFilterListRows && ReadRecord(in, record); ++k) {
    rows.push_back(DecodeFilterListRecord(record, k, tab));
    tabSeen = true;
  }
  rows.resize(kFilterListRows);
}

void LoadTree(const std::filesystem::path& path, FilterProtocolTree& tree) {
  std::ifstream in(path, std::ios::binary);
  FilterTreeRecord record{};
  while (in && ReadRecord(in, record)) {
    const int image = GetLe16(record) == kFilterImageContainer ? kFilterImageContainer
                                                               : kFilterImagePlain;
    const std::string text = GetText(record, 2, kFilterTreeTextWidth);
    tree.ForEach([&](FilterTreeItem& item) {
      if (item.text != text) return;
      item.checked = true;
      item.image = image;
    });
  }
}

// The records of a list file: one per row whose Item 1 is not blank.
std::vector<std::uint8_t> ListFileBytes(const std::vector<FilterRow>& rows, std::int16_t tab) {
  std::vector<std::uint8_t> bytes;
  int k = 0;
  for (const FilterRow& row : rows) {
    if (k >= kFilterListRows) break;
    FilterRow saved = row;
    saved.item1 = std::string(TrimRight(row.item1));
    if (saved.item1.empty()) continue;
    const FilterListRecord record = EncodeFilterListRecord(k++, tab, saved);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The records of the tree file: one per checked item, depth-first.
std::vector<std::uint8_t> TreeFileBytes(const FilterProtocolTree& tree) {
  std::vector<std::uint8_t> bytes;
  tree.ForEach([&](const FilterTreeItem& item) {
    if (!item.checked) return;
    FilterTreeRecord record{};
    PutLe16(record, std::int16_t(item.image));
    // Nine bytes at most, so the text keeps its terminating zero.
    PutText(record, 2, kFilterTreeTextWidth - 1, item.text);
    bytes.insert(bytes.end(), record.begin(), record.end());
  });
  return bytes;
}

// Replaces one file whole (a failed write leaves the old one); a failure
// adds its reason to `errors`.
bool SaveFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& errors) {
  std::string error;
  if (WriteFileAtomically(path, bytes, error)) return true;
  if (!errors.empty()) errors += '\n';
  errors += error;
  return false;
}

// Where an item text longer than its slot is kept whole: four slots of the
// same block that the record does not use and that do not touch slot k or
// the byte after it (slots 6..9 for rows 0..4, slots 1..4 for rows 5..9).
// Slot k holds the text's first 15 bytes, as a reader that knows only the
// slots takes it.
std::size_t LongItemOffset(std::size_t blockOffset, std::size_t slot) {
  return blockOffset + kFilterItemWidth * (slot <= 4 ? 6 : 1);
}

void PutItem(std::span<std::uint8_t> record, std::size_t blockOffset, std::size_t slot,
             std::string_view utf8) {
  const std::string cp950 = Utf8ToCp950(utf8);
  const std::size_t at = blockOffset + kFilterItemWidth * slot;
  std::memcpy(record.data() + at, cp950.data(), std::min(kFilterItemWidth, cp950.size()));
  if (cp950.size() <= kFilterItemWidth) return;
  // The whole text, cut to its room less the terminating zero.
  std::memcpy(record.data() + LongItemOffset(blockOffset, slot), cp950.data(),
              std::min(kFilterLongItemWidth - 1, cp950.size()));
}

std::string GetItem(std::span<const std::uint8_t> record, std::size_t blockOffset, std::size_t slot) {
  const auto inSlot = record.subspan(blockOffset + kFilterItemWidth * slot, kFilterItemWidth);
  const bool full = std::find(inSlot.begin(), inSlot.end(), 0) == inSlot.end();
  if (full) {
    // A longer text is taken only when it begins with the slot's bytes, so a
    // record from a writer that leaves the other slots zero reads as before.
    const auto whole = record.subspan(LongItemOffset(blockOffset, slot), kFilterLongItemWidth);
    const auto end = std::find(whole.begin(), whole.end(), 0);
    if (end != whole.end() && std::size_t(end - whole.begin()) > kFilterItemWidth &&
        std::equal(inSlot.begin(), inSlot.end(), whole.begin()))
      return Cp950ToUtf8(whole.first(std::size_t(end - whole.begin())), true);
  }
  return Cp950ToUtf8(inSlot, true);
}

}  // namespace

FilterListRecord EncodeFilterListRecord(int k, std::int16_t tab, const FilterRow& row) {
  FilterListRecord record{};
  if (k < 0 || k >= kFilterListRows) return record;
  const auto slot = std::size_t(k);
  PutLe16(record, tab);
  // The last slot of each text block ends where the next block (or the record)
  // begins; an earlier slot's full-width text ends at the next slot's first
  // byte, which is zero in this record.
  PutText(record, kFilterDirOffset + kFilterDirWidth * slot, kFilterDirWidth, row.dir);
  PutItem(record, kFilterItem1Offset, slot, row.item1);
  PutItem(record, kFilterItem2Offset, slot, row.item2);
  return record;
}

FilterRow DecodeFilterListRecord(const FilterListRecord& record, int k, std::int16_t& tab) {
  FilterRow row;
  tab = GetLe16(record);
  if (k < 0 || k >= kFilterListRows) return row;
  const auto slot = std::size_t(k);
  row.dir = GetText(record, kFilterDirOffset + kFilterDirWidth * slot, kFilterDirWidth);
  row.item1 = GetItem(record, kFilterItem1Offset, slot);
  row.item2 = GetItem(record, kFilterItem2Offset, slot);
  return row;
}

void LoadFilterFiles(const std::filesystem::path& configDir, CaptureFilter& filter) {
  bool tabSeen = false;
  std::int16_t tab = filter.selectedTab();
  for (int list = 0; list < kFilterListCount; ++list)
    LoadList(configDir / kListFiles[std::size_t(list)], filter.List(list), tabSeen, tab);
  if (tabSeen) filter.setSelectedTab(tab);
  LoadTree(configDir / kFilterTreeFile, filter.Tree());
}

bool SaveFilterFiles(const std::filesystem::path& configDir, const CaptureFilter& filter,
                     std::string* error) {
  std::string errors = SettingsFolderRefusal(configDir);
  if (!errors.empty()) {
    if (error) *error = std::move(errors);
    return false;
  }
  bool ok = true;
  for (int list = 0; list < kFilterListCount; ++list)
    ok = SaveFile(configDir / kListFiles[std::size_t(list)],
                  ListFileBytes(filter.List(list), filter.selectedTab()), errors) && ok;
  ok = SaveFile(configDir / kFilterTreeFile, TreeFileBytes(filter.Tree()), errors) && ok;
  if (error) *error = std::move(errors);
  return ok;
}

}  // namespace tramlet

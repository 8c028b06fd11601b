#include "capture/ListSort.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>

#include "common/Text.h"

namespace tramlet {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Each distinct text once, upper-cased, in chunks that never move (the
// views of the lookup stay valid).
class TextPool {
 public:
  std::uint32_t Add(std::string_view text) {
    upper_.assign(text);
    for (char& c : upper_) c = Upper(c);
    if (auto it = ids_.find(upper_); it != ids_.end()) return it->second;
    const std::string_view kept = Keep(upper_);
    const auto id = std::uint32_t(texts_.size());
    texts_.push_back(kept);
    ids_.emplace(kept, id);
    return id;
  }
  std::size_t size() const { return texts_.size(); }
  std::string_view Text(std::uint32_t id) const { return texts_[id]; }

  // Rank of every text in byte order (equal texts are one text).
  std::vector<std::uint32_t> Ranks() const {
    const std::size_t n = texts_.size();
    // The first 8 bytes as a big-endian number decide most comparisons.
    std::vector<std::uint64_t> prefix(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t p = 0;
      for (std::size_t b = 0; b < 8; ++b)
        p = p << 8 | (b < texts_[i].size() ? std::uint8_t(texts_[i][b]) : 0u);
      prefix[i] = p;
    }
    std::vector<std::uint32_t> sorted(n);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
      return texts_[a] < texts_[b];
    });
    std::vector<std::uint32_t> rank(n);
    for (std::size_t r = 0; r < n; ++r) rank[sorted[r]] = std::uint32_t(r);
    return rank;
  }

 private:
  std::string_view Keep(std::string_view text) {
    constexpr std::size_t kChunk = 1 << 20;
    if (chunks_.empty() || used_ + text.size() > chunkSize_) {
      chunkSize_ = std::max(kChunk, text.size());
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkSize_));
      used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0, chunkSize_ = 0;
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::string upper_;
};

struct Key {
  long long number = 0;
  std::uint32_t text = 0;
  bool isNumber = false;
};

// Sorts positions by a 64-bit key, ties in position order (as a stable sort
// of the positions would leave them).
std::vector<int> OrderByKey(std::vector<std::pair<std::uint64_t, int>>& keyed) {
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  return order;
}

}  // namespace

int CompareListTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::vector<int> SortedOrder(CaptureWindow& window, int column, bool flag, const ProgressFn& progress) {
  const int count = window.RowCount();
  std::vector<int> order(std::size_t(std::max(count, 0)));
  std::iota(order.begin(), order.end(), 0);
  if (count <= 1 || column < 0 || column >= kFrameColumnCount) return order;

  std::vector<Key> keys(static_cast<std::size_t>(count));
  TextPool pool;
  bool anyNumber = false, anyText = false;
  std::string text;
  VisitRows(
      window,
      [&](int pos, const FrameRow& row, const FrameBytes&) {
        if (pos < 0 || pos >= count) return;
        Key& key = keys[std::size_t(pos)];
        long long value = -1;
        if (column == kColNumber) value = row.number;
        if (column == kColLength) value = row.length;
        if (value >= 0) {
          // A number's text: digits only.
          char digits[24];
          const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
          key.isNumber = true;
          key.number = value;
          key.text = pool.Add(std::string_view(digits, std::size_t(end - digits)));
        } else {
          text = row.Column(column);
          key.isNumber = AllDigits(text);
          if (key.isNumber) key.number = ToInt(text);
          key.text = pool.Add(text);
        }
        (key.isNumber ? anyNumber : anyText) = true;
      },
      progress);

  if (!anyText) {
    // Numbers only: ascending with the flag, descending without.
    std::vector<std::pair<std::uint64_t, int>> keyed(static_cast<std::size_t>(count));
    for (int pos = 0; pos < count; ++pos) {
      const auto biased = std::uint64_t(keys[std::size_t(pos)].number) ^ (std::uint64_t(1) << 63);
      keyed[std::size_t(pos)] = {flag ? biased : ~biased, pos};
    }
    return OrderByKey(keyed);
  }
  if (!anyNumber) {
    // Texts only: descending with the flag, ascending without.
    const std::vector<std::uint32_t> rank = pool.Ranks();
    const std::uint32_t top = std::uint32_t(pool.size());
    std::vector<std::pair<std::uint64_t, int>> keyed(static_cast<std::size_t>(count));
    for (int pos = 0; pos < count; ++pos) {
      const std::uint32_t r = rank[keys[std::size_t(pos)].text];
      keyed[std::size_t(pos)] = {flag ? top - r : r, pos};
    }
    return OrderByKey(keyed);
  }
  // Numbers and texts together: the rule pair by pair, as the list has
  // always compared them.
  const std::vector<std::uint32_t> rank = pool.Ranks();
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Key& x = keys[std::size_t(a)];
    const Key& y = keys[std::size_t(b)];
    if (x.isNumber && y.isNumber) return flag ? x.number < y.number : x.number > y.number;
    const std::uint32_t rx = rank[x.text], ry = rank[y.text];
    return flag ? rx > ry : rx < ry;
  });
  return order;
}

}  // namespace tramlet

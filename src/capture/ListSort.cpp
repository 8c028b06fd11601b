#include "capture/ListSort.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#include "common/Text.h"

namespace tramlet {
namespace {

// Sort keys of a million rows take a few hundred megabytes for a moment:
// asked for in large pages where the system has them, they cost a page
// fault per 2 MB instead of per 4 kB.
template <class T>
struct LargePages {
  using value_type = T;
  static constexpr std::size_t kLarge = std::size_t(2) << 20;
  LargePages() = default;
  template <class U>
  LargePages(const LargePages<U>&) {}
  static std::size_t Mapped(std::size_t n) { return (n * sizeof(T) + kLarge - 1) / kLarge * kLarge; }
  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, Mapped(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, Mapped(n), MADV_HUGEPAGE);  // a hint only
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, Mapped(n));
  }
  template <class U>
  bool operator==(const LargePages<U>&) const {
    return true;
  }
};
template <class T>
using LargeVector = std::vector<T, LargePages<T>>;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Every row's text, upper-cased, in one buffer, with the first 16 bytes as
// two big-endian numbers that decide most comparisons.
class Texts {
 public:
  void Reserve(std::size_t rows) {
    keys_.reserve(rows);
    bytes_.reserve(rows * 64);
  }
  void Add(std::string_view text, int pos) {
    Entry e;
    e.offset = bytes_.size();
    e.length = std::uint32_t(text.size());
    e.pos = pos;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = Upper(text[i]);
      bytes_.push_back(c);
      if (i < 8) {
        e.prefix |= std::uint64_t(std::uint8_t(c)) << (56 - 8 * i);
      } else if (i < 16) {
        e.prefix2 |= std::uint64_t(std::uint8_t(c)) << (56 - 8 * (i - 8));
      }
    }
    keys_.push_back(e);
  }

  // The rank of each position's text in byte order (equal texts, one rank),
  // by position; `ranks` gets the number of ranks. Positions of equal texts
  // come out in position order in `sorted`.
  std::vector<std::uint32_t> Ranks(std::vector<int>& sorted, std::uint32_t& ranks) {
    std::sort(keys_.begin(), keys_.end(), [this](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
      const int c = CompareRest(a, b);
      return c != 0 ? c < 0 : a.pos < b.pos;
    });
    std::vector<std::uint32_t> rank(keys_.size());
    sorted.resize(keys_.size());
    ranks = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const Entry &a = keys_[i], &b = keys_[i == 0 ? 0 : i - 1];
      if (i > 0 && (a.prefix != b.prefix || a.prefix2 != b.prefix2 || CompareRest(a, b) != 0)) ++ranks;
      rank[std::size_t(keys_[i].pos)] = ranks;
      sorted[i] = keys_[i].pos;
    }
    ranks += keys_.empty() ? 0 : 1;
    return rank;
  }

 private:
  struct Entry {
    std::uint64_t prefix = 0, prefix2 = 0;
    std::size_t offset = 0;
    std::uint32_t length = 0;
    int pos = 0;
  };
  // What the prefixes do not hold: the text from its 17th byte.
  std::string_view Rest(const Entry& e) const {
    return e.length > 16 ? std::string_view(bytes_.data() + e.offset + 16, e.length - 16)
                         : std::string_view();
  }
  // Byte order of two texts whose prefixes are equal (their first 16 bytes,
  // a shorter one padded with NULs, whose length then tells).
  int CompareRest(const Entry& a, const Entry& b) const {
    const int c = Rest(a).compare(Rest(b));
    if (c != 0) return c;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
  }

  LargeVector<char> bytes_;
  LargeVector<Entry> keys_;
};

// The text of a column that holds one (not "No." or "長度").
std::string_view TextColumn(const FrameRow& row, int column) {
  switch (column) {
    case kColDest: return row.dest;
    case kColSource: return row.source;
    case kColSummary: return row.summary;
    case kColRelTime: return row.relTime;
    case kColDelta: return row.deltaTime;
    case kColReceived: return row.receiveTime;
    default: return {};
  }
}

struct Key {
  long long number = 0;
  bool isNumber = false;
};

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

  LargeVector<Key> keys(static_cast<std::size_t>(count));
  const bool numbers = column == kColNumber || column == kColLength;
  if (numbers) {
    // Numbers only, from the index: no row is built.
    for (int pos = 0; pos < count; ++pos) {
      const int k = window.FrameIndexAt(pos);
      keys[std::size_t(pos)].number = column == kColNumber
                                          ? (long long)k + 1
                                          : (window.InPlace() ? window.Length(k) : window.Row(pos).length);
    }
    if (progress) progress(count, count);
  }
  Texts texts;
  bool anyNumber = numbers, anyText = false;
  if (!numbers) {
    texts.Reserve(std::size_t(count));
    VisitRows(
        window,
        [&](int pos, const FrameRow& row, const FrameBytes&) {
          if (pos < 0 || pos >= count) return;
          Key& key = keys[std::size_t(pos)];
          const std::string_view text = TextColumn(row, column);
          key.isNumber = AllDigits(text);
          if (key.isNumber) key.number = ToInt(text);
          (key.isNumber ? anyNumber : anyText) = true;
          texts.Add(text, pos);
        },
        progress);
  }
  if (!anyText) {
    // Numbers only: ascending with the flag, descending without; equal
    // numbers in list order.
    LargeVector<std::pair<std::uint64_t, int>> keyed(static_cast<std::size_t>(count));
    for (int pos = 0; pos < count; ++pos) {
      const auto biased = std::uint64_t(keys[std::size_t(pos)].number) ^ (std::uint64_t(1) << 63);
      keyed[std::size_t(pos)] = {flag ? biased : ~biased, pos};
    }
    std::sort(keyed.begin(), keyed.end());
    for (int i = 0; i < count; ++i) order[std::size_t(i)] = keyed[std::size_t(i)].second;
    return order;
  }
  std::vector<int> sorted;
  std::uint32_t ranks = 0;
  const std::vector<std::uint32_t> rank = texts.Ranks(sorted, ranks);
  if (!anyNumber) {
    // Texts only: ascending without the flag; descending with it, equal
    // texts still in list order.
    if (!flag) return sorted;
    order.clear();
    for (std::size_t end = sorted.size(); end > 0;) {
      std::size_t begin = end - 1;
      while (begin > 0 && rank[std::size_t(sorted[begin - 1])] == rank[std::size_t(sorted[end - 1])]) --begin;
      order.insert(order.end(), sorted.begin() + std::ptrdiff_t(begin), sorted.begin() + std::ptrdiff_t(end));
      end = begin;
    }
    return order;
  }
  // Numbers and texts together: the rule pair by pair, as the list has
  // always compared them.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Key& x = keys[std::size_t(a)];
    const Key& y = keys[std::size_t(b)];
    if (x.isNumber && y.isNumber) return flag ? x.number < y.number : x.number > y.number;
    const std::uint32_t rx = rank[std::size_t(a)], ry = rank[std::size_t(b)];
    return flag ? rx > ry : rx < ry;
  });
  return order;
}

}  // namespace tramlet

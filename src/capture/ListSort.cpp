#include "capture/ListSort.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <thread>

#include "capture/FileFrames.h"
#include "common/Text.h"

namespace tramlet {
namespace {

// Sort keys of millions of rows take some hundred megabytes for a moment:
// asked for in large pages where the system has them, they cost a page
// fault per 2 MB instead of per 4 kB. Mapped memory costs only what is
// touched, so a reserve for the worst case is free.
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

// ---- numbers -------------------------------------------------------------------

// An int as an unsigned key of the same order.
std::uint32_t Biased(int v) { return std::uint32_t(v) ^ 0x80000000u; }

// Positions 0..n-1 by ascending key, equal keys in position order: a stable
// LSD radix sort by 16-bit digits, as many digits as the keys' range needs
// (one for lengths).
std::vector<int> OrderByKeys(const LargeVector<std::uint32_t>& keys) {
  const std::size_t n = keys.size();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  if (n < 2) return order;
  const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
  const std::uint32_t base = *lo, range = *hi - *lo;
  std::vector<int> next(n);
  std::vector<std::uint32_t> count(std::size_t(1) << 16 | 1);
  for (int shift = 0; shift < 32 && (range >> shift) != 0; shift += 16) {
    std::fill(count.begin(), count.end(), 0);
    for (const std::uint32_t k : keys) ++count[((k - base) >> shift & 0xFFFF) + 1];
    for (std::size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
    for (const int pos : order) next[count[(keys[std::size_t(pos)] - base) >> shift & 0xFFFF]++] = pos;
    order.swap(next);
  }
  return order;
}

// ---- texts ---------------------------------------------------------------------
//
// Texts are ordered a chunk at a time: a pass over the rows keeps, for every
// row still to be placed, the next bytes of its text (upper-cased), as many
// as the key budget allows; the rows are then sorted by those bytes eight at
// a time (an MSD radix sort: each run of rows whose eight bytes are equal is
// sorted by the next eight). Runs whose texts are equal as far as the chunks
// go but longer are left for another pass, which builds the rows again and
// keeps their next bytes. Ten million rows of summaries need one pass; a
// hundred million a few, in the same budget.

// Bytes of a row's text a pass keeps at most (a multiple of 8, < 2^15).
constexpr std::size_t kMaxChunk = 4096;
constexpr std::uint16_t kContinues = 0x8000;

// Bytes appended to a mapping that grows in place (or moves, without a
// copy): only what is written is touched, and nothing is cleared first.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { Reserve(0); }
  void Reserve(std::size_t bytes) {
    if (base_) ::munmap(base_, capacity_);
    base_ = nullptr;
    size_ = capacity_ = 0;
    if (bytes == 0) return;
    void* p =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
    base_ = static_cast<char*>(p);
    capacity_ = bytes;
  }
  char* Grow(std::size_t bytes) {
    if (capacity_ - size_ < bytes) {
      const std::size_t more = std::max(capacity_ * 2, size_ + bytes);
      void* p = ::mremap(base_, capacity_, more, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
      base_ = static_cast<char*>(p);
      capacity_ = more;
    }
    char* p = base_ + size_;
    size_ += bytes;
    return p;
  }
  std::size_t size() const { return size_; }
  const char* data() const { return base_; }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// The chunks of one pass: the bytes of each row's text from the depth the
// pass reads at after the first eight (those are in the row's pair),
// upper-cased, behind a 2-byte header (the bytes kept, counting those
// eight; kContinues when the text goes on past them). Each thread of the
// pass writes an arena of its own; a chunk is found by a 32-bit reference:
// the arena in the top bit, then the offset (in units of 8 bytes, chunks
// aligned, should an arena pass 2 GB).
class Chunks {
 public:
  static constexpr int kArenas = 2;

  // For `rows` chunks in about `budget` bytes.
  void Reset(std::size_t rows, std::size_t budget) {
    rows_ = rows;
    budget_ = budget;
    used_ = stored_ = 0;
    // A chunk takes at least its header; caps are set for a few hundred
    // rows at a time, so the arenas may pass the budget by those too.
    const std::size_t most = budget + rows * (kHeader + 7) + kArenas * kRefresh * kMaxChunk;
    shift_ = most > kOffsetMask ? 3 : 0;
    if ((most >> shift_) > kOffsetMask) throw std::bad_alloc();
    for (Writer& w : writers_) {
      w.arena.Reserve(std::min(most, budget / kArenas + rows * kHeader + (std::size_t(1) << 20)));
      w.cap = 8;
      w.used = w.stored = 0;
      w.untilRefresh = 0;
    }
    // Reference 0: an empty text, for a row no visit reached.
    const std::uint16_t none = 0;
    std::memcpy(writers_[0].arena.Grow(std::size_t(1) << shift_), &none, kHeader);
  }
  static constexpr std::uint32_t kEmpty = 0;

  // Keeps text[from...] in the next chunk of arena `arena`: as many bytes as
  // the budget left allows the rows still to come, at least the first 8.
  // Answers the chunk's reference.
  std::uint32_t Store(int arena, std::string_view text, std::size_t from) {
    Writer& w = writers_[arena];
    if (w.untilRefresh-- == 0) Refresh(w);
    const std::size_t have = text.size() > from ? text.size() - from : 0;
    const std::size_t take = std::min(have, w.cap);
    const auto header = std::uint16_t(take | (have > take ? kContinues : 0));
    const std::size_t rest = take > 8 ? take - 8 : 0;
    const std::size_t unit = std::size_t(1) << shift_;
    const std::size_t offset = w.arena.size();
    const std::size_t bytes = (kHeader + rest + unit - 1) / unit * unit;
    char* p = w.arena.Grow(bytes);
    if ((offset >> shift_) > kOffsetMask) throw std::bad_alloc();
    std::memcpy(p, &header, kHeader);
    for (std::size_t i = 0; i < rest; ++i) p[kHeader + i] = Upper(text[from + 8 + i]);
    w.used += bytes;
    ++w.stored;
    return std::uint32_t(arena) << 31 | std::uint32_t(offset >> shift_);
  }
  // Once the pass has written every chunk.
  void Finish() {
    for (int a = 0; a < kArenas; ++a) base_[a] = writers_[a].arena.data();
  }

  // The header of the chunk `at`: the bytes kept, kContinues.
  std::uint16_t Header(std::uint32_t at) const {
    std::uint16_t header;
    std::memcpy(&header, Chunk(at), kHeader);
    return header;
  }
  static std::size_t Kept(std::uint16_t header) { return header & (kContinues - 1); }
  // Bytes [8 level, 8 level + 8) of the chunk (level > 0) as a big-endian
  // number, zeros past its end.
  std::uint64_t Word(std::uint32_t at, std::size_t level) const {
    const char* p = Chunk(at);
    const std::size_t kept = Kept(Header(at)), from = 8 * level;
    if (from >= kept) return 0;
    p += kHeader + from - 8;
    std::uint64_t w = 0;
    if (kept - from >= 8) {
      std::memcpy(&w, p, 8);
      return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    }
    for (std::size_t i = 0; i < kept - from; ++i) w |= std::uint64_t(std::uint8_t(p[i])) << (56 - 8 * i);
    return w;
  }
  void Release() {
    for (Writer& w : writers_) w.arena.Reserve(0);
  }

 private:
  static constexpr std::size_t kHeader = sizeof(std::uint16_t);
  static constexpr std::size_t kOffsetMask = 0x7FFFFFFF;
  static constexpr int kRefresh = 256;  // rows a cap holds for
  struct Writer {
    Arena arena;
    std::size_t cap = 8, used = 0, stored = 0;
    int untilRefresh = 0;
  };
  // Accounts the writer's last rows and sets its cap for the next ones:
  // the budget left shared by the rows still to come.
  void Refresh(Writer& w) {
    const std::size_t used = used_.fetch_add(w.used) + w.used;
    const std::size_t stored = stored_.fetch_add(w.stored) + w.stored;
    w.used = w.stored = 0;
    w.untilRefresh = kRefresh - 1;
    const std::size_t left = used < budget_ ? budget_ - used : 0;
    const std::size_t share = left / (rows_ > stored ? rows_ - stored : 1);
    w.cap = std::clamp<std::size_t>((share > kHeader ? share - kHeader + 8 : 0) / 8 * 8, 8, kMaxChunk);
  }
  const char* Chunk(std::uint32_t at) const {
    return base_[at >> 31] + (std::size_t(at & kOffsetMask) << shift_);
  }

  std::size_t rows_ = 0, budget_ = 0;
  std::atomic<std::size_t> used_{0}, stored_{0};
  int shift_ = 0;
  Writer writers_[kArenas];
  const char* base_[kArenas] = {};
};

// The first eight bytes of a text (upper-cased) as a big-endian number.
std::uint64_t FirstWord(std::string_view text, std::size_t from) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8 && from + i < text.size(); ++i)
    w |= std::uint64_t(std::uint8_t(Upper(text[from + i]))) << (56 - 8 * i);
  return w;
}

// A row being sorted: eight bytes of its chunk, the chunk and the row's list
// position. Sorted by (word, position), so rows of equal texts keep their
// list order.
struct Pair {
  std::uint64_t word;
  std::uint32_t at;
  std::uint32_t pos;
};
bool operator<(const Pair& a, const Pair& b) { return a.word != b.word ? a.word < b.word : a.pos < b.pos; }

// A run of list order whose texts are equal up to `depth` bytes and go on.
struct Open {
  std::size_t begin, end, depth;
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

// Positions ordered by text (equal texts in position order), and where each
// new text starts in that order.
class TextOrder {
 public:
  TextOrder(CaptureWindow& window, int column, std::size_t budget, const ProgressFn& progress)
      : window_(window), column_(column), budget_(budget), progress_(progress) {}

  // Fills `order`, `newText` (order index -> its text differs from the one
  // before), `numbers` (positions whose text is digits, with their value)
  // and `anyText` (some text is not digits).
  void Run(std::vector<int>& order, std::vector<bool>& newText, std::vector<std::pair<int, int>>& numbers,
           bool& anyText);

 private:
  // One pass over the rows: the chunks of the open ones, their pairs.
  void Pass(bool first, std::vector<std::pair<int, int>>& numbers, bool& anyText);
  void Solve(Pair* pairs, std::size_t count, std::size_t at, std::size_t level, std::size_t depth);
  // A later pass's slot of an open position (its rank among them).
  std::size_t Slot(int pos) const {
    const std::size_t w = std::size_t(pos) >> 6;
    return rankBase_[w] + std::size_t(std::popcount(open_[w] & ((std::uint64_t(1) << (pos & 63)) - 1)));
  }

  CaptureWindow& window_;
  int column_;
  std::size_t budget_;  // what a pass may hold: the pairs, the chunks
  const ProgressFn& progress_;
  int count_ = 0;
  double progressFrom_ = 0, progressSpan_ = 0;

  std::vector<int>* order_ = nullptr;
  std::vector<bool>* newText_ = nullptr;
  std::vector<Open> runs_, nextRuns_;
  LargeVector<Pair> pairs_;
  Chunks chunks_;
  // A later pass: the open positions (a bit each, a rank every 64), and by
  // slot the pair and the depth to read from.
  std::vector<std::uint64_t> open_;
  std::vector<std::uint32_t> rankBase_;
  LargeVector<std::uint32_t> pairOf_, depthOf_;
};

void TextOrder::Pass(bool first, std::vector<std::pair<int, int>>& numbers, bool& anyText) {
  std::size_t rows = 0;
  for (const Open& r : runs_) rows += r.end - r.begin;
  if (!first) {
    // Slots in position order.
    open_.assign((std::size_t(count_) + 63) / 64, 0);
    for (const Open& r : runs_)
      for (std::size_t i = r.begin; i < r.end; ++i) {
        const int pos = (*order_)[i];
        open_[std::size_t(pos) >> 6] |= std::uint64_t(1) << (pos & 63);
      }
    rankBase_.resize(open_.size());
    std::size_t slots = 0;
    for (std::size_t w = 0; w < open_.size(); ++w) {
      rankBase_[w] = std::uint32_t(slots);
      slots += std::size_t(std::popcount(open_[w]));
    }
    pairOf_.assign(rows, 0);
    depthOf_.assign(rows, 0);
    std::size_t j = 0;
    for (const Open& r : runs_)
      for (std::size_t i = r.begin; i < r.end; ++i, ++j) {
        const std::size_t slot = Slot((*order_)[i]);
        pairOf_[slot] = std::uint32_t(j);
        depthOf_[slot] = std::uint32_t(r.depth);
      }
  }
  const std::size_t fixed = rows * (sizeof(Pair) + (first ? 0 : 2 * sizeof(std::uint32_t)));
  chunks_.Reset(rows, budget_ > fixed ? budget_ - fixed : 0);
  pairs_.resize(rows);
  if (first)
    for (std::size_t j = 0; j < rows; ++j) pairs_[j] = {0, Chunks::kEmpty, std::uint32_t(j)};
  const int count = count_;
  // Rows of a file are built on two threads (each page from its saved
  // state, by a builder of its own); the first pass's digit texts are
  // collected by each apart.
  std::vector<std::pair<int, int>> digits[Chunks::kArenas];
  bool texts[Chunks::kArenas] = {};
  const auto keep = [&](int thread, int pos, const FrameRow& row) {
    if (pos < 0 || pos >= count) return;
    const std::string_view text = TextColumn(row, column_);
    std::size_t j = std::size_t(pos), from = 0;
    if (first) {
      if (AllDigits(text)) {
        digits[thread].emplace_back(pos, ToInt(text));
      } else {
        texts[thread] = true;
      }
    } else {
      if ((open_[std::size_t(pos) >> 6] >> (pos & 63) & 1) == 0) return;
      const std::size_t slot = Slot(pos);
      j = pairOf_[slot];
      from = depthOf_[slot];
    }
    pairs_[j] = {FirstWord(text, from), chunks_.Store(thread, text, from), std::uint32_t(pos)};
  };
  const auto step = [&](int done, int total) {
    if (progress_ && total > 0)
      progress_(int(progressFrom_ + progressSpan_ * double(done) / double(total)), count);
  };
  if (window_.InPlace()) {
    const std::vector<int> positions = window_.file->Positions();
    const int threads = int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, Chunks::kArenas));
    window_.file->VisitOnThreads(
        threads,
        [&](int thread, int k, const FrameRow& row) {
          keep(thread, positions.empty() ? k : (k < int(positions.size()) ? positions[std::size_t(k)] : -1),
               row);
        },
        step);
  } else {
    VisitRows(
        window_, [&](int pos, const FrameRow& row, const FrameBytes&) { keep(0, pos, row); }, step);
  }
  chunks_.Finish();
  for (int t = 0; t < Chunks::kArenas; ++t) {
    numbers.insert(numbers.end(), digits[t].begin(), digits[t].end());
    anyText = anyText || texts[t];
  }
  pairOf_ = {};
  depthOf_ = {};
}

void TextOrder::Run(std::vector<int>& order, std::vector<bool>& newText,
                    std::vector<std::pair<int, int>>& numbers, bool& anyText) {
  count_ = window_.RowCount();
  order_ = &order;
  newText_ = &newText;
  order.resize(std::size_t(count_));
  std::iota(order.begin(), order.end(), 0);
  newText.assign(std::size_t(count_), false);
  anyText = false;
  if (count_ == 0) return;
  newText[0] = true;
  runs_ = {{0, std::size_t(count_), 0}};
  // The first pass takes most of the bar when it can hold whole texts.
  progressSpan_ = count_ * (budget_ / std::size_t(count_) >= 64 ? 0.9 : 0.5);
  for (bool first = true; !runs_.empty(); first = false) {
    Pass(first, numbers, anyText);
    progressFrom_ += progressSpan_;
    progressSpan_ = (count_ - progressFrom_) / 2;
    nextRuns_.clear();
    std::size_t j = 0;
    for (const Open& r : runs_) {
      Solve(pairs_.data() + j, r.end - r.begin, r.begin, 0, r.depth);
      j += r.end - r.begin;
    }
    runs_.swap(nextRuns_);
  }
  if (progress_) progress_(count_, count_);
  pairs_ = {};
  chunks_.Release();
}

// Sorts `count` pairs holding their chunks' word `level`, which sit at `at`
// in list order; their texts are equal up to `depth` + 8 level bytes.
void TextOrder::Solve(Pair* pairs, std::size_t count, std::size_t at, std::size_t level, std::size_t depth) {
  std::sort(pairs, pairs + count);
  std::vector<int>& order = *order_;
  for (std::size_t i = 0; i < count; ++i) order[at + i] = int(pairs[i].pos);
  const std::size_t known = 8 * (level + 1);
  for (std::size_t s = 0, t; s < count; s = t) {
    t = s + 1;
    while (t < count && pairs[t].word == pairs[s].word) ++t;
    if (s > 0) (*newText_)[at + s] = true;
    if (t - s == 1) continue;
    // Equal up to `known`. A text that ended there is a prefix of every
    // other: those come first, shorter before longer. The others go on to
    // the next eight bytes, or to another pass when one goes on past its
    // chunk.
    std::size_t ended = 0;
    bool unknown = false, sameLength = true;
    std::size_t endedKept = 0;
    for (std::size_t i = s; i < t; ++i) {
      const std::uint16_t header = chunks_.Header(pairs[i].at);
      const std::size_t kept = Chunks::Kept(header);
      if (kept > known) {
        pairs[i].word = chunks_.Word(pairs[i].at, level + 1);
      } else if ((header & kContinues) != 0) {
        unknown = true;
      } else {
        if (ended > 0 && kept != endedKept) sameLength = false;
        endedKept = kept;
        ++ended;
        pairs[i].word = 0;
      }
    }
    std::size_t rest = s;
    if (ended > 0) {
      const auto kept = [&](const Pair& p) {
        const std::uint16_t header = chunks_.Header(p.at);
        return Chunks::Kept(header) <= known && (header & kContinues) == 0 ? Chunks::Kept(header)
                                                                           : kMaxChunk + 1;
      };
      if (ended < t - s || !sameLength) {
        std::stable_sort(pairs + s, pairs + t,
                         [&](const Pair& x, const Pair& y) { return kept(x) < kept(y); });
        for (std::size_t i = s; i < t; ++i) {
          order[at + i] = int(pairs[i].pos);
          if (i > s && kept(pairs[i]) != kept(pairs[i - 1])) (*newText_)[at + i] = true;
        }
      }
      rest = s + ended;
    }
    if (t - rest < 2) continue;
    if (unknown) {
      nextRuns_.push_back({at + rest, at + t, depth + known});
    } else {
      Solve(pairs + rest, t - rest, at + rest, level + 1, depth);
    }
  }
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
  return SortedOrderWithin(window, column, flag, kListSortKeyBudget, progress);
}

std::vector<int> SortedOrderWithin(CaptureWindow& window, int column, bool flag, std::size_t keyBudget,
                                   const ProgressFn& progress) {
  const int count = window.RowCount();
  if (count <= 1 || column < 0 || column >= kFrameColumnCount) {
    std::vector<int> order(std::size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  // Numbers ascend with the flag and descend without; equal numbers keep
  // their list order either way.
  const auto key = [flag](int v) { return flag ? Biased(v) : ~Biased(v); };
  if (column == kColNumber || column == kColLength) {
    // From the index: no row is built.
    LargeVector<std::uint32_t> keys(static_cast<std::size_t>(count));
    for (int pos = 0; pos < count; ++pos) {
      const int k = window.FrameIndexAt(pos);
      keys[std::size_t(pos)] =
          key(column == kColNumber ? k + 1 : (window.InPlace() ? window.Length(k) : window.Row(pos).length));
    }
    if (progress) progress(count, count);
    return OrderByKeys(keys);
  }

  std::vector<int> order;
  std::vector<bool> newText;
  std::vector<std::pair<int, int>> numbers;  // positions whose text is digits
  bool anyText = false;
  TextOrder(window, column, keyBudget, progress).Run(order, newText, numbers, anyText);
  if (!anyText) {
    LargeVector<std::uint32_t> keys(static_cast<std::size_t>(count));
    for (const auto& [pos, value] : numbers) keys[std::size_t(pos)] = key(value);
    return OrderByKeys(keys);
  }
  if (numbers.empty()) {
    // Texts only: ascending without the flag; descending with it, equal
    // texts still in list order.
    if (!flag) return order;
    std::vector<int> reversed;
    reversed.reserve(order.size());
    for (std::size_t end = order.size(); end > 0;) {
      std::size_t begin = end - 1;
      while (!newText[begin]) --begin;
      reversed.insert(reversed.end(), order.begin() + std::ptrdiff_t(begin),
                      order.begin() + std::ptrdiff_t(end));
      end = begin;
    }
    return reversed;
  }
  // Numbers and texts together: the rule pair by pair, as the list has
  // always compared them (a number beside a text compares as text).
  std::vector<std::uint32_t> rank(static_cast<std::size_t>(count));
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && newText[i]) ++r;
    rank[std::size_t(order[i])] = r;
  }
  std::vector<int> value(static_cast<std::size_t>(count));
  std::vector<bool> isNumber(std::size_t(count), false);
  for (const auto& [pos, v] : numbers) {
    value[std::size_t(pos)] = v;
    isNumber[std::size_t(pos)] = true;
  }
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (isNumber[std::size_t(a)] && isNumber[std::size_t(b)])
      return flag ? value[std::size_t(a)] < value[std::size_t(b)]
                  : value[std::size_t(a)] > value[std::size_t(b)];
    const std::uint32_t ra = rank[std::size_t(a)], rb = rank[std::size_t(b)];
    return flag ? ra > rb : ra < rb;
  });
  return order;
}

}  // namespace tramlet

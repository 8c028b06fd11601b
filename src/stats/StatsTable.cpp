/*
 * Rows stay in rows_ in creation order, and a hash index maps each key to its row id. order_ holds
 * the ids bottom first, so InsertTop is an append and display row 0 is order_'s last entry. A cell
 * shows decimal text only when its counter bit is set. Sorting renders one column's text for every
 * row, merge-sorts the ids under the kind's process-wide direction flag, and reverses the result
 * into order_.
 */
#include "stats/StatsTable.h"

#include <charconv>

#include "common/Text.h"

namespace tramlet {
namespace {

// Decimal value like the C library's conversion (leading blanks, a sign,
// digits), wide enough for byte counters of a long capture.
std::int64_t NumberOf(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::int64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    // Stops taking digits once one more could overflow, so a longer digit run keeps the value read
    // so far.
    if (v > (INT64_MAX - 9) / 10) break;
    v = v * 10 + (t[i] - '0');
  }
  return negative ? -v : v;
}

// Folds only ASCII a-z to upper case and compares bytes as unsigned; on a common prefix the
// shorter text goes first.
int CompareUpper(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A stable merge sort that stays within its buffers whatever the comparison
// answers: the cell comparison mixes numeric and text order, which is no
// strict weak ordering, and the library sorts may run off the range then.
template <typename Compare>
void MergeSort(std::vector<int>& ids, Compare compare) {
  std::vector<int> buffer(ids.size());
  // Bottom-up passes merge runs of width 1, 2, 4 and so on from ids into buffer. A right-run id is
  // taken only when strictly less, which keeps equal cells in their previous order.
  for (std::size_t width = 1; width < ids.size(); width *= 2) {
    for (std::size_t lo = 0; lo < ids.size(); lo += 2 * width) {
      std::size_t mid = std::min(lo + width, ids.size()), hi = std::min(lo + 2 * width, ids.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = compare(ids[j], ids[i]) < 0 ? ids[j++] : ids[i++];
      while (i < mid) buffer[k++] = ids[i++];
      while (j < hi) buffer[k++] = ids[j++];
    }
    // Each pass writes every position of buffer, so the stale ids left in it after the swap are
    // never read.
    ids.swap(buffer);
  }
}

}  // namespace

StatsSortState& ProcessSortState(StatsKind kind) {
  // One static array for the whole process, so every window's table of a kind shares a column and
  // direction.
  static StatsSortState states[kStatsKindCount];
  return states[int(kind)];
}

void ResetProcessSortStates() {
  for (int k = 0; k < kStatsKindCount; ++k) ProcessSortState(StatsKind(k)) = StatsSortState{};
}

int CompareStatsCells(std::string_view t1, std::string_view t2, bool flag) {
  // Only t1 picks numeric mode, and t2 is then read by NumberOf up to its first non-digit: "12"
  // against "7x" compares 12 with 7. The text branch negates where the numeric one does not, so
  // one flag gives opposite directions.
  if (AllDigits(t1)) {
    std::int64_t a = NumberOf(t1), b = NumberOf(t2);
    int r = a < b ? -1 : (a > b ? 1 : 0);
    return flag ? r : -r;
  }
  int r = CompareUpper(t1, t2);
  return flag ? -r : r;
}

const StatsColumn& StatsTable::Column(int column) const {
  switch (kind_) {
    case StatsKind::Hosts: return kHostColumns[std::size_t(column)];
    case StatsKind::Ports: return kPortColumns[std::size_t(column)];
    case StatsKind::Protocols: break;
  }
  // The Protocols case falls through to here.
  return kProtocolColumns[std::size_t(column)];
}

void StatsTable::AppendCell(std::string& out, int row, int column) const {
  const Row& r = RowAt(row);
  if (column == 0) {
    out.append(r.key);
  } else if (column > 0 && column < ColumnCount() && r.Has(column)) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, r.Get(column));
    out.append(buf, res.ptr);
  }
}

std::string StatsTable::Cell(int row, int column) const {
  std::string s;
  AppendCell(s, row, column);
  return s;
}

StatsTable::Row* StatsTable::Find(std::string_view key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &rows_[std::size_t(it->second)];
}

StatsTable::Row& StatsTable::InsertTop(std::string_view key) {
  // The id is the row's position in rows_. Nothing here removes rows, so ids stay valid. A key
  // already indexed keeps pointing at its first row, so callers Find before inserting.
  int id = int(rows_.size());
  rows_.push_back(Row{std::string(key)});
  index_.emplace(std::string(key), id);
  order_.push_back(id);
  // Like the pointers from Find, this reference is invalidated by the next InsertTop when rows_
  // grows.
  return rows_.back();
}

void StatsTable::SortByColumn(int column) {
  if (order_.empty() || column < 0 || column >= ColumnCount()) return;
  StatsSortState& state = ProcessSortState(kind_);
  // A new column starts with the flag set; clicking the same column again flips it.
  state.flag = column != state.lastColumn ? true : !state.flag;
  state.lastColumn = column;
  const bool flag = state.flag;

  // Indexed by row id, so the comparison can look up a text without knowing display positions.
  std::vector<std::string> texts(rows_.size());
  std::vector<int> ids;
  ids.reserve(order_.size());
  for (int r = 0; r < RowCount(); ++r) {
    int id = IdAt(r);
    ids.push_back(id);
    AppendCell(texts[std::size_t(id)], r, column);
  }
  MergeSort(ids, [&](int a, int b) {
    return CompareStatsCells(texts[std::size_t(a)], texts[std::size_t(b)], flag);
  });
  // Reversed because order_ is bottom first, which puts the first id in comparison order at row 0.
  order_.assign(ids.rbegin(), ids.rend());

  bool digits = AllDigits(texts[std::size_t(ids.front())]);
  // Only the top row's text decides the arrow. A numeric column on a first click sorts ascending
  // with the smallest on top and shows Up. A text column on a first click sorts descending, digits
  // differs from flag, and it shows Down.
  arrow_ = (digits == flag) ? SortArrow::Up : SortArrow::Down;
  markedColumn_ = column;
}

}  // namespace tramlet

/*
 * Implements search and display filtering over a capture window's rows: typed text becomes a
 * SearchQuery, RowAnswers tests one row against it, and FindRow walks row positions in a circle,
 * asking a caller's predicate for each. Text matching is ASCII case-blind: MakeSearchQuery
 * lower-cases the needle once, and HasText lower-cases only the haystack side. ApplyDisplayFilter
 * writes each row's display flag through the window, reading frame bytes from the visit it runs.
 */
#include "capture/FrameSearch.h"

#include <algorithm>
#include <charconv>

namespace tramlet {
namespace {

// Only A–Z change, so case-blindness covers ASCII alone; other bytes, including UTF-8 sequences,
// must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool HasText(std::string_view haystack, std::string_view lowerNeedle) {
  // An empty needle matches every text, even an empty one.
  if (lowerNeedle.empty()) return true;
  const auto hit = std::search(haystack.begin(), haystack.end(), lowerNeedle.begin(), lowerNeedle.end(),
                               [](char a, char b) { return Lower(a) == b; });
  return hit != haystack.end();
}

// Depth first: returns at the first item whose own text, or any descendant's, holds the needle.
bool TreeHasText(const std::vector<DecodeItem>& items, std::string_view lowerNeedle) {
  for (const DecodeItem& item : items)
    if (HasText(item.text, lowerNeedle) || TreeHasText(item.children, lowerNeedle)) return true;
  return false;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

FrameBytes RowBytes(const CaptureWindow& window, const FrameRow& row) {
  const int k = row.FrameIndex();
  // A row whose frame index lies outside the window's frames yields empty bytes instead of a read.
  if (k < 0 || k >= window.FrameCount()) return {};
  return window.Bytes(k);
}

}  // namespace

bool RowKept(const DisplayFilter& filter, const CaptureWindow& window, const FrameRow& row) {
  if (filter.KeepsAll()) return true;
  return filter.Matches(FilterFrame{row.number, RowBytes(window, row), row.summary});
}

int ApplyDisplayFilter(CaptureWindow& window, const DisplayFilter* filter, const ProgressFn& progress) {
  // Without a real filter no row is built: flags are set directly and progress reports completion
  // at once.
  if (!filter || filter->KeepsAll()) {
    const int count = window.RowCount();
    for (int pos = 0; pos < count; ++pos) window.SetDisplayedAt(pos, true);
    if (progress) progress(count, count);
    return count;
  }
  int kept = 0;
  // VisitRows hands over each row's bytes, so the filter gets them here without a RowBytes lookup.
  VisitRows(
      window,
      [&](int pos, const FrameRow& row, const FrameBytes& bytes) {
        const bool keep = filter->Matches(FilterFrame{row.number, bytes, row.summary});
        window.SetDisplayedAt(pos, keep);
        kept += keep ? 1 : 0;
      },
      progress);
  return kept;
}

std::optional<SearchQuery> MakeSearchQuery(SearchKind kind, std::string_view text, FilterError& error) {
  error = {};
  SearchQuery query;
  query.kind = kind;
  switch (kind) {
    case SearchKind::Filter: {
      std::optional<DisplayFilter> filter = DisplayFilter::Compile(text, error);
      if (!filter) return std::nullopt;
      // A filter that keeps everything would match every row, so it is refused as a search.
      if (filter->KeepsAll()) {
        error = {0, 0, "an expression is needed"};
        return std::nullopt;
      }
      query.filter = std::move(*filter);
      return query;
    }
    case SearchKind::Text:
      if (text.empty()) {
        error = {0, 0, "a text is needed"};
        return std::nullopt;
      }
      // Lowered once here, so each later HasText call compares only against the haystack.
      for (char c : text) query.text += Lower(c);
      return query;
    case SearchKind::Bytes: {
      std::optional<std::vector<std::uint8_t>> bytes = ParseHexBytes(text, error);
      if (!bytes) return std::nullopt;
      if (bytes->empty()) {
        error = {0, 0, "a byte string is needed"};
        return std::nullopt;
      }
      query.bytes = std::move(*bytes);
      return query;
    }
    case SearchKind::Number: {
      const std::string_view digits = Trimmed(text);
      int number = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      // For example, " 12 " trims to "12" and gives 12, while "12a" leaves `end` short and "0"
      // fails the check number < 1. The error position is the trimmed text's offset within the
      // typed text.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number < 1) {
        error = {int(digits.data() - text.data()), int(digits.size()), "not a frame number"};
        return std::nullopt;
      }
      query.number = number;
      return query;
    }
  }
  // Reached only for a kind value outside the enum.
  return std::nullopt;
}

bool RowAnswers(const SearchQuery& query, const CaptureWindow& window, const FrameRow& row,
                const DecodeRowFn& decode) {
  switch (query.kind) {
    case SearchKind::Filter: return RowKept(query.filter, window, row);
    case SearchKind::Text: {
      if (HasText(row.summary, query.text)) return true;
      if (!decode) return false;
      DecodeTree tree;
      // Decoding is costly, so it runs only when the summary misses.
      decode(row, tree);
      return TreeHasText(tree.items, query.text);
    }
    case SearchKind::Bytes: return ContainsBytes(RowBytes(window, row).frame(), query.bytes);
    case SearchKind::Number: return row.number == query.number;
  }
  return false;
}

SearchHit FindRow(int count, int from, bool forward, const std::function<bool(int row)>& answers) {
  if (count <= 0) return {};
  const int step = forward ? 1 : -1;
  // An out-of-range `from` makes this a plain scan from one end, never marked wrapped.
  if (from < 0 || from >= count) {
    for (int r = forward ? 0 : count - 1; r >= 0 && r < count; r += step)
      if (answers(r)) return {r, false};
    return {};
  }
  // With count 5, from 3, forward: this loop tests row 4, then the wrap loop tests rows 0 to 3,
  // and a hit there is marked wrapped.
  for (int r = from + step; r >= 0 && r < count; r += step)
    if (answers(r)) return {r, false};
  // On from the other end, up to and including the row the search began at.
  for (int r = forward ? 0 : count - 1; r != from + step; r += step)
    if (answers(r)) return {r, true};
  return {};
}

}  // namespace tramlet

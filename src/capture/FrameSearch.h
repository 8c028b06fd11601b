// Search in a capture window: the next or previous listed frame that a
// display-filter expression keeps, whose summary or decode lines hold a
// text, or whose bytes hold a byte string; and the row of a frame number.
// The window shows the hit; this part only finds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CaptureWindow.h"
#include "decode/detail/DecodeTree.h"
#include "filter/DisplayFilter.h"

namespace tramlet {

// Whether `filter` keeps the row's frame (the frame's bytes from the
// window's tables, the row's summary text).
bool RowKept(const DisplayFilter& filter, const CaptureWindow& window, const FrameRow& row);

// Sets every row's display flag to the filter's verdict (every row shown
// without a filter or with one that keeps all), in one frame-order pass;
// returns the rows displayed. `progress` gets the rows done.
int ApplyDisplayFilter(CaptureWindow& window, const DisplayFilter* filter, const ProgressFn& progress = {});

enum class SearchKind { Filter, Text, Bytes, Number };

struct SearchQuery {
  SearchKind kind = SearchKind::Text;
  DisplayFilter filter;             // Filter
  std::string text;                 // Text: compared without regard to ASCII case
  std::vector<std::uint8_t> bytes;  // Bytes
  int number = 0;                   // Number: a frame's "No."
};

// The query of a typed text; nullopt with `error` set (position, reason)
// when the text is no expression, no byte string, or no frame number.
std::optional<SearchQuery> MakeSearchQuery(SearchKind kind, std::string_view text, FilterError& error);

// Decodes the frame of a row into a tree (Text searches read decode lines).
using DecodeRowFn = std::function<void(const FrameRow& row, DecodeTree& out)>;

// Whether the row's frame answers the query. `decode` is called only for a
// Text query whose text is not in the summary.
bool RowAnswers(const SearchQuery& query, const CaptureWindow& window, const FrameRow& row,
                const DecodeRowFn& decode);

struct SearchHit {
  int row = -1;          // the row found, -1 when none
  bool wrapped = false;  // the search went past the last (first) row and on from the other end
};

// Tests rows from the one after `from` (before it when !forward) up to the
// end, then from the other end up to `from` itself: the first row for which
// `answers` holds. `from` -1 starts at the first (last) row without wrapping.
SearchHit FindRow(int count, int from, bool forward, const std::function<bool(int row)>& answers);

}  // namespace tramlet

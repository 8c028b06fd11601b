// The packet list's sort by a column, for a window of any size.
//
// The rule: with the flag set numbers sort ascending and texts descending,
// without it the opposite; a text of digits only (an empty one too) is a
// number; a number beside a text compares as text; texts compare byte by
// byte with ASCII letters upper-cased; rows that compare equal keep their
// order (a stable sort). Whether the sort reads as ascending therefore
// depends on the first row's text: AllDigits(text) == flag.
//
// The keys are made in one pass over the window in frame order (in place,
// each page of rows built once): numbers as integers, each distinct text
// once, ranked once, so a million rows sort in well under the time the rows
// take to build.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "capture/CaptureWindow.h"

namespace tramlet {

// Upper-cased, byte by byte, as the list compares texts: <0, 0 or >0.
int CompareListTexts(std::string_view a, std::string_view b);

// The new list order of the window sorted by `column` (a FrameColumn): the
// row at position i comes from position order[i], as Reorder takes it.
// `progress` gets the rows whose keys are made.
std::vector<int> SortedOrder(CaptureWindow& window, int column, bool flag, const ProgressFn& progress = {});

// What SortedOrder lets the keys of one pass over the rows hold, in bytes.
constexpr std::size_t kListSortKeyBudget = std::size_t(384) << 20;
// SortedOrder with the keys of a pass held within about `keyBudget` bytes
// (at least some 20 bytes a row are taken whatever the budget): texts that
// a pass cannot tell apart are ordered by further passes.
std::vector<int> SortedOrderWithin(CaptureWindow& window, int column, bool flag, std::size_t keyBudget,
                                   const ProgressFn& progress = {});

}  // namespace tramlet

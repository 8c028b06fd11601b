// The packet list's sort by a column, for a window of any size.
//
// The rule: with the flag set numbers sort ascending and texts descending,
// without it the opposite; a text of digits only (an empty one too) is a
// number; a number beside a text compares as text; texts compare byte by
// byte with ASCII letters upper-cased; rows that compare equal keep their
// order (a stable sort). Whether the sort reads as ascending therefore
// depends on the first row's text: AllDigits(text) == flag.
//
// Numbers ("No.", "長度") come from the index without building a row and
// go through a radix sort. Texts are keyed in a pass over the window in
// frame order (in place, each page of rows built once, on two threads):
// each row's text from where the pass reads, upper-cased, as many bytes as
// the key budget allows, sorted eight bytes at a time; rows whose texts
// the pass could not tell apart are keyed again by a further pass from
// where they differ.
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
// The keys take what the texts need (16 bytes a row and the bytes that
// tell the texts apart), so ten million rows of summaries sort in one pass
// in some 600 MB; past the budget a pass keeps fewer bytes a row and the
// runs it cannot tell apart take more passes (each builds the rows again).
constexpr std::size_t kListSortKeyBudget = std::size_t(1) << 30;
// SortedOrder with the keys of a pass held within about `keyBudget` bytes
// (at least some 20 bytes a row are taken whatever the budget): texts that
// a pass cannot tell apart are ordered by further passes.
std::vector<int> SortedOrderWithin(CaptureWindow& window, int column, bool flag, std::size_t keyBudget,
                                   const ProgressFn& progress = {});

}  // namespace tramlet

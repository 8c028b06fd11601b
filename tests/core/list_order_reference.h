// The packet list's sort rule as a window has always applied it to its rows'
// texts, row by row: a stable sort, numbers against numbers, else texts. The
// core's sort is checked against it.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "capture/CaptureWindow.h"
#include "capture/ListSort.h"
#include "common/Text.h"

namespace tramlet::test {

inline std::vector<int> ReferenceOrder(const CaptureWindow& window, int column, bool flag) {
  std::vector<std::pair<std::string, int>> keys;
  for (int pos = 0; pos < window.RowCount(); ++pos) keys.emplace_back(window.Row(pos).Column(column), pos);
  std::stable_sort(keys.begin(), keys.end(), [flag](const auto& a, const auto& b) {
    if (AllDigits(a.first) && AllDigits(b.first)) {
      const long long x = ToInt(a.first), y = ToInt(b.first);
      return flag ? x < y : x > y;
    }
    const int c = CompareListTexts(a.first, b.first);
    return flag ? c > 0 : c < 0;
  });
  std::vector<int> order;
  order.reserve(keys.size());
  for (const auto& k : keys) order.push_back(k.second);
  return order;
}

}  // namespace tramlet::test

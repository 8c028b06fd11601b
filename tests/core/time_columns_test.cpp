#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames/TimeColumns.h"

namespace tramlet {
namespace {

struct Row {
  std::string received, rel, delta;
};

void ExpectColumns(const std::vector<Row>& rows) {
  TimeColumns tc;
  std::string rel, delta;
  for (const Row& r : rows) {
    tc.Next(r.received, rel, delta);
    EXPECT_EQ(rel, r.rel) << r.received;
    EXPECT_EQ(delta, r.delta) << r.received;
  }
}

TEST(TimeColumns, RelativeAndDelta) {
  ExpectColumns({{"2026/12/13 10:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/13 10:00:00.250", "00:00:00.250", "00:00:00.250"},
                 {"2026/12/13 11:01:01.250", "01:01:01.250", "01:01:01.000"}});
}

TEST(TimeColumns, AWholeSecondGapShowsOneSecond) {
  // The fraction is rounded before the seconds are split off.
  ExpectColumns({{"2026/12/13 10:00:00.999", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/13 10:00:01.999", "00:00:01.000", "00:00:01.000"},
                 {"2026/12/13 10:00:02.001", "00:00:01.002", "00:00:00.002"}});
}

TEST(TimeColumns, MidnightIsAnOrdinaryTimeAndGapsCrossIt) {
  ExpectColumns({{"2026/12/13 23:59:59.750", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:00.000", "00:00:00.250", "00:00:00.250"},
                 {"2026/12/14 00:00:00.125", "00:00:00.375", "00:00:00.125"}});
  // A list whose first frame arrived exactly at midnight keeps its base.
  ExpectColumns({{"2026/12/14 00:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:02.000", "00:00:02.000", "00:00:02.000"}});
}

TEST(TimeColumns, OutOfOrderFramesShowTheAbsoluteDifference) {
  ExpectColumns({{"2026/12/13 10:00:05.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/13 10:00:04.500", "00:00:00.500", "00:00:00.500"}});
}

TEST(TimeColumns, EveryNewListStartsAtZero) {
  TimeColumns tc;
  std::string rel, delta;
  tc.Next("2026/12/13 10:00:00.000", rel, delta);
  tc.Next("2026/12/13 10:00:03.000", rel, delta);
  tc.Reset();
  tc.Next("2026/12/13 12:00:00.000", rel, delta);
  EXPECT_EQ(rel, "00:00:00.000");
  EXPECT_EQ(delta, "00:00:00.000");
}

TEST(TimeColumns, LongCapturesShowHoursBeyondADay) {
  ExpectColumns({{"2026/12/13 10:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/15 10:00:00.000", "48:00:00.000", "48:00:00.000"}});
}

}  // namespace
}  // namespace tramlet

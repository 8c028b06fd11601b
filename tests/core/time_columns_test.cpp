/*
 * Tests TimeColumns, which turns each row's receive-time text into a relative column (time since
 * the first frame of the list) and a delta column (time since the previous frame), both written as
 * hours:minutes:seconds.milliseconds. ExpectColumns feeds one TimeColumns the rows of a table in
 * order, so each table is one list, and checks both columns after every Next call. Reset starts a
 * new list, and ReceiveTimeMilliseconds, checked directly in the last test, reads a receive-time
 * text as a millisecond count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames/TimeColumns.h"

namespace tramlet {
namespace {

struct Row {
  std::string received, rel, delta;
};

// One TimeColumns serves the whole table because Next depends on the rows before it; each failure
// message carries the received text so the failing row is named.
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

// The date is part of the time, so 23:59:59.750 followed by 00:00:00.000 the next day is a 250 ms
// step, not a jump back by a day.
TEST(TimeColumns, MidnightIsAnOrdinaryTimeAndGapsCrossIt) {
  ExpectColumns({{"2026/12/13 23:59:59.750", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:00.000", "00:00:00.250", "00:00:00.250"},
                 {"2026/12/14 00:00:00.125", "00:00:00.375", "00:00:00.125"}});
  // A list whose first frame arrived exactly at midnight keeps its base.
  ExpectColumns({{"2026/12/14 00:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/14 00:00:02.000", "00:00:02.000", "00:00:02.000"}});
}

// A frame 500 ms earlier than the first shows 00:00:00.500 in both columns, never a negative time.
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

// Two days apart gives 48 hours, since there is no day field and hours do not wrap at 24.
TEST(TimeColumns, LongCapturesShowHoursBeyondADay) {
  ExpectColumns({{"2026/12/13 10:00:00.000", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/15 10:00:00.000", "48:00:00.000", "48:00:00.000"}});
}

TEST(TimeColumns, TextsOfOtherFormsBetweenUsualOnesReadAlike) {
  // The usual 23-character text is read through the last second seen; a
  // finer fraction, a missing one or another date in between must neither
  // use nor spoil it.
  const std::int64_t base = ReceiveTimeMilliseconds("2026/12/13 10:00:00.000");
  // Each offset is in milliseconds from base: ".2506" reads as 251, so a fourth digit rounds the
  // fraction, while a text with no fraction or with "00x" as its fraction reads as the whole
  // second.
  const struct {
    const char* text;
    std::int64_t offset;
  } cases[] = {
      {"2026/12/13 10:00:00.250", 250},       {"2026/12/13 10:00:00.2506", 251},
      {"2026/12/13 10:00:00", 0},             {"2026/12/13 10:00:00.999", 999},
      {"2026/12/14 10:00:00.999", 86400999},  {"2026/12/13 10:00:01.001", 1001},
      {"2026/12/13 10:00:01.00x", 1000},      {"2026/12/13 10:00:00.000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReceiveTimeMilliseconds(c.text) - base, c.offset) << c.text;
  // Worked through: 01.400 minus the 00.500 base is 900 ms, and the jump to 12:00:01.700 shows as
  // a delta of exactly 02:00:00.000.
  ExpectColumns({{"2026/12/13 10:00:00.500", "00:00:00.000", "00:00:00.000"},
                 {"2026/12/13 10:00:01.400", "00:00:00.900", "00:00:00.900"},
                 {"2026/12/13 10:00:01.600", "00:00:01.100", "00:00:00.200"},
                 {"2026/12/13 10:00:01.700", "00:00:01.200", "00:00:00.100"},
                 {"2026/12/13 12:00:01.700", "02:00:01.200", "02:00:00.000"},
                 {"2026/12/13 12:00:01.705", "02:00:01.205", "00:00:00.005"}});
}

}  // namespace
}  // namespace tramlet

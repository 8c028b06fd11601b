#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <numeric>
#include <vector>

#include "frames/CapturedFrame.h"

namespace tramlet {
namespace {

std::vector<std::uint8_t> FrameOf(int length, std::uint8_t fill) {
  return std::vector<std::uint8_t>(std::size_t(length), fill);
}

// Appends `count` frames whose first byte carries the append number (mod 256)
// and whose second byte its high part, so held order can be read back.
void AppendNumbered(CaptureStore& store, int count) {
  for (int i = 0; i < count; ++i) {
    auto f = FrameOf(60, 0);
    f[0] = std::uint8_t(i);
    f[1] = std::uint8_t(i >> 8);
    store.Append(f, "2026/12/13 10:00:00.000");
  }
}

int NumberIn(const CaptureStore& store, int slot) {
  return store.Slot(slot).data[0] | store.Slot(slot).data[1] << 8;
}

TEST(CaptureStore, HeldFramesOldestFirstBeforeAndAfterWrap) {
  struct Case {
    int appended, held, first, last;
  } cases[] = {{0, 0, -1, -1}, {1, 1, 0, 0}, {2047, 2047, 0, 2046}, {2048, 2048, 0, 2047}, {2049, 2048, 1, 2048},
               {5000, 2048, 5000 - 2048, 4999}};
  auto store = std::make_unique<CaptureStore>();
  for (const Case& c : cases) {
    store->Reset();
    AppendNumbered(*store, c.appended);
    std::vector<int> held = store->HeldFrames();
    ASSERT_EQ(int(held.size()), c.held) << c.appended;
    EXPECT_EQ(store->HeldCount(), c.held);
    if (c.held == 0) continue;
    EXPECT_EQ(NumberIn(*store, held.front()), c.first) << c.appended;
    EXPECT_EQ(NumberIn(*store, held.back()), c.last) << c.appended;
    for (std::size_t i = 1; i < held.size(); ++i)
      ASSERT_EQ(NumberIn(*store, held[i]), NumberIn(*store, held[i - 1]) + 1);
  }
}

TEST(CaptureStore, AppendZeroesTheTailOfALongerEarlierFrame) {
  auto store = std::make_unique<CaptureStore>();
  store->Append(FrameOf(1514, 0xAB), "2026/12/13 10:00:00.000");
  store->Reset();
  store->Append(FrameOf(60, 0x11), "2026/12/13 10:00:00.001");
  const FrameSlot& s = store->Slot(0);
  EXPECT_EQ(s.length, 60);
  EXPECT_EQ(s.data[59], 0x11);
  for (int i = 60; i < 1514; ++i) ASSERT_EQ(s.data[std::size_t(i)], 0) << i;
  EXPECT_EQ(ReceiveTimeView(s.time), "2026/12/13 10:00:00.001");
}

TEST(CaptureStore, AppendCutsOversizeAndIgnoresEmptyFrames) {
  auto store = std::make_unique<CaptureStore>();
  store->Append(std::vector<std::uint8_t>{}, "x");
  EXPECT_EQ(store->WriteIndex(), 0);
  store->Append(FrameOf(3000, 1), "x");
  EXPECT_EQ(store->Slot(0).length, 1514);
}

TEST(CaptureStore, LoadSlotZeroesBytesPastTheNewLengthAndKeepsBookkeeping) {
  auto store = std::make_unique<CaptureStore>();
  AppendNumbered(*store, 3);
  auto big = FrameOf(kFrameDataAreaSize, 0xEE);
  store->LoadSlot(0, big, 1514, std::span<const char>("2026/01/01 00:00:00.000", 24));
  auto small = FrameOf(kFrameDataAreaSize, 0x22);
  store->LoadSlot(0, small, 42, std::span<const char>("2026/01/01 00:00:01.000", 24));
  const FrameSlot& s = store->Slot(0);
  EXPECT_EQ(s.length, 42);
  EXPECT_EQ(s.data[41], 0x22);
  for (std::size_t i = 42; i < s.data.size(); ++i) ASSERT_EQ(s.data[i], 0) << i;
  EXPECT_EQ(ReceiveTimeView(s.time), "2026/01/01 00:00:01.000");
  EXPECT_EQ(store->WriteIndex(), 3);
}

// The reader's append keeps the moment and the slot makes its text when it
// is read; every slot reads as if the text had been written with the frame,
// whichever append or load filled it last.
TEST(CaptureStore, StampedAppendsReadAsTheirTimeTexts) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto store = std::make_unique<CaptureStore>();
  const std::int64_t t0 = 1797112800;  // 2026/12/12 22:00:00 UTC
  for (int i = 0; i < kCaptureRingSize + 3; ++i)
    store->Append(FrameOf(60 + i % 7, std::uint8_t(i)), t0 + i / 1000, (i % 1000) * 1000 + 999);
  EXPECT_EQ(ReceiveTimeView(store->Slot(2).time), "2026/12/12 22:00:02.050");  // append 2050
  EXPECT_EQ(ReceiveTimeView(store->Slot(3).time), "2026/12/12 22:00:00.003");  // append 3
  EXPECT_EQ(ReceiveTimeView(store->Slot(2047).time), "2026/12/12 22:00:02.047");
  // The texts are made once; a text append or a load over a stamped slot
  // replaces the moment.
  store->Append(FrameOf(60, 1), t0, 7000);  // slot 3, not read yet
  store->Reset();
  store->Append(FrameOf(60, 2), "2024/01/02 03:04:05.006");
  store->LoadSlot(1, FrameOf(60, 3), 60, std::span<const char>("2023/01/01 00:00:00.000", 24));
  EXPECT_EQ(ReceiveTimeView(store->Slot(0).time), "2024/01/02 03:04:05.006");
  EXPECT_EQ(ReceiveTimeView(store->Slot(1).time), "2023/01/01 00:00:00.000");
  EXPECT_EQ(ReceiveTimeView(store->Slot(3).time), "2026/12/12 22:00:00.007");
  EXPECT_EQ(store->Slot(3).time[23], '\0');
  EXPECT_EQ(store->Slot(3).time[24], '\0');
}

// An append clears only what the slot's earlier frame used, so the rule "the
// first 1514 bytes past the frame are zero" must hold after any order of
// lengths, loads of whole 6056-byte areas included.
TEST(CaptureStore, EveryAppendLeavesZerosPastTheFrameWhateverCameBefore) {
  auto store = std::make_unique<CaptureStore>();
  const int lengths[] = {1514, 60, 1000, 61, 1514, 1, 1513, 2, 700, 60};
  for (int round = 0; round < 2; ++round) {
    for (int n : lengths) {
      store->Reset();
      if (round == 1) {
        // A file's frame with a full data area before the capture's frame.
        store->LoadSlot(0, FrameOf(kFrameDataAreaSize, 0xEE), kFrameDataAreaSize,
                        std::span<const char>("2026/01/01 00:00:00.000", 24));
      }
      store->Append(FrameOf(n, 0x5A), 1797112800, 0);
      const FrameSlot& s = store->Slot(0);
      ASSERT_EQ(s.length, n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(s.data[std::size_t(i)], 0x5A) << n << " " << i;
      for (int i = n; i < kMaxFrameLength; ++i) ASSERT_EQ(s.data[std::size_t(i)], 0) << n << " " << i;
    }
  }
}

TEST(FrameTable, BlocksHoldFourTimesTheLengthWithZerosAfterTheFrame) {
  FrameTable t;
  t.Add(FrameOf(60, 7));
  EXPECT_EQ(t.Length(0), 60);
  ASSERT_EQ(t.Data(0).size(), 240u);
  EXPECT_EQ(t.Data(0)[59], 7);
  EXPECT_EQ(t.Data(0)[60], 0);
  EXPECT_EQ(t.Bytes(0).u8(10000), 0);  // past the block reads as 0
}

TEST(ReceiveTime, TextFormatInLocalTime) {
  // TZ=UTC under ctest.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ReceiveTimeText(0, 5000), "1970/01/01 00:00:00.005");
  EXPECT_EQ(ReceiveTimeText(1765584000 + 3661, 999999), "2025/12/13 01:01:01.999");
}

}  // namespace
}  // namespace tramlet

namespace tramlet {
namespace {

// Timestamps of damaged or hostile files must still give a 23-character
// receive time: out of the four-digit years the text holds its nearest end.
TEST(ReceiveTimeText, TimesOutsideTheFourDigitYearsAreClamped) {
  const std::int64_t year10000 = 253402300800;  // 10000-01-01 00:00:00 UTC
  const std::int64_t year0 = -62167219200;      // 0000-01-01 00:00:00 UTC
  const struct {
    std::int64_t seconds;
    std::int64_t microseconds;
    const char* text;  // under TZ=UTC
  } cases[] = {
      {INT64_MAX, 0, "9999/12/31 23:59:59.999"},
      {std::int64_t(1) << 62, 5000, "9999/12/31 23:59:59.999"},
      {std::int64_t(1) << 55, 0, "9999/12/31 23:59:59.999"},  // a year that fits an int, not four digits
      {year10000 + 86400 * 2, 0, "9999/12/31 23:59:59.999"},
      {INT64_MIN, 0, "0000/01/01 00:00:00.000"},
      {-(std::int64_t(1) << 55), 0, "0000/01/01 00:00:00.000"},
      {year0 - 86400 * 2, 999999, "0000/01/01 00:00:00.000"},
      {year10000 - 1, 999999, "9999/12/31 23:59:59.999"},  // the last second itself
      {1797112800, 375999, "2026/12/12 22:00:00.375"},
  };
  const char* tz = std::getenv("TZ");
  if (!tz || std::string(tz) != "UTC") GTEST_SKIP() << "the texts are those of TZ=UTC";
  for (const auto& c : cases) {
    EXPECT_EQ(ReceiveTimeText(c.seconds, c.microseconds), c.text) << c.seconds;
  }
}


// The receive time keeps the last local minute it converted; each text must
// still be localtime's, across minutes and across changes of the clock's
// offset (summer time, a half-hour zone, an offset in seconds).
TEST(ReceiveTimeText, AgreesWithLocalTimeAcrossMinutesAndClockChanges) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  const struct {
    const char* zone;
    std::int64_t change;  // a change of the offset, UTC
  } cases[] = {
      {"Europe/Berlin", 1774746000},        {"Europe/Berlin", 1792890000},
      {"Australia/Lord_Howe", 1775314800},  {"Australia/Lord_Howe", 1791041400},
      {"Europe/Amsterdam", -1029190772},    {"Europe/Amsterdam", -1025745572},
      {"Asia/Kolkata", 1797112800},
  };
  char text[kReceiveTimeLength];
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    FormatReceiveTime(INT64_MAX, 0, text);  // no minute of another zone kept
    // Forward in steps of 7 s, then back over the change in steps of 13 s.
    std::vector<std::int64_t> times;
    for (std::int64_t t = c.change - 7200; t < c.change + 7200; t += 7) times.push_back(t);
    for (std::int64_t t = c.change + 300; t > c.change - 300; t -= 13) times.push_back(t);
    for (std::int64_t t : times) {
      const std::time_t tt = std::time_t(t);
      std::tm tm{};
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      char want[32];
      std::strftime(want, sizeof want, "%Y/%m/%d %H:%M:%S", &tm);
      FormatReceiveTime(t, 123456, text);
      ASSERT_EQ(std::string(text, kReceiveTimeLength), std::string(want) + ".123") << c.zone << " " << t;
    }
  }
  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  FormatReceiveTime(INT64_MAX, 0, text);
}

}  // namespace
}  // namespace tramlet

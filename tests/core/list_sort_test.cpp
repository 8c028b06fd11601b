// The packet list's sort, checked against the list's rule applied pair by
// pair (a stable sort): texts that share long prefixes, equal long texts,
// texts longer than a pass keeps, NULs and bytes above 0x7F, digits beside
// texts, numbers from the index after an earlier sort; with the keys held in
// a few bytes a row too, so that every text takes many passes; and a real
// capture listed in place against the same frames in memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "capture/FileFrames.h"
#include "capture/ListSort.h"
#include "capture/Workbench.h"
#include "core/list_order_reference.h"
#include "common/Text.h"
#include "files/PcapFile.h"

namespace tramlet::test {
namespace {

namespace fs = std::filesystem;

// A window in memory whose rows hold `summaries` (and the same texts
// reversed as their destination), lengths cycling through a few values.
CaptureWindow MadeWindow(const std::vector<std::string>& summaries) {
  CaptureWindow window;
  const std::vector<std::uint8_t> frame(60, 0);
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const int k = window.frames.Add(frame);
    FrameRow row;
    row.number = k + 1;
    row.summary = summaries[i];
    row.dest = std::string(summaries[i].rbegin(), summaries[i].rend());
    row.length = std::int16_t(60 + int(i * 7 % 5) * 100);
    window.rows.push_back(row);
  }
  return window;
}

// Many rows over few distinct texts that differ late: a shared prefix of
// up to 90 bytes, then a port, a sequence number or nothing; case variants
// of the same text; NULs inside and at the end; bytes above 0x7F; prefixes
// of one another; texts longer than a pass keeps that differ near their
// end.
std::vector<std::string> LongPrefixTexts() {
  std::vector<std::string> distinct;
  const std::string tcp = "TCP: S-port = 37776, D-port = 80, Ack, Seq = ";
  for (int i = 0; i < 12; ++i) {
    distinct.push_back("HTTP: Dest port = 3776" + std::to_string(i % 10) + " Graphics Data");
    distinct.push_back(tcp + std::to_string(4095114497LL + i * 977) + ", Ack = 1173902556, Win = 63");
    distinct.push_back(tcp + "4095114497, Ack = 117390255" + std::to_string(i) + ", Win = 6" +
                       std::to_string(i % 3));
  }
  distinct.push_back("http: dest port = 37764 graphics data");  // equal to an upper-case one
  distinct.push_back("HTTP: Dest port = 37764 Graphics Dat");   // a prefix of it
  distinct.push_back("HTTP: Dest port = 37764 Graphics Data ");
  distinct.push_back(std::string("AB\0", 3));
  distinct.push_back(std::string("AB\0\0\0\0\0\0\0\0", 10));
  distinct.push_back(std::string("AB\0\0\0\0\0\0\0\0\x01", 11));
  distinct.push_back("AB");
  distinct.push_back("ABCDEFGH");
  distinct.push_back("ABCDEFGHI");
  distinct.push_back("\xE5\xB0\x81\xE5\x8C\x85 \xC3\xA9");
  distinct.push_back("\xE5\xB0\x81\xE5\x8C\x85 e");
  const std::string longText(5000, 'x');
  distinct.push_back(longText + "a");
  distinct.push_back(longText + "b");
  distinct.push_back(longText + "B");
  distinct.push_back(longText);
  std::vector<std::string> rows;
  std::mt19937 random(17);
  for (int i = 0; i < 3000; ++i) rows.push_back(distinct[random() % distinct.size()]);
  return rows;
}

struct Budget {
  std::size_t bytes;
  const char* what;
};
const Budget kBudgets[] = {
    {kListSortKeyBudget, "the default: whole texts in one pass"},
    {0, "8 bytes a row: a pass for every 8 bytes"},
    {3000 * 40, "some 24 bytes a row"},
};

TEST(ListSortTest, TextsSharingLongPrefixesSortByTheRule) {
  CaptureWindow window = MadeWindow(LongPrefixTexts());
  for (const int column : {int(kColSummary), int(kColDest)}) {
    for (const bool flag : {true, false}) {
      const std::vector<int> expected = ReferenceOrder(window, column, flag);
      EXPECT_EQ(SortedOrder(window, column, flag), expected) << "column " << column << " flag " << flag;
      for (const Budget& b : kBudgets)
        EXPECT_EQ(SortedOrderWithin(window, column, flag, b.bytes), expected)
            << "column " << column << " flag " << flag << ", " << b.what;
    }
  }
}

TEST(ListSortTest, DigitsBesideTextsKeepThePairwiseRule) {
  // Digits only (an empty text too) are numbers; beside a text a number
  // compares as text. Then a column of digits only.
  std::vector<std::string> mixed, digits;
  std::mt19937 random(3);
  const std::vector<std::string> some = {"",    "7",        "0012", "12",         "100",
                                         "ARP", "10.0.0.1", "12A",  "99999999999"};
  for (int i = 0; i < 600; ++i) {
    mixed.push_back(some[random() % some.size()]);
    digits.push_back(std::to_string(random() % 50));
  }
  digits[5] = "";
  for (const auto& texts : {mixed, digits}) {
    CaptureWindow window = MadeWindow(texts);
    for (const bool flag : {true, false})
      for (const Budget& b : kBudgets)
        EXPECT_EQ(SortedOrderWithin(window, kColSummary, flag, b.bytes),
                  ReferenceOrder(window, kColSummary, flag))
            << "flag " << flag << ", " << b.what;
  }
}

TEST(ListSortTest, NumbersOfAListAlreadySorted) {
  CaptureWindow window = MadeWindow(LongPrefixTexts());
  window.Reorder(SortedOrder(window, kColSummary, true));
  for (const int column : {int(kColNumber), int(kColLength)})
    for (const bool flag : {true, false})
      EXPECT_EQ(SortedOrder(window, column, flag), ReferenceOrder(window, column, flag))
          << "column " << column << " flag " << flag;
  // Sorted by "No." the list is back in frame order.
  const std::vector<int> byNumber = SortedOrder(window, kColNumber, true);
  window.Reorder(byNumber);
  for (int pos = 0; pos < window.RowCount(); ++pos) ASSERT_EQ(window.FrameIndexAt(pos), pos);
}

TEST(ListSortTest, ARowWithoutItsFrameIsNeitherLostNorRepeated) {
  CaptureWindow window = MadeWindow({"B", "A", "C"});
  FrameRow orphan;
  orphan.number = 10;  // no frame 9: a visit of the frames does not reach it
  orphan.summary = "AA";
  window.rows.push_back(orphan);
  for (const bool flag : {true, false}) {
    std::vector<int> order = SortedOrder(window, kColSummary, flag);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST(ListSortTest, ProgressOnlyGrowsAndEndsAtTheRowCount) {
  CaptureWindow window = MadeWindow(LongPrefixTexts());
  std::vector<int> steps;
  (void)SortedOrderWithin(window, kColSummary, true, 0, [&](int done, int total) {
    EXPECT_EQ(total, 3000);
    steps.push_back(done);
  });
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 3000);
}

class ListSortFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path old = fs::current_path();
    fs::current_path(TRAMLET_RUN_DIR);
    std::string error;
    ASSERT_TRUE(bench.Start(error)) << error;
    fs::current_path(old);
  }
  Workbench bench;
};

const fs::path kCapture = fs::path(TRAMLET_TEST_DATA) / "decode" / "desktop-mix.pcap";

std::string AllColumns(const FrameRow& row) {
  std::string line;
  for (int c = 0; c < kFrameColumnCount; ++c) line += row.Column(c) + "\t";
  return line;
}

TEST_F(ListSortFileTest, RowsBuiltOnTwoThreadsAreTheRowsOfOne) {
  // The real capture ten times over (16 pages): its fragment trains and
  // time columns run across pages.
  std::ifstream in(kCapture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 24u);
  const fs::path file =
      fs::path(::testing::TempDir()) / ("list_sort_" + std::to_string(::getpid()) + ".pcap");
  {
    std::ofstream out(file, std::ios::binary);
    out << bytes.substr(0, 24);
    for (int i = 0; i < 10; ++i) out << bytes.substr(24);
  }
  CaptureWindow window;
  OpenReport report;
  std::string error;
  ASSERT_EQ(bench.Open(file, window, report, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_TRUE(window.InPlace());
  const int rows = window.RowCount();
  ASSERT_GT(rows, 4 * 256);
  std::vector<std::string> one(static_cast<std::size_t>(rows)), two(static_cast<std::size_t>(rows));
  window.file->Visit(
      [&](int k, const FrameRow& row, const FrameBytes&) { one[std::size_t(k)] = AllColumns(row); });
  std::mutex lock;
  std::set<int> threads;
  std::vector<int> progress;
  window.file->VisitOnThreads(
      2,
      [&](int thread, int k, const FrameRow& row) {
        two[std::size_t(k)] = AllColumns(row);
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(thread);
      },
      [&](int done, int total) {
        EXPECT_EQ(total, rows);
        progress.push_back(done);
      });
  fs::remove(file);
  EXPECT_EQ(one, two);
  EXPECT_TRUE(
      std::includes(std::set<int>{0, 1}.begin(), std::set<int>{0, 1}.end(), threads.begin(), threads.end()));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), rows);
  EXPECT_FALSE(window.file->Damaged());
}

TEST_F(ListSortFileTest, CaptureInPlaceSortsAsInMemoryInManyPasses) {
  std::string error;
  const fs::path file = kCapture;

  CaptureWindow inPlace;
  OpenReport report;
  ASSERT_EQ(bench.Open(file, inPlace, report, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_TRUE(inPlace.InPlace());
  CaptureWindow memory;
  PcapReader reader;
  ASSERT_TRUE(reader.Open(file, error)) << error;
  ASSERT_EQ(bench.Load(reader, memory, report, error), Workbench::OpenStatus::Opened) << error;
  ASSERT_EQ(memory.RowCount(), inPlace.RowCount());
  // An earlier sort: the visits in frame order meet the rows out of list order.
  const std::vector<int> byLength = SortedOrder(inPlace, kColLength, false);
  inPlace.Reorder(byLength);
  memory.Reorder(byLength);

  for (int column = 0; column < kFrameColumnCount; ++column) {
    for (const bool flag : {true, false}) {
      const std::vector<int> expected = ReferenceOrder(memory, column, flag);
      for (const Budget& b : kBudgets) {
        EXPECT_EQ(SortedOrderWithin(inPlace, column, flag, b.bytes), expected)
            << "column " << column << " flag " << flag << ", " << b.what;
      }
    }
  }
}

}  // namespace
}  // namespace tramlet::test

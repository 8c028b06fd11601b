// The filter files: round trips of the lists, the tab and the tree, and the
// record layout other programs and earlier runs rely on.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "filter/FilterFiles.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

class FilterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tramlet-filter-files-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::uint8_t> FileBytes(std::string_view name) {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir;
};

TEST_F(FilterFilesTest, ListRowsOneAndThreeComeBackAsOneAndTwo) {
  CaptureFilter saved;
  saved.List(kFilterListIp)[0] = {"192.168.100.200", "<-->", "i"};  // 15 characters
  saved.List(kFilterListIp)[2] = {"10.0.0.1  ", " -->", "123.123.123.123"};
  saved.setSelectedTab(kFilterTabIp);
  ASSERT_TRUE(SaveFilterFiles(dir, saved));

  const auto bytes = FileBytes(kIpFilterFile);
  ASSERT_EQ(bytes.size(), 2 * kFilterListRecordSize);
  // Record 1 carries its row in slot 1 and zeros in slot 0.
  EXPECT_EQ(bytes[kFilterListRecordSize + kFilterItem1Offset], 0);
  EXPECT_EQ(bytes[kFilterListRecordSize + kFilterItem1Offset + kFilterItemWidth], '1');
  EXPECT_EQ(bytes[kFilterListRecordSize], kFilterTabIp);
  EXPECT_TRUE(FileBytes(kMacFilterFile).empty());

  CaptureFilter loaded;
  LoadFilterFiles(dir, loaded);
  const auto& rows = loaded.List(kFilterListIp);
  ASSERT_EQ(rows.size(), std::size_t(kFilterListRows));
  EXPECT_EQ(rows[0], (FilterRow{"192.168.100.200", "<-->", "i"}));
  EXPECT_EQ(rows[1], (FilterRow{"10.0.0.1", " -->", "123.123.123.123"}));
  for (int r = 2; r < kFilterListRows; ++r) EXPECT_EQ(rows[std::size_t(r)], FilterRow{});
  EXPECT_EQ(loaded.selectedTab(), kFilterTabIp);
}

TEST_F(FilterFilesTest, TabOfTheLastRecordReadAndNoRecordKeepsTheTab) {
  CaptureFilter saved;
  saved.List(kFilterListPort)[0] = {"i", " <--", "53"};
  saved.setSelectedTab(kFilterTabPort);
  ASSERT_TRUE(SaveFilterFiles(dir, saved));
  CaptureFilter loaded;
  LoadFilterFiles(dir, loaded);
  EXPECT_EQ(loaded.selectedTab(), kFilterTabPort);

  CaptureFilter empty;
  empty.setSelectedTab(kFilterTabProtocol);
  ASSERT_TRUE(SaveFilterFiles(dir, empty));  // no rows: no records
  CaptureFilter again;
  again.setSelectedTab(kFilterTabIp);
  LoadFilterFiles(dir, again);
  EXPECT_EQ(again.selectedTab(), kFilterTabIp);
}

TEST_F(FilterFilesTest, TreeRecordsRoundTrip) {
  CaptureFilter saved;
  saved.Tree().CheckBoxClicked(*saved.Tree().Find("HTTP"), true);
  saved.Tree().CheckBoxClicked(*saved.Tree().Find("ARP"), true);
  ASSERT_TRUE(SaveFilterFiles(dir, saved));
  const auto bytes = FileBytes(kFilterTreeFile);
  // Depth-first: ARP, then TCP (container) before its child HTTP.
  const std::vector<std::uint8_t> want = {
      1, 0, 'A', 'R', 'P', 0, 0, 0, 0, 0, 0, 0,
      2, 0, 'T', 'C', 'P', 0, 0, 0, 0, 0, 0, 0,
      1, 0, 'H', 'T', 'T', 'P', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, want);

  CaptureFilter loaded;
  LoadFilterFiles(dir, loaded);
  int checked = 0;
  loaded.Tree().ForEach([&](const FilterTreeItem& item) { checked += item.checked; });
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(loaded.Tree().Find("TCP")->image, kFilterImageContainer);
  EXPECT_EQ(loaded.Tree().Find("HTTP")->image, kFilterImagePlain);
}

TEST_F(FilterFilesTest, ShortLastRecordAndMissingFiles) {
  CaptureFilter saved;
  saved.List(kFilterListMac)[0] = {"001122334455", "<-->", "i"};
  ASSERT_TRUE(SaveFilterFiles(dir, saved));
  {
    std::ofstream out(dir / kMacFilterFile, std::ios::binary | std::ios::app);
    out << std::string(100, 'x');  // a torn second record
  }
  fs::remove(dir / kFilterTreeFile);
  CaptureFilter loaded;
  LoadFilterFiles(dir, loaded);
  EXPECT_EQ(loaded.List(kFilterListMac)[0].item1, "001122334455");
  EXPECT_EQ(loaded.List(kFilterListMac)[1], FilterRow{});

  CaptureFilter fromNothing;
  LoadFilterFiles(dir / "missing", fromNothing);
  EXPECT_EQ(fromNothing.List(kFilterListIp).size(), std::size_t(kFilterListRows));
}

TEST(FilterRecordTest, FullWidthTextsAndOverlongTexts) {
  // Slot 9 ends at the end of the record; a longer Dir text is cut to its
  // slot, a longer item text is kept whole beside the slot.
  const FilterRow row{"1234567890123456789", "<--->", "abc"};
  const FilterListRecord record = EncodeFilterListRecord(9, 2, row);
  std::int16_t tab = 0;
  const FilterRow back = DecodeFilterListRecord(record, 9, tab);
  EXPECT_EQ(tab, 2);
  EXPECT_EQ(back.item1, "1234567890123456789");
  EXPECT_EQ(back.dir, "<---");
  EXPECT_EQ(back.item2, "abc");
  // Slot 9 itself holds the first 15 bytes, as a reader of the slots takes them.
  const std::size_t slot9 = kFilterItem1Offset + 9 * kFilterItemWidth;
  EXPECT_EQ(std::string(record.begin() + long(slot9), record.begin() + long(slot9 + kFilterItemWidth)),
            "123456789012345");
  // The Dir and item-2 blocks of the other slots stay zero.
  std::int16_t ignored = 0;
  for (int k = 0; k < 9; ++k) {
    const FilterRow other = DecodeFilterListRecord(record, k, ignored);
    EXPECT_EQ(other.dir, "");
    EXPECT_EQ(other.item2, "");
  }
}

// IPv6 texts are longer than the 15-byte slots: every row keeps them whole.
TEST_F(FilterFilesTest, Ipv6TextsSurviveASaveAndALoadInEveryRow) {
  const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";  // 45 characters
  const std::string full = "2001:db8:85a3:8d3:1319:8a2e:370:7348";
  CaptureFilter saved;
  for (int r = 0; r < kFilterListRows; ++r)
    saved.List(kFilterListIp)[std::size_t(r)] = {r % 2 ? full : longest, "<-->",
                                                  r == 9 ? longest : r % 3 ? "i" : "fe80::" + std::to_string(r)};
  ASSERT_TRUE(SaveFilterFiles(dir, saved));
  ASSERT_EQ(FileBytes(kIpFilterFile).size(), kFilterListRows * kFilterListRecordSize);
  CaptureFilter loaded;
  LoadFilterFiles(dir, loaded);
  EXPECT_EQ(loaded.List(kFilterListIp), saved.List(kFilterListIp));
}

// A record whose slot holds 15 bytes and nothing beside it (an earlier
// writer's cut text, or a full IPv4 address) reads as those 15 bytes, and a
// long text whose start differs from its slot's is not taken.
TEST(FilterRecordTest, FullSlotWithoutTheWholeTextReadsAsTheSlot) {
  FilterListRecord record = EncodeFilterListRecord(2, 1, {"fe80::1234:5678", "<-->", "i"});
  std::int16_t tab = 0;
  EXPECT_EQ(DecodeFilterListRecord(record, 2, tab).item1, "fe80::1234:5678");
  FilterListRecord foreign = EncodeFilterListRecord(2, 1, {"fe80::1234:5678:9abc", "<-->", "i"});
  EXPECT_EQ(DecodeFilterListRecord(foreign, 2, tab).item1, "fe80::1234:5678:9abc");
  foreign[kFilterItem1Offset + 2 * kFilterItemWidth] = 'F';  // the slot no longer starts the text
  EXPECT_EQ(DecodeFilterListRecord(foreign, 2, tab).item1, "Fe80::1234:5678");
}

// docs/config-files.md's example, byte for byte: a reader that follows the
// documented layout (rooms of records 5..9 included) reads what was typed.
TEST(FilterRecordTest, TheDocumentedLongTextLayoutAndExample) {
  const FilterListRecord record = EncodeFilterListRecord(0, 1, {"fe80::1234:5678:9abc", "<-->", "i"});
  std::array<std::uint8_t, kFilterListRecordSize> expected{};
  const auto put = [&expected](std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), expected.begin() + long(at));
  };
  put(0, std::string_view("\x01", 1));
  put(2, "<-->");
  put(42, "fe80::1234:5678");
  put(132, "fe80::1234:5678:9abc");
  put(192, "i");
  EXPECT_EQ(record, expected);
  // Records 5..9 keep the whole text in slots 1..4 of its block.
  const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
  const FilterListRecord late = EncodeFilterListRecord(7, 1, {"<-->", "<-->", longest});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(late.data()) + 207), longest);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(late.data()) + 192 + 7 * 15, 15), longest.substr(0, 15));
}

}  // namespace
}  // namespace tramlet

// The texts Copy puts on the clipboard, and Search's walk around the rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/CopyText.h"
#include "capture/FrameSearch.h"

namespace tramlet {
namespace {

// The cell holds a quote, a comma, a TAB and a line break together; the headers array is indexed
// by column, so the blank entries belong to columns not copied here.
TEST(CopyText, CellsWithSeparatorsQuotesAndLineBreaksStayOneCell) {
  FrameRow row;
  row.number = 7;
  row.summary = "DNS: Name = \"a,b\"\tx\ny";
  const FrameRow* rows[] = {&row};
  const int columns[] = {kColNumber, kColSummary};
  const std::string_view headers[] = {"No.", "", "", "", "封包內容"};
  // In the Tab form the TAB and line break inside the cell become spaces, keeping one row per line
  // and one column per field; the quotes stay as they are.
  EXPECT_EQ(RowsText(rows, columns, headers, RowTextFormat::Tab),
            "No.\t封包內容\n7\tDNS: Name = \"a,b\" x y\n");
  // In the Csv form the cell is wrapped in quotes with its inner quotes doubled, so the TAB and
  // line break can stay inside it.
  EXPECT_EQ(RowsText(rows, columns, headers, RowTextFormat::Csv),
            "No.,封包內容\n7,\"DNS: Name = \"\"a,b\"\"\tx\ny\"\n");
}

TEST(CopyText, BytesAsHexTextCArrayAndCsv) {
  std::vector<std::uint8_t> bytes(18);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(0x41 + i);
  bytes[1] = 0x00;
  // Hex breaks after 16 bytes with no final line end; Text shows the zero byte as a dot.
  EXPECT_EQ(BytesAsHex(bytes), "41 00 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50\n51 52");
  EXPECT_EQ(BytesAsText(bytes), "A.CDEFGHIJKLMNOPQR");
  // Eight bytes per line, the last byte without a comma.
  EXPECT_EQ(BytesAsCArray(std::span(bytes).first(9)),
            "static const unsigned char frame[9] = {\n    0x41, 0x00, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,\n"
            "    0x49\n};\n");
  EXPECT_EQ(BytesAsCsv(std::span(bytes).first(2)), "Offset,Hex,Text\n00000000,41 00,A.\n");
  EXPECT_EQ(BytesAsCArray({}), "static const unsigned char frame[0] = {\n};\n");
}

TEST(FrameSearch, FindRowWrapsOnceAndStopsAtTheStart) {
  const std::vector<int> hits = {1, 4};
  auto answers = [&](int r) { return std::find(hits.begin(), hits.end(), r) != hits.end(); };
  struct Case {
    int from;
    bool forward;
    int row;
    bool wrapped;
  };
  // With hits at rows 1 and 4 of 6: from 4 forward, rows 5 and 0 miss and row 1 is reached by
  // wrapping; from -1 backward the walk starts at the end, so row 4 is no wrap.
  const Case cases[] = {{-1, true, 1, false}, {1, true, 4, false}, {4, true, 1, true},
                        {4, false, 1, false}, {1, false, 4, true}, {-1, false, 4, false},
                        {2, true, 4, false}};
  for (const Case& c : cases) {
    const SearchHit hit = FindRow(6, c.from, c.forward, answers);
    EXPECT_EQ(hit.row, c.row) << c.from << " " << c.forward;
    EXPECT_EQ(hit.wrapped, c.wrapped) << c.from << " " << c.forward;
  }
  // The only answer is the start row itself: found again after going round.
  EXPECT_EQ(FindRow(6, 4, true, [](int r) { return r == 4; }).row, 4);
  // Going all the way round without a hit gives -1; so do zero rows.
  EXPECT_EQ(FindRow(6, 4, true, [](int) { return false; }).row, -1);
  EXPECT_EQ(FindRow(0, -1, true, [](int) { return true; }).row, -1);
}

TEST(FrameSearch, QueriesThatCannotBeMadeSayWhy) {
  FilterError error;
  // " 12 " is accepted below, so the spaces are trimmed and it is the zero that is refused.
  EXPECT_FALSE(MakeSearchQuery(SearchKind::Number, " 0", error));
  EXPECT_FALSE(MakeSearchQuery(SearchKind::Number, "12a", error));
  EXPECT_FALSE(MakeSearchQuery(SearchKind::Bytes, "de a", error));
  EXPECT_FALSE(error.reason.empty());
  EXPECT_FALSE(MakeSearchQuery(SearchKind::Filter, "", error));
  EXPECT_FALSE(MakeSearchQuery(SearchKind::Text, "", error));
  const auto number = MakeSearchQuery(SearchKind::Number, " 12 ", error);
  ASSERT_TRUE(number);
  EXPECT_EQ(number->number, 12);
  EXPECT_EQ(MakeSearchQuery(SearchKind::Text, "GeT", error)->text, "get");
}

}  // namespace
}  // namespace tramlet

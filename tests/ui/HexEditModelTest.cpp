// The hex editor's byte-and-caret logic, driven without a widget.
#include "controls/HexEditModel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tramlet {
namespace {

// Drives the hex editor model through its public calls with fixed character metrics, checking
// layout, hit testing, caret movement, typing, deletion, clipboard blocks and scrolling. Each test
// starts from Show, which resets the model, sets the metrics and client size, hands it the
// fixture's counting bytes and then asks for metrics, so later calls see a laid-out model.
// Overwriting edits the fixture's vector in place, while a change of length leaves that vector
// alone and gives the model a block of its own. Tests therefore read bytes from bytes or from
// model.Data(), depending on which case they check.
constexpr int kW = 7;   // character width
constexpr int kH = 12;  // line height
// The hex column starts nine cells in, after the offset field; the first test checks HexColumnX
// against this value.
constexpr int kHexX = 9 * kW;
// Sixteen bytes of three cells each (two digits and a blank) make 48 cells, so the text column
// starts at cell 9 + 48 = 57, the cell the hit cases use.
constexpr int kTextX = kHexX + 48 * kW;

// Each byte equals its index modulo 256, so a byte's value shows where it came from after edits,
// deletions and pastes.
std::vector<std::uint8_t> Counting(int n) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

class HexEditModelTest : public ::testing::Test {
 protected:
  // Safe to call again inside one test: Reset clears the earlier caret, selection and scroll
  // state, and bytes is refilled before SetData so the model gets the new vector. The client is 80
  // cells wide and lines rows high.
  void Show(int length, int lines = 20) {
    bytes = Counting(length);
    model.Reset();
    model.SetCharMetrics(kW, kH);
    model.SetClientSize(80 * kW, lines * kH);
    model.SetData(bytes);
    model.EnsureMetrics();
  }
  // The point in the middle of a cell (0-based cell, row).
  static int CellX(int cell) { return cell * kW + kW / 2; }
  // Aiming half a cell and half a row in means no test point falls on a boundary between two cells
  // or two rows.
  static int RowY(int row) { return row * kH + kH / 2; }

  // The caller-owned block given to SetData; tests inspect it to see whether an edit went into it
  // or into the model's own copy.
  std::vector<std::uint8_t> bytes;
  HexEditModel model;
};

// 40 bytes make rows of 16, 16 and 8, so the page shrinks to 3 rows and counts as short. 32 bytes
// fill exactly two rows: the page is still 2 rows, yet ShortData is false. 1000 bytes need 63
// rows, so the page stays at the 20 client lines.
TEST_F(HexEditModelTest, ShortDataGivesRowsOfDataAsPage) {
  Show(40);
  EXPECT_EQ(model.LinesPerPage(), 3);
  EXPECT_TRUE(model.ShortData());
  Show(32);
  EXPECT_EQ(model.LinesPerPage(), 2);
  EXPECT_FALSE(model.ShortData());
  Show(1000);
  EXPECT_EQ(model.LinesPerPage(), 20);
  EXPECT_FALSE(model.ShortData());
  EXPECT_EQ(model.HexColumnX(), kHexX);
  EXPECT_EQ(model.TextColumnX(), kTextX);
}

// Cell and row are in character units. The expected mode is an integer, with 0 offset, 1 text, 2
// high digit and 3 low digit, matching the case comments and the mapping in the scrolled test.
struct HitCase {
  int cell, row;
  bool hit;
  int position, mode;
};

TEST_F(HexEditModelTest, HitTestMapsCellsToBytesAndModes) {
  Show(40);
  // Byte k of a row has its high digit at cell 9 + 3k, its low digit at 10 + 3k and a blank at 11
  // + 3k. Cell 9 + 3*15 + 1 on row 1 is therefore the low digit of byte 16 + 15 = 31. Cell 9 +
  // 3*12 on row 2 would be byte 44, but the last row holds only bytes 32..39, so it falls back to
  // byte 39.
  const HitCase cases[] = {
      {3, 1, true, 16, 0},       // offset column: row start, offset mode
      {9, 0, true, 0, 2},        // high digit of byte 0
      {10, 0, true, 0, 3},       // low digit of byte 0
      {11, 0, true, 1, 2},       // the blank after byte 0 leads to byte 1
      {9 + 3 * 15 + 1, 1, true, 31, 3},
      {57, 0, true, 0, 1},       // first text cell is byte 0
      {57 + 15, 1, true, 31, 1}, // last text cell of row 1
      {57 + 15, 2, true, 39, 1}, // past the end of the last row: the last byte
      {9 + 3 * 12, 2, true, 39, 2},
      {57 + 16, 0, false, 0, 0}, // right of the text column
      {20, 3, false, 0, 0},      // below the data
  };
  // ASSERT stops a case whose hit presence is wrong, so an empty optional is never dereferenced
  // below.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << " row " << c.row);
    const auto hit = model.HitTest(CellX(c.cell), RowY(c.row));
    ASSERT_EQ(hit.has_value(), c.hit);
    if (!c.hit) continue;
    EXPECT_EQ(hit->position, c.position);
    EXPECT_EQ(hit->mode, c.mode);
  }
  // A point above the first row gives no hit.
  EXPECT_FALSE(model.HitTest(CellX(20), -3).has_value());
}

// Each x is the position on an unscrolled view. After a horizontal scroll of offset pixels the
// same content is drawn at x - offset, so both the hit test and the painting geometry must agree
// at that shifted point.
TEST_F(HexEditModelTest, HitTestFollowsTheColumnsAsScrolled) {
  Show(64);
  struct Case {
    int x;  // unscrolled pixel, drawn at x - offset
    int position, mode;
  };
  const Case cases[] = {
      {3 * kW + 1, 16, 0},                 // offset digits
      {kHexX + 1, 16, 2},                  // high digit of byte 0
      {kHexX + 4 * kW + kW - 1, 17, 3},    // low digit of byte 1, last pixel
      {kHexX + 45 * kW, 31, 2},            // high digit of byte 15
      {kTextX, 16, 1},                     // first text cell
      {kTextX + 9 * kW + kW / 2, 25, 1},
  };
  // Offsets are in pixels, set directly by ThumbTrack. At 27 and 40 the offset digits at 3*kW + 1
  // = 22 lie left of the view and are skipped.
  for (const int offset : {0, 3, 8, 16, 27, 40}) {
    model.HorizontalScroll(HexEditModel::HScroll::ThumbTrack, offset);
    for (const auto& c : cases) {
      if (c.x - offset < 0) continue;  // scrolled out of view
      SCOPED_TRACE(testing::Message() << "offset " << offset << " x " << c.x);
      const auto hit = model.HitTest(c.x - offset, RowY(1));
      ASSERT_TRUE(hit.has_value());
      EXPECT_EQ(hit->position, c.position);
      EXPECT_EQ(hit->mode, c.mode);
      // Painting and the caret use the same cells.
      const HexEditGeometry g = model.Geometry();
      // Index within row 1, whose bytes are 16..31, as Geometry's cell helpers take it.
      const int k = c.position - 16;
      // Picks the painted cell for the expected mode: the text cell, the low digit, the high
      // digit, or the offset field.
      const int drawn = c.mode == 1 ? g.TextCellX(k) : c.mode == 3 ? g.LowDigitX(k) : c.mode == 2 ? g.HexCellX(k) : g.OffsetX();
      EXPECT_LE(drawn, c.x - offset);
      // The hit pixel must lie inside the painted cell, which is 8 cells wide for the offset field
      // and one cell for the others.
      EXPECT_GT(drawn + (c.mode == 0 ? 8 * kW : kW), c.x - offset);
    }
  }
}

// Right goes from the high digit to the low digit of the same byte, then on to the next byte's
// high digit; Left walks back the same way.
TEST_F(HexEditModelTest, ArrowsStepThroughNibbles) {
  Show(64);
  model.SetPosition(5, HexEditModel::kModeHigh);
  model.Navigate(HexEditModel::NavKey::Right, false, false);
  EXPECT_EQ(model.Position(), 5);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeLow);
  model.Navigate(HexEditModel::NavKey::Right, false, false);
  EXPECT_EQ(model.Position(), 6);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeHigh);
  model.Navigate(HexEditModel::NavKey::Left, false, false);
  EXPECT_EQ(model.Position(), 5);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeLow);
  // The low digit of byte 5 is at cell 3*5 + 1 past the hex column, 63 + 16*7 = 175 pixels.
  EXPECT_EQ(model.Caret().x, kHexX + (3 * 5 + 1) * kW);
  // Down on the last row stays; Right at the very end stays on the last byte.
  model.SetPosition(60, HexEditModel::kModeText);
  // 64 bytes make rows 0..3, and byte 60 is on row 3, the last.
  model.Navigate(HexEditModel::NavKey::Down, false, false);
  EXPECT_EQ(model.Position(), 60);
  model.SetPosition(63, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::Right, false, false);
  EXPECT_EQ(model.Position(), 63);
  // The offset column does not move at all.
  model.SetPosition(16, HexEditModel::kModeOffset);
  model.Navigate(HexEditModel::NavKey::Down, false, false);
  EXPECT_EQ(model.Position(), 16);
}

// Byte 4 is set to 0x12 before each nibble case, so only the typed nibble changes.
TEST_F(HexEditModelTest, TypingOverNibblesAndCharacters) {
  Show(32);
  bytes[4] = 0x12;
  model.SetPosition(4, HexEditModel::kModeLow);
  // A digit typed at the low nibble replaces it (0x12 becomes 0x1A) and moves the caret on to the
  // next byte.
  EXPECT_TRUE(model.TypeByte('A'));
  EXPECT_EQ(bytes[4], 0x1A);  // the owner's block changes in place
  EXPECT_EQ(model.Position(), 5);
  bytes[4] = 0x12;
  model.SetPosition(4, HexEditModel::kModeHigh);
  // Lower case is accepted; at the high nibble the caret stays on the byte and moves to its low
  // digit.
  EXPECT_TRUE(model.TypeByte('a'));
  EXPECT_EQ(bytes[4], 0xA2);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeLow);
  // A character that is not a hex digit is refused and leaves the byte as it was.
  EXPECT_FALSE(model.TypeByte('g'));
  EXPECT_EQ(bytes[4], 0xA2);
  model.SetPosition(7, HexEditModel::kModeText);
  EXPECT_TRUE(model.TypeByte('Z'));
  EXPECT_EQ(bytes[7], 'Z');
  EXPECT_EQ(model.Position(), 8);
  EXPECT_FALSE(model.OwnsData());
  // Read-only refuses typing, so byte 8 keeps its counting value 8.
  model.SetReadOnly(true);
  EXPECT_FALSE(model.TypeByte('Q'));
  EXPECT_EQ(bytes[8], 8);
}

// Eight bytes starting at position 3 leave room for five, so the four-byte input fits and the
// caret ends on byte 7.
TEST_F(HexEditModelTest, ATwoByteCharacterGoesInWholeOrNotAtAll) {
  Show(8);
  const std::vector<std::uint8_t> text{'a', 0xA4, 0xE5, 'b'};  // a, Big5 U+6587, b
  model.SetPosition(3, HexEditModel::kModeText);
  EXPECT_TRUE(model.TypeText(text));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 3, bytes.end()),
            std::vector<std::uint8_t>({'a', 0xA4, 0xE5, 'b', 7}));
  EXPECT_EQ(model.Position(), 7);
  // Only the last byte is left: the character does not fit, nothing after it goes in.
  EXPECT_FALSE(model.TypeText(std::vector<std::uint8_t>{0xA4, 0xE5, 'c'}));
  EXPECT_EQ(bytes[7], 7);
  EXPECT_TRUE(model.TypeText(std::vector<std::uint8_t>{'c'}));
  EXPECT_EQ(bytes[7], 'c');
  // In the hex column the bytes are digits or nothing.
  model.SetPosition(0, HexEditModel::kModeHigh);
  // In a digit mode the two non-digit bytes are skipped, and 'f' and '1' fill the high then the
  // low nibble of byte 0, giving 0xF1.
  EXPECT_TRUE(model.TypeText(std::vector<std::uint8_t>{0xA4, 0xE5, 'f', '1'}));
  EXPECT_EQ(bytes[0], 0xF1);
}

// Backspace at byte 0 has nothing before it and changes nothing. At the high digit of byte 3 it
// removes byte 2, so the caret lands on 2 and the values read 0, 1, 3.
TEST_F(HexEditModelTest, BackspaceDeletesIntoABlockOfItsOwn) {
  Show(8);
  model.SetPosition(0, HexEditModel::kModeHigh);
  model.Backspace();
  EXPECT_EQ(model.Length(), 8);
  model.SetPosition(3, HexEditModel::kModeHigh);
  model.Backspace();
  EXPECT_EQ(model.Length(), 7);
  EXPECT_EQ(model.Position(), 2);
  EXPECT_TRUE(model.OwnsData());
  const std::vector<std::uint8_t> expected{0, 1, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::vector<std::uint8_t>(model.Data().begin(), model.Data().end()), expected);
  EXPECT_EQ(bytes.size(), 8u);  // the owner's block is left alone
}

// Deleting bytes 10..19 leaves 10 bytes, so the caret, which was on 19, is pulled back to the new
// last byte 9.
TEST_F(HexEditModelTest, DeletingTheTailKeepsThePositionOnData) {
  Show(20);
  model.SetPosition(19, HexEditModel::kModeText);
  model.SetSelection(10, 20);
  model.Clear();
  EXPECT_EQ(model.Length(), 10);
  EXPECT_EQ(model.Position(), 9);
  EXPECT_FALSE(model.HasSelection());
  model.SelectAll();
  model.Clear();
  EXPECT_EQ(model.Length(), 0);
  // With every byte gone there is no byte to overwrite, so typing is refused.
  EXPECT_FALSE(model.TypeByte('x'));  // nothing left to type over
}

// The press lands on the high digit of byte 4 in row 1, which is byte 20; the test expects PressAt
// to return false.
TEST_F(HexEditModelTest, BackwardsSelectionCopiesTheBytesBetween) {
  Show(64);
  ASSERT_FALSE(model.PressAt(CellX(9 + 3 * 4), RowY(1), false));  // byte 20
  model.BeginDragSelection();
  EXPECT_TRUE(model.DragTo(CellX(9 + 3 * 10), RowY(0)));  // back to byte 10
  // The reversed selection keeps the press as its start. Dragging back to byte 10's digit gives an
  // end of 11, and Copy returns the nine bytes 11..19 lying between the two.
  EXPECT_EQ(model.SelectionStart(), 20);
  EXPECT_EQ(model.SelectionEnd(), 11);
  const auto block = model.Copy();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->binary, std::vector<std::uint8_t>({11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

// The copied text depends on the caret's column, not on the selection. In a hex mode each byte
// becomes two upper-case digits and a blank. In text mode printable bytes appear as themselves and
// the others as '.'.
TEST_F(HexEditModelTest, CopyTextFollowsTheCaretColumn) {
  Show(4);
  // Replacing the fixture's vector means SetData must be called again to hand the model the new
  // bytes.
  bytes = {0x00, 0xFF, 'A', 0x0D};
  model.SetData(bytes);
  model.SetPosition(0, HexEditModel::kModeHigh);
  model.SetSelection(0, 2);
  auto block = model.Copy();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->text, "00 FF ");
  EXPECT_EQ(block->binary.size(), 2u);
  model.SetPosition(0, HexEditModel::kModeText);
  // A selection given end-first (4, 0) still copies all four bytes.
  model.SetSelection(4, 0);
  block = model.Copy();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->text, "..A.");
  model.SetSelection(-1, -1);
  EXPECT_FALSE(model.Copy().has_value());
}

// Show(4) restarts between the three cases. A caret on a high digit inserts before its byte and
// stays at position 1; a caret on a low digit inserts after its byte; a selection, here given as 3
// then 1, is replaced by the block and then cleared.
TEST_F(HexEditModelTest, PasteInsertsAtCaretOrReplacesSelection) {
  const std::vector<std::uint8_t> block{0xAA, 0xBB};
  Show(4);
  model.SetPosition(1, HexEditModel::kModeHigh);
  model.Paste(block);
  EXPECT_EQ(std::vector<std::uint8_t>(model.Data().begin(), model.Data().end()),
            std::vector<std::uint8_t>({0, 0xAA, 0xBB, 1, 2, 3}));
  EXPECT_EQ(model.Position(), 1);
  Show(4);
  model.SetPosition(1, HexEditModel::kModeLow);  // after the current byte
  model.Paste(block);
  EXPECT_EQ(std::vector<std::uint8_t>(model.Data().begin(), model.Data().end()),
            std::vector<std::uint8_t>({0, 1, 0xAA, 0xBB, 2, 3}));
  Show(4);
  model.SetSelection(3, 1);
  model.Paste(block);
  EXPECT_EQ(std::vector<std::uint8_t>(model.Data().begin(), model.Data().end()),
            std::vector<std::uint8_t>({0, 0xAA, 0xBB, 3}));
  EXPECT_FALSE(model.HasSelection());
}

// From the low digit of byte 4, Shift+Right moves to byte 5. In the hex column the selection end
// is one past that byte, 6, and Shift+Down adds a row of 16, giving 22. In the text column
// Shift+Left from byte 8 ends the selection at 7, with no extra byte.
TEST_F(HexEditModelTest, ShiftArrowsExtendTheSelection) {
  Show(64);
  model.SetPosition(4, HexEditModel::kModeLow);
  model.Navigate(HexEditModel::NavKey::Right, true, false);
  EXPECT_EQ(model.SelectionStart(), 4);
  EXPECT_EQ(model.SelectionEnd(), 6);  // position 5 plus one in the hex column
  model.Navigate(HexEditModel::NavKey::Down, true, false);
  EXPECT_EQ(model.SelectionEnd(), 22);
  model.Navigate(HexEditModel::NavKey::Left, false, false);
  EXPECT_FALSE(model.HasSelection());
  model.SetPosition(8, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::Left, true, false);
  EXPECT_EQ(model.SelectionStart(), 8);
  EXPECT_EQ(model.SelectionEnd(), 7);
}

// Byte 37 lies in row 2, so Home and End go to 32 and 47. Ctrl+End goes to byte 999 and scrolls so
// the 63rd row is the last one on a 10-row page: Top = (63 - 10) * 16 = 848. Tab switches the
// caret from the text column to the high digit and back again.
TEST_F(HexEditModelTest, HomeEndAndTab) {
  Show(1000, 10);
  model.SetPosition(37, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::Home, false, false);
  EXPECT_EQ(model.Position(), 32);
  model.Navigate(HexEditModel::NavKey::End, false, false);
  EXPECT_EQ(model.Position(), 47);
  model.Navigate(HexEditModel::NavKey::End, false, true);
  EXPECT_EQ(model.Position(), 999);
  EXPECT_EQ(model.Top(), (63 - 10) * 16);  // the last page ends with the last row
  model.Navigate(HexEditModel::NavKey::Home, false, true);
  EXPECT_EQ(model.Position(), 0);
  EXPECT_EQ(model.Top(), 0);
  model.Navigate(HexEditModel::NavKey::Tab, false, false);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeHigh);
  model.Navigate(HexEditModel::NavKey::Tab, false, false);
  EXPECT_EQ(model.CaretMode(), HexEditModel::kModeText);
  // End on a short last row stops at the last byte.
  model.SetPosition(995, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::End, false, false);
  EXPECT_EQ(model.Position(), 999);
}

// With a 10-row page at Top 0, byte 150 is on row 9, the bottom row. Down to 166 reaches row 10,
// so the view scrolls by exactly one row to Top 16. Likewise, Up from 161 on the top row of Top
// 160 goes to 145 and scrolls back one row to 144.
TEST_F(HexEditModelTest, ArrowsScrollOneLineAtTheEdges) {
  Show(1000, 10);
  model.SetPosition(150, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::Down, false, false);
  EXPECT_EQ(model.Position(), 166);
  EXPECT_EQ(model.Top(), 16);
  model.SetTop(160);
  model.SetPosition(161, HexEditModel::kModeText);
  model.Navigate(HexEditModel::NavKey::Up, false, false);
  EXPECT_EQ(model.Position(), 145);
  EXPECT_EQ(model.Top(), 144);
}

// LineDown moves Top by one row to 16 and carries the caret along from 5 to 21. Two LineUps stop
// at 0. PageDown moves 10 rows, to Top 160 and caret 165. ThumbTrack counts rows, and 60 is held
// to the last page start, 63 - 10 = 53 rows, which is also the reported scroll maximum.
TEST_F(HexEditModelTest, VerticalScrollCodes) {
  Show(1000, 10);  // 63 rows, 10 per page
  model.SetPosition(5, HexEditModel::kModeText);
  model.VerticalScroll(HexEditModel::VScroll::LineDown);
  EXPECT_EQ(model.Top(), 16);
  EXPECT_EQ(model.Position(), 21);  // the caret keeps its screen row
  model.VerticalScroll(HexEditModel::VScroll::LineUp);
  model.VerticalScroll(HexEditModel::VScroll::LineUp);
  EXPECT_EQ(model.Top(), 0);
  model.VerticalScroll(HexEditModel::VScroll::PageDown);
  EXPECT_EQ(model.Top(), 160);
  EXPECT_EQ(model.Position(), 165);
  model.VerticalScroll(HexEditModel::VScroll::ThumbTrack, 60);
  EXPECT_EQ(model.Top(), 53 * 16);  // not beyond the last page
  model.VerticalScroll(HexEditModel::VScroll::PageDown);
  EXPECT_EQ(model.Top(), 53 * 16);
  EXPECT_LT(model.Position(), 1000);
  EXPECT_EQ(model.VerticalScrollState().maximum, 53);
  EXPECT_TRUE(model.VerticalScrollState().enabled);
}

// Offsets are in pixels. For this width the cases imply a line of 8 pixels and a page of 24.
// Scrolling left stops at 0, and scrolling right stops at 264: 256 + 8, and 250 + 24 held back to
// 264.
TEST_F(HexEditModelTest, HorizontalScrollCodes) {
  struct Case {
    int from;
    HexEditModel::HScroll code;
    int to;
  };
  using H = HexEditModel::HScroll;
  const Case cases[] = {{30, H::PageLeft, 6},   {20, H::PageLeft, 0},  {4, H::LineLeft, 0},
                        {256, H::LineRight, 264}, {264, H::LineRight, 264}, {250, H::PageRight, 264},
                        {100, H::PageRight, 124}, {100, H::LineLeft, 92}};
  Show(100);
  for (const auto& c : cases) {
    model.HorizontalScroll(H::ThumbTrack, c.from);
    model.HorizontalScroll(c.code);
    EXPECT_EQ(model.HorizontalOffset(), c.to) << "from " << c.from;
  }
}

// Byte 500 lies on row 31. On a 12-row page the view scrolls so that row sits 4 rows, a third of
// the page, below the top: Top = 16 * 27. A later selection already on the page (rows 31 and 32)
// leaves Top alone.
TEST_F(HexEditModelTest, SelectionIsMadeVisibleAThirdDownThePage) {
  Show(1000, 12);
  model.SetSelection(500, 510);
  EXPECT_EQ(model.Top(), 16 * (500 / 16 - 4));
  const int top = model.Top();
  model.SetSelection(510, 520);  // already on the page
  EXPECT_EQ(model.Top(), top);
}

// No SetData call is made, so the model has no bytes: the caret stays at 0, no point hits, typing
// is refused and pasting adds nothing.
TEST_F(HexEditModelTest, WithoutDataNothingMoves) {
  model.Reset();
  model.SetCharMetrics(kW, kH);
  model.SetClientSize(400, 200);
  model.EnsureMetrics();
  model.Navigate(HexEditModel::NavKey::Down, false, false);
  EXPECT_EQ(model.Position(), 0);
  EXPECT_FALSE(model.HitTest(CellX(20), RowY(0)).has_value());
  EXPECT_FALSE(model.TypeByte('1'));
  model.Paste(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(model.Length(), 0);
}

}  // namespace
}  // namespace tramlet

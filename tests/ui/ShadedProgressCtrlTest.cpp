// The shaded progress bar: shading, text colours at the bar's end, mapping and
// the moving block.
#include "UiTestSupport.h"

#include "controls/CShadedProgressCtrl.h"

#include <QAccessible>

namespace tramlet {
namespace {

using Span = CShadedProgressCtrl::Span;

// The bar is 200 pixels long with range 0..100, so each unit is 2 pixels. The shading runs from
// red to blue over a yellow background.
class ShadedProgressCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.resize(200, 20);
    bar.SetRange(0, 100);
    bar.SetBarColor(Qt::red, Qt::blue);
    bar.SetBkColor(Qt::yellow);
    // Unsmoothed text, so that its pixels take exactly the text colours.
    QFont font = bar.font();
    font.setPixelSize(16);
    font.setStyleStrategy(QFont::NoAntialias);
    bar.setFont(font);
  }
  // Grabs a fresh image on every call, so it reflects all state set before it; y = 10 is
  // mid-height.
  QColor At(int x, int y = 10) { return QColor(test::Grab(bar).pixel(x, y)); }

  CShadedProgressCtrl bar;
};

TEST_F(ShadedProgressCtrlTest, ShadingSpansTheControlUnlessTiedToTheBar) {
  // Position 50 fills pixels 0..99. Because the shading spans the whole 200-pixel control, pixel
  // 99 is about halfway from red to blue, and pixel 100 is already background.
  bar.SetPos(50);
  QImage image = test::Grab(bar);
  EXPECT_EQ(QColor(image.pixel(0, 10)), QColor(Qt::red));
  const QColor middle(image.pixel(99, 10));  // the bar ends in the middle colour
  EXPECT_NEAR(middle.red(), 128, 3);
  EXPECT_NEAR(middle.blue(), 127, 3);
  EXPECT_EQ(QColor(image.pixel(100, 10)), QColor(Qt::yellow));
  test::SaveSnapshot(image, QStringLiteral("progress_half"));

  // With kShadeBarOnly the shading is stretched over the bar alone, so the bar's last pixel is
  // almost pure blue.
  bar.ModifyStyle(0, CShadedProgressCtrl::kShadeBarOnly);
  image = test::Grab(bar);
  EXPECT_EQ(QColor(image.pixel(0, 10)), QColor(Qt::red));
  EXPECT_GE(QColor(image.pixel(99, 10)).blue(), 250);
  EXPECT_LE(QColor(image.pixel(99, 10)).red(), 5);
}

// Three colours across 200 pixels give two equal segments, with pure green at pixel 100 where the
// segments meet.
TEST_F(ShadedProgressCtrlTest, ManyColoursShadeInEqualSegments) {
  bar.SetShadingColors({Qt::red, Qt::green, Qt::blue});
  bar.SetPos(100);
  const QImage image = test::Grab(bar);
  EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(100, 5)), QColor(Qt::green));
  EXPECT_GE(QColor(image.pixel(199, 5)).blue(), 250);
  test::SaveSnapshot(image, QStringLiteral("progress_three_colours"));
}

TEST_F(ShadedProgressCtrlTest, OnlyTheBackgroundWithoutABar) {
  // Raising the lower bound to 60 puts position 50 below the range, so there is no bar span and
  // only background paints.
  bar.SetPos(50);
  bar.SetRange(60, 100);  // the position is now below the lower bound
  EXPECT_FALSE(bar.BarSpan().has_value());
  EXPECT_EQ(At(5), QColor(Qt::yellow));
  // After restoring the range, a single-colour shading list still leaves x 5 showing the
  // background in this test.
  bar.SetRange(0, 100);
  bar.SetShadingColors({Qt::red});
  EXPECT_EQ(At(5), QColor(Qt::yellow));
}

// The first text colour is used over the bar and the second over the background. The counts check
// this across a window around the centred text, split at x = 100 where the bar ends.
TEST_F(ShadedProgressCtrlTest, TextChangesColourExactlyAtTheBarsEnd) {
  bar.SetBarColor(Qt::darkGreen);
  bar.SetTextColors(Qt::white, Qt::black);
  bar.ModifyStyle(0, CShadedProgressCtrl::kShowPercent);
  bar.SetPos(50);
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("50%"));
  const QImage image = test::Grab(bar);
  int whiteLeft = 0, blackLeft = 0, whiteRight = 0, blackRight = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 70; x < 130; ++x) {
      const QColor c(image.pixel(x, y));
      (x < 100 ? whiteLeft : whiteRight) += c == Qt::white;
      (x < 100 ? blackLeft : blackRight) += c == Qt::black;
    }
  }
  EXPECT_GT(whiteLeft, 0);
  EXPECT_GT(blackRight, 0);
  EXPECT_EQ(blackLeft, 0);
  EXPECT_EQ(whiteRight, 0);
  test::SaveSnapshot(image, QStringLiteral("progress_percent_text"));
}

// The bar is shaded blue to blue, so it is a uniform blue. Inside the bar, any pixel that is not
// blue must be text, and a smoothed pixel may only blend blue with white, which keeps red equal to
// green and blue at full.
TEST_F(ShadedProgressCtrlTest, SmoothedTextOverTheBarHasNoFringe) {
  // Smoothed text: a pixel over the bar may only mix the bar and its text colour.
  QFont font = bar.font();
  font.setPixelSize(16);
  font.setStyleStrategy(QFont::PreferAntialias);
  bar.setFont(font);
  bar.SetShadingColors({Qt::blue, Qt::blue});
  bar.SetTextColors(Qt::white, Qt::black);
  bar.ModifyStyle(0, CShadedProgressCtrl::kShowPercent);
  struct Case {
    unsigned style;
    int position;
  };
  // A full bar, a bar ending inside the text, and a reversed bar, so the clip is checked from both
  // sides.
  const Case cases[] = {{0, 100}, {0, 56}, {CShadedProgressCtrl::kReverse, 47}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " style " << c.style);
    bar.ModifyStyle(CShadedProgressCtrl::kReverse, c.style);
    bar.SetPos(c.position);
    const QImage image = test::Grab(bar);
    // MapSpan turns the bar span into the pixel rectangle it occupies, so only pixels over the bar
    // are scanned.
    const QRect barRect = bar.MapSpan(*bar.BarSpan());
    int textPixels = 0, fringe = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = barRect.left(); x <= barRect.right(); ++x) {
        const QColor p(image.pixel(x, y));
        textPixels += p != Qt::blue;
        fringe += p.blue() < 250 || p.red() != p.green();  // white over blue keeps blue at full
      }
    }
    EXPECT_GT(textPixels, 0);
    EXPECT_EQ(fringe, 0);
    if (c.position == 56) test::SaveSnapshot(image, QStringLiteral("progress_text_over_bar"));
  }
}

// kShowPercent gives 33%. A window text replaces %d with the position, and flags and width such as
// %05d are honoured. kShowPosition with range 0..200 shows the raw position 33, not a percentage.
// An empty text with kShowTextOnly clears the text-mode bits and formats to nothing.
TEST_F(ShadedProgressCtrlTest, FormatsPercentPositionAndFixedTexts) {
  bar.SetPos(33);
  bar.ModifyStyle(0, CShadedProgressCtrl::kShowPercent);
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("33%"));
  bar.SetWindowText(QStringLiteral("Saved %d"));
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("Saved 33"));
  bar.SetWindowText(QStringLiteral("%s %n %05d"));  // only integer conversions are applied
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("%s %n 00033"));
  bar.SetRange(0, 200);
  bar.SetBarText(QStringLiteral("Pos %d"), CShadedProgressCtrl::kShowPosition);
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("Pos 33"));
  bar.SetBarText(QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"), CShadedProgressCtrl::kShowTextOnly);
  EXPECT_EQ(bar.FormatBarText(), QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"));
  bar.SetBarText(QString(), CShadedProgressCtrl::kShowTextOnly);
  EXPECT_EQ(bar.Style() & CShadedProgressCtrl::kTextModeMask, 0u);
  EXPECT_TRUE(bar.FormatBarText().isEmpty());
}

// The accessible name follows the formatted text, and the value interface reports the position and
// the range maximum.
TEST_F(ShadedProgressCtrlTest, ScreenReadersSeeAProgressBarNamedByItsText) {
  bar.ModifyStyle(0, CShadedProgressCtrl::kShowPercent);
  bar.SetPos(33);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::ProgressBar);
  EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("33%"));
  ASSERT_NE(access->valueInterface(), nullptr);
  EXPECT_EQ(access->valueInterface()->currentValue().toInt(), 33);
  EXPECT_EQ(access->valueInterface()->maximumValue().toInt(), 100);
  bar.SetBarText(QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"), CShadedProgressCtrl::kShowTextOnly);
  EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"));
  bar.setAccessibleName(QStringLiteral("Frames"));  // an owner's name wins
  EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Frames"));
}

// With kTextTiedToBar, position 2 gives a 4-pixel bar, too narrow for the text, so no white text
// pixel appears anywhere. Position 60 gives a 120-pixel bar, and white text shows inside it.
TEST_F(ShadedProgressCtrlTest, TextTiedToTheBarNeedsRoom) {
  bar.SetTextColors(Qt::white, Qt::black);
  bar.SetBarColor(Qt::darkGreen);
  bar.ModifyStyle(0, CShadedProgressCtrl::kShowPercent | CShadedProgressCtrl::kTextTiedToBar);
  bar.SetPos(2);  // a 4-pixel bar: no room for "2%"
  QImage image = test::Grab(bar);
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 20; ++y) ASSERT_NE(QColor(image.pixel(x, y)), Qt::white);
  bar.SetPos(60);
  image = test::Grab(bar);
  bool white = false;
  for (int x = 0; x < 120 && !white; ++x)
    for (int y = 0; y < 20; ++y) white |= QColor(image.pixel(x, y)) == Qt::white;
  EXPECT_TRUE(white);
}

// Span values are pixels along the bar. Reversed, the span {0, 50} maps to the right-hand 50
// pixels, 150..199.
TEST_F(ShadedProgressCtrlTest, ReverseAndVerticalMapping) {
  bar.SetBarColor(Qt::blue);
  bar.SetPos(25);
  bar.ModifyStyle(0, CShadedProgressCtrl::kReverse);
  EXPECT_EQ(bar.MapSpan({0, 50}), QRect(150, 0, 50, 20));
  EXPECT_EQ(At(199), QColor(Qt::blue));
  EXPECT_EQ(At(0), QColor(Qt::yellow));

  // Vertical with 2-pixel borders leaves a 16 by 196 interior. A span grows from its bottom edge,
  // so {0, 49} starts at y = 2 + 196 - 49.
  bar.resize(20, 200);
  bar.SetStyle(CShadedProgressCtrl::kVertical);
  bar.SetBorders(QMargins(2, 2, 2, 2));
  EXPECT_EQ(bar.MapSpan({0, 49}), QRect(2, 2 + 196 - 49, 16, 49));
  const QImage image = test::Grab(bar);
  EXPECT_EQ(QColor(image.pixel(10, 196)), QColor(Qt::blue));  // grows from the bottom
  EXPECT_EQ(QColor(image.pixel(10, 20)), QColor(Qt::yellow));
  EXPECT_EQ(QColor(image.pixel(0, 196)), QColor(Qt::yellow));  // the border stays background
  test::SaveSnapshot(image, QStringLiteral("progress_vertical"));
}

// With range 0..32 and step 10, each StepIt first advances the head by 10, held at 32. Once the
// head is held, the tail advances by 10 instead. The step after tail 30 restarts the block at [0,
// 8] with kReverse set.
TEST_F(ShadedProgressCtrlTest, MovingBlockBouncesBetweenTheEnds) {
  bar.SetRange(0, 32);
  bar.SetStep(10);
  bar.SetBlockLength(40);
  bar.SetStyle(CShadedProgressCtrl::kMovingBlock);
  struct Expected {
    int tail, head;
    bool reversed;
  };
  const Expected sequence[] = {{0, 10, false}, {0, 20, false}, {0, 30, false}, {0, 32, false},
                               {10, 32, false}, {20, 32, false}, {30, 32, false}, {0, 8, true}};
  for (const auto& e : sequence) {
    bar.StepIt();
    EXPECT_EQ(bar.BlockTail(), e.tail);
    EXPECT_EQ(bar.GetPos(), e.head);
    EXPECT_EQ((bar.Style() & CShadedProgressCtrl::kReverse) != 0, e.reversed);
  }
  // The reversed block [0, 8] of 32 sits at the right end.
  bar.SetBarColor(Qt::blue);
  const auto span = bar.BarSpan();
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->start, 0);
  EXPECT_EQ(span->end, 200 * 8 / 32);
  EXPECT_EQ(At(199), QColor(Qt::blue));
  EXPECT_EQ(At(100), QColor(Qt::yellow));
  // An absolute position is the new head.
  bar.SetPos(20);
  EXPECT_EQ(bar.GetPos(), 20);
  EXPECT_EQ(bar.BlockTail(), 0);
}

// StepIt returns the old position 80; 80 + 30 passes the top of the range and wraps to 10.
// OffsetPos also returns the old position, but 10 + 500 is held at 100 rather than wrapped.
TEST_F(ShadedProgressCtrlTest, StepWrapsOutsideMovingBlockMode) {
  bar.SetStep(30);
  bar.SetPos(80);
  EXPECT_EQ(bar.StepIt(), 80);
  EXPECT_EQ(bar.GetPos(), 10);
  EXPECT_EQ(bar.OffsetPos(500), 10);
  EXPECT_EQ(bar.GetPos(), 100);
}

// Uses a bare bar without the fixture's colours or font; five steps of the default step size put
// the moving block part way across for the snapshot.
TEST(ShadedProgressCtrlSnapshot, SplashStyle) {
  CShadedProgressCtrl bar;
  bar.resize(320, 22);
  bar.SetRange(0, 32);
  bar.SetStyle(CShadedProgressCtrl::kMovingBlock);
  bar.SetBarText(QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"), CShadedProgressCtrl::kShowTextOnly);
  for (int i = 0; i < 5; ++i) bar.StepIt();
  test::SaveSnapshot(test::Grab(bar), QStringLiteral("progress_splash"));
}

}  // namespace
}  // namespace tramlet

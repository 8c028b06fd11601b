// The hex editor widget: key and mouse input, the clipboard and its painting.
#include "UiTestSupport.h"

#include "controls/CHexEditCtrl.h"
#include "controls/EPlayLoad.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <numeric>
#include <vector>

namespace tramlet {
namespace {

using test::SendMouse;

class HexEditCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrl.resize(640, 240);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    bytes.resize(64);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    ctrl.Reset();
    ctrl.SetData(bytes, false);
  }
  QWidget* View() { return ctrl.viewport(); }
  int W() const { return ctrl.Model().CharWidth(); }
  int H() const { return ctrl.Model().LineHeight(); }
  // Middle of the hex cell c (0..2) of byte k in row r, in viewport pixels.
  QPoint HexPoint(int k, int r, int c = 0) const {
    return {ctrl.Model().HexColumnX() + (3 * k + c) * W() + W() / 2, r * H() + H() / 2};
  }
  QPoint TextPoint(int k, int r) const {
    return {ctrl.Model().TextColumnX() + k * W() + W() / 2, r * H() + H() / 2};
  }
  QImage Render() {
    QImage image(View()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    View()->render(&image);
    return image;
  }
  void Click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(View(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(View(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  void Drag(QPoint from, QPoint to) {
    SendMouse(View(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(View(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(View(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(View(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }

  std::vector<std::uint8_t> bytes;
  CHexEditCtrl ctrl;
};

TEST_F(HexEditCtrlTest, TypedKeysOverwriteTheOwnersBytes) {
  bytes[4] = 0x12;
  Click(HexPoint(4, 0, 1));  // low digit of byte 4
  EXPECT_EQ(ctrl.Model().Position(), 4);
  EXPECT_EQ(ctrl.Model().CaretMode(), HexEditModel::kModeLow);
  QTest::keyClick(&ctrl, 'A');
  EXPECT_EQ(bytes[4], 0x1A);
  QTest::keyClick(&ctrl, Qt::Key_Left);
  QTest::keyClick(&ctrl, Qt::Key_Left);
  QTest::keyClick(&ctrl, 'f');
  EXPECT_EQ(bytes[4], 0xFA);
  Click(TextPoint(2, 1));
  EXPECT_EQ(ctrl.Model().Position(), 18);
  QTest::keyClicks(&ctrl, "Hi");
  EXPECT_EQ(bytes[18], 'H');
  EXPECT_EQ(bytes[19], 'i');
  QTest::keyClick(&ctrl, Qt::Key_Tab);
  EXPECT_EQ(ctrl.Model().CaretMode(), HexEditModel::kModeHigh);
  ctrl.SetReadOnly(true);
  QTest::keyClick(&ctrl, '7');
  EXPECT_EQ(bytes[20], 20);
  EXPECT_FALSE(ctrl.OwnsData());
}

TEST_F(HexEditCtrlTest, BackwardsDragHighlightsAndCopiesTheBytesBetween) {
  Drag(HexPoint(4, 1), HexPoint(10, 0));  // byte 20 back to byte 10
  EXPECT_EQ(ctrl.Model().SelectionStart(), 20);
  EXPECT_EQ(ctrl.Model().SelectionEnd(), 11);

  const QImage image = Render();
  const QColor highlight = ctrl.palette().color(QPalette::Highlight);
  // The blank third cell of each byte shows only its background.
  EXPECT_TRUE(test::SameColour(image.pixel(HexPoint(11, 0, 2)), highlight));
  EXPECT_TRUE(test::SameColour(image.pixel(HexPoint(3, 1, 2)), highlight));  // byte 19
  EXPECT_FALSE(test::SameColour(image.pixel(HexPoint(10, 0, 2)), highlight));
  EXPECT_FALSE(test::SameColour(image.pixel(HexPoint(4, 1, 2)), highlight));  // byte 20
  EXPECT_TRUE(test::SameColour(image.pixel(TextPoint(15, 0).x(), 1), highlight));
  test::SaveSnapshot(image, QStringLiteral("hex_edit_selection"));

  QTest::keyClick(&ctrl, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  const QByteArray binary = mime->data(QString::fromLatin1(CHexEditCtrl::kBinaryDataMime));
  EXPECT_EQ(binary, QByteArray::fromHex("0b0c0d0e0f10111213"));
  EXPECT_EQ(mime->text(), QStringLiteral("0B 0C 0D 0E 0F 10 11 12 13 "));
}

TEST_F(HexEditCtrlTest, ShiftClickExtendsFromTheCaret) {
  Click(TextPoint(3, 0));
  Click(TextPoint(8, 0), Qt::ShiftModifier);
  EXPECT_EQ(ctrl.Model().SelectionStart(), 3);
  EXPECT_EQ(ctrl.Model().SelectionEnd(), 8);
  Click(TextPoint(9, 0));  // a plain click drops the selection
  EXPECT_FALSE(ctrl.Model().HasSelection());
}

TEST_F(HexEditCtrlTest, CutAndPasteTakeOverTheBlock) {
  QSignalSpy changed(&ctrl, &CHexEditCtrl::BytesChanged);
  ctrl.SetSel(2, 4);
  QTest::keyClick(&ctrl, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(ctrl.Length(), 62);
  EXPECT_TRUE(ctrl.OwnsData());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool());
  EXPECT_EQ(bytes.size(), 64u);

  Click(HexPoint(0, 0));
  QTest::keyClick(&ctrl, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(ctrl.Length(), 64);
  EXPECT_EQ(ctrl.Data()[0], 2);
  EXPECT_EQ(ctrl.Data()[1], 3);
  EXPECT_EQ(ctrl.Data()[2], 0);

  // A clipboard holding only text gives its bytes.
  QApplication::clipboard()->setText(QStringLiteral("ok"));
  Click(TextPoint(0, 0));
  ctrl.Paste();
  EXPECT_EQ(ctrl.Length(), 66);
  EXPECT_EQ(ctrl.Data()[0], 'o');
  EXPECT_EQ(ctrl.Data()[1], 'k');

  QTest::keyClick(&ctrl, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(&ctrl, Qt::Key_Backspace);
  EXPECT_EQ(ctrl.Length(), 65);
  EXPECT_EQ(ctrl.Model().Position(), 64);
}

TEST_F(HexEditCtrlTest, ScrollBarsMoveTheViewAndTheCaretWithIt) {
  std::vector<std::uint8_t> big(1000, 0x41);
  ctrl.SetData(big, false);
  Click(TextPoint(0, 1));
  ASSERT_EQ(ctrl.Model().Position(), 16);
  QScrollBar* bar = ctrl.verticalScrollBar();
  EXPECT_TRUE(bar->isEnabled());
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(ctrl.Model().Top(), 16);
  EXPECT_EQ(ctrl.Model().Position(), 32);  // same screen row
  EXPECT_EQ(bar->value(), 1);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(ctrl.Model().Top(), bar->maximum() * 16);
  EXPECT_LT(ctrl.Model().Position(), 1000);
  ctrl.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(ctrl.Model().HorizontalOffset(), 24);
  EXPECT_EQ(ctrl.horizontalScrollBar()->value(), 24);
}

TEST_F(HexEditCtrlTest, OnlyPrintableTextIsTyped) {
  Click(TextPoint(2, 1));  // byte 18, text column
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  // Delete sends DEL (0x7F); Alt+letter is a menu mnemonic.
  const Press presses[] = {{Qt::Key_Delete, Qt::NoModifier},
                           {Qt::Key_Delete, Qt::ShiftModifier},
                           {Qt::Key_X, Qt::AltModifier},
                           {Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier},
                           {Qt::Key_Escape, Qt::NoModifier}};
  for (const Press& press : presses) {
    SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString());
    QTest::keyClick(&ctrl, press.key, press.modifiers);
    EXPECT_EQ(bytes[18], 18);
    EXPECT_EQ(ctrl.Model().Position(), 18);
  }
  Click(HexPoint(2, 1));  // the same byte, hex column: Alt+digit types nothing either
  QTest::keyClick(&ctrl, Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(bytes[18], 18);
  QTest::keyClick(&ctrl, Qt::Key_F);
  EXPECT_EQ(bytes[18], 0xF2);
  EXPECT_FALSE(ctrl.OwnsData());
}

QImage ReferenceCell(const QFont& font, QSize size, const QString& text);

// Asks the control as the input method does, through a query event.
QVariant InputMethodQuery(QWidget& widget, Qt::InputMethodQuery query) {
  QInputMethodQueryEvent event(query);
  QApplication::sendEvent(&widget, &event);
  return event.value(query);
}

TEST_F(HexEditCtrlTest, InputMethodTextIsTypedInTheTextColumn) {
  ctrl.setFocus();
  Click(TextPoint(4, 0));
  EXPECT_TRUE(InputMethodQuery(ctrl, Qt::ImEnabled).toBool());
  QInputMethodEvent composing(QStringLiteral("zhong"), {});
  QApplication::sendEvent(&ctrl, &composing);
  EXPECT_EQ(bytes[4], 4);  // nothing goes in while the text is being composed
  // The text being composed shows at the caret, over the bytes.
  QImage image = Render();
  test::SaveSnapshot(image, QStringLiteral("hex_edit_composing"));
  const QString zhong = QStringLiteral("zhong");
  const QRect atCaret(ctrl.Model().TextColumnX() + 4 * W(), 0,
                      QFontMetrics(ctrl.TextFont()).horizontalAdvance(zhong), H() - 1);  // above the underline
  EXPECT_EQ(image.copy(atCaret), ReferenceCell(ctrl.TextFont(), atCaret.size(), zhong));
  QInputMethodEvent committed;
  committed.setCommitString(QString(QChar(0x4E2D)));  // Big5 A4 A4
  QApplication::sendEvent(&ctrl, &committed);
  EXPECT_EQ(bytes[4], 0xA4);
  EXPECT_EQ(bytes[5], 0xA4);
  EXPECT_EQ(ctrl.Model().Position(), 6);
  // The candidate window goes to the caret.
  const QRect caret = InputMethodQuery(ctrl, Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(caret.topLeft(), View()->mapTo(&ctrl, QPoint(ctrl.Model().TextColumnX() + 6 * W(), 0)));

  // On the last byte a two-byte character has no room: nothing of it goes in.
  Click(TextPoint(15, 3));
  committed.setCommitString(QString(QChar(0x6587)));  // Big5 A4 E5
  QApplication::sendEvent(&ctrl, &committed);
  EXPECT_EQ(bytes[63], 63);

  ctrl.SetReadOnly(true);
  EXPECT_FALSE(InputMethodQuery(ctrl, Qt::ImEnabled).toBool());
  committed.setCommitString(QStringLiteral("ok"));
  QApplication::sendEvent(&ctrl, &committed);
  EXPECT_EQ(bytes[6], 6);
}

TEST_F(HexEditCtrlTest, ClicksAfterHorizontalScrollingLandOnTheCellDrawn) {
  QScrollBar* bar = ctrl.horizontalScrollBar();
  for (int steps = 1; steps <= 3; ++steps) {
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int offset = ctrl.Model().HorizontalOffset();
    ASSERT_EQ(offset, 8 * steps);
    SCOPED_TRACE(testing::Message() << "scrolled by " << offset);
    const QPoint shift(-offset, 0);
    Click(HexPoint(0, 1, 0) + shift);
    EXPECT_EQ(ctrl.Model().Position(), 16);
    EXPECT_EQ(ctrl.Model().CaretMode(), HexEditModel::kModeHigh);
    Click(HexPoint(3, 0, 1) + shift);
    EXPECT_EQ(ctrl.Model().Position(), 3);
    EXPECT_EQ(ctrl.Model().CaretMode(), HexEditModel::kModeLow);
    Click(TextPoint(5, 2) + shift);
    EXPECT_EQ(ctrl.Model().Position(), 37);
    EXPECT_EQ(ctrl.Model().CaretMode(), HexEditModel::kModeText);
    // The caret is drawn where the click was.
    EXPECT_EQ(ctrl.Model().Caret().x, ctrl.Model().TextColumnX() + 5 * W() - offset);
  }
  // Typing over the byte clicked changes that byte.
  Click(HexPoint(7, 0, 0) - QPoint(ctrl.Model().HorizontalOffset(), 0));
  QTest::keyClick(&ctrl, Qt::Key_C);
  EXPECT_EQ(bytes[7], 0xC7);
  test::SaveSnapshot(Render(), QStringLiteral("hex_edit_scrolled"));
}

TEST_F(HexEditCtrlTest, DraggingBelowAViewOfPartRowsScrollsAndSelects) {
  std::vector<std::uint8_t> big(1000, 0x41);
  ctrl.SetData(big, false);
  // A view of ten rows and half a row.
  ctrl.resize(ctrl.width(), ctrl.height() - View()->height() + 10 * H() + H() / 2);
  QApplication::processEvents();
  ASSERT_EQ(View()->height(), 10 * H() + H() / 2);
  ASSERT_EQ(ctrl.Model().LinesPerPage(), 10);
  const QPoint start = TextPoint(3, 2);
  SendMouse(View(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  SendMouse(View(), QEvent::MouseMove, TextPoint(3, 5), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(ctrl.Model().SelectionStart(), 35);
  EXPECT_EQ(ctrl.Model().SelectionEnd(), 83);
  for (int step = 1; step <= 3; ++step) {
    // Below the view, and in the half row at its bottom.
    const int y = step % 2 ? View()->height() + 4 : 10 * H() + 2;
    SendMouse(View(), QEvent::MouseMove, QPoint(TextPoint(3, 0).x(), y), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(ctrl.Model().Top(), 16 * step);
    EXPECT_EQ(ctrl.Model().SelectionEnd(), ctrl.Model().Top() + 9 * 16 + 3) << "step " << step;
  }
  SendMouse(View(), QEvent::MouseButtonRelease, TextPoint(3, 9), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(ctrl.Model().SelectionStart(), 35);
}

TEST_F(HexEditCtrlTest, SelectAllHidesTheCaret) {
  ctrl.setFocus();
  ctrl.SelectAll();
  EXPECT_EQ(ctrl.Model().SelectionStart(), 0);
  EXPECT_EQ(ctrl.Model().SelectionEnd(), 64);
  EXPECT_FALSE(ctrl.CaretShown());
}

// Draws text as the control does, for comparing glyphs pixel by pixel.
QImage ReferenceCell(const QFont& font, QSize size, const QString& text) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
  return image;
}

TEST_F(HexEditCtrlTest, Big5PairsAreOneGlyphAtTheLeadCell) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{'-'});
  bytes[5] = 0xA4;  // Big5 A4 A4 is U+4E2D
  bytes[6] = 0xA4;
  bytes[15] = 0xA4;  // a lead byte ending a row stands alone
  bytes[16] = 0xA4;
  ctrl.SetData(bytes, true);
  const QImage image = Render();
  const QSize pair(2 * W(), H());
  const QRect pairCell(ctrl.Model().TextColumnX() + 5 * W(), 0, pair.width(), pair.height());
  EXPECT_EQ(image.copy(pairCell), ReferenceCell(ctrl.TextFont(), pair, QString(QChar(0x4E2D))));
  const QRect loneCell(ctrl.Model().TextColumnX() + 15 * W(), 0, W(), H());
  EXPECT_EQ(image.copy(loneCell), ReferenceCell(ctrl.TextFont(), {W(), H()}, QStringLiteral(".")));
  test::SaveSnapshot(image, QStringLiteral("hex_edit_big5"));
}

// A hex cell as drawn alone: its background, then its text at its baseline.
QImage ReferenceHexCell(const QFont& font, QSize size, const QString& text, QColor ink, QColor background) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
  return image;
}

TEST_F(HexEditCtrlTest, TheSelectionIsPaintedOnTheLinesShownAfterScrolling) {
  std::vector<std::uint8_t> big(1024);
  std::iota(big.begin(), big.end(), std::uint8_t{0});
  ctrl.SetData(big, true);
  ctrl.SetSel(600, 610);  // far below the first page: scrolled into view
  ASSERT_GT(ctrl.Model().Top(), 0);
  const QPalette palette = ctrl.palette();
  const QSize cell(3 * W(), H());
  // Byte `i`'s hex cell as the view shows it now, and as it is drawn alone.
  auto shown = [&](const QImage& image, int i) {
    const int rel = i - ctrl.Model().Top();
    return image.copy(
        QRect(ctrl.Model().HexColumnX() + 3 * (rel % 16) * W(), rel / 16 * H(), cell.width(), cell.height()));
  };
  auto alone = [&](int i) {
    const QString text = QStringLiteral("%1 ").arg(big[std::size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    if (i >= 600 && i < 610)
      return ReferenceHexCell(ctrl.TextFont(), cell, text, palette.color(QPalette::HighlightedText),
                              palette.color(QPalette::Highlight));
    if (i >= 610)
      return ReferenceHexCell(ctrl.TextFont(), cell, text, palette.color(QPalette::Text),
                              palette.color(QPalette::Base));
    return ReferenceHexCell(ctrl.TextFont(), cell, text, Qt::black, Qt::white);
  };
  for (int scroll = 0; scroll < 3; ++scroll) {
    const QImage image = Render();
    // Every cell of the selection's rows and the rows around them, each as
    // it is drawn alone (the cells of a phase share a background).
    for (int i = 592 - 16; i < 624 + 16; ++i) {
      if (i < ctrl.Model().Top() || i >= ctrl.Model().Top() + 16 * (View()->height() / H())) continue;
      ASSERT_EQ(shown(image, i), alone(i)) << "byte " << i << " after " << scroll << " line(s) scrolled";
    }
    if (scroll == 0) test::SaveSnapshot(image, QStringLiteral("hex_edit_selection"));
    ctrl.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
}

TEST_F(HexEditCtrlTest, PaintingLeavesNothingBeneathTheViewToPaint) {
  // The view paints its whole area, so an update of it repaints only the view.
  EXPECT_TRUE(View()->testAttribute(Qt::WA_OpaquePaintEvent));
  QImage image = Render();  // filled with magenta before the paint
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_NE(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
}

TEST(EPlayLoadTest, HoldsAReadOnlyEditorOverItsWholeArea) {
  EPlayLoad pane;
  pane.resize(500, 200);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  CHexEditCtrl* hex = pane.HexEdit();
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->ControlId(), 10010);
  EXPECT_EQ(hex->geometry(), pane.rect());
  EXPECT_TRUE(hex->ReadOnly());
  EXPECT_EQ(hex->Length(), 0);
  pane.resize(300, 120);
  EXPECT_EQ(hex->geometry(), pane.rect());
}

}  // namespace
}  // namespace tramlet

// The hex editor widget: key and mouse input, the clipboard and its painting.
#include "UiTestSupport.h"

#include "controls/CHexEditCtrl.h"
#include "controls/EPlayLoad.h"

#include <QClipboard>
#include <QFontMetrics>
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

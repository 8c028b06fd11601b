// Painting of the hex editor: offsets, hex cells and the text column with its
// two-byte (Big5) characters, in three colour phases around the selection.
#include "CHexEditCtrl.h"

#include "Cp950Text.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

#include <array>
#include <memory>

namespace tramlet {

namespace {

constexpr int kRow = HexEditModel::kBytesPerRow;

struct CellColours {
  QColor text;
  QColor background;
};

// Bytes before the selection keep the painter's defaults, the selection is
// highlighted and the bytes after it take the window colours.
class ColourPhases {
 public:
  ColourPhases(const HexEditModel& model, const QPalette& palette) {
    if (model.HasSelection()) std::tie(lo_, hi_) = model.SelectionBounds();
    before_ = {Qt::black, Qt::white};
    selected_ = {palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)};
    after_ = {palette.color(QPalette::Text), palette.color(QPalette::Base)};
    active_ = lo_ >= 0;
  }
  const CellColours& For(int index) const {
    if (!active_ || index < lo_) return before_;
    return index < hi_ ? selected_ : after_;
  }

 private:
  int lo_ = -1, hi_ = -1;
  bool active_ = false;
  CellColours before_, selected_, after_;
};

void DrawCell(QPainter& painter, const QRect& cell, int baseline, const QString& text,
              const CellColours& colours) {
  painter.fillRect(cell, colours.background);
  painter.setPen(colours.text);
  painter.drawText(QPoint(cell.left(), baseline), text);
}

bool IsPrintable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }
bool ShowsAsDot(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 13; }

}  // namespace

// The texts of the cells laid out once in the control's font: a byte's hex
// cell ("0A "), a printable byte's character and the dot. A paint draws each
// cell without shaping its text again; the glyphs land where drawing the
// text at the cell's baseline puts them.
struct CHexEditCtrl::CellGlyphs {
  std::array<QStaticText, 256> hex;
  std::array<QStaticText, 128> ascii;
  QStaticText dot;
  QFont font;
  qreal ascent = 0;  // from the top of a laid-out text to its baseline

  explicit CellGlyphs(const QFont& cellFont) : font(cellFont), ascent(QFontMetricsF(cellFont).ascent()) {
    for (int b = 0; b < 256; ++b)
      Prepare(hex[std::size_t(b)], QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper());
    for (int c = 0x20; c <= 0x7E; ++c)
      Prepare(ascii[std::size_t(c)], QString(QLatin1Char(static_cast<char>(c))));
    Prepare(dot, QStringLiteral("."));
  }
  void Prepare(QStaticText& text, const QString& chars) const {
    text.setText(chars);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
  }
  const QStaticText& Single(std::uint8_t b) const { return IsPrintable(b) ? ascii[b] : dot; }
  // Draws `text` with its baseline at `baseline`, from x.
  void Draw(QPainter& painter, int x, int baseline, const QStaticText& text) const {
    painter.drawStaticText(QPointF(x, baseline - ascent), text);
  }
};

const CHexEditCtrl::CellGlyphs& CHexEditCtrl::Glyphs() {
  if (!glyphs_ || glyphs_->font != font_) glyphs_ = std::make_shared<const CellGlyphs>(font_);
  return *glyphs_;
}

void CHexEditCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  Render(painter);
}

void CHexEditCtrl::Render(QPainter& painter) {
  painter.fillRect(viewport()->rect(), Qt::white);
  painter.setFont(font_);
  if (!model_.HasData() || model_.Length() == 0) return;
  PrepareMetrics();
  const int lineHeight = model_.LineHeight();
  if (lineHeight <= 0) return;
  const int rows = viewport()->height() / lineHeight;
  if (model_.ShowOffsets()) PaintOffsets(painter, rows);
  if (model_.ShowHex()) PaintHex(painter, rows);
  if (model_.ShowText()) PaintText(painter, rows);
  PaintCaret(painter);
  PaintPreedit(painter);
}

void CHexEditCtrl::PaintPreedit(QPainter& painter) {
  if (preedit_.isEmpty() || !hasFocus()) return;
  // The text being composed, underlined over the bytes at the caret, until
  // the input method commits it.
  const auto c = model_.Caret();
  const QFontMetrics metrics(font_);
  const QRect box(c.x, c.y, metrics.horizontalAdvance(preedit_), model_.LineHeight());
  painter.fillRect(box, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(box.left(), box.top() + metrics.ascent()), preedit_);
  painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
}

void CHexEditCtrl::PaintOffsets(QPainter& painter, int rows) {
  const QFontMetrics metrics(font_);
  painter.setPen(Qt::black);
  const HexEditGeometry g = model_.Geometry();
  for (int r = 0; r < rows; ++r) {
    const int index = model_.Top() + r * kRow;
    if (index >= model_.Length()) break;
    const QString text = QStringLiteral("%1").arg(index, g.offsetDigits, 16, QLatin1Char('0')).toUpper();
    painter.drawText(QPoint(g.OffsetX(), g.RowY(r) + metrics.ascent()), text);
  }
}

void CHexEditCtrl::PaintHex(QPainter& painter, int rows) {
  const QFontMetrics metrics(font_);
  const ColourPhases phases(model_, palette());
  const CellGlyphs& glyphs = Glyphs();
  const auto data = model_.Data();
  const HexEditGeometry g = model_.Geometry();
  const int top = model_.Top();
  const int end = std::min(model_.Length(), top + rows * kRow);
  const int cellWidth = 3 * g.charWidth;
  for (int rowStart = top; rowStart < end; rowStart += kRow) {
    const int r = (rowStart - top) / kRow;
    const int rowEnd = std::min(end, rowStart + kRow);
    const int baseline = g.RowY(r) + metrics.ascent();
    // The cells of a colour phase share one background fill: a cell's text
    // ends in a blank, so no glyph reaches into the next cell.
    for (int i = rowStart; i < rowEnd;) {
      const CellColours& colours = phases.For(i);
      int runEnd = i + 1;
      while (runEnd < rowEnd && &phases.For(runEnd) == &colours) ++runEnd;
      const int x = g.HexCellX(i - rowStart);
      painter.fillRect(QRect(x, g.RowY(r), (runEnd - i) * cellWidth, g.lineHeight), colours.background);
      painter.setPen(colours.text);
      for (; i < runEnd; ++i) glyphs.Draw(painter, g.HexCellX(i - rowStart), baseline, glyphs.hex[data[i]]);
    }
  }
}

void CHexEditCtrl::PaintText(QPainter& painter, int rows) {
  const QFontMetrics metrics(font_);
  const ColourPhases phases(model_, palette());
  const auto data = model_.Data();
  const HexEditGeometry g = model_.Geometry();
  const int end = std::min(model_.Length(), model_.Top() + rows * kRow);
  auto cellOf = [&](int index, int cells) {
    const int rel = index - model_.Top();
    return QRect(g.TextCellX(rel % kRow), g.RowY(rel / kRow), cells * g.charWidth, g.lineHeight);
  };
  auto draw = [&](int index, int cells, const QString& text, int colourIndex) {
    const QRect cell = cellOf(index, cells);
    DrawCell(painter, cell, cell.top() + metrics.ascent(), text, phases.For(colourIndex));
  };
  // A one-cell character from the laid-out texts.
  const CellGlyphs& glyphs = Glyphs();
  auto drawOne = [&](int index, const QStaticText& text) {
    const QRect cell = cellOf(index, 1);
    const CellColours& colours = phases.For(index);
    painter.fillRect(cell, colours.background);
    painter.setPen(colours.text);
    glyphs.Draw(painter, cell.left(), cell.top() + metrics.ascent(), text);
  };
  int lead = -1;  // index of a pending lead byte
  for (int i = model_.Top(); i < end; ++i) {
    const std::uint8_t b = data[i];
    if (lead >= 0 && !ShowsAsDot(b)) {
      // Lead and trail make one character, drawn from the lead's cell.
      const std::array<std::uint8_t, 2> pair{data[lead], b};
      const auto glyph = DecodeCp950(pair);
      if (glyph && glyph->size() == 1 && glyph->at(0).isPrint()) {
        draw(lead, 2, *glyph, i);
      } else {
        drawOne(lead, glyphs.dot);
        drawOne(i, glyphs.Single(b));
      }
      lead = -1;
      continue;
    }
    if (lead >= 0) {  // a pending lead cut off by a control byte stands alone
      drawOne(lead, glyphs.dot);
      lead = -1;
    }
    // A byte that can lead a pair stands alone as a dot at the end of a row:
    // a lead never pairs across rows.
    const bool alone = ShowsAsDot(b) || IsPrintable(b) || (i + 1) % kRow == 0;
    if (alone) {
      drawOne(i, glyphs.Single(b));
    } else {
      lead = i;
      painter.fillRect(cellOf(i, 1), phases.For(i).background);
    }
  }
  if (lead >= 0) drawOne(lead, glyphs.dot);
}

void CHexEditCtrl::PaintCaret(QPainter& painter) {
  if (!caretShown_ || !caretBlinkOn_ || !hasFocus() || model_.HasSelection()) return;
  const auto c = model_.Caret();
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Difference);
  painter.fillRect(QRect(c.x, c.y, c.width, c.height), Qt::white);
  painter.restore();
}

}  // namespace tramlet

/*
 * Paints a progress bar whose filled part is shaded through a list of colours in narrow bands,
 * with optional text drawn over it, and keeps the range, position, step and a moving-block mode.
 * Setters store state and call update(); paintEvent fills the background, asks BarSpan for the
 * filled span measured along the bar's axis, and MapSpan turns spans into rectangles according to
 * the vertical and reverse styles. Every position change ends in SetClampedPos, which sends the
 * accessibility value event; in moving-block style SetPos, OffsetPos and StepIt go through
 * AdvanceBlock, which keeps a tail blockLength_ behind the head.
 */
#include "CShadedProgressCtrl.h"

#include "ControlFonts.h"
#include "ControlsAccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tramlet {

namespace {

// Applies a printf-style format that may hold integer conversions to one value.
// Only %d, %i, %u (with flags and width) and %% are understood; anything else is
// shown as written, so a text from outside can never reach printf.
QString FormatWithValue(const QString& format, int value) {
  QString out;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    // A lone '%' at the very end is copied as it stands.
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    bool leftAlign = false, zeroPad = false;
    // Only '-' and '0' change the output; '+', ' ' and '#' are accepted and skipped.
    while (j < format.size() && QStringLiteral("-+ 0#").contains(format[j])) {
      leftAlign |= format[j] == QLatin1Char('-');
      zeroPad |= format[j] == QLatin1Char('0');
      ++j;
    }
    int width = 0;
    while (j < format.size() && format[j].isDigit() && width < 100) width = width * 10 + format[j++].digitValue();
    // For example "%05d" with 42 gives "00042" and "%-4d" gives "42  "; a '-' flag makes the fill
    // a blank even when '0' is also given.
    if (j < format.size() && QStringLiteral("diu").contains(format[j])) {
      const QString number = QString::number(value);
      const QChar fill = (zeroPad && !leftAlign) ? QLatin1Char('0') : QLatin1Char(' ');
      out += leftAlign ? number.leftJustified(width, fill) : number.rightJustified(width, fill);
      i = j;
    } else {
      // For an unknown conversion such as "%x", only the '%' is copied and i is left alone, so the
      // rest is copied as written.
      out += c;
    }
  }
  return out;
}

// Integer interpolation of one colour channel at band j of k; for example from 0 with diff 255
// gives 1 at j 1 of k 255.
int Channel(int from, int diff, int j, int k) { return from + j * diff / k; }

}  // namespace

CShadedProgressCtrl::CShadedProgressCtrl(QWidget* parent)
    : QWidget(parent),
      shading_{ActiveCaptionColor(), GradientActiveCaptionColor()},
      background_(palette().color(QPalette::Button)),
      textOverBar_(CaptionTextColor()),
      textOverBackground_(palette().color(QPalette::ButtonText)) {
  // paintEvent fills the whole rectangle first, so Qt need not erase the widget before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  InstallControlsAccessibility();
  // Adds the CJK fallback families so bar text with such characters still finds glyphs.
  QFont f = font();
  QStringList families{f.family()};
  families << CjkFallbackFamilies();
  f.setFamilies(families);
  setFont(f);
}

void CShadedProgressCtrl::SetStyle(unsigned style) {
  style_ = style;
  update();
}

void CShadedProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  update();
}

int CShadedProgressCtrl::SetClampedPos(int pos) {
  const int previous = pos_;
  // Clamps only when the range is in order; with lower_ above upper_, the position is stored as
  // given.
  pos_ = lower_ <= upper_ ? std::clamp(pos, lower_, upper_) : pos;
  update();
  // update() always runs, but the accessibility event is sent only when the value really changed.
  if (pos_ != previous) {
    QAccessibleValueChangeEvent changed(this, pos_);
    QAccessible::updateAccessibility(&changed);
  }
  return previous;
}

int CShadedProgressCtrl::SetPos(int pos) {
  if (auto previous = AdvanceBlock(pos, false)) return *previous;
  return SetClampedPos(pos);
}

int CShadedProgressCtrl::OffsetPos(int delta) {
  if (auto previous = AdvanceBlock(delta, true)) return *previous;
  return SetClampedPos(pos_ + delta);
}

int CShadedProgressCtrl::StepIt() {
  if (auto previous = AdvanceBlock(step_, true)) return *previous;
  // A step past the end starts over from the beginning.
  int next = pos_ + step_;
  const int span = upper_ - lower_;
  // Wraps within the range: lower 0, upper 100, step 30 and pos 90 give 120, then 0 + 120 % 100 =
  // 20. With an empty or inverted range there is no wrap, only the clamp.
  if (span > 0 && next > upper_) next = lower_ + (next - lower_) % span;
  return SetClampedPos(next);
}

int CShadedProgressCtrl::SetStep(int step) {
  const int previous = step_;
  step_ = step;
  return previous;
}

unsigned CShadedProgressCtrl::SetBarColor(const QColor& first, const QColor& second) {
  // An invalid second colour gives two equal stops, a solid bar.
  shading_ = {first, second.isValid() ? second : first};
  update();
  return kDefaultColourAnswer;
}

unsigned CShadedProgressCtrl::SetBkColor(const QColor& colour) {
  background_ = colour;
  update();
  return kDefaultColourAnswer;
}

void CShadedProgressCtrl::SetShadingColors(std::vector<QColor> colours) {
  // DrawBar draws nothing with fewer than two colours.
  shading_ = std::move(colours);
  update();
}

void CShadedProgressCtrl::SetBarBrush(std::optional<QBrush> brush) {
  barBrush_ = std::move(brush);
  update();
}

void CShadedProgressCtrl::SetBkBrush(std::optional<QBrush> brush) {
  bkBrush_ = std::move(brush);
  update();
}

void CShadedProgressCtrl::SetTextColors(const QColor& overBar, const QColor& overBackground) {
  textOverBar_ = overBar;
  textOverBackground_ = overBackground;
  update();
}

void CShadedProgressCtrl::SetBorders(const QMargins& borders) {
  borders_ = borders;
  update();
}

void CShadedProgressCtrl::SetBarText(const QString& text, unsigned mode) {
  // An empty text or a mode of 0 clears both the text and the mode bits.
  if (text.isEmpty() || mode == 0) {
    mode = 0;
    windowText_.clear();
  } else {
    windowText_ = text;
  }
  // Only the kTextModeMask bits of the style are replaced.
  style_ = (style_ & ~kTextModeMask) | (mode & kTextModeMask);
  update();
  QAccessibleEvent named(this, QAccessible::NameChanged);  // the bar is named by its text
  QAccessible::updateAccessibility(&named);
}

void CShadedProgressCtrl::SetWindowText(const QString& text) {
  windowText_ = text;
  update();
  QAccessibleEvent named(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
}

QRect CShadedProgressCtrl::BarArea() const { return rect().marginsRemoved(borders_); }

int CShadedProgressCtrl::BarAreaLength() const {
  const QRect area = BarArea();
  return std::max(0, (style_ & kVertical) ? area.height() : area.width());
}

std::optional<CShadedProgressCtrl::Span> CShadedProgressCtrl::BarSpan() const {
  // No span when the position is outside the range or the range is empty, so the paint shows only
  // the background.
  if (pos_ < lower_ || pos_ > upper_ || upper_ == lower_) return std::nullopt;
  const double length = BarAreaLength();
  const double range = upper_ - lower_;
  // For example a length of 200 with range 0..100 and pos 25 gives the span {0, 50}; in
  // moving-block style the start follows blockTail_.
  Span bar{0, static_cast<int>(length * (pos_ - lower_) / range)};
  if (style_ & kMovingBlock) bar.start = static_cast<int>(length * (blockTail_ - lower_) / range);
  return bar;
}

QRect CShadedProgressCtrl::MapSpan(Span span) const {
  const QRect area = BarArea();
  const bool reverse = style_ & kReverse;
  const int size = span.end - span.start;
  if (style_ & kVertical) {
    // Spans count from the bar's start end: the bottom for vertical bars, the left for horizontal
    // ones, the opposite end under kReverse. For example width 200, span {0, 50} and reverse give
    // left + 150.
    const int top = area.top() + (reverse ? span.start : area.height() - span.end);
    return {area.left(), top, area.width(), size};
  }
  const int left = area.left() + (reverse ? area.width() - span.end : span.start);
  return {left, area.top(), size, area.height()};
}

void CShadedProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (bkBrush_) painter.fillRect(rect(), *bkBrush_);
  else painter.fillRect(rect(), background_);
  const auto bar = BarSpan();
  if (!bar) return;
  const Span full{0, BarAreaLength()};
  if (barBrush_) painter.fillRect(MapSpan(*bar), *barBrush_);
  else DrawBar(painter, (style_ & kShadeBarOnly) ? *bar : full, *bar);
  DrawBarText(painter, full, *bar);
}

void CShadedProgressCtrl::DrawBar(QPainter& painter, Span shade, Span clip) {
  const int n = static_cast<int>(shading_.size());
  if (n < 2) return;
  // long long keeps i * length from overflowing.
  const long long length = shade.end - shade.start;
  for (int i = 0; i < n - 1; ++i) {
    const Span segment{shade.start + static_cast<int>(i * length / (n - 1)),
                       i == n - 2 ? shade.end : shade.start + static_cast<int>((i + 1) * length / (n - 1))};
    // Segments before the clip are skipped and the loop stops at the first segment that reaches
    // the clip's end.
    if (segment.end < clip.start) continue;
    DrawShadeSegment(painter, segment, clip, shading_[static_cast<std::size_t>(i)],
                     shading_[static_cast<std::size_t>(i) + 1]);
    if (segment.end >= clip.end) break;
  }
}

void CShadedProgressCtrl::DrawShadeSegment(QPainter& painter, Span segment, Span clip,
                                           const QColor& from, const QColor& to) {
  const int dr = to.red() - from.red();
  const int dg = to.green() - from.green();
  const int db = to.blue() - from.blue();
  const long long length = segment.end - segment.start;
  // One band per step of the largest channel difference, but at most one per pixel and at least
  // one, so a zero-length or one-colour segment still takes one pass. For example black to
  // (255,128,0) over 100 pixels gives 100 bands of one pixel.
  int k = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
  k = std::max(1, static_cast<int>(std::min<long long>(k, length)));
  for (int j = 0; j < k; ++j) {
    const int start = segment.start + static_cast<int>(j * length / k);
    const int end = j == k - 1 ? segment.end : segment.start + static_cast<int>((j + 1) * length / k);
    if (end < clip.start) continue;
    // Each band is cut to the clip before it is filled.
    const Span band{std::max(start, clip.start), std::min(end, clip.end)};
    if (band.end > band.start) {
      painter.fillRect(MapSpan(band), QColor(Channel(from.red(), dr, j, k), Channel(from.green(), dg, j, k),
                                             Channel(from.blue(), db, j, k)));
    }
    if (end >= clip.end) break;
  }
}

QString CShadedProgressCtrl::FormatBarText() const {
  const unsigned mode = style_ & kTextModeMask;
  if (mode == 0) return {};
  double value = 0;
  // The percentage is truncated by the cast below, so 99.9 shows as 99. Modes other than percent
  // and position format a value of 0.
  if (mode == kShowPercent && upper_ != lower_) value = 100.0 * (pos_ - lower_) / (upper_ - lower_);
  else if (mode == kShowPosition) value = pos_;
  QString format = windowText_;
  if (format.isEmpty()) {
    if (mode == kShowPercent) format = QStringLiteral("%d%%");
    else if (mode == kShowPosition) format = QStringLiteral("%d");
    else return {};
  }
  return FormatWithValue(format, static_cast<int>(value));
}

void CShadedProgressCtrl::DrawBarText(QPainter& painter, Span full, Span bar) {
  const QString text = FormatBarText();
  if (text.isEmpty()) return;
  const QFontMetrics metrics(font());
  const QSize extent(metrics.horizontalAdvance(text), metrics.height());
  // Centre the text in its box, or move it to the box's edges.
  auto place = [&](const QRect& box) {
    QRect r(QPoint(0, 0), extent);
    r.moveCenter(box.center());
    if (style_ & kTextLeft) r.moveLeft(box.left());
    else if (style_ & kTextRight) r.moveRight(box.right());
    if (style_ & kTextTop) r.moveTop(box.top());
    else if (style_ & kTextBottom) r.moveBottom(box.bottom());
    return r;
  };
  // Text not tied to the bar is placed in the whole bar area.
  if (!(style_ & kTextTiedToBar)) {
    const QRect box = place(BarArea());
    if (textOverBar_ == textOverBackground_) {
      DrawClippedText(painter, full, text, box, textOverBackground_);
      return;
    }
    // Each part of the text is drawn once, in its own colour: drawn over the
    // background colour's text, the bar's text would leave that colour's
    // smoothed edges as a dark fringe around it.
    DrawClippedText(painter, {full.start, bar.start}, text, box, textOverBackground_);
    DrawClippedText(painter, {bar.end, full.end}, text, box, textOverBackground_);
    DrawClippedText(painter, bar, text, box, textOverBar_);
    return;
  }
  const QRect barRect = MapSpan(bar);
  const int barLength = (style_ & kVertical) ? barRect.height() : barRect.width();
  const int textLength = (style_ & kVertical) ? extent.height() : extent.width();
  // Text tied to the bar is centred on the filled part and shown only when that part is at least
  // as long as the text along the bar's axis.
  if (barLength >= textLength) DrawClippedText(painter, bar, text, place(barRect), textOverBar_);
}

void CShadedProgressCtrl::DrawClippedText(QPainter& painter, Span span, const QString& text,
                                          const QRect& box, const QColor& colour) {
  const QRect clip = MapSpan(span);
  // An empty span, such as a bar of zero length, draws nothing.
  if (clip.isEmpty()) return;
  painter.save();
  painter.setClipRect(clip);
  painter.setFont(font());
  painter.setPen(colour);
  // TextDontClip leaves the cutting to the clip rectangle set above.
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
  painter.restore();
}

std::optional<int> CShadedProgressCtrl::AdvanceBlock(int amount, bool relative) {
  // Outside moving-block style the callers fall back to the plain clamped position.
  if (!(style_ & kMovingBlock)) return std::nullopt;
  int head = amount;
  if (relative) {
    int current = pos_;
    // At the end the head keeps moving beyond it while the block drains out.
    if (current == upper_ && current - blockTail_ < blockLength_) current = blockTail_ + blockLength_;
    // The head always moves forward by the size of the amount, so a negative delta advances as
    // well.
    head = std::abs(amount) + current;
  }
  // The head may run blockLength_ past upper_, so the tail can reach the end.
  const int farEnd = upper_ + blockLength_;
  if (head > farEnd) {
    // For example lower 0, upper 100, block 20 and head 130 give min(120, 10) = 10, and the
    // direction flips.
    head = std::min(farEnd, head + lower_ - farEnd);
    style_ ^= kReverse;  // the block now comes from the other end
  }
  blockTail_ = std::max(lower_, head - blockLength_);
  // The clamp holds pos_ at upper_ while the tail moves on, so BarSpan draws from the tail up to
  // the end.
  return SetClampedPos(head);
}

}  // namespace tramlet

// A progress bar that draws itself: a bar shaded through a list of colours, an
// optional text in one colour over the empty part and another over the bar, and
// a moving-block mode for work of open-ended duration.
#pragma once

#include <QBrush>
#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace tramlet {

class CShadedProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  // Style bits.
  static constexpr unsigned kVertical = 0x0004;
  static constexpr unsigned kTextLeft = 0x0010;
  static constexpr unsigned kTextRight = 0x0020;
  static constexpr unsigned kTextTop = 0x0040;
  static constexpr unsigned kTextBottom = 0x0080;
  static constexpr unsigned kShowPercent = 0x0100;
  static constexpr unsigned kShowPosition = 0x0200;
  static constexpr unsigned kShowTextOnly = 0x0300;
  static constexpr unsigned kTextModeMask = 0x0300;
  static constexpr unsigned kTextTiedToBar = 0x1000;
  static constexpr unsigned kShadeBarOnly = 0x2000;
  static constexpr unsigned kReverse = 0x4000;
  static constexpr unsigned kMovingBlock = 0x8000;
  // The answer of the colour setters: "default colour".
  static constexpr unsigned kDefaultColourAnswer = 0xFF000000u;

  // A range along the bar, in pixels from its start: [start, end].
  struct Span {
    int start = 0;
    int end = 0;
  };

  explicit CShadedProgressCtrl(QWidget* parent = nullptr);

  unsigned Style() const { return style_; }
  void SetStyle(unsigned style);
  void ModifyStyle(unsigned remove, unsigned add) { SetStyle((style_ & ~remove) | add); }

  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int GetPos() const { return pos_; }
  // The position setters answer the previous position.
  int SetPos(int pos);
  int OffsetPos(int delta);
  int StepIt();
  int SetStep(int step);
  int Step() const { return step_; }

  // The bar shaded from first to second (or solid first when second is invalid).
  unsigned SetBarColor(const QColor& first, const QColor& second = QColor());
  unsigned SetBkColor(const QColor& colour);
  void SetShadingColors(std::vector<QColor> colours);
  const std::vector<QColor>& ShadingColors() const { return shading_; }
  void SetBarBrush(std::optional<QBrush> brush);
  void SetBkBrush(std::optional<QBrush> brush);
  void SetTextColors(const QColor& overBar, const QColor& overBackground);
  void SetBorders(const QMargins& borders);
  void SetBlockLength(int length) { blockLength_ = length; }
  int BlockLength() const { return blockLength_; }
  int BlockTail() const { return blockTail_; }

  // The text or format shown; an empty text or mode 0 switches the text off.
  void SetBarText(const QString& text, unsigned mode);
  void SetWindowText(const QString& text);
  const QString& WindowText() const { return windowText_; }

  // The bar in pixels along the bar area ([start, end]), as the next paint draws it;
  // nothing when the position lies outside the range.
  std::optional<Span> BarSpan() const;
  // The full range in pixels along the bar area.
  int BarAreaLength() const;
  QRect BarArea() const;
  // Maps a range along the bar to client pixels.
  QRect MapSpan(Span span) const;

  virtual QString FormatBarText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

  // Overridable steps of painting and of the moving block.
  virtual void DrawBar(QPainter& painter, Span shade, Span clip);
  virtual void DrawShadeSegment(QPainter& painter, Span segment, Span clip, const QColor& from,
                                const QColor& to);
  virtual void DrawBarText(QPainter& painter, Span full, Span bar);
  virtual void DrawClippedText(QPainter& painter, Span span, const QString& text,
                               const QRect& box, const QColor& colour);
  // In moving-block mode: moves the block and answers the previous position;
  // otherwise declines (nothing).
  virtual std::optional<int> AdvanceBlock(int amount, bool relative);

 private:
  int SetClampedPos(int pos);

  unsigned style_ = 0;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  int step_ = 10;
  int blockTail_ = 0;
  int blockLength_ = 40;
  std::vector<QColor> shading_;
  QColor background_;
  std::optional<QBrush> barBrush_;
  std::optional<QBrush> bkBrush_;
  QColor textOverBar_;
  QColor textOverBackground_;
  QMargins borders_;
  QString windowText_;
};

}  // namespace tramlet

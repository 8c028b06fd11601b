// A strip of folder tabs drawn as trapezoids hanging from a top line, like the
// sheet tabs of a workbook. Clicking a tab selects it and tells the owner.
#pragma once

#include <QFont>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace tramlet {

// One tab: its label, its rectangle in client pixels and the trapezoid that
// hit tests and is filled.
struct CFolderTab {
  QString text;
  QRect rect;
  QPolygon region;
};

class CFolderTabCtrl : public QWidget {
  Q_OBJECT

 public:
  static constexpr unsigned kFrameFlag = 0x1;  // frame around the whole control
  static constexpr int kOverlap = 8;
  static constexpr int kTextPadding = 20;

  explicit CFolderTabCtrl(QWidget* parent = nullptr);

  // Places the control and takes its flags (bit 0: frame around the control).
  bool Create(const QRect& rect, QWidget* parent, int id, unsigned flags);
  // A visible strip at (0, 25) of the parent, 150 pixels wide, one tab high.
  bool CreateAtTop(int id, QWidget* parent);
  // Adds one tab per line of the string resource; false when there is none.
  bool Load(int stringId);
  // Adds one tab per line of labels.
  void LoadLabels(const QString& labels);

  int AddTab(const QString& label);
  const CFolderTab* GetTab(int index) const;
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  int SelectedTab() const { return selected_; }
  // Selects without notifying; answers the selected index.
  int SelectTab(int index);
  // As a click on the tab: selects it and, when it was not selected, notifies.
  void PressTab(int index);
  // The first tab whose trapezoid holds the point, or -1.
  int HitTest(QPoint point) const;
  int TotalWidth() const { return totalWidth_; }
  int ControlId() const { return controlId_; }
  unsigned Flags() const { return flags_; }
  // Height of one tab: that of a horizontal scroll bar.
  int TabHeight() const;

  QSize sizeHint() const override;

 signals:
  // A click selected another tab.
  void TabSelected(int controlId, int index, const tramlet::CFolderTab* tab);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void CreateFonts();
  void Layout();
  void DrawTab(QPainter& painter, const CFolderTab& tab, bool selected) const;
  void DrawTopLine(QPainter& painter) const;

  std::vector<CFolderTab> tabs_;
  int selected_ = 0;
  unsigned flags_ = 0;
  int controlId_ = 0;
  int totalWidth_ = 0;
  QFont normalFont_;
  QFont boldFont_;
};

}  // namespace tramlet

/*
 * Draws and drives a strip of folder tabs. Labels come from a built-in table looked up by string
 * id, from a newline-separated string, or one at a time, and each addition reruns Layout. Layout
 * gives every tab a rectangle and a trapezoid that overlaps its neighbour. Painting fills the
 * background, draws the unselected tabs, then the selected tab on top, then a top line left open
 * above the selected tab. A left click hit-tests the trapezoids and goes through PressTab, which
 * selects the tab and emits TabSelected; SelectTab alone changes the selection without that
 * signal, raising only an accessibility event.
 */
#include "CFolderTabCtrl.h"

#include "ControlFonts.h"
#include "ControlsAccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <string_view>

namespace tramlet {

namespace {

// One row of the label table: the id Load is asked for and its labels, one per line.
struct TabStrings {
  int id;
  std::string_view labels;
};

// The label strings of the three tab strips (capture window, filter form,
// packet generator); the blanks widen the tabs.
constexpr TabStrings kTabStrings[] = {
    {61447, "  Analysis  \n  Host Table  \n   Protocol Dist.  \n  Port Table  \n   Statistics Graphics   "},
    {61448, "  MAC  \n  IP  \n  Port  \n  Protocol  "},
    {61449, "  Packet List  \n   Packet new frame   "},
};

}  // namespace

// The widget is marked opaque because paintEvent fills its whole rectangle before drawing anything
// else.
CFolderTabCtrl::CFolderTabCtrl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  CreateFonts();
  InstallControlsAccessibility();
}

int CFolderTabCtrl::TabHeight() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// Both fonts take a size one less than the tab height; they differ only in weight, and the bold
// one marks the selected tab.
void CFolderTabCtrl::CreateFonts() {
  normalFont_ = SansSerifFont(TabHeight() - 1, false);
  boldFont_ = SansSerifFont(TabHeight() - 1, true);
}

bool CFolderTabCtrl::Create(const QRect& rect, QWidget* parent, int id, unsigned flags) {
  setParent(parent);
  setGeometry(rect);
  controlId_ = id;
  flags_ = flags;
  // The fonts are rebuilt after reparenting and placement, so they follow TabHeight as the widget
  // now reads it.
  CreateFonts();
  return true;
}

bool CFolderTabCtrl::CreateAtTop(int id, QWidget* parent) {
  Create(QRect(0, 25, 150, TabHeight()), parent, id, 0);
  show();
  return true;
}

bool CFolderTabCtrl::Load(int stringId) {
  // An unknown id adds nothing and answers false. A known id appends its tabs after any already
  // present, so loading the same id twice doubles them.
  for (const auto& entry : kTabStrings) {
    if (entry.id != stringId) continue;
    LoadLabels(QString::fromUtf8(entry.labels.data(), static_cast<qsizetype>(entry.labels.size())));
    return true;
  }
  return false;
}

void CFolderTabCtrl::LoadLabels(const QString& labels) {
  // Splitting keeps empty parts, so an empty string still yields one tab with an empty label.
  for (const QString& label : labels.split(QLatin1Char('\n'))) tabs_.push_back({label, {}, {}});
  Layout();
  update();
}

int CFolderTabCtrl::AddTab(const QString& label) {
  tabs_.push_back({label, {}, {}});
  Layout();
  update();
  return TabCount() - 1;
}

// The returned pointer stays valid only until tabs_ grows, since push_back may move the vector's
// storage.
const CFolderTab* CFolderTabCtrl::GetTab(int index) const {
  if (index < 0 || index >= TabCount()) return nullptr;
  return &tabs_[static_cast<std::size_t>(index)];
}

void CFolderTabCtrl::Layout() {
  const QFontMetrics metrics(normalFont_);
  const int height = TabHeight();
  int x = 0;
  for (CFolderTab& tab : tabs_) {
    // Example with kOverlap 8 and kTextPadding 20: a label 60 pixels wide gives a tab 80 wide at x
    // 0. Its trapezoid runs along the top from 0 to 79 and along the bottom from 8 to 71. The next
    // tab starts at 72, so the two share an 8-pixel band.
    const int width = metrics.horizontalAdvance(tab.text) + kTextPadding;
    tab.rect = QRect(x, 0, width, height);
    const int left = x, right = x + width, bottom = height;  // right and bottom exclusive
    tab.region = QPolygon({QPoint(left, 0), QPoint(left + kOverlap, bottom),
                           QPoint(right - 9, bottom), QPoint(right - 1, 0)});
    x += width - kOverlap;
  }
  // The total reaches the right edge of the last tab, with the overlaps already subtracted.
  totalWidth_ = tabs_.empty() ? 0 : tabs_.back().rect.left() + tabs_.back().rect.width();
}

int CFolderTabCtrl::SelectTab(int index) {
  // An out-of-range index leaves the selection as it is and answers the current one.
  if (index < 0 || index >= TabCount()) return selected_;
  if (index != selected_) {
    // Both the old and the new tab areas are invalidated before selected_ changes, since the old
    // index is still needed here.
    update(tabs_[static_cast<std::size_t>(selected_)].rect);
    update(tabs_[static_cast<std::size_t>(index)].rect);
    selected_ = index;
    update();  // the top line opens above the new tab
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(index);
    QAccessible::updateAccessibility(&selection);
  }
  return selected_;
}

int CFolderTabCtrl::HitTest(QPoint point) const {
  if (!rect().contains(point)) return -1;
  // Where two trapezoids overlap, the tab with the lower index is found first.
  for (int i = 0; i < TabCount(); ++i) {
    if (tabs_[static_cast<std::size_t>(i)].region.containsPoint(point, Qt::OddEvenFill)) return i;
  }
  return -1;
}

QSize CFolderTabCtrl::sizeHint() const { return {std::max(150, totalWidth_), TabHeight()}; }

void CFolderTabCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  PressTab(HitTest(event->position().toPoint()));
}

void CFolderTabCtrl::PressTab(int index) {
  // Reselecting the current tab is ignored, so TabSelected fires only on a change.
  if (index < 0 || index >= TabCount() || index == selected_) return;
  SelectTab(index);
  emit TabSelected(controlId_, index, GetTab(index));
}

void CFolderTabCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  // Unselected tabs in order, up to the first one past the right edge; the
  // selected tab last, on top of its neighbours.
  for (int i = 0; i < TabCount(); ++i) {
    const CFolderTab& tab = tabs_[static_cast<std::size_t>(i)];
    if (i != selected_) DrawTab(painter, tab, false);
    // The tab that crosses the right edge is still drawn; only the ones after it are skipped.
    if (tab.rect.left() + tab.rect.width() > width()) break;
  }
  if (const CFolderTab* tab = GetTab(selected_)) DrawTab(painter, *tab, true);
  DrawTopLine(painter);
}

void CFolderTabCtrl::DrawTab(QPainter& painter, const CFolderTab& tab, bool selected) const {
  const QPalette& pal = palette();
  QPainterPath path;
  path.addPolygon(tab.region);
  path.closeSubpath();
  painter.fillPath(path, pal.color(selected ? QPalette::Base : QPalette::Button));

  const int left = tab.rect.left();
  const int right = left + tab.rect.width();
  const int bottom = tab.rect.top() + tab.rect.height() - 1;
  // The slanted sides are black and the bottom edge is dark; an unselected tab gets a second dark
  // line one pixel inside its right side.
  painter.setPen(Qt::black);
  painter.drawLine(left, 0, left + kOverlap, bottom);
  painter.setPen(pal.color(QPalette::Dark));
  painter.drawLine(left + kOverlap, bottom, right - 9, bottom);
  painter.setPen(Qt::black);
  painter.drawLine(right - 9, bottom, right - 1, 0);
  if (!selected) {
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(right - 10, bottom, right - 2, 0);
  }
  painter.setFont(selected ? boldFont_ : normalFont_);
  painter.setPen(pal.color(selected ? QPalette::Text : QPalette::ButtonText));
  // The text box is inset 10 pixels on each side, half of kTextPadding, and drawing is not clipped
  // to it.
  const QRect textBox = tab.rect.adjusted(10, 1, -10, -1);
  painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, tab.text);
}

void CFolderTabCtrl::DrawTopLine(QPainter& painter) const {
  painter.setPen(Qt::black);
  const int right = width() - 1;
  const int bottom = height() - 1;
  const CFolderTab* sel = GetTab(selected_);
  // Open exactly above the selected tab.
  const int openLeft = sel ? sel->rect.left() : 0;
  const int openRight = sel ? sel->rect.left() + sel->rect.width() - 1 : 0;
  // With no selected tab both ends are 0, so the top line runs unbroken.
  QPolygon line;
  line << QPoint(openRight, 0) << QPoint(right, 0);
  // With the frame flag, one polyline goes right along the top, down, along the bottom, up the
  // left side and back to the opening. Without it, the top line is drawn in two pieces on either
  // side of the opening.
  if (flags_ & kFrameFlag) {
    line << QPoint(right, bottom) << QPoint(0, bottom) << QPoint(0, 0);
    line << QPoint(openLeft, 0);
    painter.drawPolyline(line);
  } else {
    painter.drawPolyline(line);
    painter.drawLine(0, 0, openLeft, 0);
  }
}

}  // namespace tramlet

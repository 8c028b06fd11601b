#include "ui/windows/SortArrowHeader.h"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionHeader>

namespace tramlet {

SortArrowHeader::SortArrowHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // The style's own indicator would point the other way round (Qt draws a
  // down arrow for an ascending order); this header draws its own.
  setSortIndicatorShown(false);
  setSectionsClickable(true);
}

void SortArrowHeader::MarkColumn(int column, SortArrow arrow) {
  marked_ = arrow == SortArrow::None ? -1 : column;
  arrow_ = marked_ < 0 ? SortArrow::None : arrow;
  viewport()->update();
}

QRect SortArrowHeader::ArrowBox(const QRect& rect) {
  const int q = rect.height() / 4;
  const int side = std::max(4, rect.height() - 2 * q);
  return {rect.right() - q - side + 1, rect.top() + q, side, side};
}

void SortArrowHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (logicalIndex != marked_ || !rect.isValid()) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  QStyleOptionHeader option;
  initStyleOption(&option);
  initStyleOptionForIndex(&option, logicalIndex);
  option.rect = rect;
  painter->save();
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  // The label ends before the triangle.
  QStyleOptionHeader label = option;
  label.rect = rect.adjusted(0, 0, -(rect.height() * 3 / 4), 0);
  style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);

  const QRect box = ArrowBox(rect);
  const QPoint left(box.left(), arrow_ == SortArrow::Up ? box.bottom() : box.top());
  const QPoint right(box.right(), left.y());
  const QPoint apex(box.center().x(), arrow_ == SortArrow::Up ? box.top() : box.bottom());
  const QColor highlight = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  painter->setRenderHint(QPainter::Antialiasing, false);
  // Lit from the top left: the left slant in shadow, the right slant in
  // highlight; the base in highlight below an up triangle, in shadow above a
  // down one.
  painter->setPen(shadow);
  painter->drawLine(left, apex);
  painter->setPen(highlight);
  painter->drawLine(apex, right);
  painter->setPen(arrow_ == SortArrow::Up ? highlight : shadow);
  painter->drawLine(left, right);
  painter->restore();
}

}  // namespace tramlet

// The sort header of the packet list and the statistics tables: the column
// last sorted carries a triangle at its right end, pointing up for an
// ascending order and down for a descending one, drawn in the 3-D highlight
// and shadow colours of the header.
#pragma once

#include <QHeaderView>

#include "stats/StatsTable.h"

namespace tramlet {

class SortArrowHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit SortArrowHeader(QWidget* parent);

  // Marks `column` with an up or down triangle (None clears the mark).
  void MarkColumn(int column, SortArrow arrow);
  int MarkedColumn() const { return marked_; }
  SortArrow Arrow() const { return arrow_; }

  // Where the triangle of a section of `rect` lies: a quarter of the header
  // height from the top and bottom edges and from the right end.
  static QRect ArrowBox(const QRect& rect);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  int marked_ = -1;
  SortArrow arrow_ = SortArrow::None;
};

}  // namespace tramlet

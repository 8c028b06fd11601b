// The live tail's list: the newest frames of the running capture, in the
// capture window's list pane while the capture runs (when the tail is on).
// The same columns, colours and font as the packet list; the rows are the
// tail's own (capture/LiveTail.h), so nothing here touches the frames Stop
// and Display lists afterwards.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "capture/LiveTail.h"

namespace tramlet {

class LiveTailModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  LiveTailModel(LiveTailRows& rows, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The core rows grew at the end: tells the views of the new rows, then
  // drops the oldest past the tail's limit; answers how many went.
  int TakeNewRows();
  LiveTailRows& Rows() { return rows_; }

 private:
  LiveTailRows& rows_;
  int shown_ = 0;
};

class LiveTailView : public QTableView {
  Q_OBJECT

 public:
  LiveTailView(LiveTailModel* model, QWidget* parent);

  // Whether the list follows the newest row: it does unless the user has
  // scrolled up from the end.
  bool Following() const;
  // Shows the rows the model took: keeps following the end, or keeps the
  // rows the user looks at in place when older rows went.
  void ShowNewRows(bool follow, int removedAtFront);

 signals:
  // A row became the current one (click, key, or the program).
  void RowShown(int row);

 private:
  LiveTailModel* model_;
};

}  // namespace tramlet

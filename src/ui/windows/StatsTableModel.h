// The model of one statistics view of a capture window (host table, port
// table or protocol distribution) over the window's core statistics table.
#pragma once

#include <QAbstractTableModel>

#include "stats/StatsTable.h"

namespace tramlet {

class StatsTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  StatsTableModel(StatsTable& table, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The table was updated (rows built) or sorted.
  void Refresh();
  // A header click: sorts the table under the kind's shared sort state.
  void SortByColumn(int column);
  const StatsTable& Table() const { return *table_; }
  // Shows another table of the same kind (the statistics of the displayed
  // rows, or the window's own again).
  void SetTable(StatsTable& table);

 private:
  StatsTable* table_;
  int shown_ = 0;
};

}  // namespace tramlet

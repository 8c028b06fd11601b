#include "ui/windows/StatsTableModel.h"

#include "ui/windows/WindowTexts.h"

namespace tramlet {

StatsTableModel::StatsTableModel(StatsTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int StatsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int StatsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return Qs(table_.Cell(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole)
    return int((table_.Column(index.column()).rightAligned ? Qt::AlignRight : Qt::AlignLeft) |
               Qt::AlignVCenter);
  return {};
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= table_.ColumnCount()) return {};
  if (role == Qt::DisplayRole) return Qs(table_.Column(section).header);
  return {};
}

void StatsTableModel::Refresh() {
  beginResetModel();
  shown_ = table_.RowCount();
  endResetModel();
}

void StatsTableModel::SortByColumn(int column) {
  if (table_.RowCount() == 0) return;
  emit layoutAboutToBeChanged();
  table_.SortByColumn(column);
  emit layoutChanged();
}

}  // namespace tramlet

/*
 * Serves a StatsTable to Qt views as a flat table with one level of rows; the row count comes from
 * the cached shown_, which starts at 0 and is reloaded from the table only by SetTable or Refresh,
 * so rows the table gains in between stay hidden until one of them runs. Cells, headers and
 * alignment are read from the table on each request. SortByColumn sorts the table itself and then
 * moves the views' persistent indexes so selections follow their rows.
 */
#include "ui/windows/StatsTableModel.h"

#include <deque>
#include <string>
#include <unordered_map>

#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

int Alignment(const StatsColumn& column) {
  return int((column.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

}  // namespace

StatsTableModel::StatsTableModel(StatsTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(&table) {}

void StatsTableModel::SetTable(StatsTable& table) {
  beginResetModel();
  table_ = &table;
  shown_ = table_->RowCount();
  endResetModel();
}

int StatsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int StatsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_->ColumnCount();
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
  // Rows at or past shown_ answer nothing, even if the table already holds them.
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return Qs(table_->Cell(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole) return Alignment(table_->Column(index.column()));
  return {};
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= table_->ColumnCount()) return {};
  if (role == Qt::DisplayRole) return Qs(table_->Column(section).header);
  // A heading stands as its column's numbers or texts do.
  if (role == Qt::TextAlignmentRole) return Alignment(table_->Column(section));
  return {};
}

void StatsTableModel::Refresh() {
  beginResetModel();
  shown_ = table_->RowCount();
  endResetModel();
}

void StatsTableModel::SortByColumn(int column) {
  // An empty table returns before any layout signal is sent.
  if (table_->RowCount() == 0) return;
  emit layoutAboutToBeChanged();
  std::vector<std::string> keysBefore;
  keysBefore.reserve(std::size_t(shown_));
  for (int r = 0; r < shown_; ++r) keysBefore.push_back(table_->RowAt(r).key);
  table_->SortByColumn(column);
  // The selection and the current cell stay with their rows: each row is
  // found again by its key (rows of one key keep their order among them).
  std::unordered_map<std::string, std::deque<int>> rowsAfter;
  // A deque per key pairs rows of the same key in order. For example, keys before [a,b,a] and
  // after [b,a,a] give a→{1,2} and b→{0}, so moved becomes [1,0,2].
  for (int r = 0; r < shown_; ++r) rowsAfter[table_->RowAt(r).key].push_back(r);
  std::vector<int> moved(std::size_t(shown_), -1);
  for (int r = 0; r < shown_; ++r) {
    std::deque<int>& places = rowsAfter[keysBefore[std::size_t(r)]];
    if (!places.empty()) {
      moved[std::size_t(r)] = places.front();
      places.pop_front();
    }
  }
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from) {
    // An index past shown_, or a row whose key was not found again, becomes an invalid index and
    // drops out of the selection.
    const int row = index.row() < shown_ ? moved[std::size_t(index.row())] : -1;
    to.append(row < 0 ? QModelIndex() : this->index(row, index.column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged();
}

}  // namespace tramlet

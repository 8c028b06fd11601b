#include "ui/windows/PacketListModel.h"

#include <algorithm>
#include <cctype>

#include "capture/FrameSearch.h"
#include "common/Text.h"
#include "decode/detail/DecodeColours.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

struct ColumnInfo {
  std::string_view header;
  int width;
};
constexpr ColumnInfo kPacketColumns[PacketListModel::kColumns] = {
    {"No.", 60},       {"目地位址 (Dest)", 148}, {"來源位址 (Sour)", 148},
    {"長度", 46},      {"封包內容", 560},        {"Rel. Time", 111},
    {"Delta Time", 112}, {"接收時間", 200},      {" ", 0}};

const QColor kNumberBackground(254, 239, 254);

// Upper-cased, byte by byte, as the list compares texts.
int CompareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i]));
    const int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

PacketSortState& PacketListSortState() {
  static PacketSortState state;
  return state;
}

QString PacketColumnHeader(int column) {
  return column >= 0 && column < PacketListModel::kColumns ? Qs(kPacketColumns[column].header)
                                                           : QString();
}

int PacketColumnWidth(int column) {
  return column >= 0 && column < PacketListModel::kColumns ? kPacketColumns[column].width : 0;
}

PacketListModel::PacketListModel(CaptureWindow& window, QObject* parent)
    : QAbstractTableModel(parent), window_(window) {}

int PacketListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return filter_ ? int(displayed_.size()) : shown_;
}

int PacketListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant PacketListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const FrameRow& row = Row(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // The receive time is the record's own CP950 text (a ".Net" file's
      // bytes); the other columns are UTF-8 already.
      if (column == kColReceived) return Qs(Cp950ToUtf8(row.receiveTime));
      return column < kFrameColumnCount ? Qs(row.Column(column)) : QString();
    case Qt::CheckStateRole:
      if (column == kColNumber) return row.mark == 1 ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::BackgroundRole:
      return column == kColNumber ? kNumberBackground : QColor(Qt::white);
    case Qt::ForegroundRole:
      return column == kColSummary ? ToQColor(SummaryColour(row.summary)) : QColor(Qt::black);
    default:
      return {};
  }
}

bool PacketListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || index.column() != kColNumber ||
      role != Qt::CheckStateRole)
    return false;
  window_.rows[std::size_t(CoreRow(index.row()))].mark =
      value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags PacketListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kColNumber) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant PacketListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return PacketColumnHeader(section);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

void PacketListModel::ShowBuiltRows() {
  const int built = int(window_.rows.size());
  if (built == shown_) return;
  if (filter_ && built > shown_) {
    // New rows join the list when the filter keeps them.
    const int before = int(displayed_.size());
    for (int r = shown_; r < built; ++r) {
      FrameRow& row = window_.rows[std::size_t(r)];
      row.displayed = RowKept(*filter_, window_, row);
    }
    int kept = 0;
    for (int r = shown_; r < built; ++r) kept += window_.rows[std::size_t(r)].displayed ? 1 : 0;
    if (kept == 0) {
      shown_ = built;
      return;
    }
    beginInsertRows({}, before, before + kept - 1);
    for (int r = shown_; r < built; ++r)
      if (window_.rows[std::size_t(r)].displayed) displayed_.push_back(r);
    shown_ = built;
    endInsertRows();
  } else if (filter_) {
    beginResetModel();
    shown_ = built;
    CollectDisplayed();
    endResetModel();
  } else if (built > shown_) {
    beginInsertRows({}, shown_, built - 1);
    shown_ = built;
    endInsertRows();
  } else {
    beginResetModel();
    shown_ = built;
    endResetModel();
  }
}

bool PacketListModel::SortByColumn(int column) {
  PacketSortState& state = PacketListSortState();
  state.flag = column != state.column ? true : !state.flag;
  state.column = column;
  if (rowCount() == 0 || column < 0 || column >= kFrameColumnCount) return state.flag;
  const bool flag = state.flag;
  const bool firstNumeric = AllDigits(Row(0).Column(column));
  const bool ascending = firstNumeric == flag;
  // Column texts once per row, not once per comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(std::size_t(shown_));
  for (int r = 0; r < shown_; ++r) keys.emplace_back(window_.rows[std::size_t(r)].Column(column), std::size_t(r));
  auto before = [flag](const auto& a, const auto& b) {
    // Numbers ascending and texts descending with the flag set; the opposite
    // without. A number beside a text compares as text, which keeps the order
    // strict when a column mixes them.
    if (AllDigits(a.first) && AllDigits(b.first)) {
      const long long x = ToInt(a.first), y = ToInt(b.first);
      return flag ? x < y : x > y;
    }
    const int c = CompareTexts(a.first, b.first);
    return flag ? c > 0 : c < 0;
  };
  std::stable_sort(keys.begin(), keys.end(), before);
  emit layoutAboutToBeChanged();
  std::vector<FrameRow> sorted;
  sorted.reserve(window_.rows.size());
  std::vector<int> moved(static_cast<std::size_t>(shown_));
  for (const auto& k : keys) {
    moved[k.second] = int(sorted.size());
    sorted.push_back(std::move(window_.rows[k.second]));
  }
  for (std::size_t r = std::size_t(shown_); r < window_.rows.size(); ++r)
    sorted.push_back(std::move(window_.rows[r]));
  window_.rows = std::move(sorted);
  // The selection and the selection mark move with their rows (hidden rows
  // move too, and the displayed ones keep their new order).
  const std::vector<int> wasDisplayed = displayed_;
  if (filter_) CollectDisplayed();
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) {
    const int core = filter_ ? wasDisplayed[std::size_t(i.row())] : i.row();
    const int target = core < shown_ ? ModelRow(moved[std::size_t(core)]) : -1;
    to.append(target >= 0 ? index(target, i.column()) : QModelIndex());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged();
  return ascending;
}

void PacketListModel::MarkAll() {
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) window_.rows[std::size_t(CoreRow(r))].mark = 1;
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

void PacketListModel::InvertMarks() {
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) {
    int& mark = window_.rows[std::size_t(CoreRow(r))].mark;
    mark = mark == 1 ? 0 : 1;
  }
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

void PacketListModel::MarkRows(const std::vector<int>& rows) {
  const int count = rowCount();
  for (int r : rows)
    if (r >= 0 && r < count) window_.rows[std::size_t(CoreRow(r))].mark = 1;
  if (count > 0) emit dataChanged(index(0, 0), index(count - 1, 0), {Qt::CheckStateRole});
}

void PacketListModel::SetDisplayFilter(std::shared_ptr<const DisplayFilter> filter) {
  if (filter && filter->KeepsAll()) filter.reset();
  beginResetModel();
  filter_ = std::move(filter);
  for (int r = 0; r < shown_; ++r) {
    FrameRow& row = window_.rows[std::size_t(r)];
    row.displayed = !filter_ || RowKept(*filter_, window_, row);
  }
  CollectDisplayed();
  endResetModel();
}

void PacketListModel::CollectDisplayed() {
  displayed_.clear();
  if (!filter_) return;
  for (int r = 0; r < shown_; ++r)
    if (window_.rows[std::size_t(r)].displayed) displayed_.push_back(r);
}

int PacketListModel::ModelRow(int core) const {
  if (!filter_) return core >= 0 && core < shown_ ? core : -1;
  const auto it = std::lower_bound(displayed_.begin(), displayed_.end(), core);
  return it != displayed_.end() && *it == core ? int(it - displayed_.begin()) : -1;
}

}  // namespace tramlet

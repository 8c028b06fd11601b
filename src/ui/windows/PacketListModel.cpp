/*
 * Serves one capture window's rows to a Qt table view, reading every row through the window's
 * accessors. When a display filter is set, model rows map to core rows through displayed_; without
 * one the mapping is one to one. rowCount reports only shown_ rows, so ShowBuiltRows must run
 * after the window's rows grow or are replaced; it tests new rows against the filter and then
 * inserts them or resets the model. Sorting and filtering both refuse while growing_ is set. Both
 * rebuild displayed_ from the window's per-row displayed flags through CollectDisplayed. Marks are
 * read and written as the number column's check state, and the mark commands emit one dataChanged
 * over column 0.
 */
#include "ui/windows/PacketListModel.h"

#include <algorithm>

#include "capture/FileFrames.h"
#include "capture/FrameSearch.h"
#include "capture/ListSort.h"
#include "common/Text.h"
#include "decode/detail/DecodeColours.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

struct ColumnInfo {
  std::string_view header;
  int width;
};
// The table is indexed by column number, so its order must follow the kCol constants that
// PacketColumnHeader callers pass; the trailing " " column has width 0.
constexpr ColumnInfo kPacketColumns[PacketListModel::kColumns] = {
    {"No.", 60},        {"目地位址 (Dest)", 148}, {"來源位址 (Sour)", 148}, {"長度", 46}, {"封包內容", 560},
    {"Rel. Time", 111}, {"Delta Time", 112},      {"接收時間", 200},        {" ", 0}};

const QColor kNumberBackground(254, 239, 254);

}  // namespace

// A function-local static, so every model in the process shares one sort state, created on first
// use.
PacketSortState& PacketListSortState() {
  static PacketSortState state;
  return state;
}

// headerData passes any section here, so an out-of-range column gives an empty header rather than
// reading past the table.
QString PacketColumnHeader(int column) {
  return column >= 0 && column < PacketListModel::kColumns ? Qs(kPacketColumns[column].header) : QString();
}

int PacketColumnWidth(int column) {
  return column >= 0 && column < PacketListModel::kColumns ? kPacketColumns[column].width : 0;
}

PacketListModel::PacketListModel(CaptureWindow& window, QObject* parent)
    : QAbstractTableModel(parent), window_(window) {}

int PacketListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // With a filter the rows are the kept core rows; without one they are all shown core rows. Rows
  // the window built after the last ShowBuiltRows are not counted either way.
  return filter_ ? int(displayed_.size()) : shown_;
}

int PacketListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

const FrameRow& PacketListModel::RowOf(const QModelIndex& index) const {
  const FrameRow& row = Row(index.row());
  // The damage check fires at most once per model and only for a file listed in place; damageSeen_
  // is mutable because data() is const. The signal is queued, so receivers run after the current
  // paint rather than inside the view's data call.
  if (!damageSeen_ && window_.InPlace() && window_.file->Damaged()) {
    damageSeen_ = true;
    QMetaObject::invokeMethod(const_cast<PacketListModel*>(this), &PacketListModel::FileDamaged,
                              Qt::QueuedConnection);
  }
  return row;
}

// Static so that data and multiData share one role switch; columns at or past kFrameColumnCount
// (the trailing empty column) show an empty string.
QVariant PacketListModel::CellData(const FrameRow& row, int column, int role) {
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // The receive time is the record's own CP950 text (a ".Net" file's
      // bytes); the other columns are UTF-8 already.
      if (column == kColReceived) return Qs(Cp950ToUtf8(row.receiveTime));
      return column < kFrameColumnCount ? Qs(row.Column(column)) : QString();
    case Qt::CheckStateRole:
      // Only a mark of exactly 1 shows as checked; any other value shows unchecked.
      if (column == kColNumber) return row.mark == 1 ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::BackgroundRole: return column == kColNumber ? kNumberBackground : QColor(Qt::white);
    case Qt::ForegroundRole:
      return column == kColSummary ? ToQColor(SummaryColour(row.summary)) : QColor(Qt::black);
    default: return {};
  }
}

QVariant PacketListModel::data(const QModelIndex& index, int role) const {
  // An index at or past rowCount gives an empty variant, so Row is never asked for a row the model
  // does not show.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  return CellData(RowOf(index), index.column(), role);
}

void PacketListModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const {
  if (!index.isValid() || index.row() >= rowCount()) {
    for (QModelRoleData& d : roleDataSpan) d.clearData();
    return;
  }
  // One row look-up serves every requested role, so a row of a file in place is built once per
  // cell rather than once per role.
  const FrameRow& row = RowOf(index);
  for (QModelRoleData& d : roleDataSpan) d.setData(CellData(row, index.column(), d.role()));
}

bool PacketListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the number column's check state is editable.
  if (!index.isValid() || index.row() >= rowCount() || index.column() != kColNumber ||
      role != Qt::CheckStateRole)
    return false;
  // The mark is written to the core row, so it follows the row through sorting and filtering.
  window_.SetMarkAt(CoreRow(index.row()), value.value<Qt::CheckState>() == Qt::Checked ? 1 : 0);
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
  const int built = window_.RowCount();
  if (built == shown_) return;
  // Example: shown_ is 100, built is 150, displayed_ has 40 entries and the filter keeps core rows
  // 110, 120 and 140; model rows 40 to 42 are inserted.
  if (filter_ && built > shown_) {
    // New rows join the list when the filter keeps them.
    const int before = int(displayed_.size());
    std::vector<int> kept;
    for (int r = shown_; r < built; ++r) {
      const bool keep = RowKept(*filter_, window_, window_.Row(r));
      // The window's displayed flag is stored too, so a later CollectDisplayed agrees with this
      // insert.
      window_.SetDisplayedAt(r, keep);
      if (keep) kept.push_back(r);
    }
    if (kept.empty()) {
      // shown_ still advances when nothing is kept, so these rows are never tested again.
      shown_ = built;
      return;
    }
    beginInsertRows({}, before, before + int(kept.size()) - 1);
    displayed_.insert(displayed_.end(), kept.begin(), kept.end());
    shown_ = built;
    endInsertRows();
  } else if (filter_) {
    // Fewer rows than shown (replaced rows) fit no insertion range, so both the filtered and the
    // unfiltered cases take a full reset.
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
  // While the rows grow, or when not every built row is shown, the shared state is left alone and
  // the current flag is answered.
  if (growing_ || shown_ != window_.RowCount()) return state.flag;
  // Clicking the same column flips the flag; a new column starts at true. The state changes even
  // when the following check then moves nothing.
  state.flag = column != state.column ? true : !state.flag;
  state.column = column;
  if (rowCount() == 0 || column < 0 || column >= kFrameColumnCount) return state.flag;
  const bool flag = state.flag;
  const bool firstNumeric = AllDigits(Row(0).Column(column));
  // The direction depends on the flag and on whether model row 0's cell is all digits: flag true
  // with a numeric cell gives ascending; flag true with a text cell gives descending.
  const bool ascending = firstNumeric == flag;
  std::vector<int> order;
  {
    RowsTask task(host_, shown_);
    order = SortedOrder(window_, column, flag, [&task](int done, int) { task.Step(done); });
  }
  // The progress task ends at the closing brace, before the view is told the layout changes.
  emit layoutAboutToBeChanged();
  // order[to] = from: the row at position `to` comes from position `from`.
  std::vector<int> moved(order.size());
  // Inverts order into moved[from] = to. For order {2,0,1}: moved[2]=0, moved[0]=1 and moved[1]=2,
  // so old row 0 now sits at position 1.
  for (std::size_t to = 0; to < order.size(); ++to) moved[std::size_t(order[to])] = int(to);
  window_.Reorder(order);
  // The selection and the selection mark move with their rows (hidden rows
  // move too, and the displayed ones keep their new order).
  const std::vector<int> wasDisplayed = displayed_;
  if (filter_) CollectDisplayed();
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) {
    const int core = filter_ ? wasDisplayed[std::size_t(i.row())] : i.row();
    // The chain runs old model row → old core row → new core row → new model row; a row no longer
    // shown becomes an invalid index.
    const int target = core < shown_ ? ModelRow(moved[std::size_t(core)]) : -1;
    to.append(target >= 0 ? index(target, i.column()) : QModelIndex());
  }
  changePersistentIndexList(from, to);
  emit layoutChanged();
  return ascending;
}

// Marks only the rows the model shows, writing through CoreRow; one dataChanged over column 0
// repaints them all.
void PacketListModel::MarkAll() {
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) window_.SetMarkAt(CoreRow(r), 1);
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

void PacketListModel::InvertMarks() {
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) {
    const int core = CoreRow(r);
    // Any mark other than 1 becomes 1.
    window_.SetMarkAt(core, window_.MarkAt(core) == 1 ? 0 : 1);
  }
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
}

// `rows` are model rows; out-of-range entries are skipped and duplicates are just set again. The
// repaint covers every row, however many were marked.
void PacketListModel::MarkRows(const std::vector<int>& rows) {
  const int count = rowCount();
  for (int r : rows)
    if (r >= 0 && r < count) window_.SetMarkAt(CoreRow(r), 1);
  if (count > 0) emit dataChanged(index(0, 0), index(count - 1, 0), {Qt::CheckStateRole});
}

bool PacketListModel::SetDisplayFilter(std::shared_ptr<const DisplayFilter> filter) {
  if (growing_) return false;
  // A filter that keeps everything is dropped, so the model runs unfiltered with the identity
  // mapping and an empty displayed_.
  if (filter && filter->KeepsAll()) filter.reset();
  // The flags first, in frame order (a file's pages built once each), then
  // the list: the view sees one reset.
  if (filter) {
    RowsTask task(host_, shown_);
    const DisplayFilter& f = *filter;
    VisitRows(
        window_,
        [this, &f](int pos, const FrameRow& row, const FrameBytes& bytes) {
          window_.SetDisplayedAt(pos, f.Matches(FilterFrame{row.number, bytes, row.summary}));
        },
        [&task](int done, int) { task.Step(done); });
  } else {
    // Without a filter every shown row is flagged displayed again, so the flags stay consistent if
    // a filter is set later.
    for (int r = 0; r < shown_; ++r) window_.SetDisplayedAt(r, true);
  }
  beginResetModel();
  filter_ = std::move(filter);
  CollectDisplayed();
  endResetModel();
  return true;
}

void PacketListModel::CollectDisplayed() {
  // Cleared first, so an unfiltered model keeps no stale list; rows are pushed in ascending core
  // order, which the binary search in ModelRow relies on.
  displayed_.clear();
  if (!filter_) return;
  for (int r = 0; r < shown_; ++r)
    if (window_.DisplayedAt(r)) displayed_.push_back(r);
}

int PacketListModel::ModelRow(int core) const {
  if (!filter_) return core >= 0 && core < shown_ ? core : -1;
  // Example: with displayed_ {3,7,12}, core 7 gives model row 1 and core 8 gives -1.
  const auto it = std::lower_bound(displayed_.begin(), displayed_.end(), core);
  return it != displayed_.end() && *it == core ? int(it - displayed_.begin()) : -1;
}

int PacketListModel::ModelRowOfFrame(int frameIndex) const {
  const int rows = rowCount();
  // A linear scan that reads frame indices without building rows; the first match wins.
  for (int r = 0; r < rows; ++r)
    if (FrameIndexAt(r) == frameIndex) return r;
  return -1;
}

}  // namespace tramlet

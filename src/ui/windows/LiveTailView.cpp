/*
 * Shows a live tail's rows as a table with the packet list's columns, colours and font. The model
 * reports only `shown_` rows, so rows appended to the shared `LiveTailRows` stay hidden until
 * `TakeNewRows` announces them. `TakeNewRows` then drops the oldest rows past the tail's limit and
 * returns how many it dropped. The caller passes that count to the view's `ShowNewRows`, which
 * either jumps to the end or shifts the scroll value so the rows on screen stay put.
 */
#include "ui/windows/LiveTailView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include "common/Text.h"
#include "controls/ControlFonts.h"
#include "decode/detail/DecodeColours.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

constexpr int kListFontHeight = 12;  // as the packet list
const QColor kNumberBackground(254, 239, 254);

}  // namespace

LiveTailModel::LiveTailModel(LiveTailRows& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

// Returns `shown_`, not the size of the shared rows, so rows not yet taken stay invisible; child
// indexes have no rows because the table is flat.
int LiveTailModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int LiveTailModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : PacketListModel::kColumns;
}

QVariant LiveTailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const FrameRow& row = rows_.at(index.row()).row;
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // The receive time is converted from Cp950 to UTF-8; columns from `kFrameColumnCount` on
      // display empty text.
      if (column == kColReceived) return Qs(Cp950ToUtf8(row.receiveTime));
      return column < kFrameColumnCount ? Qs(row.Column(column)) : QString();
    case Qt::BackgroundRole:
      return column == kColNumber ? kNumberBackground : QColor(Qt::white);
    case Qt::ForegroundRole:
      return column == kColSummary ? ToQColor(SummaryColour(row.summary)) : QColor(Qt::black);
    default:
      return {};
  }
}

QVariant LiveTailModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return PacketColumnHeader(section);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

int LiveTailModel::TakeNewRows() {
  const int built = rows_.size();
  if (built > shown_) {
    // Announces only the rows appended since the last call: with `shown_` 10 and 13 rows built,
    // this inserts rows 10 to 12.
    beginInsertRows({}, shown_, built - 1);
    shown_ = built;
    endInsertRows();
  }
  const int excess = rows_.Excess();
  if (excess > 0) {
    // The trimming happens between the begin and end calls so the views shift their indexes; with
    // an excess of 3, rows 0 to 2 go and row 3 becomes row 0.
    beginRemoveRows({}, 0, excess - 1);
    rows_.DropOldest(excess);
    shown_ = rows_.size();
    endRemoveRows();
  }
  return excess;
}

LiveTailView::LiveTailView(LiveTailModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("LiveTail"));
  setAccessibleName(QStringLiteral("Live Tail"));
  setModel(model);
  setFont(CourierFont(kListFontHeight));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Scrolled by rows, so rows leaving at the front move the view by as many.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int c = 0; c < PacketListModel::kColumns; ++c) {
    setColumnWidth(c, PacketColumnWidth(c));
    // A column whose packet list width is 0 is hidden instead of being drawn zero-wide.
    if (PacketColumnWidth(c) == 0) setColumnHidden(c, true);
  }
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // An invalid current index, as when the selection is cleared, emits nothing.
            if (current.isValid()) emit RowShown(current.row());
          });
}

bool LiveTailView::Following() const {
  const QScrollBar* bar = verticalScrollBar();
  // Also true when there is no scroll range, because the value and the maximum are then both 0.
  return bar->value() >= bar->maximum();
}

void LiveTailView::ShowNewRows(bool follow, int removedAtFront) {
  // The old value is read before the range is recomputed, because the new range may clamp it.
  const int before = verticalScrollBar()->value();
  updateGeometries();  // the scroll range of the new row count, now
  QScrollBar* bar = verticalScrollBar();
  if (follow) {
    bar->setValue(bar->maximum());
  } else if (removedAtFront > 0) {
    // With per-item scrolling the value counts rows: a value of 50 with 3 rows dropped becomes 47,
    // kept at 0 or above.
    bar->setValue(std::max(0, before - removedAtFront));
  }
}

}  // namespace tramlet

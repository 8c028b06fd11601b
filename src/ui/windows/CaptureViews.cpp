#include "ui/windows/CaptureViews.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ControlFonts.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

constexpr int kListFontHeight = 12;

void SetUpTable(QTableView* view) {
  view->setFont(CourierFont(kListFontHeight));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(QFontMetrics(view->font()).height() + 4);
  view->horizontalHeader()->setSectionsMovable(true);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setSortIndicatorShown(true);
  view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// ---- packet list ------------------------------------------------------------

PacketListView::PacketListView(PacketListModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("AdapterList"));
  setAccessibleName(QStringLiteral("AdapterList"));
  setModel(model);
  SetUpTable(this);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (int c = 0; c < PacketListModel::kColumns; ++c) {
    setColumnWidth(c, PacketColumnWidth(c));
    if (PacketColumnWidth(c) == 0) setColumnHidden(c, true);
  }
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &PacketListView::OnHeaderClicked);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) emit RowShown(current.row());
          });
}

int PacketListView::SelectionMark() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void PacketListView::SetSelectionMark(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, 0);
  // A row that is already current is shown again (Refresh, a repeated Open).
  if (currentIndex().row() == row) {
    emit RowShown(row);
    return;
  }
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

std::vector<int> PacketListView::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<int> PacketListView::InvertSelection() {
  std::vector<int> notSelected;
  QItemSelection all;
  const int rows = model_->rowCount();
  for (int r = 0; r < rows; ++r)
    if (!selectionModel()->isRowSelected(r, {})) notSelected.push_back(r);
  if (rows > 0)
    all.select(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1));
  selectionModel()->select(all, QItemSelectionModel::Toggle);
  return notSelected;
}

void PacketListView::OnHeaderClicked(int column) {
  if (model_->rowCount() == 0) return;
  const QModelIndex current = currentIndex();
  const int frameNumber = current.isValid() ? model_->Row(current.row()).number : 0;
  const bool up = model_->SortByColumn(column);
  horizontalHeader()->setSortIndicator(column, up ? Qt::AscendingOrder : Qt::DescendingOrder);
  // The selection stays on the frame it showed.
  if (frameNumber > 0) {
    for (int r = 0; r < model_->rowCount(); ++r)
      if (model_->Row(r).number == frameNumber) {
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->setCurrentIndex(model_->index(r, 0),
                                          QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
        break;
      }
  }
}

void PacketListView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  // Separator lines at the right edge of columns 0 to 6, down to the bottom.
  QPainter painter(viewport());
  painter.setPen(QColor(192, 192, 192));
  const int bottom = viewport()->height();
  for (int c = 0; c <= kColDelta; ++c) {
    if (isColumnHidden(c)) continue;
    const int x = columnViewportPosition(c) + columnWidth(c) - 1;
    painter.drawLine(x, 0, x, bottom);
  }
}

void PacketListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {}))
    SetSelectionMark(index.row());
  emit ContextMenuWanted(event->globalPos());
}

// ---- decode tree ------------------------------------------------------------

DecodeTreeView::DecodeTreeView(DecodeTreeModel* model, QWidget* parent)
    : QTreeView(parent), model_(model) {
  setObjectName(QStringLiteral("AdapterTree"));
  setAccessibleName(QStringLiteral("AdapterTree"));
  setModel(model);
  setHeaderHidden(true);
  setFont(CourierFont(kListFontHeight));
  setUniformRowHeights(true);
  QPalette p = palette();
  p.setColor(QPalette::Highlight, Qt::black);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::black);
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
  setPalette(p);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) emit LineSelected(current, byMouse_);
            byMouse_ = false;
          });
}

void DecodeTreeView::mousePressEvent(QMouseEvent* event) {
  byMouse_ = true;
  QTreeView::mousePressEvent(event);
  byMouse_ = false;
}

void DecodeTreeView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid() && index != currentIndex()) {
    byMouse_ = true;
    setCurrentIndex(index);
    byMouse_ = false;
  }
  emit ContextMenuWanted(event->globalPos());
}

// ---- statistics -------------------------------------------------------------

StatsView::StatsView(StatsTableModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model);
  SetUpTable(this);
  setSelectionMode(QAbstractItemView::SingleSelection);
  const StatsTable& table = model->Table();
  for (int c = 0; c < table.ColumnCount(); ++c) setColumnWidth(c, table.Column(c).width);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_->SortByColumn(column);
    const StatsTable& t = model_->Table();
    if (t.Arrow() == SortArrow::None) return;
    horizontalHeader()->setSortIndicator(
        t.MarkedColumn(), t.Arrow() == SortArrow::Up ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
}

}  // namespace tramlet

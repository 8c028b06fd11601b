#include "ui/windows/CaptureViews.h"

#include <algorithm>
#include <array>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QtMath>

#include "controls/ControlFonts.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/SortArrowHeader.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

constexpr int kListFontHeight = 12;

void SetUpTable(QTableView* view, bool grid) {
  view->setHorizontalHeader(new SortArrowHeader(view));  // owned by the view
  view->setFont(CourierFont(kListFontHeight));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(grid);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(QFontMetrics(view->font()).height() + 4);
  view->horizontalHeader()->setSectionsMovable(true);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// A tool-tip request over a cell that does not show its whole text (cut
// with "…" or running past the view's edge) shows the whole text; over any
// other place no tip.
bool ShowCutOffTip(QAbstractItemView* view, QStyleOptionViewItem option, QEvent* event) {
  auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = view->indexAt(help->pos());
  const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
  if (!text.isEmpty()) {
    option.rect = view->visualRect(index);
    const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
    const QRect shown = option.rect.intersected(view->viewport()->rect());
    if (needed > shown.width()) {
      QToolTip::showText(help->globalPos(), text, view->viewport(), shown);
      return true;
    }
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

// Text the kept layouts take: printable ASCII, one line, one font, laid out
// the same wherever it stands.
bool PlainAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
  return true;
}

}  // namespace

// ---- packet list cells ------------------------------------------------------

const QTextLayout* PacketListDelegate::Layout(const QString& text, const QFont& font) const {
  if (!(font == font_)) {
    layouts_.clear();
    places_.clear();
    font_ = font;
  }
  if (auto it = layouts_.constFind(text); it != layouts_.constEnd()) {
    ++kept_;
    return it->get();
  }
  ++laidOut_;
  auto layout = std::make_shared<QTextLayout>(text, font);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(Qt::LeftToRight);
  textOption.setAlignment(QStyle::visualAlignment(Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter));
  layout->setTextOption(textOption);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) {
    line.setLineWidth(1e6);  // one line, however long
    line.setPosition(QPointF(0, 0));
  }
  layout->endLayout();
  if (layout->lineCount() != 1) return nullptr;
  if (layouts_.size() >= kMaxKeptTexts) layouts_.clear();
  return layouts_.insert(text, layout)->get();
}

bool PacketListDelegate::InitPlain(QStyleOptionViewItem* opt, const QModelIndex& index) const {
  std::array<QModelRoleData, 7> roles{
      QModelRoleData(Qt::FontRole),       QModelRoleData(Qt::TextAlignmentRole),
      QModelRoleData(Qt::ForegroundRole), QModelRoleData(Qt::CheckStateRole),
      QModelRoleData(Qt::DecorationRole), QModelRoleData(Qt::DisplayRole),
      QModelRoleData(Qt::BackgroundRole)};
  index.model()->multiData(index, roles);
  const QVariant& display = roles[5].data();
  if (roles[0].data().isValid() || roles[1].data().isValid() || roles[4].data().isValid() ||
      display.typeId() != QMetaType::QString)
    return false;
  opt->index = index;
  if (const QVariant& fore = roles[2].data(); fore.isValid()) {
    if (!fore.canConvert<QBrush>()) return false;
    // The palette is copied only when the cell's colour is not its text
    // colour already (the same pixels either way).
    const QBrush brush = qvariant_cast<QBrush>(fore);
    if (opt->palette.brush(QPalette::Active, QPalette::Text) != brush ||
        opt->palette.brush(QPalette::Inactive, QPalette::Text) != brush ||
        opt->palette.brush(QPalette::Disabled, QPalette::Text) != brush)
      opt->palette.setBrush(QPalette::Text, brush);
  }
  if (const QVariant& check = roles[3].data(); check.isValid()) {
    opt->features |= QStyleOptionViewItem::HasCheckIndicator;
    opt->checkState = static_cast<Qt::CheckState>(check.toInt());
  }
  opt->features |= QStyleOptionViewItem::HasDisplay;
  opt->text = display.toString();
  opt->backgroundBrush = qvariant_cast<QBrush>(roles[6].data());
  opt->styleObject = nullptr;
  return true;
}

void PacketListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  const QWidget* widget = opt.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  constexpr auto kOwnStates = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
  const bool plain = !(opt.state & kOwnStates) && !(opt.features & QStyleOptionViewItem::WrapText) &&
                     opt.direction == Qt::LeftToRight &&
                     opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter) && InitPlain(&opt, index) &&
                     !opt.text.isEmpty() && PlainAscii(opt.text);
  const QTextLayout* layout = plain ? Layout(opt.text, opt.font) : nullptr;
  if (layout == nullptr) {
    opt = option;
    initStyleOption(&opt, index);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  const QTextLine line = layout->lineAt(0);
  // The style's text rectangle: its place and height do not depend on the
  // text's width for left-aligned text of one line height.
  const QRect cell(QPoint(0, 0), opt.rect.size());
  const int features = int(opt.features & QStyleOptionViewItem::HasCheckIndicator);
  const int lineHeight = qRound(line.height() * 64);
  // Another style places text its own way; a column dragged wider and
  // narrower leaves places of widths no longer shown.
  if (style != placesStyle_ || places_.size() >= 64) {
    places_.clear();
    placesStyle_ = style;
  }
  auto place = std::find_if(places_.begin(), places_.end(), [&](const TextPlace& p) {
    return p.cell == cell && p.features == features && p.lineHeight == lineHeight;
  });
  if (place == places_.end()) {
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    places_.push_back(
        {cell, features, lineHeight, textRect.topLeft() - opt.rect.topLeft(), textRect.height()});
    place = places_.end() - 1;
  }
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect textRect(opt.rect.topLeft() + place->offset,
                       QSize(opt.rect.width() - place->offset.x(), place->height));
  const QRect inner = textRect.adjusted(margin, 0, -margin, 0);
  // Text cut short with "…" is the style's to draw.
  if (qCeil(line.naturalTextWidth()) > inner.width()) {
    opt = option;
    initStyleOption(&opt, index);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  // The background and the check box as the style draws them, then the text
  // where the style puts it, in its colour, clipped to the cell.
  opt.text.clear();
  opt.features &= ~QStyleOptionViewItem::HasDisplay;
  if (opt.features & QStyleOptionViewItem::HasCheckIndicator)
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  else style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  const QRect laidOut = QStyle::alignedRect(Qt::LeftToRight, opt.displayAlignment,
                                            QSize(inner.width(), int(line.height())), inner);
  painter->save();
  painter->setClipRect(opt.rect, Qt::IntersectClip);
  painter->setPen(opt.palette.color(group, QPalette::Text));
  line.draw(painter, laidOut.topLeft());
  painter->restore();
}

// ---- packet list ------------------------------------------------------------

PacketListView::PacketListView(PacketListModel* model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(new PacketListDelegate(this)) {
  setObjectName(QStringLiteral("AdapterList"));
  setAccessibleName(QStringLiteral("AdapterList"));
  setModel(model);
  setItemDelegate(delegate_);
  SetUpTable(this, false);  // the list draws its own column separators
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

SortArrowHeader* PacketListView::SortHeader() const {
  return static_cast<SortArrowHeader*>(horizontalHeader());
}

int PacketListView::SelectionMark() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void PacketListView::SetSelectionMark(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, 0);
  // The row may be current without being selected (a view that takes the
  // focus makes its first row current): it is selected all the same, and a
  // row that is already current is shown again (Refresh, a repeated Open).
  const bool wasCurrent = currentIndex().row() == row;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
  if (wasCurrent) emit RowShown(row);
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
  if (rows > 0) all.select(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1));
  selectionModel()->select(all, QItemSelectionModel::Toggle);
  return notSelected;
}

void PacketListView::OnHeaderClicked(int column) {
  if (model_->rowCount() == 0) return;
  // The model moves the selection with its rows, so the selection mark stays
  // on the frame it showed.
  const bool up = model_->SortByColumn(column);
  SortHeader()->MarkColumn(column, up ? SortArrow::Up : SortArrow::Down);
  if (currentIndex().isValid()) scrollTo(currentIndex());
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

void PacketListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  QTableView::mousePressEvent(event);
  // A press on a row's check box is taken by the box (it toggles on the
  // release) and moves no selection: the row is shown as any clicked row is.
  if (event->button() == Qt::LeftButton && index.isValid() && index.column() == kColNumber &&
      (currentIndex().row() != index.row() || !selectionModel()->isRowSelected(index.row(), {})))
    SetSelectionMark(index.row());
}

bool PacketListView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return ShowCutOffTip(this, option, event);
}

void PacketListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {})) SetSelectionMark(index.row());
  emit ContextMenuWanted(event->globalPos());
}

// ---- decode tree ------------------------------------------------------------

DecodeTreeView::DecodeTreeView(DecodeTreeModel* model, QWidget* parent) : QTreeView(parent), model_(model) {
  setObjectName(QStringLiteral("AdapterTree"));
  setAccessibleName(QStringLiteral("AdapterTree"));
  setModel(model);
  setHeaderHidden(true);
  setFont(CourierFont(kListFontHeight));
  setUniformRowHeights(true);
  // Decode lines are shown whole: the column is as wide as the longest line
  // and a narrow view scrolls sideways instead of cutting lines short.
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  header()->setStretchLastSection(false);
  header()->setResizeContentsPrecision(-1);  // every line counts, not the first thousand
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  QPalette p = palette();
  p.setColor(QPalette::Highlight, Qt::black);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::black);
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
  setPalette(p);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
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

bool DecodeTreeView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return ShowCutOffTip(this, option, event);
}

// ---- statistics -------------------------------------------------------------

StatsView::StatsView(StatsTableModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model);
  SetUpTable(this, true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  const StatsTable& table = model->Table();
  for (int c = 0; c < table.ColumnCount(); ++c) setColumnWidth(c, table.Column(c).width);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The model keeps the selection on its row's key through the sort.
    model_->SortByColumn(column);
    const StatsTable& t = model_->Table();
    if (t.Arrow() == SortArrow::None) return;
    SortHeader()->MarkColumn(t.MarkedColumn(), t.Arrow());
    if (currentIndex().isValid()) scrollTo(currentIndex());
  });
}

SortArrowHeader* StatsView::SortHeader() const { return static_cast<SortArrowHeader*>(horizontalHeader()); }

bool StatsView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return ShowCutOffTip(this, option, event);
}

}  // namespace tramlet

/*
 * Fills a QTreeWidget from the Qt-free AdapterTreeModel and sends the user's choices back into
 * that model. BuildAdapterTree gets the adapter list from the injected source, has the model build
 * its items, mirrors them in ShowModel and emits the names for the adapter combo. items_ maps each
 * model item id to its tree item, and each tree item stores its id under Qt::UserRole, so a click
 * can be mapped back to the model. Changes of the current item are copied into the model, and
 * Select Adapter (from the menu or a double-click) asks the model which adapter index that
 * selection stands for.
 */
#include "ui/windows/CClassView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include "adapters/IpConfig.h"
#include "controls/ControlFonts.h"
#include "ui/windows/WindowTexts.h"
#include "ui/windows/WorkspaceImages.h"

namespace tramlet {

CClassView::CClassView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("AdapterTree"));
  setAccessibleName(Qs(kPageAdapter));
  setHeaderHidden(true);
  setColumnCount(1);
  // No lines and no buttons: the items open by double-click only.
  setRootIsDecorated(false);
  setFrameShape(QFrame::StyledPanel);
  setFont(CourierFont(12));
  setIconSize(QSize(16, 16));
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(255, 255, 241));
  setPalette(p);
  setAutoFillBackground(true);

  menu_ = new QMenu(QStringLiteral("&Options"), this);  // owned by the view
  menu_->setObjectName(QStringLiteral("AdapterMenu"));
  menu_->setAccessibleName(QStringLiteral("Options"));
  // Each action stores its command id as its data. Triggering an action runs the same
  // SelectAdapter or RefreshIpAddress that callers can run directly.
  selectAction_ = menu_->addAction(QStringLiteral("設 定 讀 取 網 卡 (&S)"));
  selectAction_->setData(kCmdSelectAdapter);
  refreshAction_ = menu_->addAction(QStringLiteral("更 新 IP Address (&A)"));
  refreshAction_->setData(kCmdRefreshIpAddress);
  connect(selectAction_, &QAction::triggered, this, &CClassView::SelectAdapter);
  connect(refreshAction_, &QAction::triggered, this, &CClassView::RefreshIpAddress);
  // Every change of the current item, by keyboard or by mouse, is written into the model, so the
  // model's selection follows the view. ShowModel blocks this signal while it rebuilds the tree.
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { SyncSelectionToModel(); });
}

CClassView::~CClassView() {
  // Clearing the tree as it goes moves the current item: the model has gone.
  disconnect(this, nullptr, this, nullptr);
}

bool CClassView::BuildAdapterTree() {
  AdapterList adapters;
  // With no source, or when the source fails, this returns before the model is touched, so the
  // tree keeps what it already showed.
  if (!source_ || !source_(adapters)) return false;
  model_.BuildFrom(adapters);
  ShowModel();
  QStringList names;
  for (const std::string& name : model_.comboEntries()) names << Qs(name);
  emit AdaptersListed(names);
  return true;
}

void CClassView::ShowModel() {
  // Signals stay blocked for the whole rebuild. Otherwise clear() and setCurrentItem would fire
  // currentItemChanged and write passing items back into the model.
  const QSignalBlocker block(this);
  clear();
  items_.assign(model_.items().size(), nullptr);
  const QList<QIcon> images = AdapterTreeImages();
  const auto& items = model_.items();
  // Items are created in model order, and a child is hung under items_[parent]. This depends on
  // every parent having a lower id than its children. For example, an adapter at id 0 with lines
  // at ids 1 and 2 must have items_[0] filled before those two are made.
  for (std::size_t id = 0; id < items.size(); ++id) {
    const AdapterTreeModel::Item& m = items[id];
    QTreeWidgetItem* item = m.parent == AdapterTreeModel::kNoItem
                                ? new QTreeWidgetItem(this)                             // owned by the tree
                                : new QTreeWidgetItem(items_[std::size_t(m.parent)]);  // owned by its parent
    item->setText(0, Qs(m.text));
    if (m.image >= 0 && m.image < images.size()) item->setIcon(0, images[m.image]);
    item->setData(0, Qt::UserRole, int(id));
    item->setData(0, Qt::UserRole + 1, m.image);
    items_[id] = item;
  }
  for (std::size_t id = 0; id < items.size(); ++id) items_[id]->setExpanded(items[id].expanded);
  // When the model's selected id has no item (kNoItem, or an id out of range), ItemFor gives null
  // and no current item is set.
  if (QTreeWidgetItem* selected = ItemFor(model_.selected())) setCurrentItem(selected);
}

QTreeWidgetItem* CClassView::ItemFor(AdapterTreeModel::ItemId id) const {
  // Negative ids such as kNoItem, and ids past the last item, give null instead of indexing
  // outside items_.
  return id >= 0 && std::size_t(id) < items_.size() ? items_[std::size_t(id)] : nullptr;
}

void CClassView::SyncSelectionToModel() {
  if (QTreeWidgetItem* item = currentItem()) model_.Select(item->data(0, Qt::UserRole).toInt());
}

void CClassView::SelectAdapter() {
  // The model is synced first because SelectAdapter reads the model's selection. When the model
  // answers with no index, no signal is sent.
  SyncSelectionToModel();
  if (const std::optional<int> index = model_.SelectAdapter()) emit AdapterSelected(*index);
}

void CClassView::RefreshIpAddress() {
  // A refused report has shown why; the tree is rebuilt from what the file holds.
  RunIpConfigReport(kIpConfigWaitRefresh);
  BuildAdapterTree();
}

bool CClassView::RightClickAt(const QPoint& viewportPos, bool showMenu) {
  QTreeWidgetItem* item = itemAt(viewportPos);
  // Over empty space the model is asked about kNoItem. Only the adapter-menu selector makes the
  // clicked item current and offers the menu; any other selector returns false.
  menuSelector_ = model_.RightClick(item ? item->data(0, Qt::UserRole).toInt() : AdapterTreeModel::kNoItem);
  if (menuSelector_ != kContextMenuAdapter) return false;
  setCurrentItem(item);
  // popup needs global coordinates, so the position is mapped from the viewport and not from the
  // tree widget.
  if (showMenu) menu_->popup(viewport()->mapToGlobal(viewportPos));
  return true;
}

void CClassView::contextMenuEvent(QContextMenuEvent* event) {
  // The tree's events come in the viewport's coordinates.
  RightClickAt(event->pos());
  // The event is accepted whether or not a menu was offered, so it does not pass on to the parent
  // widget.
  event->accept();
}

void CClassView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The tree's own double-click (open or close the item) still runs.
  QTreeWidget::mouseDoubleClickEvent(event);
  // This runs after the base handler on whichever item is current at that point. A double-click on
  // empty space therefore acts on the item that was already current.
  SelectAdapter();
}

}  // namespace tramlet

// The "Adapter" page of the workspace bar: the tree of the adapters the
// packet driver reports, each with its IP configuration, over the Qt-free
// AdapterTreeModel. Select Adapter (the context menu or a double-click) picks
// the adapter of the next capture; "更 新 IP Address" reruns the adapter
// report and rebuilds the tree.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <optional>

#include "adapters/AdapterTree.h"

class QAction;
class QMenu;

namespace tramlet {

inline constexpr int kCmdSelectAdapter = 32796;
inline constexpr int kCmdRefreshIpAddress = 32786;

class CClassView : public QTreeWidget {
  Q_OBJECT

 public:
  // Enumerates the driver's adapters; false when the enumeration failed (it
  // has reported why).
  using AdapterSource = std::function<bool(AdapterList& adapters)>;

  explicit CClassView(QWidget* parent = nullptr);
  ~CClassView() override;

  void SetAdapterSource(AdapterSource source) { source_ = std::move(source); }

  // Rebuilds the tree from the driver's adapters and the report in
  // "temp.bpl" (which the build empties). False, with the tree left as it
  // was, when the enumeration fails.
  bool BuildAdapterTree();
  // Select Adapter: the adapter the selection stands for becomes the
  // capture adapter (AdapterSelected); nothing happens without a selection.
  void SelectAdapter();
  // "更 新 IP Address": runs the adapter report, then rebuilds the tree.
  void RefreshIpAddress();

  const AdapterTreeModel& Model() const { return model_; }
  // The tree item standing for a model item.
  QTreeWidgetItem* ItemFor(AdapterTreeModel::ItemId id) const;
  // The context-menu selector the last right-click set (1 adapter menu, 300 none).
  int ContextMenuSelector() const { return menuSelector_; }
  QMenu* ContextMenu() const { return menu_; }
  QAction* SelectAdapterAction() const { return selectAction_; }
  QAction* RefreshAction() const { return refreshAction_; }

  // A right-click at a point of the viewport, as the mouse gives it: selects
  // the item there and shows the menu, or offers none over empty space.
  // Returns whether the menu was offered.
  bool RightClickAt(const QPoint& viewportPos, bool showMenu = true);

 signals:
  // The adapter names, in the driver's order, after a build.
  void AdaptersListed(const QStringList& names);
  // Select Adapter chose the adapter at this position of the driver's list.
  void AdapterSelected(int index);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowModel();
  void SyncSelectionToModel();

  AdapterTreeModel model_;
  AdapterSource source_;
  std::vector<QTreeWidgetItem*> items_;  // by model item id
  QMenu* menu_ = nullptr;
  QAction* selectAction_ = nullptr;
  QAction* refreshAction_ = nullptr;
  int menuSelector_ = kContextMenuNone;
};

}  // namespace tramlet

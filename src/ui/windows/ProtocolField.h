// The "Protocol" page of the workspace bar: the protocol definition tree as
// loaded from Protocol/*.Pro, with its images. The tree is the Workbench's;
// the page shows it and follows its changes (the port map rewrites codes,
// the detail decoder reloads entries) each time it is shown or refreshed.
#pragma once

#include <QTreeWidget>

namespace tramlet {

class ProtocolTree;
struct ProtocolItem;

class ProtocolField : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ProtocolField(QWidget* parent = nullptr);

  void SetTree(const ProtocolTree* tree) { tree_ = tree; }
  // Shows the tree as it is now; the items open before stay open, and the
  // entry the last load selected is selected and open.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AddItem(QTreeWidgetItem* parent, const ProtocolItem& item);

  const ProtocolTree* tree_ = nullptr;
};

}  // namespace tramlet

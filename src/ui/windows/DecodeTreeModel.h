// The decode tree's model: the core's DecodeTree of the selected frame, item
// by item, with the colours and images of the decode-tree view.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <unordered_map>
#include <vector>

#include "decode/detail/DecodeTree.h"

namespace tramlet {

class DecodeTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit DecodeTreeModel(QObject* parent);

  // The tree to show; call Rebuilt() after the tree has been filled anew.
  DecodeTree& Tree() { return tree_; }
  void Rebuilt();

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const DecodeItem* Item(const QModelIndex& index) const;
  // The index of line `line` in tree order (1-based, as tramlet-cli decode
  // numbers them).
  QModelIndex LineIndex(int line) const;

 private:
  struct Place {
    const DecodeItem* parent;
    int row;
  };
  void Index(const DecodeItem& item, const DecodeItem* parent, int row);
  const std::vector<DecodeItem>& ChildrenOf(const DecodeItem* item) const;

  DecodeTree tree_;
  std::unordered_map<const DecodeItem*, Place> places_;
  std::vector<const DecodeItem*> order_;  // tree order
  std::vector<QIcon> images_;
};

}  // namespace tramlet

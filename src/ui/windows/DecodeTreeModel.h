// The decode tree's model: the core's DecodeTree of the selected frame, item
// by item, with the colours and images of the decode-tree view; and the
// delegate that draws its lines.
#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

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
  // Lines in tree order.
  int LineCount() const { return int(lines_.size()); }

 private:
  // An item by its line: an index carries the line as its internal id
  // (0 is the invisible root), so finding a parent is a look-up.
  struct Line {
    const DecodeItem* item;
    int parent;      // the parent's line; 0 at the top level
    int row;         // under its parent
    int firstChild;  // the item's children's lines start at children_[firstChild]
    int childCount;
  };
  void Index(const std::vector<DecodeItem>& items, int parent);
  const Line* LineOf(const QModelIndex& index) const;

  DecodeTree tree_;
  std::vector<Line> lines_;    // line n at [n - 1]
  std::vector<int> children_;  // each item's children's lines, item by item
  int topChildren_ = 0;        // the top level's lines start at children_[topChildren_]
  int topCount_ = 0;
  std::vector<QIcon> images_;
};

// Draws decode lines as the default delegate does. The view sizes its one
// column to the longest line and asks every line for its size to do so,
// at each frame shown and again when the width changes: the sizes are kept
// by text, so a line met before costs no text layout.
class DecodeLineDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  static constexpr int kMaxKept = 4096;  // lines of each kind, some 40 frames' worth
  // The sizes hold for one font, style, image size and wrapping.
  bool SameContext(const QStyleOptionViewItem& option, const QStyle* style) const;

  mutable QHash<QString, QSize> sizes_[2];  // lines without and with an image
  mutable QFont font_;
  mutable QSize imageSize_;
  mutable const QStyle* style_ = nullptr;
  mutable bool wrap_ = false;
};

}  // namespace tramlet

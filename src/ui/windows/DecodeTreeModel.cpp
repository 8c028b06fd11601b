#include "ui/windows/DecodeTreeModel.h"

#include <QPainter>
#include <QPixmap>

#include "decode/detail/DecodeColours.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// The nine 16 x 16 images of the decode tree: a small block in the colour of
// the layer the image stands for.
std::vector<QIcon> MakeImages() {
  const QColor colours[9] = {QColor(128, 0, 128), QColor(0, 128, 0),   QColor(128, 128, 128),
                             QColor(0, 0, 255),   QColor(128, 0, 128), QColor(0, 128, 0),
                             QColor(128, 128, 0), QColor(255, 0, 255), QColor(0, 0, 255)};
  std::vector<QIcon> icons;
  for (const QColor& c : colours) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(c);
    painter.drawRect(3, 3, 9, 9);
    icons.emplace_back(pixmap);
  }
  return icons;
}

}  // namespace

DecodeTreeModel::DecodeTreeModel(QObject* parent)
    : QAbstractItemModel(parent), images_(MakeImages()) {}

void DecodeTreeModel::Index(const DecodeItem& item, const DecodeItem* parent, int row) {
  places_[&item] = Place{parent, row};
  order_.push_back(&item);
  for (std::size_t i = 0; i < item.children.size(); ++i) Index(item.children[i], &item, int(i));
}

void DecodeTreeModel::Rebuilt() {
  beginResetModel();
  places_.clear();
  order_.clear();
  for (std::size_t i = 0; i < tree_.items.size(); ++i) Index(tree_.items[i], nullptr, int(i));
  endResetModel();
}

const std::vector<DecodeItem>& DecodeTreeModel::ChildrenOf(const DecodeItem* item) const {
  return item ? item->children : tree_.items;
}

const DecodeItem* DecodeTreeModel::Item(const QModelIndex& index) const {
  return index.isValid() ? static_cast<const DecodeItem*>(index.internalPointer()) : nullptr;
}

QModelIndex DecodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& children = ChildrenOf(Item(parent));
  if (column != 0 || row < 0 || row >= int(children.size())) return {};
  return createIndex(row, 0, const_cast<DecodeItem*>(&children[std::size_t(row)]));
}

QModelIndex DecodeTreeModel::parent(const QModelIndex& child) const {
  const DecodeItem* item = Item(child);
  if (!item) return {};
  const auto it = places_.find(item);
  if (it == places_.end() || !it->second.parent) return {};
  const DecodeItem* parentItem = it->second.parent;
  const auto up = places_.find(parentItem);
  if (up == places_.end()) return {};
  return createIndex(up->second.row, 0, const_cast<DecodeItem*>(parentItem));
}

int DecodeTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(ChildrenOf(Item(parent)).size());
}

int DecodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DecodeTreeModel::data(const QModelIndex& index, int role) const {
  const DecodeItem* item = Item(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return Qs(item->text);
    case Qt::DecorationRole:
      return item->image >= 0 && item->image < int(images_.size())
                 ? QVariant(images_[std::size_t(item->image)])
                 : QVariant();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
      bool defaults = false;
      const ItemColours c = DecodeItemColours(item->image, item->text, false, &defaults);
      if (defaults) return {};
      return ToQColor(role == Qt::ForegroundRole ? c.text : c.background);
    }
    default:
      return {};
  }
}

QModelIndex DecodeTreeModel::LineIndex(int line) const {
  if (line < 1 || line > int(order_.size())) return {};
  const DecodeItem* item = order_[std::size_t(line - 1)];
  return createIndex(places_.at(item).row, 0, const_cast<DecodeItem*>(item));
}

}  // namespace tramlet

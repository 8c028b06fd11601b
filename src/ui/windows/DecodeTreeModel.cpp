/*
 * Flattens the DecodeTree held in tree_ into lines in tree order, so each QModelIndex carries its
 * line number as internal id and index, parent and rowCount become array look-ups. Each Line
 * points at an item inside tree_, so Rebuilt must follow every refill of the tree. data gives an
 * item's text, a coloured block image and, unless DecodeItemColours reports defaults, its text and
 * background colours. DecodeLineDelegate keeps size hints by text while the font, style, image
 * size and wrapping stay the same.
 */
#include "ui/windows/DecodeTreeModel.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "decode/detail/DecodeColours.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// The nine 16 x 16 images of the decode tree: a small block in the colour of
// the layer the image stands for.
std::vector<QIcon> MakeImages() {
  // Indexed by an item's image number; data shows no image for a number outside 0 to 8.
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

DecodeTreeModel::DecodeTreeModel(QObject* parent) : QAbstractItemModel(parent), images_(MakeImages()) {}

void DecodeTreeModel::Index(const std::vector<DecodeItem>& items, int parent) {
  // The items' lines, in tree order: each item, then its children's.
  const int start = int(children_.size());
  children_.resize(children_.size() + items.size());
  if (parent == 0) {
    topChildren_ = start;
    topCount_ = int(items.size());
  } else {
    lines_[std::size_t(parent - 1)].firstChild = start;
    lines_[std::size_t(parent - 1)].childCount = int(items.size());
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The item is pushed before its children are indexed, so its line number is known to them as
    // their parent.
    lines_.push_back(Line{&items[i], parent, int(i), 0, 0});
    const int line = int(lines_.size());
    children_[std::size_t(start) + i] = line;
    Index(items[i].children, line);
  }
}

void DecodeTreeModel::Rebuilt() {
  beginResetModel();
  lines_.clear();
  children_.clear();
  topChildren_ = topCount_ = 0;
  Index(tree_.items, 0);
  endResetModel();
}

const DecodeTreeModel::Line* DecodeTreeModel::LineOf(const QModelIndex& index) const {
  // Internal id 0 (the root), ids past the last line and indexes of another model all give null.
  if (!index.isValid() || index.model() != this) return nullptr;
  const quintptr line = index.internalId();
  return line >= 1 && line <= lines_.size() ? &lines_[line - 1] : nullptr;
}

const DecodeItem* DecodeTreeModel::Item(const QModelIndex& index) const {
  const Line* line = LineOf(index);
  return line ? line->item : nullptr;
}

QModelIndex DecodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // The rowCount check keeps the children_ look-up inside the parent's own slots.
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  const Line* up = LineOf(parent);
  const int first = up ? up->firstChild : topChildren_;
  return createIndex(row, 0, quintptr(children_[std::size_t(first) + std::size_t(row)]));
}

QModelIndex DecodeTreeModel::parent(const QModelIndex& child) const {
  const Line* line = LineOf(child);
  // A top-level line's parent is the invisible root, given as an invalid index.
  if (!line || line->parent == 0) return {};
  return createIndex(lines_[std::size_t(line->parent - 1)].row, 0, quintptr(line->parent));
}

int DecodeTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return topCount_;
  const Line* line = parent.column() == 0 ? LineOf(parent) : nullptr;
  return line ? line->childCount : 0;
}

int DecodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DecodeTreeModel::data(const QModelIndex& index, int role) const {
  const DecodeItem* item = Item(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return Qs(item->text);
    case Qt::DecorationRole:
      return item->image >= 0 && item->image < int(images_.size())
                 ? QVariant(images_[std::size_t(item->image)])
                 : QVariant();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
      bool defaults = false;
      const ItemColours c = DecodeItemColours(item->image, item->text, false, &defaults);
      // With the default colours no value is given, so the view keeps its palette's.
      if (defaults) return {};
      return ToQColor(role == Qt::ForegroundRole ? c.text : c.background);
    }
    default: return {};
  }
}

QModelIndex DecodeTreeModel::LineIndex(int line) const {
  // Line numbers outside 1 to LineCount() give an invalid index.
  if (line < 1 || line > int(lines_.size())) return {};
  return createIndex(lines_[std::size_t(line - 1)].row, 0, quintptr(line));
}

// ---- delegate ---------------------------------------------------------------

bool DecodeLineDelegate::SameContext(const QStyleOptionViewItem& option, const QStyle* style) const {
  const bool wrap = option.features.testFlag(QStyleOptionViewItem::WrapText);
  // An unchanged context answers true; a changed one is recorded and answers false, and the caller
  // then drops both size tables, measured in the old context.
  if (style == style_ && wrap == wrap_ && option.decorationSize == imageSize_ && option.font == font_)
    return true;
  style_ = style;
  wrap_ = wrap;
  imageSize_ = option.decorationSize;
  font_ = option.font;
  return false;
}

QSize DecodeLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  if (!SameContext(option, style)) {
    sizes_[0].clear();
    sizes_[1].clear();
  }
  // What the size depends on beside the context: the text and whether an
  // image stands before it.
  const QString text = index.data(Qt::DisplayRole).toString();
  QHash<QString, QSize>& kept = sizes_[index.data(Qt::DecorationRole).isValid() ? 1 : 0];
  if (const auto it = kept.constFind(text); it != kept.cend()) return *it;
  const QSize size = QStyledItemDelegate::sizeHint(option, index);
  // A full table is emptied whole instead of losing single entries, so it never holds more than
  // kMaxKept sizes.
  if (kept.size() >= kMaxKept) kept.clear();
  kept.insert(text, size);
  return size;
}

}  // namespace tramlet

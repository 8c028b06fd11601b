#include "ui/windows/ProtocolField.h"

#include <QScrollBar>
#include <QSet>

#include "controls/ControlFonts.h"
#include "files/ProtocolTree.h"
#include "ui/windows/WindowTexts.h"
#include "ui/windows/WorkspaceImages.h"

namespace tramlet {
namespace {

// An item's place in the tree by its texts, to keep it open across rebuilds.
QString PathOf(const QTreeWidgetItem* item) {
  QString path;
  for (; item; item = item->parent()) path.prepend(item->text(0) + QChar(0x1F));
  return path;
}

}  // namespace

ProtocolField::ProtocolField(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("ProtocolTree"));
  setAccessibleName(Qs(kPageProtocol));
  setHeaderHidden(true);
  setColumnCount(1);
  setFont(CourierFont(12));
  setIconSize(QSize(16, 16));
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(0xEE, 0xF2, 0xFE));
  setPalette(p);
}

void ProtocolField::AddItem(QTreeWidgetItem* parent, const ProtocolItem& source) {
  static const QList<QIcon> images = ProtocolTreeImages();
  auto* item = parent ? new QTreeWidgetItem(parent)  // owned by its parent
                      : new QTreeWidgetItem(this);   // owned by the tree
  item->setText(0, Qs(source.text));
  if (source.image >= 0 && source.image < images.size()) item->setIcon(0, images[source.image]);
  item->setData(0, Qt::UserRole, source.image);
  // Selected without becoming current, which would scroll it into view.
  if (tree_->Selected() == &source) item->setSelected(true);
  for (const auto& child : source.children) AddItem(item, *child);
}

void ProtocolField::Refresh() {
  if (!tree_) return;
  QSet<QString> open;
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if ((*it)->isExpanded()) open.insert(PathOf(*it));
  // The view stays where it was; after the first load it shows the root.
  const int scrolled = topLevelItemCount() == 0 ? 0 : verticalScrollBar()->value();
  clear();
  AddItem(nullptr, tree_->Root());
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if (open.contains(PathOf(*it))) (*it)->setExpanded(true);
  if (QTreeWidgetItem* root = topLevelItem(0)) root->setExpanded(true);
  // The entry the last load selected is open.
  if (open.isEmpty())
    for (QTreeWidgetItem* selected : selectedItems()) selected->setExpanded(true);
  doItemsLayout();
  verticalScrollBar()->setValue(scrolled);
}

void ProtocolField::showEvent(QShowEvent* event) {
  QTreeWidget::showEvent(event);
  Refresh();
}

}  // namespace tramlet

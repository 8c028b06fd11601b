/*
 * Keeps one holder widget per splitter column and a flat list of panes, each a view plus the id of
 * the (row, column) it now occupies. Lookups, kind switching and column hiding all work by
 * rewriting those ids rather than moving widgets between holders. Adding or showing a kind first
 * strips the top-left id from the current view and hides it. Hiding a column parks its pane under
 * the id one past the last column and renumbers the panes to its right; ShowColumn undoes exactly
 * that, and a second HideColumn is ignored until it runs.
 */
#include "CSwitchSplitterWnd.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tramlet {

CSwitchSplitterWnd::CSwitchSplitterWnd(int columns, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), columnCount_(std::max(1, columns)) {
  // Children may not be dragged to zero width, so a column stays visible until HideColumn hides
  // its holder.
  setChildrenCollapsible(false);
  for (int c = 0; c < columnCount_; ++c) {
    auto* holder = new QWidget(this);  // owned by the splitter
    auto* layout = new QVBoxLayout(holder);
    // No margins or spacing, so a view fills its column's holder.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addWidget(holder);
    holders_.push_back(holder);
  }
}

CSwitchSplitterWnd::Pane* CSwitchSplitterWnd::FindPane(int id) {
  // Panes stay in the list after their view is destroyed; the null QPointer makes them
  // unmatchable, and the first live match wins.
  for (Pane& pane : panes_)
    if (pane.id == id && pane.view) return &pane;
  return nullptr;
}

const CSwitchSplitterWnd::Pane* CSwitchSplitterWnd::FindPane(int id) const {
  return const_cast<CSwitchSplitterWnd*>(this)->FindPane(id);
}

// Adding a view to a holder's layout reparents it to that holder, so the parent is the column's
// holder.
QWidget* CSwitchSplitterWnd::HolderOf(QWidget* view) const {
  return view ? view->parentWidget() : nullptr;
}

void CSwitchSplitterWnd::SetPane(int row, int column, QWidget* view) {
  // Only row 0 exists; a bad column or a null view is ignored, and the first view placed becomes
  // the active pane.
  if (row != 0 || column < 0 || column >= static_cast<int>(holders_.size()) || view == nullptr) return;
  holders_[static_cast<std::size_t>(column)]->layout()->addWidget(view);
  panes_.push_back({view, IdFromRowCol(row, column)});
  view->show();
  if (!activePane_) activePane_ = view;
}

QWidget* CSwitchSplitterWnd::GetPane(int row, int column) const {
  const Pane* pane = FindPane(IdFromRowCol(row, column));
  return pane ? pane->view.data() : nullptr;
}

int CSwitchSplitterWnd::PaneId(const QWidget* view) const {
  for (const Pane& pane : panes_)
    if (pane.view == view) return pane.id;
  return 0;
}

void CSwitchSplitterWnd::HideTopLeftPane() {
  if (Pane* current = FindPane(IdFromRowCol(0, 0))) {
    current->id = 0;
    current->view->hide();
  }
}

bool CSwitchSplitterWnd::AddKindView(int kind, const ViewFactory& create) {
  if (kind < 0 || kind >= kKinds || !create) return false;
  const Pane* current = FindPane(IdFromRowCol(0, 0));
  // The new view goes beside the view it replaces, so all kinds share one holder; with no top-left
  // pane it goes to column 0's holder.
  QWidget* holder = current ? HolderOf(current->view) : holders_.front();
  QWidget* view = create(holder);
  // A failing factory leaves the current top-left pane untouched, because hiding happens only once
  // the new view exists.
  if (view == nullptr) return false;
  HideTopLeftPane();
  holder->layout()->addWidget(view);
  // Every view of a kind is kept, but GetKindView answers only the first.
  kindViews_[static_cast<std::size_t>(kind)].push_back(view);
  panes_.push_back({view, IdFromRowCol(0, 0)});
  view->show();
  return true;
}

void CSwitchSplitterWnd::ShowKind(int kind) {
  QWidget* view = GetKindView(kind);
  if (view == nullptr) return;
  // If the kind's view is already top-left it is hidden here and shown again below, ending as it
  // was.
  HideTopLeftPane();
  for (Pane& pane : panes_) {
    if (pane.view == view) pane.id = IdFromRowCol(0, 0);
  }
  view->show();
}

QWidget* CSwitchSplitterWnd::GetKindView(int kind) const {
  if (kind < 0 || kind >= kKinds) return nullptr;
  const auto& views = kindViews_[static_cast<std::size_t>(kind)];
  return views.empty() ? nullptr : views.front().data();
}

void CSwitchSplitterWnd::HideColumn(int column) {
  // Needs at least two columns, none already hidden, and a live pane in the column; otherwise
  // nothing changes.
  if (hiddenColumn_ != -1 || column < 0 || column >= columnCount_ || columnCount_ < 2) return;
  QWidget* hidden = GetPane(0, column);
  if (hidden == nullptr) return;
  sizesBeforeHide_ = sizes();
  hiddenColumn_ = column;
  // Looked up before renumbering: the pane right of the hidden one, or column 0's pane when the
  // last column hides.
  if (activePane_ == hidden) activePane_ = GetPane(0, (column + 1) % columnCount_);
  // The hidden pane is parked under the id one past the last column; the panes
  // right of it move one column to the left.
  for (Pane& pane : panes_) {
    if (pane.view == hidden) pane.id = IdFromRowCol(0, columnCount_);
  }
  // Ascending order moves each pane once: with 3 columns and column 1 hidden, the pane at column 2
  // becomes column 1 and the hidden one waits at id (0, 3).
  for (int c = column + 1; c < columnCount_; ++c) {
    for (Pane& pane : panes_) {
      if (pane.id == IdFromRowCol(0, c) && pane.view != hidden) pane.id = IdFromRowCol(0, c - 1);
    }
  }
  HolderOf(hidden)->hide();
  --columnCount_;
}

void CSwitchSplitterWnd::ShowColumn() {
  if (hiddenColumn_ == -1) return;
  // The pane was parked under the id of (0, column count before hiding).
  Pane* parked = FindPane(IdFromRowCol(0, columnCount_ + 1));
  ++columnCount_;
  // Descending order keeps a pane just moved to c + 1 from being moved again; the parked pane is
  // skipped by address.
  for (int c = columnCount_ - 2; c >= hiddenColumn_; --c) {
    for (Pane& pane : panes_) {
      if (pane.id == IdFromRowCol(0, c) && &pane != parked) pane.id = IdFromRowCol(0, c + 1);
    }
  }
  if (parked != nullptr) {
    parked->id = IdFromRowCol(0, hiddenColumn_);
    HolderOf(parked->view)->show();
  }
  hiddenColumn_ = -1;
  // sizes() holds one entry per splitter child, so the saved list is reapplied only if no child
  // was added or removed meanwhile.
  if (sizesBeforeHide_.size() == count()) setSizes(sizesBeforeHide_);
}

}  // namespace tramlet

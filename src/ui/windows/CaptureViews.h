// The views of a capture window: the packet list (AdapterList), the decode
// tree (AdapterTree) and the statistics tables. Each is a thin Qt view over
// its model; what a selection means is decided by the capture window.
#pragma once

#include <QTableView>
#include <QTreeView>

#include <vector>

namespace tramlet {

class PacketListModel;
class DecodeTreeModel;
class SortArrowHeader;
class StatsTableModel;

// The packet list: one row per frame of the window, marks in column 0.
class PacketListView : public QTableView {
  Q_OBJECT

 public:
  PacketListView(PacketListModel* model, QWidget* parent);

  PacketListModel* Model() const { return model_; }
  SortArrowHeader* SortHeader() const;
  // The row with the selection mark, or -1.
  int SelectionMark() const;
  // Makes `row` the only selected row and the selection mark, and shows it.
  void SetSelectionMark(int row);
  std::vector<int> SelectedRows() const;
  // Inverts every row's selection state; answers the rows not selected before.
  std::vector<int> InvertSelection();

 signals:
  // The selection mark moved to another row (click, key, or the program).
  void RowShown(int row);
  void ContextMenuWanted(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void OnHeaderClicked(int column);

  PacketListModel* model_;
};

// The decode tree of the selected frame.
class DecodeTreeView : public QTreeView {
  Q_OBJECT

 public:
  DecodeTreeView(DecodeTreeModel* model, QWidget* parent);
  DecodeTreeModel* Model() const { return model_; }

 signals:
  // A line became the selection; byMouse tells a click from a key.
  void LineSelected(const QModelIndex& index, bool byMouse);
  void ContextMenuWanted(const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  DecodeTreeModel* model_;
  bool byMouse_ = false;
};

// One statistics table; a click on a header sorts it.
class StatsView : public QTableView {
  Q_OBJECT

 public:
  StatsView(StatsTableModel* model, QWidget* parent);
  StatsTableModel* Model() const { return model_; }
  SortArrowHeader* SortHeader() const;

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  StatsTableModel* model_;
};

}  // namespace tramlet

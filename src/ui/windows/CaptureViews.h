// The views of a capture window: the packet list (AdapterList), the decode
// tree (AdapterTree) and the statistics tables. Each is a thin Qt view over
// its model; what a selection means is decided by the capture window.
#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QTreeView>

#include <memory>
#include <vector>

namespace tramlet {

class PacketListModel;
class DecodeTreeModel;
class SortArrowHeader;
class StatsTableModel;

// The packet list's cells: drawn as the default delegate draws them, with
// the text of a cell that is not selected, not current, fits its column and
// is printable ASCII laid out once (not for each of the style's size, place
// and elide steps) and kept by text for the rows shown again. Any other cell
// (selected, current, cut short with "…", other scripts, control characters)
// is drawn by the default delegate itself.
class PacketListDelegate : public QStyledItemDelegate {
 public:
  explicit PacketListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Cells drawn with a kept layout and cells laid out anew, since the start.
  long KeptCells() const { return kept_; }
  long LaidOutCells() const { return laidOut_; }
  int KeptTexts() const { return int(layouts_.size()); }

  static constexpr int kMaxKeptTexts = 4096;

 private:
  // The options of a cell of text alone (no font, alignment or decoration
  // of its own), as the default delegate makes them; false for any other.
  bool InitPlain(QStyleOptionViewItem* opt, const QModelIndex& index) const;
  // The laid-out text, or null when the cell goes to the default delegate.
  const QTextLayout* Layout(const QString& text, const QFont& font) const;

  // Where the style puts a cell's text: the offset of its text rectangle in
  // the cell and its height, for one cell size, feature set and line height.
  struct TextPlace {
    QRect cell;  // size and features key: the cell's size at (0, 0)
    int features = 0;
    int lineHeight = 0;
    QPoint offset;
    int height = 0;
  };

  mutable QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
  mutable QFont font_;
  mutable std::vector<TextPlace> places_;
  mutable const QStyle* placesStyle_ = nullptr;
  mutable long kept_ = 0;
  mutable long laidOut_ = 0;
};

// The packet list: one row per frame of the window, marks in column 0.
class PacketListView : public QTableView {
  Q_OBJECT

 public:
  PacketListView(PacketListModel* model, QWidget* parent);

  PacketListModel* Model() const { return model_; }
  PacketListDelegate* CellDelegate() const { return delegate_; }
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
  PacketListDelegate* delegate_;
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

// A splitter of panes in columns that can hide and show one column, and keep
// several alternative views ("kinds") for its top-left pane, showing one at a
// time. Panes carry the control ids of their (row, column) position.
#pragma once

#include <QPointer>
#include <QSplitter>

#include <array>
#include <functional>
#include <vector>

namespace tramlet {

class CSwitchSplitterWnd : public QSplitter {
  Q_OBJECT

 public:
  static constexpr int kKinds = 5;
  static constexpr int kFirstPaneId = 0xE900;
  using ViewFactory = std::function<QWidget*(QWidget* parent)>;

  // A splitter of one row and the given number of columns.
  explicit CSwitchSplitterWnd(int columns, QWidget* parent = nullptr);

  static int IdFromRowCol(int row, int column) { return kFirstPaneId + row * 16 + column; }

  // Puts a view into a pane; the splitter's column holds it.
  void SetPane(int row, int column, QWidget* view);
  // The pane now at (row, column), or null.
  QWidget* GetPane(int row, int column) const;
  int PaneId(const QWidget* pane) const;
  int ColumnCount() const { return columnCount_; }
  int HiddenColumn() const { return hiddenColumn_; }
  QWidget* ActivePane() const { return activePane_; }
  void SetActivePane(QWidget* pane) { activePane_ = pane; }

  // Adds a view of the kind to the top-left pane and shows it there.
  bool AddKindView(int kind, const ViewFactory& create);
  template <class View>
  bool AddKindView(int kind) {
    return AddKindView(kind, [](QWidget* parent) { return new View(parent); });  // owned by parent
  }
  void ShowKind(int kind);
  QWidget* GetKindView(int kind) const;

  void HideColumn(int column);
  void ShowColumn();

 private:
  struct Pane {
    QPointer<QWidget> view;
    int id = 0;
  };
  Pane* FindPane(int id);
  const Pane* FindPane(int id) const;
  void HideTopLeftPane();
  QWidget* HolderOf(QWidget* view) const;

  int columnCount_;
  int hiddenColumn_ = -1;
  std::vector<QWidget*> holders_;  // one per column, owned by the splitter
  std::vector<Pane> panes_;
  std::array<std::vector<QPointer<QWidget>>, kKinds> kindViews_;
  QList<int> sizesBeforeHide_;
  QPointer<QWidget> activePane_;
};

}  // namespace tramlet

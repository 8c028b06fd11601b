// A capture window: one per finished capture or opened file, in the main
// frame's MDI area. It owns the core CaptureWindow (frame tables, rows,
// statistics) and shows it: folder tabs at the bottom, the switching splitter
// with the three statistics views, and the inner splitter with the packet
// list, the decode tree and the byte pane.
#pragma once

#include <QMdiSubWindow>
#include <QPoint>
#include <QString>

#include <optional>

#include "capture/CaptureWindow.h"
#include "decode/detail/DecodeTree.h"

namespace tramlet {

class CaptureTools;
class CFolderTabCtrl;
class CHexEditCtrl;
class CSwitchSplitterWnd;
class DecodeTreeModel;
class DecodeTreeView;
class DetailDecoder;
class EPlayLoad;
class PacketListModel;
class PacketListView;
class RowBuilder;
class StatsTableModel;
class StatsView;

// What a capture window asks of the main frame.
class ChildHost {
 public:
  virtual ~ChildHost() = default;
  virtual bool CaptureRunning() const = 0;
  virtual DetailDecoder& Decoder() = 0;
  virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
  // Status panes 1 and 2.
  virtual void SetFrameStatus(const QString& total, const QString& acceptTime) = 0;
  virtual void ShowListContextMenu(const QPoint& globalPos) = 0;
  // Status pane 0 (the display filter's "Displayed: d of n", Search's
  // messages).
  virtual void ShowStatusText(const QString& /*text*/) {}
  // The row builder, for the statistics of the displayed rows; null: none.
  virtual RowBuilder* Builder() { return nullptr; }
};

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  CChildFrame(ChildHost& host, QWidget* parent);
  ~CChildFrame() override;

  CaptureWindow& Core() { return window_; }
  // The title of the core window onto the frame.
  void ShowTitle();
  // Rows were built: show them (called between rows while they are built).
  void ShowBuiltRows();
  // The last row is built: statistics, the first frame selected.
  void RowsBuilt();

  // The packet list's selection: shows frame `row` (status, decode, bytes).
  void SelectRow(int row);
  int SelectedRow() const;
  // Selects decode line `line` (1-based, tree order) as a click does.
  void SelectDecodeLine(int line, bool byMouse = true);

  // Commands of the list's context menu and the main menu.
  void EditFrameBytes();
  void RefreshFrame();
  void SaveAll();
  void SaveInverse();
  void SaveSelect();
  void SaveInverseSelect();
  // The folder tab `index` (0 analysis, 1 hosts, 2 protocols, 3 ports, 4 graphics).
  void SelectTab(int index);
  // F6 (step 1) and Shift+F6 (step -1): the focus to the next pane of the
  // cycle packet list, decode tree, byte pane.
  void FocusNextPane(int step);

  PacketListView* List() const { return list_; }
  PacketListModel* ListModel() const { return listModel_; }
  DecodeTreeView* Tree() const { return tree_; }
  DecodeTreeModel* TreeModel() const { return treeModel_; }
  CHexEditCtrl* HexEdit() const;
  StatsView* Stats(int kind) const { return stats_[kind]; }
  CFolderTabCtrl* Tabs() const { return tabs_; }
  // The filter bar, Search, Copy and Print of this window.
  CaptureTools* Tools() const { return tools_; }
  StatsTableModel* StatsModel(int kind) const { return statsModels_[kind]; }
  CSwitchSplitterWnd* Outer() const { return outer_; }
  bool EditFlag() const { return editFlag_; }
  // The bytes the last decode-line selection highlighted.
  std::optional<ByteRange> Highlight() const { return highlight_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* BuildPanes(QWidget* parent);
  void OnRowShown(int row);
  void ShowFrameStatus(const FrameRow& row);
  void ShowFrameBytes(int frameIndex, bool readOnly);
  void OnDecodeLine(const QModelIndex& index, bool byMouse);
  void OnBytesChanged();
  // Whether a change of the window state to normal is the user's restore of
  // this window (not Qt restoring it because another window is activated).
  bool RestoredByUser() const;

  ChildHost& host_;
  CaptureWindow window_;
  PacketListModel* listModel_ = nullptr;
  DecodeTreeModel* treeModel_ = nullptr;
  StatsTableModel* statsModels_[3] = {};
  PacketListView* list_ = nullptr;
  DecodeTreeView* tree_ = nullptr;
  EPlayLoad* bytes_ = nullptr;
  StatsView* stats_[3] = {};
  CSwitchSplitterWnd* outer_ = nullptr;
  CFolderTabCtrl* tabs_ = nullptr;
  CaptureTools* tools_ = nullptr;
  bool editFlag_ = false;
  bool repair_ = false;
  int shownFrame_ = -1;
  std::optional<ByteRange> highlight_;
};

}  // namespace tramlet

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
#include <string_view>
#include <vector>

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

// Said once when a read of a file listed in place finds the file shorter or
// changed since it was indexed (%1: the window's title).
inline constexpr std::string_view kFileChangedWhileOpen =
    "%1 was changed or cut short while open: frames it no longer holds show no bytes";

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
  // A long pass over a window's rows (a sort, a filter, a search): a
  // progress bar of `total` steps while it runs; at each step the host runs
  // pending events, but not the user's input, so nothing re-enters the pass.
  virtual void BeginRowsTask(int /*total*/) {}
  virtual void StepRowsTask(int /*done*/) {}
  virtual void EndRowsTask() {}
};

// A pass over `total` rows with the host's progress bar while it lives;
// passes over fewer than kRowsTaskMinimum rows are too short for a bar.
class RowsTask {
 public:
  static constexpr int kRowsTaskMinimum = 10000;
  RowsTask(ChildHost* host, int total);
  ~RowsTask();
  RowsTask(const RowsTask&) = delete;
  RowsTask& operator=(const RowsTask&) = delete;
  // `done` rows of the total are done: the bar moves every few thousand.
  void Step(int done) {
    if (host_ && done - last_ >= kStepRows) Report(done);
  }

 private:
  static constexpr int kStepRows = 4096;
  void Report(int done);
  ChildHost* host_;
  int last_ = 0;
};

// Decodes the frame of `row` into `out` as selecting the row does: the
// frame's bytes as the window holds them (an edit's in place); with
// `repair` the checksums are written into the frame (in place: its overlay).
void DecodeWindowFrame(DetailDecoder& decoder, CaptureWindow& window, const FrameRow& row, DecodeTree& out,
                       bool repair = false);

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
  // The last row is built: statistics, the first frame selected (unless a
  // row was selected while a file was indexed).
  void RowsBuilt();
  // While a file is indexed its rows grow: the list can be scrolled and its
  // rows selected and marked, but not sorted or filtered.
  void SetIndexing(bool on);
  bool Indexing() const;

  // The packet list's selection: shows frame `row` (status, decode, bytes).
  void SelectRow(int row);
  int SelectedRow() const;
  // Shows the decode tree model's tree anew, every line expanded.
  void ShowDecodeTree();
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
  // A read of a file in place found it shorter or changed: said once.
  void CheckFileDamage();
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
  // The bytes the byte pane shows read-only for a file in place (the file's
  // own view changes with the next read).
  std::vector<std::uint8_t> shownBytes_;
  bool damageSaid_ = false;
  std::optional<ByteRange> highlight_;
};

}  // namespace tramlet

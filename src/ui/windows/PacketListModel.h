// The packet list's model: the rows of one capture window (the core's
// CaptureWindow), shown as they stand in list order. The marks are check
// boxes of column 0; sorting reorders the core rows, so Save writes them in
// the order the list shows.
//
// The model reads the window only through its accessors: a window of a file
// listed in place builds a row when the view asks for it, and its rows grow
// while the file is indexed (ShowBuiltRows after each step). A "core row" is
// a list position of the window; a model row is a row the view shows (the
// core rows the display filter keeps).
#pragma once

#include <QAbstractTableModel>

#include <memory>

#include "capture/CaptureWindow.h"
#include "filter/DisplayFilter.h"

namespace tramlet {

// The packet list's sort state, shared by every packet list of the process:
// the column of the last header click (100 = none) and the direction flag.
struct PacketSortState {
  int column = 100;
  bool flag = true;
};
PacketSortState& PacketListSortState();

class ChildHost;

class PacketListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 9;  // the eight texts and the empty " " column

  PacketListModel(CaptureWindow& window, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Every role a cell's paint asks for, from one look-up of its row.
  void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The core rows grew (Stop and Display, Open) or were all replaced.
  void ShowBuiltRows();
  // Rows shown by the view; rows built after the last ShowBuiltRows are not.
  int ShownRows() const { return shown_; }
  // The row of model row `row`. For a file in place the reference holds
  // until the next Row of this model (or of the window): copy what is kept.
  const FrameRow& Row(int row) const { return window_.Row(CoreRow(row)); }
  // The frame index ("No." - 1) of model row `row`, without building it.
  int FrameIndexAt(int row) const { return window_.FrameIndexAt(CoreRow(row)); }
  CaptureWindow& Window() { return window_; }

  // Where long passes over the rows (a sort, a filter) show their progress.
  void SetHost(ChildHost* host) { host_ = host; }
  // While the rows still grow (a file being indexed) the list is neither
  // sorted nor filtered: SortByColumn and SetDisplayFilter refuse.
  void SetGrowing(bool on) { growing_ = on; }
  bool Growing() const { return growing_; }

  // The display filter: the model's rows are the built rows it keeps, in
  // list order (a null filter keeps every row). Rows built later are tested
  // as they are shown.
  // False, with nothing changed, while the rows grow.
  bool SetDisplayFilter(std::shared_ptr<const DisplayFilter> filter);
  const DisplayFilter* Filter() const { return filter_.get(); }
  // The core row (index into the window's rows) of model row `row`.
  int CoreRow(int row) const { return filter_ ? displayed_[std::size_t(row)] : row; }
  // The model row of core row `core`, or -1 when it is not displayed.
  int ModelRow(int core) const;
  // The model row showing frame `frameIndex`, or -1 when none does.
  int ModelRowOfFrame(int frameIndex) const;

  // A header click: the rule of the shared sort state; answers whether the
  // column shows an up triangle (ascending). Nothing moves while the rows grow.
  bool SortByColumn(int column);

  // Model row `row` is drawn again (after its frame was refreshed).
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, kColumns - 1)); }

  // The four save-mark commands; `selected` holds the selected rows.
  // They act on the displayed rows of the whole window.
  void MarkAll();
  void InvertMarks();
  void MarkRows(const std::vector<int>& rows);

 signals:
  // A row built for the view found its file shorter or changed since it was
  // indexed (sent once, after the paint that found it).
  void FileDamaged();

 private:
  void CollectDisplayed();
  // The row of a valid `index`, telling (once) of a file found damaged.
  const FrameRow& RowOf(const QModelIndex& index) const;
  static QVariant CellData(const FrameRow& row, int column, int role);

  CaptureWindow& window_;
  ChildHost* host_ = nullptr;
  bool growing_ = false;
  mutable bool damageSeen_ = false;
  int shown_ = 0;
  std::shared_ptr<const DisplayFilter> filter_;
  std::vector<int> displayed_;  // core rows the filter keeps, in list order
};

// The header texts and widths of the packet list.
QString PacketColumnHeader(int column);
int PacketColumnWidth(int column);

}  // namespace tramlet

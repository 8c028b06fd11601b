// The packet list's model: the rows of one capture window (the core's
// CaptureWindow), shown as they stand in list order. The marks are check
// boxes of column 0; sorting reorders the core rows, so Save writes them in
// the order the list shows.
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

class PacketListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 9;  // the eight texts and the empty " " column

  PacketListModel(CaptureWindow& window, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The core rows grew (Stop and Display, Open) or were all replaced.
  void ShowBuiltRows();
  // Rows shown by the view; rows built after the last ShowBuiltRows are not.
  int ShownRows() const { return shown_; }
  const FrameRow& Row(int row) const { return window_.rows[std::size_t(CoreRow(row))]; }
  CaptureWindow& Window() { return window_; }

  // The display filter: the model's rows are the built rows it keeps, in
  // list order (a null filter keeps every row). Rows built later are tested
  // as they are shown.
  void SetDisplayFilter(std::shared_ptr<const DisplayFilter> filter);
  const DisplayFilter* Filter() const { return filter_.get(); }
  // The core row (index into the window's rows) of model row `row`.
  int CoreRow(int row) const { return filter_ ? displayed_[std::size_t(row)] : row; }
  // The model row of core row `core`, or -1 when it is not displayed.
  int ModelRow(int core) const;

  // A header click: the rule of the shared sort state; answers whether the
  // column shows an up triangle (ascending).
  bool SortByColumn(int column);

  // The four save-mark commands; `selected` holds the selected rows.
  void MarkAll();
  void InvertMarks();
  void MarkRows(const std::vector<int>& rows);

 private:
  void CollectDisplayed();

  CaptureWindow& window_;
  int shown_ = 0;
  std::shared_ptr<const DisplayFilter> filter_;
  std::vector<int> displayed_;  // core rows the filter keeps, in list order
};

// The header texts and widths of the packet list.
QString PacketColumnHeader(int column);
int PacketColumnWidth(int column);

}  // namespace tramlet

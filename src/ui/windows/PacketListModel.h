// The packet list's model: the rows of one capture window (the core's
// CaptureWindow), shown as they stand in list order. The marks are check
// boxes of column 0; sorting reorders the core rows, so Save writes them in
// the order the list shows.
#pragma once

#include <QAbstractTableModel>

#include "capture/CaptureWindow.h"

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
  const FrameRow& Row(int row) const { return window_.rows[std::size_t(row)]; }
  CaptureWindow& Window() { return window_; }

  // A header click: the rule of the shared sort state; answers whether the
  // column shows an up triangle (ascending).
  bool SortByColumn(int column);

  // The four save-mark commands; `selected` holds the selected rows.
  void MarkAll();
  void InvertMarks();
  void MarkRows(const std::vector<int>& rows);

 private:
  CaptureWindow& window_;
  int shown_ = 0;
};

// The header texts and widths of the packet list.
QString PacketColumnHeader(int column);
int PacketColumnWidth(int column);

}  // namespace tramlet

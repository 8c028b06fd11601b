// Find, filter and copy in one capture window: the filter bar's display
// filter over the packet list (with "Displayed: d of n" and, as an option,
// the statistics of the displayed rows), Search with F3 and Shift+F3, and
// Copy from the pane that has the focus, onto the clipboard as plain text
// and as CSV.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "stats/StatisticsTables.h"

class QMenu;
class QMimeData;
class QWidget;

namespace tramlet {

class CChildFrame;
class ChildHost;
class DisplayFilter;
class FilterBar;
enum class SearchKind;

class CaptureTools : public QObject {
  Q_OBJECT

 public:
  CaptureTools(CChildFrame& child, ChildHost& host, QWidget* barParent);
  ~CaptureTools() override;

  FilterBar* Bar() const { return bar_; }

  // ---- display filter ----
  // Applies the expression (a blank one shows every row); false, and the
  // list as it was, when the text is no expression.
  bool ApplyFilter(const QString& text);
  // Every row again, the frame that was shown still selected.
  void ClearFilter();
  int DisplayedRows() const;
  int TotalRows() const;
  // The statistics tables show the displayed rows only (or all rows again).
  void SetStatsOfDisplayed(bool on);

  // ---- search ----
  // The next (previous) displayed row after the selected one that answers
  // the bar's query; shows it and answers true. Wrapping and misses are
  // said in the bar and the status pane.
  bool Find(bool forward);
  bool Find(SearchKind kind, const QString& text, bool forward);

  // ---- copy ----
  enum class BytesFormat { Hex, Text, CArray };
  // Copy from the focused pane: the list's selected rows, the decode
  // tree's selected line with its lines, or the byte pane's selected bytes
  // (by a small menu of the three formats when `askFormat`). False when
  // there is nothing to copy.
  bool CopyFromFocus(bool askFormat);
  bool CopyRows();
  bool CopyDecodeLine();
  bool CopyBytes(BytesFormat format);
  // The byte pane's menu of formats (shown by Copy in the byte pane).
  QMenu* BytesMenu() const { return bytesMenu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowDisplayed();
  void SelectFrameRow(int frameNumber);
  void RefreshStats();
  void Report(const QString& text);
  static void PutOnClipboard(const std::string& text, const std::string& csv);

  CChildFrame& child_;
  ChildHost& host_;
  FilterBar* bar_ = nullptr;
  QMenu* bytesMenu_ = nullptr;
  std::shared_ptr<const DisplayFilter> filter_;
  bool statsOfDisplayed_ = false;
  std::unique_ptr<StatisticsTables> displayedStats_;
};

}  // namespace tramlet

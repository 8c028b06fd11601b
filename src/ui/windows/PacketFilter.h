// The "Filter" page of the workspace bar: the receive-mode boxes of
// "簡易設定", the folder tabs, the MAC, IP and Port condition lists and the
// checkable protocol tree. A view of the main frame's CaptureFilter: every
// edit goes into the filter at once, so the next Start builds its conditions
// from what the page shows and the frame's close saves it. The page loads the
// filter files when it is created.
#pragma once

#include <QWidget>

#include <array>
#include <filesystem>
#include <vector>

#include "filter/CaptureFilter.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tramlet {

class CCellEditListCtrl;
class CFolderTabCtrl;

// The check boxes of "簡易設定", by their identifiers.
inline constexpr int kBoxAllPackets = 1004;
inline constexpr int kBoxBroadcast = 1005;
inline constexpr int kBoxLocal = 1006;
inline constexpr int kBoxMulticast = 1007;
inline constexpr int kFilterTreeControlId = 1016;

class PacketFilter : public QWidget {
  Q_OBJECT

 public:
  // Loads the filter files of configDir into the filter and shows it.
  PacketFilter(CaptureFilter& filter, const std::filesystem::path& configDir, QWidget* parent = nullptr);
  ~PacketFilter() override;

  // Shows the filter as it is now (boxes, lists, tree, tab).
  void ShowFilter();
  // Ends an edit still open in a list, keeping its text (before a save).
  void CommitOpenEdit();

  QCheckBox* Box(int id) const;
  CFolderTabCtrl* Tabs() const { return tabs_; }
  CCellEditListCtrl* List(int list) const { return lists_[std::size_t(list)]; }
  QTreeWidget* Tree() const { return tree_; }
  // The tree item with this text (below the root), or null.
  QTreeWidgetItem* TreeItem(const QString& text) const;
  // The image an item shows (0 root, 1 plain, 2 container).
  static int ItemImage(const QTreeWidgetItem* item);
  // Which of the four pages is shown (0 MAC .. 3 Protocol).
  int ShownPage() const;
  // The line that names the conditions the next Start uses (the first four
  // of the table) and those it leaves out.
  QLabel* UsedConditionsLine() const { return used_; }
  // The page's word on the items that build no condition; empty when none.
  QLabel* ProblemLine() const { return problems_; }

 private:
  void BuildBoxes();
  void BuildLists();
  void BuildTree();
  void ShowBoxes();
  void ShowList(int list);
  void ShowTree();
  void TakeList(int list);
  // Marks the cells of a list whose items cannot be conditions.
  void ShowProblems(int list);
  // The used-conditions line and the problem line, from the filter as it is.
  void ShowConditionLines();
  void SelectPage(int tab);
  FilterTreeItem* ModelItem(const QTreeWidgetItem* item) const;

  CaptureFilter& filter_;
  std::array<QCheckBox*, 4> boxes_{};  // 1004 .. 1007
  QLabel* dontCare_ = nullptr;
  QLabel* used_ = nullptr;
  QLabel* problems_ = nullptr;
  CFolderTabCtrl* tabs_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::array<CCellEditListCtrl*, kFilterListCount> lists_{};
  QTreeWidget* tree_ = nullptr;
  std::vector<std::pair<QTreeWidgetItem*, FilterTreeItem*>> treeItems_;
  bool checkChanged_ = false;  // the click that follows a check-box change is no label click
};

}  // namespace tramlet

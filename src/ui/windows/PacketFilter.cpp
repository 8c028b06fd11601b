/*
 * Shows a CaptureFilter on the workspace page and writes each edit straight back into it. The
 * constructor builds the receive-mode boxes, the folder tabs and a stacked widget whose pages are
 * the three condition lists and then the protocol tree, loads the filter files and calls
 * ShowFilter. The Show* methods copy the filter into the widgets with their signals blocked, and
 * TakeList and the tree and box handlers copy user edits back. The tab index is also the stack
 * index, so tab labels, list indices and page order must stay in step. Every change to the lists
 * or tree checks refreshes the used-conditions and problem lines.
 */
#include "ui/windows/PacketFilter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/CCellEditListCtrl.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/ControlFonts.h"
#include "filter/FilterFiles.h"
#include "ui/windows/WindowTexts.h"
#include "ui/windows/WorkspaceImages.h"

namespace tramlet {
namespace {

// A Windows colour value (0x00BBGGRR).
QColor WindowsColor(unsigned value) {
  // Windows keeps red in the low byte, so the bytes are read in reverse. For example, 0x0000FF
  // gives pure red.
  return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
}

// One list's name and background colour. The name is used for object and accessible names and in
// the used-conditions and problem texts.
struct ListLook {
  const char* name;
  unsigned colour;
};
// Indexed by list number, so the order here must match the list indices and the first three tabs.
constexpr ListLook kListLooks[kFilterListCount] = {{"MAC", 0xFEEFFE}, {"IP", 0xE9FEE0}, {"Port", 0xFEEEE0}};

// One tab per line. The order must match the stack pages (MAC, IP and Port lists, then the tree)
// because a tab index goes straight to setCurrentIndex.
constexpr const char* kFolderTabLabels = "  MAC  \n  IP  \n  Port  \n  Protocol  ";

// Indexed by cell column. Column 1 (Dir) is never checked for problems, so its name is empty.
constexpr const char* kItemColumnNames[] = {"Item 1", "", "Item 2"};

// "MAC row 2", or the protocol tree item's name.
QString SourceName(const CaptureFilter::ConditionSource& source) {
  // A negative list index marks a condition that comes from a checked tree item.
  if (source.list < 0) return Qs(source.treeItem);
  // Rows are shown 1-based: {list 0, row 1} gives "MAC row 2".
  return QStringLiteral("%1 row %2").arg(QString::fromLatin1(kListLooks[source.list].name)).arg(source.row + 1);
}

QString UsedConditionsText(const std::vector<CaptureFilter::ConditionSource>& sources) {
  if (sources.empty()) return QStringLiteral("Conditions used at Start: none (no condition limits the capture)");
  QStringList used, left;
  for (std::size_t i = 0; i < sources.size(); ++i)
    (i < std::size_t(kCaptureConditionsUsed) ? used : left) << SourceName(sources[i]);
  QString text = QStringLiteral("Conditions used at Start: ") + used.join(QStringLiteral(", "));
  if (!left.isEmpty())
    text += QStringLiteral("; not used (only the first %1 are): ").arg(kCaptureConditionsUsed) +
            left.join(QStringLiteral(", "));
  return text;
}

}  // namespace

PacketFilter::PacketFilter(CaptureFilter& filter, const std::filesystem::path& configDir, QWidget* parent)
    : QWidget(parent), filter_(filter) {
  setObjectName(QStringLiteral("PacketFilter"));
  setAccessibleName(Qs(kPageFilter));
  // Must exist before BuildBoxes, which adds its group through layout().
  auto* layout = new QVBoxLayout(this);  // owned by the page
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  BuildBoxes();
  dontCare_ = new QLabel(QStringLiteral("Don't Care Filter  =  i"), this);  // owned by the page
  dontCare_->setAccessibleName(dontCare_->text());
  layout->addWidget(dontCare_);

  tabs_ = new CFolderTabCtrl(this);  // owned by the page
  tabs_->setObjectName(QStringLiteral("FilterTabs"));
  tabs_->setAccessibleName(QStringLiteral("Filter tabs"));
  tabs_->LoadLabels(QString::fromLatin1(kFolderTabLabels));
  tabs_->setFixedHeight(tabs_->sizeHint().height());
  layout->addWidget(tabs_);
  // An edit still open on the page being left is ended first, so its text reaches the filter
  // before the page changes.
  connect(tabs_, &CFolderTabCtrl::TabSelected, this, [this](int, int index, const CFolderTab*) {
    CommitOpenEdit();
    filter_.setSelectedTab(std::int16_t(index));
    pages_->setCurrentIndex(index);
  });

  pages_ = new QStackedWidget(this);  // owned by the page
  layout->addWidget(pages_, 1);
  // The lists go in before the tree, which makes them stack pages 0 to 2 and the tree page 3.
  BuildLists();
  BuildTree();

  used_ = new QLabel(this);  // owned by the page
  used_->setObjectName(QStringLiteral("UsedConditions"));
  used_->setWordWrap(true);
  layout->addWidget(used_);
  problems_ = new QLabel(this);  // owned by the page
  problems_->setObjectName(QStringLiteral("FilterProblems"));
  problems_->setWordWrap(true);
  QPalette warn = problems_->palette();
  warn.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  problems_->setPalette(warn);
  layout->addWidget(problems_);

  // The files are loaded before ShowFilter so that the first view, including the selected tab,
  // shows their contents.
  LoadFilterFiles(configDir, filter_);
  ShowFilter();
}

PacketFilter::~PacketFilter() {
  // The lists and the tree go after the page's filter may have gone: their
  // last signals find no page.
  for (CCellEditListCtrl* list : lists_) disconnect(list->model(), nullptr, this, nullptr);
  disconnect(tree_, nullptr, this, nullptr);
}

void PacketFilter::BuildBoxes() {
  // Its four boxes are placed on a grid and added to the page's layout above the "Don't Care"
  // line.
  auto* group = new QGroupBox(QStringLiteral("簡易設定"), this);  // owned by the page
  group->setAccessibleName(group->title());
  auto* grid = new QGridLayout(group);  // owned by the group
  struct BoxInfo {
    int id;
    const char* text;
    int row, column;
  };
  const BoxInfo infos[] = {{kBoxAllPackets, "Specifies all packets", 0, 0},
                           {kBoxBroadcast, "Broadcast packets", 1, 1},
                           {kBoxLocal, "Local Packets", 1, 0},
                           {kBoxMulticast, "Multicast address packets", 2, 0}};
  for (const BoxInfo& info : infos) {
    auto* box = new QCheckBox(QString::fromLatin1(info.text), group);  // owned by the group
    box->setAccessibleName(box->text());
    box->setObjectName(QStringLiteral("Box%1").arg(info.id));
    grid->addWidget(box, info.row, info.column);
    // boxes_ is ordered by id (all, broadcast, local, multicast). ShowBoxes relies on this order
    // for its states array.
    boxes_[std::size_t(info.id - kBoxAllPackets)] = box;
    const int id = info.id;
    // clicked fires only for user clicks, not for setChecked, so ShowBoxes cannot loop back here.
    connect(box, &QCheckBox::clicked, this, [this, id](bool checked) {
      switch (id) {
        case kBoxAllPackets: filter_.SetAllPackets(checked); break;
        case kBoxBroadcast: filter_.SetBroadcast(checked); break;
        case kBoxLocal: filter_.SetLocal(checked); break;
        case kBoxMulticast: filter_.SetMulticast(checked); break;
        default: break;
      }
      // All boxes are redrawn from the filter, so any effect a setter has on the other flags or on
      // singleBoxesEnabled shows at once.
      ShowBoxes();
    });
  }
  static_cast<QVBoxLayout*>(layout())->addWidget(group);
}

void PacketFilter::BuildLists() {
  for (int l = 0; l < kFilterListCount; ++l) {
    auto* list = new CCellEditListCtrl(pages_);  // owned by the stack
    const QString name = QString::fromLatin1(kListLooks[l].name);
    list->setObjectName(name + QStringLiteral("List"));
    list->setAccessibleName(name);
    // Control ids 1001, 1002 and 1003 for the MAC, IP and Port lists.
    list->SetControlId(1001 + l);
    // Column 1 is the direction drop-down with the three choices below. Columns 0 and 2 take typed
    // text.
    list->SetColumnKindCallback([](int column) {
      return column == 1 ? CCellEditListCtrl::kDropDownColumn : CCellEditListCtrl::kTextColumn;
    });
    list->SetChoices({Qs(kDirBothText), Qs(kDirForwardText), Qs(kDirBackwardText)});
    // An IPv6 address in Item 1 survives an edit of its row's other columns.
    if (l == kFilterListIp) list->SetColumnZeroKeep(int(kFilterLongItemWidth) - 1);
    list->SetBackgroundColor(WindowsColor(kListLooks[l].colour));
    list->setFont(CourierFont(12));
    list->InsertColumn(0, QStringLiteral("Item 1"), Qt::AlignLeft, 126);
    list->InsertColumn(1, QStringLiteral("Dir"), Qt::AlignHCenter, 46);
    list->InsertColumn(2, QStringLiteral("Item 2"), Qt::AlignLeft, 132);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    pages_->addWidget(list);
    lists_[std::size_t(l)] = list;
    // A finished edit or a removed row rewrites the filter's whole list from the control.
    connect(list, &CCellEditListCtrl::LabelEditEnded, this, [this, l] { TakeList(l); });
    connect(list->model(), &QAbstractItemModel::rowsRemoved, this, [this, l] { TakeList(l); });
  }
}

void PacketFilter::BuildTree() {
  tree_ = new QTreeWidget(pages_);  // owned by the stack
  tree_->setObjectName(QStringLiteral("ProtocolFilterTree"));
  tree_->setAccessibleName(QStringLiteral("Protocol"));
  tree_->setHeaderHidden(true);
  tree_->setIconSize(QSize(16, 16));
  QPalette p = tree_->palette();
  p.setColor(QPalette::Base, WindowsColor(0xEDFEFD));
  tree_->setPalette(p);
  pages_->addWidget(tree_);

  const QList<QIcon> images = FilterTreeImages();
  FilterTreeItem& root = filter_.Tree().Root();
  // The root is not checkable and is not in treeItems_. So ModelItem returns null for it, ShowTree
  // leaves its icon alone, and TreeItem never finds it.
  auto* top = new QTreeWidgetItem(tree_, {Qs(root.text)});  // owned by the tree
  top->setIcon(0, images[kFilterImageRoot]);
  // ItemImage reads the image index stored here, and ShowTree keeps it up to date.
  top->setData(0, Qt::UserRole, kFilterImageRoot);
  // A lambda cannot name itself, so it is passed to itself to recurse. treeItems_ ends up in
  // depth-first order with a parent before its children.
  auto add = [&](auto& self, QTreeWidgetItem* parent, FilterTreeItem& item) -> void {
    auto* node = new QTreeWidgetItem(parent, {Qs(item.text)});  // owned by its parent
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setData(0, Qt::AccessibleTextRole, node->text(0));  // named by its label
    treeItems_.emplace_back(node, &item);
    for (auto& child : item.children) self(self, node, *child);
  };
  for (auto& child : root.children) add(add, top, *child);
  tree_->expandAll();

  // ShowTree blocks the tree's signals, so this only runs for user changes.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    FilterTreeItem* m = ModelItem(item);
    if (!m) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (checked == m->checked) return;  // only the icon or text changed
    // The model may change other items' checks, so the whole tree and the condition lines are
    // redrawn afterwards.
    filter_.Tree().CheckBoxClicked(*m, checked);
    // The click on a check box is not also a click on the label.
    checkChanged_ = true;
    // Cleared once the current events are done, so only the itemClicked from the same click is
    // skipped.
    QTimer::singleShot(0, this, [this] { checkChanged_ = false; });
    ShowTree();
    ShowConditionLines();
  });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (checkChanged_) return;
    // A label click goes to the model as ItemClicked. It redraws icons and checks but not the
    // condition lines.
    if (FilterTreeItem* m = ModelItem(item)) {
      filter_.Tree().ItemClicked(*m);
      ShowTree();
    }
  });
}

FilterTreeItem* PacketFilter::ModelItem(const QTreeWidgetItem* item) const {
  // A linear search, run on each tree signal.
  for (const auto& [node, model] : treeItems_)
    if (node == item) return model;
  return nullptr;
}

QTreeWidgetItem* PacketFilter::TreeItem(const QString& text) const {
  // If several items share a text, the first in depth-first order is returned.
  for (const auto& [node, model] : treeItems_)
    if (node->text(0) == text) return node;
  return nullptr;
}

// An item with no stored image reads as 0.
int PacketFilter::ItemImage(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }

QCheckBox* PacketFilter::Box(int id) const {
  // Ids outside 1004 to 1007 give null rather than indexing past the array.
  return id >= kBoxAllPackets && id <= kBoxMulticast ? boxes_[std::size_t(id - kBoxAllPackets)] : nullptr;
}

int PacketFilter::ShownPage() const { return pages_->currentIndex(); }

void PacketFilter::ShowFilter() {
  ShowBoxes();
  for (int l = 0; l < kFilterListCount; ++l) ShowList(l);
  ShowTree();
  ShowConditionLines();
  SelectPage(filter_.selectedTab());
}

void PacketFilter::SelectPage(int tab) {
  // An out-of-range tab, such as -1 or 7, falls back to the MAC page.
  if (tab < 0 || tab > kFilterTabProtocol) tab = kFilterTabMac;
  tabs_->SelectTab(tab);
  pages_->setCurrentIndex(tab);
}

void PacketFilter::ShowBoxes() {
  const bool states[] = {filter_.allPackets(), filter_.broadcast(), filter_.local(), filter_.multicast()};
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    // Blocked so that the refresh emits no toggled or state signals.
    const QSignalBlocker block(boxes_[i]);
    boxes_[i]->setChecked(states[i]);
    // The all-packets box stays enabled. Only the other three follow singleBoxesEnabled.
    if (i != 0) boxes_[i]->setEnabled(filter_.singleBoxesEnabled());
  }
}

void PacketFilter::ShowList(int l) {
  CCellEditListCtrl* list = lists_[std::size_t(l)];
  {
    // Without this, setRowCount(0) would emit rowsRemoved, and TakeList would clear the filter's
    // list before it is read below.
    const QSignalBlocker block(list->model());
    list->setRowCount(0);
    const std::vector<FilterRow>& rows = filter_.List(l);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      list->InsertItem(int(r), Qs(rows[r].item1));
      list->SetItemText(int(r), 1, Qs(rows[r].dir));
      list->SetItemText(int(r), 2, Qs(rows[r].item2));
    }
  }
  ShowProblems(l);
}

// Rebuilds the filter's list from every row of the control rather than patching the changed row.
void PacketFilter::TakeList(int l) {
  CCellEditListCtrl* list = lists_[std::size_t(l)];
  std::vector<FilterRow>& rows = filter_.List(l);
  rows.clear();
  for (int r = 0; r < list->GetItemCount(); ++r) {
    // A MAC address typed as the windows show it is kept as the files store it.
    for (int column : {0, 2}) {
      const QString typed = list->GetItemText(r, column);
      const QString normal = Qs(NormalFilterItemText(Us(typed), l));
      // Only cells whose text changes are rewritten.
      if (normal != typed) list->SetItemText(r, column, normal);
    }
    // Read after normalising, so the filter stores the normal form.
    rows.push_back({Us(list->GetItemText(r, 0)), Us(list->GetItemText(r, 1)), Us(list->GetItemText(r, 2))});
  }
  ShowProblems(l);
  ShowConditionLines();
}

void PacketFilter::ShowProblems(int l) {
  CCellEditListCtrl* list = lists_[std::size_t(l)];
  for (int r = 0; r < list->GetItemCount(); ++r)
    for (int column : {0, 2}) list->SetCellProblem(r, column, Qs(FilterItemProblem(Us(list->GetItemText(r, column)), l)));
}

// Reads the filter's own lists, not the controls, so it is correct after both ShowList and
// TakeList.
void PacketFilter::ShowConditionLines() {
  const QString usedText = UsedConditionsText(filter_.ConditionSources());
  used_->setText(usedText);
  used_->setAccessibleName(usedText);

  // The first cell the table passes over, and how many there are.
  QString first;
  int count = 0;
  for (int l = 0; l < kFilterListCount; ++l) {
    const std::vector<FilterRow>& rows = filter_.List(l);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (int column : {0, 2}) {
        const std::string problem = FilterItemProblem(column == 0 ? rows[r].item1 : rows[r].item2, l);
        if (problem.empty()) continue;
        // Only the first bad item is described. With three bad items, the line is that description
        // followed by "(3 items in all are not valid.)".
        if (count++ == 0)
          first = QStringLiteral("%1 row %2, %3: %4. The row makes no condition.")
                      .arg(QString::fromLatin1(kListLooks[l].name))
                      .arg(r + 1)
                      .arg(QString::fromLatin1(kItemColumnNames[column]), Qs(problem));
      }
    }
  }
  QString problemText = first;
  if (count > 1) problemText += QStringLiteral(" (%1 items in all are not valid.)").arg(count);
  problems_->setText(problemText);
  problems_->setAccessibleName(problemText);
  // The line is hidden when no item is bad.
  problems_->setVisible(!problemText.isEmpty());
}

void PacketFilter::ShowTree() {
  const QList<QIcon> images = FilterTreeImages();
  // Blocked so that setCheckState does not fire itemChanged and re-enter the check handler.
  const QSignalBlocker block(tree_);
  for (const auto& [node, model] : treeItems_) {
    node->setCheckState(0, model->checked ? Qt::Checked : Qt::Unchecked);
    // Any image other than a container is shown as plain. The root is outside treeItems_, so it
    // keeps its own image.
    const int image = model->image == kFilterImageContainer ? kFilterImageContainer : kFilterImagePlain;
    node->setIcon(0, images[image]);
    node->setData(0, Qt::UserRole, image);
  }
}

void PacketFilter::CommitOpenEdit() {
  // The editors keep their text when they lose the focus.
  for (CCellEditListCtrl* list : lists_) {
    if (QWidget* editor = list->ActiveEditor()) {
      // Sent directly, without moving the real focus, to end the open edit the same way a focus
      // loss would.
      QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
      QCoreApplication::sendEvent(editor, &out);
    }
  }
}

}  // namespace tramlet

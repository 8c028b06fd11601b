// The demo's side panels: the port list, the progress bars and the workspace bar.
#include "ControlsDemo.h"

#include "controls/CCellEditListCtrl.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "controls/ControlFonts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

namespace tramlet::demo {

namespace {

constexpr int kPortListId = 10080;
// Handed to CFolderTabCtrl::Load in FilterPage; which tab texts it picks is decided inside the tab
// control.
constexpr int kFilterTabStrings = 61448;

// One row of the port list. Every type is one of the two choices given to SetChoices, so the
// choice editor starts on a value it knows.
struct PortRow {
  const char* protocol;
  const char* type;
  const char* port;
};

// Appended in this order by BuildPortList. The header takes no clicks, so the rows keep this
// order.
constexpr PortRow kPortRows[] = {
    {"DNS", "UDP", "53"},   {"TFTP", "UDP", "69"},  {"SNMP", "UDP", "161"}, {"FTP", "TCP", "21"},
    {"TELNET", "TCP", "23"}, {"SMTP", "TCP", "25"}, {"HTTP", "TCP", "80"},  {"POP3", "TCP", "110"},
};

// One line of a page tree: depth 0 is a top item, depth 1 its child.
struct TreeLine {
  int depth;
  const char* text;
};

// "lo" follows eth0's children. Because a depth-0 line replaces the current top item in MakeTree,
// lo's address becomes lo's child and not a fourth child of eth0.
constexpr TreeLine kAdapterLines[] = {
    {0, "eth0"},
    {1, "IP Address. . . . . : 192.168.1.20"},
    {1, "Subnet Mask . . . . : 255.255.255.0"},
    {1, "Default Gateway . . : 192.168.1.1"},
    {0, "lo"},
    {1, "IP Address. . . . . : 127.0.0.1"},
};

// The last three lines have depth 0 and no lines after them, so they stay top items without
// children.
constexpr TreeLine kProtocolLines[] = {
    {0, "IP (0800),12"},       {1, "Version,1"},   {1, "Source Address,8"},
    {0, "UDP (11),23"},        {1, "Source Port,2"}, {1, "Destination Port,2"},
    {0, "DNS (0035),42"},      {0, "TFTP (0045),42"}, {0, "HTTP (0050),54"},
};

// Lines are read in order, and any line with depth above 0 is added under the latest top item.
// Depth 2 is therefore treated like 1. A child line that comes before any top item becomes a top
// item itself. For example, kAdapterLines gives eth0 with three children and lo with one.
QTreeWidget* MakeTree(QWidget* parent, const TreeLine* lines, std::size_t count, const QColor& background) {
  auto* tree = new QTreeWidget(parent);  // owned by parent
  tree->setHeaderHidden(true);
  tree->setFont(CourierFont(12));
  // Base is the colour behind the items, so each page tree gets its own background.
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Base, background);
  tree->setPalette(palette);
  QTreeWidgetItem* top = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromLatin1(lines[i].text)});  // owned by the tree
    if (lines[i].depth > 0 && top != nullptr) {
      top->addChild(item);
    } else {
      tree->addTopLevelItem(item);
      top = item;
    }
  }
  // Every branch is opened, so the child lines show without a click.
  tree->expandAll();
  return tree;
}

// Three 16-pixel tab images on the transparent magenta: adapter, tree, filter.
QPixmap TabImageStrip() {
  // The strip is 48 pixels wide: three 16-pixel cells side by side, at x 0 to 15, 16 to 31 and 32
  // to 47. Each drawing below keeps to its own cell, so the bar can cut the strip into images by
  // index.
  QPixmap strip(48, 16);
  strip.fill(QColor(255, 0, 255));
  QPainter painter(&strip);
  painter.setPen(Qt::black);
  painter.setBrush(QColor(0, 128, 128));
  painter.drawRect(2, 3, 11, 8);  // a screen
  painter.drawLine(4, 13, 11, 13);
  painter.setBrush(QColor(255, 255, 0));
  painter.drawRect(17, 2, 5, 4);  // a tree of boxes
  painter.drawRect(24, 9, 5, 4);
  painter.drawLine(19, 6, 19, 11);
  painter.drawLine(19, 11, 24, 11);
  painter.setBrush(QColor(0, 0, 192));
  painter.drawPolygon(QPolygon({QPoint(33, 2), QPoint(46, 2), QPoint(41, 8), QPoint(41, 14),
                                QPoint(38, 14), QPoint(38, 8)}));  // a funnel
  return strip;
}

QWidget* FilterPage(QWidget* parent) {
  auto* page = new QWidget(parent);  // owned by parent
  auto* layout = new QVBoxLayout(page);
  auto* tabs = new CFolderTabCtrl(page);
  // Create runs before Load so the strip exists, with the tab height and the frame flag, before
  // Load fills it. The 300 width only sets the starting size; the layout decides the final one.
  tabs->Create(QRect(0, 0, 300, tabs->TabHeight()), page, 0, CFolderTabCtrl::kFrameFlag);
  tabs->Load(kFilterTabStrings);
  tabs->setFixedHeight(tabs->TabHeight());
  layout->addWidget(new QLabel(QStringLiteral("Don't Care Filter  =  i"), page));
  layout->addWidget(tabs);
  // The stretch pushes the label and the tabs to the top of the page.
  layout->addStretch(1);
  return page;
}

}  // namespace

QWidget* ControlsDemoWindow::BuildPortList() {
  // The box has no parent here; it gets one when the caller puts it in a layout.
  auto* box = new QGroupBox(QStringLiteral(" Set Port Number"));  // owned by the layout's widget
  auto* layout = new QVBoxLayout(box);
  auto* list = new CCellEditListCtrl(box);
  list->SetControlId(kPortListId);
  list->setAccessibleName(box->title().trimmed());
  list->setFont(CourierFont(12));
  list->setShowGrid(true);
  // These three widths are summed again for the fixed width below.
  list->InsertColumn(0, QStringLiteral("Protocol"), Qt::AlignLeft, 126);
  list->InsertColumn(1, QStringLiteral("Type"), Qt::AlignHCenter, 46);
  list->InsertColumn(2, QStringLiteral("Port"), Qt::AlignLeft, 82);
  // The kind callback gives column 1 kind 1 (these choices), column 2 kind 0 (free text), and
  // every other column kind 2. Column 0, Protocol, therefore gets kind 2, which the comment below
  // calls not edited.
  list->SetChoices({QStringLiteral("TCP"), QStringLiteral("UDP")});
  // Only the type (a choice) and the port (free text) are edited.
  list->SetColumnKindCallback([](int column) { return column == 1 ? 1 : column == 2 ? 0 : 2; });
  for (const PortRow& row : kPortRows) {
    // Inserting at the current item count appends the row. The returned index places its
    // sub-items.
    const int r = list->InsertItem(list->GetItemCount(), QString::fromLatin1(row.protocol));
    list->SetItemText(r, 1, QString::fromLatin1(row.type));
    list->SetItemText(r, 2, QString::fromLatin1(row.port));
  }
  // The same colour goes to the list's own background and to its palette, so both agree.
  const QColor background(0xFD, 0xFE, 0xED);
  list->SetBackgroundColor(background);
  QPalette palette = list->palette();
  palette.setColor(QPalette::Base, background);
  list->setPalette(palette);
  list->horizontalHeader()->setSectionsClickable(false);  // no sort header
  // The 254 pixels of the three columns, plus a frame on each side, plus 20 pixels more.
  list->setFixedWidth(126 + 46 + 82 + 2 * list->frameWidth() + 20);
  layout->addWidget(list);
  layout->addWidget(new QLabel(QStringLiteral("Click a Type or Port cell to edit;\n"
                                              "Escape cancels, Delete removes the row."),
                               box));
  return box;
}

QWidget* ControlsDemoWindow::BuildProgressBars() {
  auto* box = new QGroupBox(QStringLiteral("Shaded progress bars"));  // owned by the layout's widget
  auto* grid = new QGridLayout(box);
  // The style is set before the position, and the label becomes the bar's buddy. The bar is
  // returned so that callers can set colours and text on it afterwards.
  auto addBar = [&](int row, const QString& caption, unsigned style, int position) {
    auto* bar = new CShadedProgressCtrl(box);
    bar->SetStyle(style);
    bar->SetPos(position);
    bar->setFixedHeight(20);
    bar->setAccessibleName(caption);  // known by its caption; its text is its value
    auto* label = new QLabel(caption, box);
    label->setBuddy(bar);
    grid->addWidget(label, row, 0);
    grid->addWidget(bar, row, 1);
    return bar;
  };
  addBar(0, QStringLiteral("Percent text"), CShadedProgressCtrl::kShowPercent, 62);

  // Kept in movingBlock_ so that StepMovingBlock can reach it. The range 0 to 32 is set after
  // addBar's SetPos(0).
  movingBlock_ = addBar(1, QStringLiteral("Moving block (timer)"), CShadedProgressCtrl::kMovingBlock, 0);
  movingBlock_->SetRange(0, 32);
  // With kShowTextOnly the bar shows this fixed caption instead of a number.
  movingBlock_->SetBarText(QStringLiteral("程式啟動中 ... ( 需 2 ~ 6 秒 )"), CShadedProgressCtrl::kShowTextOnly);

  CShadedProgressCtrl* reverse =
      addBar(2, QStringLiteral("Reverse, three colours, position"),
             CShadedProgressCtrl::kReverse | CShadedProgressCtrl::kShowPosition | CShadedProgressCtrl::kShadeBarOnly,
             45);
  reverse->SetShadingColors({QColor(200, 0, 0), QColor(240, 220, 0), QColor(0, 150, 0)});
  reverse->SetTextColors(Qt::black, Qt::black);

  CShadedProgressCtrl* tied =
      addBar(3, QStringLiteral("Text tied to the bar, at its right"),
             CShadedProgressCtrl::kShowPercent | CShadedProgressCtrl::kTextTiedToBar | CShadedProgressCtrl::kTextRight,
             35);
  tied->SetBarColor(QColor(0, 100, 0), QColor(120, 220, 120));

  // Built without addBar because it needs its own size, spans several rows and has its caption
  // underneath.
  auto* vertical = new CShadedProgressCtrl(box);
  vertical->SetStyle(CShadedProgressCtrl::kVertical | CShadedProgressCtrl::kShowPercent);
  vertical->SetPos(70);
  vertical->setFixedSize(40, 100);
  vertical->setAccessibleName(QStringLiteral("Vertical"));
  // It spans rows 0 to 3 of column 2, beside the four bars. Column 1 alone stretches with the
  // window.
  grid->addWidget(vertical, 0, 2, 4, 1, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("Vertical"), box), 4, 2, Qt::AlignHCenter);
  grid->setColumnStretch(1, 1);
  return box;
}

void ControlsDemoWindow::BuildWorkspaceBar() {
  workspace_ = new CWorkspaceBar(this);
  // The image strip is given before any page is added.
  workspace_->SetImageStrip(TabImageStrip());
  addDockWidget(Qt::LeftDockWidgetArea, workspace_);
  // AddView takes a builder that creates the page under the parent the bar passes in.
  workspace_->AddView(QStringLiteral("Adapter"), [](QWidget* parent) {
    return MakeTree(parent, kAdapterLines, std::size(kAdapterLines), QColor(255, 255, 241));
  });
  workspace_->AddView(QStringLiteral("Protocol"), [](QWidget* parent) {
    return MakeTree(parent, kProtocolLines, std::size(kProtocolLines), QColor(0xEE, 0xF2, 0xFE));
  });
  // FilterPage already takes a parent and returns the page, so it is passed in directly.
  workspace_->AddView(QStringLiteral("Filter"), FilterPage);
  // As the main frame starts it: page 1, then page 0.
  workspace_->SetActivePage(1);
  workspace_->SetActivePage(0);
}

// The index goes straight to the bar without a range check here.
void ControlsDemoWindow::SelectWorkspacePage(int index) { workspace_->SetActivePage(index); }

void ControlsDemoWindow::StepMovingBlock(int steps) {
  // Zero or negative steps do nothing. The screenshot run asks for 5 steps of the 0 to 32 range.
  for (int i = 0; i < steps; ++i) movingBlock_->StepIt();
}

}  // namespace tramlet::demo

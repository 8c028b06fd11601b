#include "ui/windows/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include "common/Messages.h"
#include "controls/ControlFonts.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "driver/DriverMessages.h"
#include "filter/FilterFiles.h"
#include "ui/windows/AboutDialog.h"
#include "ui/windows/CClassView.h"
#include "ui/windows/CommandIcons.h"
#include "ui/windows/KeepFileSetting.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/PacketFilter.h"
#include "ui/windows/ProtocolField.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// One command of the menus and the tool bar.
struct CommandInfo {
  int command;
  std::string_view label;     // menu label
  std::string_view shortcut;  // shortcut text the menu shows
  bool bound;                 // the shortcut works for this command
  std::string_view prompt;    // tool tip and status prompt
  std::string_view icon;      // freedesktop icon name (CommandIcons.h); empty: none
};

// Ctrl+Z, Ctrl+X and Ctrl+C are the editing keys of the focused control (the
// byte pane copies and pastes with them): the capture commands only show
// them. They are reached by their mnemonics and tool buttons.
constexpr CommandInfo kCommands[] = {
    {kCmdStart, "開始讀取 (&U)", "Ctrl+Z", false, "Start", "media-playback-start"},
    {kCmdPause, "暫停讀取 (&T)", "Ctrl+X", false, "Pause", "media-playback-pause"},
    {kCmdStopAndDisplay, "顯示資料 (&C)", "Ctrl+C", false, "Stop and Display", "media-playback-stop"},
    // Save keeps Ctrl+S: the generator only shows it.
    {kCmdPacketGenerator, "傳送資料 (&S)", "Ctrl+S", false, "Packet Generator", "network-transmit"},
    {kCmdOpen, "開啟舊檔 (&O)...", "Ctrl+O", true, "Open", "document-open"},
    {kCmdSave, "儲存檔案 (&S)", "Ctrl+S", true, "Save", "document-save"},
    {kCmdEdit, "修改資料 (&E)", "Ctrl+E", true, "Edit", "document-edit"},
    {kCmdSetFilter, "Set  Filter (&F)", "Ctrl+F", true, "Set Filter", "view-filter"},
    {kCmdSetPort, "Set  Port (&P)", "Ctrl+P", true, "Set Port", "network-wired"},
    {kCmdViewWorkspace, "Adapter 組態視窗", "", false, "", ""},
    {kCmdCopy, "Copy", "", false, "Copy", "edit-copy"},
    {kCmdSearch, "Search", "", false, "Search", "edit-find"},
    {kCmdPrint, "Print", "", false, "Print", "document-print"},
    {kCmdAbout, "關於 Tramlet (&A)...", "", false, "Help", "help-about"},
};

// The tool bar in its order; 0 is a separator.
constexpr int kToolBarOrder[] = {kCmdStart, kCmdPause, kCmdStopAndDisplay, 0, kCmdOpen, kCmdSave, 0,
                                 kCmdEdit, kCmdCopy, kCmdSearch, kCmdPrint, 0, kCmdPacketGenerator, 0,
                                 kCmdSetFilter, kCmdSetPort, 0, kCmdAbout};

// Whether `command` is available in `states` (the commands without a rule
// of their own always are).
bool CommandEnabled(const CommandStates& states, int command) {
  switch (command) {
    case kCmdStart: return states.start;
    case kCmdPause: return states.pause;
    case kCmdStopAndDisplay: return states.stopAndDisplay;
    case kCmdOpen: return states.open;
    case kCmdSave: return states.save;
    case kCmdPacketGenerator: return states.packetGenerator;
    case kCmdEdit: return states.edit;
    case kCmdSetFilter: return states.setFilter;
    case kCmdSetPort: return states.setPort;
    case kCmdCopy: case kCmdSearch: case kCmdPrint: return states.find;
    default: return true;
  }
}

const CommandInfo* FindCommand(int command) {
  for (const CommandInfo& c : kCommands)
    if (c.command == command) return &c;
  return nullptr;
}

}  // namespace

MainFrame::MainFrame(MainFrameOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), decoder_(bench_.Tree()) {
  setObjectName(QStringLiteral("TramletClass"));
  setWindowTitle(Qs(kMainTitle));
  setAccessibleName(Qs(kMainTitle));
  control_ = std::make_unique<CaptureControl>(bench_.Store(), bench_.Builder(), bench_.Tree(), filter_);
  control_->SetMessageSink([this](std::string_view text, std::string_view caption) {
    ShowMessage(text, caption);
  });
  mdi_ = new QMdiArea(this);  // owned by the frame
  mdi_->setObjectName(QStringLiteral("MdiArea"));
  mdi_->setAccessibleName(QStringLiteral("Windows"));
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { OnSubWindowActivated(); });
  BuildActions();
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();
  BuildWorkspace();
  live_ = new LiveCapture(*this);  // owned by the frame
  captureTimer_.setInterval(kCaptureTimerMs);
  connect(&captureTimer_, &QTimer::timeout, this, &MainFrame::OnCaptureTimer);
  remoteTimer_.setSingleShot(true);
  connect(&remoteTimer_, &QTimer::timeout, this, &MainFrame::DrainRemoteRequests);
  UpdateCommandUi();
}

MainFrame::~MainFrame() {
  gui_.Close();  // a message the threads report from now on is not shown
  captureTimer_.stop();
  remoteTimer_.stop();
  // The windows close as the frame goes: their signals find no frame.
  disconnect(mdi_, nullptr, this, nullptr);
  disconnect(workspace_, nullptr, this, nullptr);
  // The capture control joins its threads before the windows go.
  control_.reset();
}

bool MainFrame::Create() {
  // The adapter tree fills the adapter combo box as it is built.
  if (!adapterPage_->BuildAdapterTree()) return false;
  SelectAdapter(0);
  std::string error;
  if (!bench_.Start(error)) {
    ShowMessage(error, kCaptionStartup);
    return false;
  }
  for (const std::string& warning : bench_.Warnings()) ShowMessage(warning, kCaptionError);
  protocolPage_->Refresh();
  return true;
}

// ---- building ---------------------------------------------------------------

QAction* MainFrame::AddAction(int command, const QString& label, const QString& shortcutText,
                              bool bindShortcut, const QString& tip) {
  auto* action = new QAction(this);  // owned by the frame
  action->setData(command);
  if (bindShortcut && !shortcutText.isEmpty()) {
    action->setText(label);
    action->setShortcut(QKeySequence(shortcutText));
    action->setShortcutContext(Qt::WindowShortcut);
  } else {
    action->setText(shortcutText.isEmpty() ? label : label + QLatin1Char('\t') + shortcutText);
  }
  if (!tip.isEmpty()) {
    action->setToolTip(tip);
    action->setStatusTip(tip);
  }
  actions_.emplace(command, action);
  return action;
}

QAction* MainFrame::Action(int command) const {
  const auto it = actions_.lower_bound(command);
  return it == actions_.end() || it->first != command ? nullptr : it->second;
}

void MainFrame::BuildActions() {
  for (const CommandInfo& c : kCommands) {
    QAction* a = AddAction(c.command, Qs(c.label), Qs(c.shortcut), c.bound, Qs(c.prompt));
    if (!c.icon.empty()) a->setIcon(CommandIcon(c.icon));
    a->setIconText(c.prompt.empty() ? Qs(c.label) : Qs(c.prompt));
  }
  Action(kCmdPause)->setCheckable(true);
  Action(kCmdViewWorkspace)->setCheckable(true);
  connect(Action(kCmdStart), &QAction::triggered, this, &MainFrame::OnStart);
  // Every way of pressing Pause (a click, the menu, an accessibility
  // action that only toggles the button) ends in the action's check state:
  // the capture follows that state, and the state is set back when the
  // capture cannot follow.
  connect(Action(kCmdPause), &QAction::toggled, this, &MainFrame::SetPaused);
  connect(Action(kCmdStopAndDisplay), &QAction::triggered, this, &MainFrame::OnStopAndDisplay);
  connect(Action(kCmdOpen), &QAction::triggered, this, &MainFrame::OnOpen);
  connect(Action(kCmdSave), &QAction::triggered, this, &MainFrame::OnSave);
  connect(Action(kCmdSetFilter), &QAction::triggered, this, &MainFrame::OnSetFilter);
  connect(Action(kCmdSetPort), &QAction::triggered, this, &MainFrame::OnSetPort);
  connect(Action(kCmdPacketGenerator), &QAction::triggered, this, &MainFrame::OnPacketGenerator);
  connect(Action(kCmdViewWorkspace), &QAction::triggered, this, &MainFrame::OnViewWorkspace);
  connect(Action(kCmdAbout), &QAction::triggered, this, &MainFrame::OnAbout);
  connect(Action(kCmdEdit), &QAction::triggered, this, [this] { ForEachChildCommand(kCmdEdit); });

  // The packet list's context menu (menu resource 146).
  struct ListItem {
    int command;
    std::string_view label;
  };
  constexpr ListItem kListItems[] = {
      {kCmdSaveAll, "Save  All  (&A)"},
      {kCmdSaveInverse, "Save  Inverse  (&T)"},
      {kCmdSaveSelect, "Save  Select  (&S)"},
      {kCmdSaveInverseSelect, "Save  Inverse  Select (&I)"},
      {kCmdViewWorkspace, "Adapter 組態視窗 ( Filter )"},
      {kCmdEdit, "Packet  Data  Edit (&E)"},
      {kCmdRefresh, "Packet  Data  Refresh (&R)"},
      {kCmdPacketGenerator, "Packet  Generator (&G)"}};
  listMenu_ = new QMenu(this);  // owned by the frame
  listMenu_->setObjectName(QStringLiteral("PacketListMenu"));
  for (const ListItem& item : kListItems) {
    auto* a = new QAction(Qs(item.label), listMenu_);  // owned by the menu
    a->setData(item.command);
    listMenu_->addAction(a);
    actions_.emplace(item.command, a);  // enabled with the command (multimap: the first stays main)
    if (item.command == kCmdViewWorkspace) {
      connect(a, &QAction::triggered, this, &MainFrame::OnViewWorkspace);
    } else if (item.command == kCmdPacketGenerator) {
      connect(a, &QAction::triggered, this, &MainFrame::OnPacketGenerator);
    } else if (item.command != kCmdPacketGenerator) {
      const int command = item.command;
      connect(a, &QAction::triggered, this, [this, command] { ForEachChildCommand(command); });
    }
  }
}

void MainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("檔案 (&F)"));
  file->addAction(Action(kCmdOpen));
  file->addAction(Action(kCmdSave));
  QAction* closeFile = file->addAction(QStringLiteral("關閉檔案 (&C)"));
  connect(closeFile, &QAction::triggered, this, [this] {
    if (CChildFrame* child = ActiveChild()) child->close();
  });
  file->addSeparator();
  BuildFindCommands(file);  // Print and the PDF export
  for (const char* label : {"預覽列印 (&V)", "列印設定 (&R)"})
    file->addAction(QString::fromUtf8(label))->setEnabled(false);
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("結束 (&X)"));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* capture = bar->addMenu(QStringLiteral("讀寫 (&R)"));
  for (int c : {kCmdStart, kCmdPause, kCmdStopAndDisplay, kCmdPacketGenerator})
    capture->addAction(Action(c));

  QMenu* settings = bar->addMenu(QStringLiteral("設定 (&S)"));
  for (int c : {kCmdEdit, kCmdSetFilter, kCmdSetPort}) settings->addAction(Action(c));

  QMenu* view = bar->addMenu(QStringLiteral("檢視 (&V)"));
  QAction* toolBarShown = view->addAction(QStringLiteral("工具列 (&T)"));
  toolBarShown->setCheckable(true);
  toolBarShown->setChecked(true);
  connect(toolBarShown, &QAction::toggled, this, [this](bool on) {
    toolBar_->setVisible(on);
    adapterBar_->setVisible(on);
  });
  QAction* statusShown = view->addAction(QStringLiteral("狀態列 (&S)"));
  statusShown->setCheckable(true);
  statusShown->setChecked(true);
  connect(statusShown, &QAction::toggled, statusBar(), &QWidget::setVisible);
  view->addAction(Action(kCmdViewWorkspace));

  // The window menu: arranging, moving between the capture windows, and the
  // list of open windows with a check mark at the active one.
  windowMenu_ = bar->addMenu(QStringLiteral("視窗 (&W)"));
  const struct {
    const char* label;
    void (QMdiArea::*slot)();
    QKeySequence key;
  } kWindowCommands[] = {
      {"重疊顯示 (&C)", &QMdiArea::cascadeSubWindows, {}},
      {"並排顯示 (&T)", &QMdiArea::tileSubWindows, {}},
      {"下一個視窗 (&N)", &QMdiArea::activateNextSubWindow, QKeySequence(Qt::CTRL | Qt::Key_F6)},
      {"上一個視窗 (&P)", &QMdiArea::activatePreviousSubWindow,
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)},
  };
  for (std::size_t i = 0; i < windowCommands_.size(); ++i) {
    auto* a = new QAction(QString::fromUtf8(kWindowCommands[i].label), this);  // owned by the frame
    a->setShortcut(kWindowCommands[i].key);
    connect(a, &QAction::triggered, mdi_, kWindowCommands[i].slot);
    addAction(a);  // the keys work with the menu closed
    windowCommands_[i] = a;
  }
  connect(windowMenu_, &QMenu::aboutToShow, this, &MainFrame::UpdateWindowMenu);
  UpdateWindowMenu();

  QMenu* help = bar->addMenu(QStringLiteral("說明 (&H)"));
  help->addAction(Action(kCmdAbout));
}

void MainFrame::BuildToolBars() {
  toolBar_ = addToolBar(QStringLiteral("Toolbar"));
  toolBar_->setObjectName(QStringLiteral("ToolBar"));
  toolBar_->setAccessibleName(QStringLiteral("Toolbar"));
  toolBar_->setIconSize(QSize(18, 17));
  for (int command : kToolBarOrder) {
    if (command == 0) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* a = Action(command);
    toolBar_->addAction(a);
    if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a))) {
      button->setAccessibleName(FindCommand(command)->prompt.empty() ? a->text()
                                                                     : Qs(FindCommand(command)->prompt));
      // A button toggled without a click (its accessibility action "toggle")
      // does not trigger its action: the action takes the button's state.
      if (a->isCheckable()) connect(button, &QAbstractButton::toggled, a, &QAction::setChecked);
    }
  }
  adapterBar_ = addToolBar(Qs(kAdapterComboLabel));
  adapterBar_->setObjectName(QStringLiteral("AdapterBar"));
  auto* label = new QLabel(Qs(kAdapterComboLabel), adapterBar_);  // owned by the bar
  adapterBar_->addWidget(label);
  adapterCombo_ = new QComboBox(adapterBar_);  // owned by the bar
  adapterCombo_->setObjectName(QStringLiteral("AdapterCombo"));
  adapterCombo_->setAccessibleName(Qs(kAdapterComboLabel));
  adapterCombo_->setFixedWidth(274);
  label->setBuddy(adapterCombo_);
  adapterBar_->addWidget(adapterCombo_);
  connect(adapterCombo_, &QComboBox::activated, this, [this](int index) { SelectAdapter(index); });
}

void MainFrame::BuildStatusBar() {
  panes_[0] = new QLabel(Qs(kReadyStatus), statusBar());  // owned by the status bar
  statusBar()->addWidget(panes_[0], 1);
  const int widths[] = {0, 146, 162};
  for (int p = 1; p < 3; ++p) {
    panes_[std::size_t(p)] = new QLabel(statusBar());  // owned by the status bar
    panes_[std::size_t(p)]->setMinimumWidth(widths[p]);
    panes_[std::size_t(p)]->setAccessibleName(QStringLiteral("Status pane %1").arg(p));
    statusBar()->addPermanentWidget(panes_[std::size_t(p)]);
  }
  panes_[0]->setAccessibleName(QStringLiteral("Status pane 0"));
}

void MainFrame::BuildWorkspace() {
  workspace_ = new CWorkspaceBar(this);  // owned by the frame
  workspace_->setObjectName(QStringLiteral("Workspace"));
  workspace_->setWindowTitle(Qs(kWorkspaceTitle));
  workspace_->setAccessibleName(Qs(kWorkspaceTitle));
  addDockWidget(Qt::LeftDockWidgetArea, workspace_);
  workspace_->AddView(Qs(kPageAdapter), [this](QWidget* parent) {
    adapterPage_ = new CClassView(parent);  // owned by the page
    adapterPage_->SetAdapterSource([this](AdapterList& adapters) {
      // The reader thread may be using the control's list during a capture.
      if (CaptureRunning()) return PacketEnumAdapters(adapters);
      if (!control_->EnumerateAdapters()) return false;
      adapters = control_->Adapters();
      return true;
    });
    connect(adapterPage_, &CClassView::AdaptersListed, this, [this](const QStringList& names) {
      const QSignalBlocker block(adapterCombo_);
      adapterCombo_->clear();
      adapterCombo_->addItems(names);
      // The combo box goes on showing the adapter the next capture opens.
      const int index = control_->SelectedAdapter();
      adapterCombo_->setCurrentIndex(index >= 0 && index < names.size() ? index : 0);
    });
    connect(adapterPage_, &CClassView::AdapterSelected, this, [this](int index) { SelectAdapter(index); });
    return adapterPage_;
  });
  workspace_->AddView(Qs(kPageProtocol), [this](QWidget* parent) {
    protocolPage_ = new ProtocolField(parent);  // owned by the page
    protocolPage_->SetTree(&bench_.Tree());
    return protocolPage_;
  });
  workspace_->AddView(Qs(kPageFilter), [this](QWidget* parent) {
    filterPage_ = new PacketFilter(filter_, "Config", parent);  // owned by the page; loads the filter files
    return filterPage_;
  });
  workspace_->SetActivePage(1);
  workspace_->SetActivePage(0);
  connect(workspace_, &QDockWidget::visibilityChanged, this, [this] { UpdateCommandUi(); });
}

// ---- enabling ---------------------------------------------------------------

CommandInputs MainFrame::EnablingInputs() const {
  // (The capture control goes first as the frame is destroyed.)
  return {.capture = control_ ? CaptureStateOf(*control_) : CaptureState::kIdle,
          .window = ActiveWindowState(),
          .busy = busy_,
          .workspaceShown = workspace_ && workspace_->isVisible()};
}

ActiveWindow MainFrame::ActiveWindowState() const {
  const CChildFrame* child = ActiveChild();
  if (!child) return ActiveWindow::kNone;
  if (child == captureChild_ && control_ && CaptureStateOf(*control_) != CaptureState::kIdle)
    return ActiveWindow::kCapturing;
  return child->ListModel() && child->ListModel()->ShownRows() > 0 ? ActiveWindow::kRows
                                                                   : ActiveWindow::kEmpty;
}

// The one place the actions take their state (as the framework's update of
// the user interface would): from what the state gives, never from flags
// kept beside it.
void MainFrame::UpdateCommandUi() {
  const CommandStates states = States();
  for (const auto& [command, action] : actions_) {
    action->setEnabled(CommandEnabled(states, command));
    if (command == kCmdPause) action->setChecked(states.pauseCheck);
    if (command == kCmdViewWorkspace) action->setChecked(states.workspaceCheck);
  }
  adapterCombo_->setEnabled(states.adapterChoice);
  if (live_) live_->Keep()->SetEnabled(states.keepFile);
}

// The busy switch: every command greys while a long command runs, and takes
// its state from the capture and the windows again when it ends.
void MainFrame::SetBusy(bool on) {
  busy_ = on;
  UpdateCommandUi();
}

void MainFrame::UpdateWindowMenu() {
  windowMenu_->clear();  // the window list's actions go with it (the commands are the frame's)
  windowMenu_->addAction(windowCommands_[0]);
  windowMenu_->addAction(windowCommands_[1]);
  windowMenu_->addSeparator();
  windowMenu_->addAction(windowCommands_[2]);
  windowMenu_->addAction(windowCommands_[3]);
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  for (QAction* a : {windowCommands_[2], windowCommands_[3]}) a->setEnabled(windows.size() > 1);
  if (windows.isEmpty()) return;
  windowMenu_->addSeparator();
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    QString title = window->windowTitle();
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const QString text = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title)
                               : QStringLiteral("%1 %2").arg(i + 1).arg(title);
    QAction* a = windowMenu_->addAction(text);  // owned by the menu
    a->setCheckable(true);
    a->setChecked(window == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(window)] {
      if (w) mdi_->setActiveSubWindow(w);
    });
  }
}

void MainFrame::OnSubWindowActivated() {
  // With the last window gone its frame's status goes too.
  if (!mdi_->activeSubWindow()) {
    panes_[1]->clear();
    panes_[2]->clear();
  }
  UpdateCommandUi();  // Save, Edit, Copy, Search and Print follow the active window
}

CChildFrame* MainFrame::ActiveChild() const {
  return qobject_cast<CChildFrame*>(mdi_->activeSubWindow());
}

void MainFrame::SelectAdapter(int index) {
  if (index < 0 || index >= control_->Adapters().count) return;
  control_->SelectAdapter(index);
  adapterCombo_->setCurrentIndex(index);
}

// ---- messages, status, menus ------------------------------------------------

void MainFrame::ShowMessage(std::string_view text, std::string_view caption) {
  const QString t = Qs(text), c = Qs(caption);
  // The reader and send threads report from their own thread: the box is
  // shown by the user interface.
  if (QThread::currentThread() != thread()) {
    gui_.Post([this, t, c] { PresentMessage(t, c); });
    return;
  }
  PresentMessage(t, c);
}

void MainFrame::PresentMessage(const QString& text, const QString& caption) {
  const CommandScope scope(*this);
  if (options_.presenter) {
    options_.presenter(text, caption);
    return;
  }
  // Messages carry file names and other outside texts: shown as they are.
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setAccessibleName(caption);
  box.exec();
}

void MainFrame::SetFrameStatus(const QString& total, const QString& acceptTime) {
  panes_[1]->setText(total);
  panes_[2]->setText(acceptTime);
}

QLabel* MainFrame::StatusPane(int pane) const {
  return pane >= 0 && pane < 3 ? panes_[std::size_t(pane)] : nullptr;
}

void MainFrame::ShowListContextMenu(const QPoint& globalPos) {
  UpdateCommandUi();
  listMenu_->popup(globalPos);
}

void MainFrame::ForEachChildCommand(int command) {
  CChildFrame* child = ActiveChild();
  if (!child) return;
  switch (command) {
    case kCmdEdit: child->EditFrameBytes(); break;
    case kCmdRefresh: child->RefreshFrame(); break;
    case kCmdSaveAll: child->SaveAll(); break;
    case kCmdSaveInverse: child->SaveInverse(); break;
    case kCmdSaveSelect: child->SaveSelect(); break;
    case kCmdSaveInverseSelect: child->SaveInverseSelect(); break;
    default: break;
  }
}

void MainFrame::OnSetFilter() {
  workspace_->show();
  workspace_->SetActivePage(kPageFilterIndex);
  UpdateCommandUi();
}

void MainFrame::OnViewWorkspace() {
  workspace_->setVisible(!workspace_->isVisible());
  UpdateCommandUi();
}

void MainFrame::OnAbout() {
  const CommandScope scope(*this);
  AboutDialog about(this);
  about.exec();
}

void MainFrame::BringToFront() {
  showMaximized();
  raise();
  activateWindow();
}

bool MainFrame::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    panes_[0]->setText(tip.isEmpty() ? Qs(kReadyStatus) : tip);
    return true;
  }
  return QMainWindow::event(event);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  if (CaptureRunning()) {
    ShowMessage(kCloseDuringCapture, kCaptionWarning);
    event->ignore();
    return;
  }
  if (filterPage_) filterPage_->CommitOpenEdit();
  // A page that could not be saved (a full disk, another user's folder) says so.
  if (std::string error; !SaveFilterFiles("Config", filter_, &error) && !error.empty())
    ShowMessage(error, kCaptionError);
  event->accept();
}

}  // namespace tramlet

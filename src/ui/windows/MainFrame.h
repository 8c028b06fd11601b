// The main frame: the MDI frame window with the menus, the tool bar and the
// adapter combo box, the status panes, the docking workspace bar, and the
// capture and file commands. It owns the Qt-free core of the program (the
// Workbench with the protocol definitions, the capture store and the row
// builder; the capture filter; the capture control; the detail decoder) and
// shows what it reports.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "capture/CaptureControl.h"
#include "capture/CommandState.h"
#include "capture/Workbench.h"
#include "decode/detail/DetailDecoder.h"
#include "filter/CaptureFilter.h"
#include "controls/CShadedProgressCtrl.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/GuiThreadCall.h"

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace tramlet {

class CClassView;
class CWorkspaceBar;
class LiveCapture;
class PacketFilter;
class ProtocolField;

struct MainFrameOptions {
  // Stop and delete the driver's service when the frame is destroyed (the
  // program's start-up registered it; tests load the driver themselves).
  bool stopServiceOnDestroy = false;
  // Where messages go; null: modal message boxes with the error icon.
  std::function<void(const QString& text, const QString& caption)> presenter;
};

class MainFrame : public QMainWindow, public ChildHost {
  Q_OBJECT

 public:
  explicit MainFrame(MainFrameOptions options = {}, QWidget* parent = nullptr);
  ~MainFrame() override;

  // The creation steps after the window exists: adapters, protocol
  // definitions, port map, filter files. False after a message when the
  // program cannot go on.
  bool Create();

  // ---- commands ----
  void OnStart();
  void OnPause();
  void OnStopAndDisplay();
  void OnOpen();  // asks for a file
  void OnSave();  // asks for a file name
  // Open and Save without their dialogs. Open loads nothing while a capture
  // holds the store (null then).
  CChildFrame* OpenPath(const QString& path);
  bool SavePath(CChildFrame* child, const QString& chosenName);
  void OnSetFilter();
  void OnSetPort();
  void OnPacketGenerator();
  void OnViewWorkspace();
  void OnAbout();
  // Copy, Search and Print of the active capture window (MainFrameFind.cpp):
  // Copy from the pane with the focus, Search shows the filter bar's find
  // field, Print through the system's print dialog; the PDF export writes
  // the same pages to a file.
  void OnCopy();
  void OnSearch();
  void OnFilterBar();
  void OnFindAgain(bool forward);
  void OnPrint();
  void OnExportPdf();
  bool ExportPdfPath(CChildFrame* child, const QString& path);
  // Whether Copy, Search and Print have a window to act on.
  bool FindCommandsEnabled() const;
  // Requests of another program over the local socket: start (with a text
  // shown after a start that began a capture) and stop-and-display. They are
  // queued and run from the event loop once no modal dialog is up and no
  // command is running (one that waits in a dialog or pumps events).
  void RemoteStart(const QString& text);
  void RemoteStop();
  int PendingRemoteRequests() const { return int(remoteRequests_.size()); }
  // Shows the frame maximised and in front (a second start of the program).
  void BringToFront();

  // ---- state ----
  // What every command's availability is derived from, and what it is now
  // (the actions show it after UpdateCommandUi).
  CommandInputs EnablingInputs() const;
  CommandStates States() const { return DeriveCommandStates(EnablingInputs()); }
  bool Busy() const { return busy_; }
  QAction* Action(int command) const;
  QToolBar* ToolBar() const { return toolBar_; }
  QComboBox* AdapterCombo() const { return adapterCombo_; }
  CWorkspaceBar* Workspace() const { return workspace_; }
  // The workspace bar's pages: "Adapter", "Protocol", "Filter".
  CClassView* AdapterPage() const { return adapterPage_; }
  ProtocolField* ProtocolPage() const { return protocolPage_; }
  PacketFilter* FilterPage() const { return filterPage_; }
  QLabel* StatusPane(int pane) const;
  QMdiArea* Mdi() const { return mdi_; }
  CChildFrame* ActiveChild() const;
  CaptureControl& Control() { return *control_; }
  CaptureFilter& Filter() { return filter_; }
  Workbench& Bench() { return bench_; }
  CShadedProgressCtrl* Progress() const { return progress_; }
  // The capture's counters beside the frame count, and the live tail.
  LiveCapture* Live() const { return live_; }
  void SelectAdapter(int index);

  // ChildHost. A capture runs, or a long command (which the windows must
  // not be closed under) holds the frame: Start is unavailable.
  bool CaptureRunning() const override { return !States().start; }
  DetailDecoder& Decoder() override { return decoder_; }
  void ShowMessage(std::string_view text, std::string_view caption) override;
  void SetFrameStatus(const QString& total, const QString& acceptTime) override;
  void ShowListContextMenu(const QPoint& globalPos) override;
  void ShowStatusText(const QString& text) override;
  RowBuilder* Builder() override { return &bench_.Builder(); }
  void BeginRowsTask(int total) override;
  void StepRowsTask(int done) override;
  void EndRowsTask() override;

  // Open of a pcap or pcapng file lists it in place: while its frames are
  // indexed a Cancel button sits beside the progress bar (Esc presses it).
  // Cancel keeps the frames indexed so far in a working window.
  QPushButton* OpenCancelButton() const { return openCancel_; }
  void CancelOpen() { openCancelled_ = true; }

  // Sets every action's availability and check mark from States(); called
  // whenever something they are derived from may have changed.
  void UpdateCommandUi();

  // The name Save writes for `name` typed in the Save dialog with the file
  // type `nameFilter` chosen: a name without a capture file extension gets
  // the chosen type's (".pcap", ".pcapng"; a ".Net" file gets its own on
  // saving).
  static QString SaveNameForType(const QString& name, const QString& nameFilter);

 signals:
  // Rows were built: Stop and Display or Open has filled a capture window.
  void RowsDisplayed(tramlet::CChildFrame* child);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Status tips (tool buttons, menu items) are shown in status pane 0, not as
  // a temporary message that would hide the frame count's bar.
  bool event(QEvent* event) override;

 private:
  // Marks a command that may run a nested event loop (a modal dialog, events
  // pumped while rows are built): remote requests wait until the outermost
  // one has returned.
  class CommandScope {
   public:
    explicit CommandScope(MainFrame& frame);
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

   private:
    MainFrame& frame_;
  };
  struct RemoteRequest {
    bool start = false;
    QString text;
  };

  void BuildActions();
  void BuildMenus();
  void BuildToolBars();
  void BuildStatusBar();
  void BuildWorkspace();
  void BuildFindCommands(QMenu* file);
  QAction* AddAction(int command, const QString& label, const QString& shortcutText,
                     bool bindShortcut, const QString& tip);
  void ShowCaptureProgress();
  void ShowRowsProgress(int total, const QString& format);
  void RemoveProgress();
  void SetBusy(bool on);
  ActiveWindow ActiveWindowState() const;
  void OnCaptureTimer();
  void SetPaused(bool on);
  bool CanRunRemoteRequest() const;
  void DrainRemoteRequests();
  void RunRemoteStart(const QString& text);
  void PresentRemoteText(const QString& text);
  void UpdateWindowMenu();
  void OnSubWindowActivated();
  CChildFrame* NewChild();
  void PresentMessage(const QString& text, const QString& caption);
  void ForEachChildCommand(int command);

  MainFrameOptions options_;
  Workbench bench_;
  CaptureFilter filter_;
  DetailDecoder decoder_;
  std::unique_ptr<CaptureControl> control_;
  bool busy_ = false;  // the busy switch: a long command runs
  // Messages of the reader and send threads reach the window through it.
  GuiThreadCall gui_{this};

  QMdiArea* mdi_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QToolBar* adapterBar_ = nullptr;
  QComboBox* adapterCombo_ = nullptr;
  CWorkspaceBar* workspace_ = nullptr;
  CClassView* adapterPage_ = nullptr;  // the pages are owned by the workspace bar
  ProtocolField* protocolPage_ = nullptr;
  PacketFilter* filterPage_ = nullptr;
  std::array<QLabel*, 3> panes_{};
  QPointer<CShadedProgressCtrl> progress_;
  std::multimap<int, QAction*> actions_;  // main action first, then the list menu's
  QMenu* listMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  std::array<QAction*, 4> windowCommands_{};  // cascade, tile, next, previous
  QTimer captureTimer_;
  QPointer<CChildFrame> captureChild_;
  LiveCapture* live_ = nullptr;  // owned by the frame
  std::deque<RemoteRequest> remoteRequests_;
  QTimer remoteTimer_;  // runs the queued remote requests
  int commandDepth_ = 0;
  // Open in place: the Cancel beside the progress bar, and whether it was
  // pressed.
  CChildFrame* IndexInPlace(const QPointer<CChildFrame>& child, const std::filesystem::path& path,
                            OpenReport& report);
  QPointer<QPushButton> openCancel_;
  bool openCancelled_ = false;
  int rowsTasks_ = 0;  // long passes over rows running (nested: one in another window's pass)
  QPointer<CShadedProgressCtrl> rowsTaskBar_;  // the bar the outermost pass put up
};

}  // namespace tramlet

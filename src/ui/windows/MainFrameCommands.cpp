// The main frame's capture commands (Start, Pause, Stop and Display with the
// frame count), the remote requests of another program, and the file commands
// (Open and Save with their progress bars).
//
// A command that waits in a modal dialog or pumps events can be re-entered
// by whatever those events run. So: remote requests wait in a queue until no
// dialog is up and no command runs, and a command looks at the state again
// after its dialog has returned before it acts on what was chosen.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <limits>

#include "capture/FileFrames.h"
#include "common/Messages.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/PacketGeneratorDialog.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/SetPortDialog.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// Long commands run pending window events as they go, at most every 30 ms:
// running them after every one of 2048 rows repaints the whole frame each time
// and made Stop and Display or Open take seconds instead of milliseconds.
void PumpEvents() {
  static QElapsedTimer last;  // the user-interface thread only
  if (last.isValid() && last.elapsed() < 30) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  last.start();
}

QString FileFilters() {
  return Qs(kNetFileFilter).replace(QLatin1String("(*.Net)"), QLatin1String("(*.Net *.net)")) +
         QStringLiteral(";;pcap (*.pcap *.cap);;pcapng (*.pcapng);;") + Qs(kAllFilesFilter).replace(
             QLatin1String("(*.*)"), QLatin1String("(*)"));
}

// How long a remote request that has to wait looks again.
constexpr int kRemoteRetryMs = 100;

}  // namespace

// ---- commands and remote requests -------------------------------------------

MainFrame::CommandScope::CommandScope(MainFrame& frame) : frame_(frame) { ++frame_.commandDepth_; }

MainFrame::CommandScope::~CommandScope() {
  // The outermost command has returned: waiting requests may run now.
  if (--frame_.commandDepth_ == 0 && !frame_.remoteRequests_.empty()) frame_.remoteTimer_.start(0);
}

bool MainFrame::CanRunRemoteRequest() const {
  return commandDepth_ == 0 && !busy_ && QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void MainFrame::RemoteStart(const QString& text) {
  remoteRequests_.push_back({.start = true, .text = text});
  remoteTimer_.start(0);
}

void MainFrame::RemoteStop() {
  remoteRequests_.push_back({.start = false, .text = {}});
  remoteTimer_.start(0);
}

void MainFrame::DrainRemoteRequests() {
  while (!remoteRequests_.empty()) {
    if (!CanRunRemoteRequest()) {
      remoteTimer_.start(kRemoteRetryMs);
      return;
    }
    const RemoteRequest request = std::move(remoteRequests_.front());
    remoteRequests_.pop_front();
    if (request.start) {
      RunRemoteStart(request.text);
    } else {
      OnStopAndDisplay();
    }
  }
}

// Start, then the sender's text: only when this start began a capture (a
// refused start has said why, or a capture was already running).
void MainFrame::RunRemoteStart(const QString& text) {
  const CommandScope scope(*this);
  const bool wasRunning = CaptureRunning();
  OnStart();
  if (wasRunning || !CaptureRunning()) return;
  PresentRemoteText(text);
}

// An application message box, plain and without an icon; the sender's text
// is shown as it is (never read as markup).
void MainFrame::PresentRemoteText(const QString& text) {
  const CommandScope scope(*this);
  if (options_.presenter) {
    options_.presenter(text, Qs(kMainTitle));
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, Qs(kMainTitle), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setAccessibleName(Qs(kMainTitle));
  box.exec();
}

// ---- progress bars over status pane 0 ---------------------------------------

void MainFrame::ShowCaptureProgress() {
  RemoveProgress();
  progress_ = new CShadedProgressCtrl(statusBar());  // owned by the status bar
  progress_->setObjectName(QStringLiteral("CaptureProgress"));
  progress_->setAccessibleName(QStringLiteral("Total Frames"));
  progress_->SetBkColor(kCaptureProgressBack);
  progress_->SetShadingColors({kCaptureProgressBack, palette().color(QPalette::Highlight)});
  progress_->SetBarText(Qs(control_->TotalFramesText()), CShadedProgressCtrl::kShowTextOnly);
  panes_[0]->hide();
  statusBar()->insertWidget(0, progress_, 1);
  progress_->show();
}

void MainFrame::ShowRowsProgress(int total, const QString& format) {
  RemoveProgress();
  progress_ = new CShadedProgressCtrl(statusBar());  // owned by the status bar
  progress_->setObjectName(QStringLiteral("RowsProgress"));
  progress_->setAccessibleName(QStringLiteral("Progress"));
  progress_->SetRange(0, total);
  progress_->SetStep(1);
  progress_->SetBarText(format, CShadedProgressCtrl::kShowPercent);
  panes_[0]->hide();
  statusBar()->insertWidget(0, progress_, 1);
  progress_->show();
}

void MainFrame::RemoveProgress() {
  if (progress_) {
    statusBar()->removeWidget(progress_);
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  panes_[0]->show();
}

// ---- capture ----------------------------------------------------------------

CChildFrame* MainFrame::NewChild() {
  auto* child = new CChildFrame(*this, mdi_);  // owned by the MDI area, deleted on close
  mdi_->addSubWindow(child);
  child->show();
  return child;
}

void MainFrame::OnStart() {
  if (!States().start) return;
  const CommandScope scope(*this);
  if (filter_.receiveMode() == 0) {
    control_->Start({});  // shows the no-mode message
    OnSetFilter();
    return;
  }
  workspace_->hide();
  CChildFrame* created = nullptr;
  live_->BeforeStart();
  const bool running = control_->Start([this, &created]() -> CaptureWindow* {
    created = NewChild();
    return created ? &created->Core() : nullptr;
  });
  captureChild_ = created;
  if (created) created->ShowTitle();
  if (running) {
    panes_[2]->clear();
    panes_[1]->clear();
    ShowCaptureProgress();
    captureTimer_.start();
    live_->Started(created, true);
  } else {
    RemoveProgress();
    live_->Started(nullptr, false);
  }
  UpdateCommandUi();
}

void MainFrame::OnPause() { SetPaused(!control_->PauseCheck()); }

void MainFrame::SetPaused(bool on) {
  if (on != control_->PauseCheck()) control_->Pause();  // does nothing without a capture
  UpdateCommandUi();  // the check mark shows what the capture does
}

void MainFrame::OnCaptureTimer() {
  live_->Tick();
  if (!progress_) return;
  progress_->SetWindowText(Qs(control_->TotalFramesText()));
  progress_->StepIt();
}

void MainFrame::OnStopAndDisplay() {
  if (!States().stopAndDisplay) return;
  const CommandScope scope(*this);
  const bool capturing = control_->AdapterOpen() || control_->ReaderRunning();
  captureTimer_.stop();
  RemoveProgress();
  // Busy while the rows are built: every command is grey and the windows
  // refuse to close.
  SetBusy(true);
  const QPointer<CChildFrame> child = captureChild_;
  bool progressShown = false;
  live_->BeforeStop();
  control_->StopAndDisplay(PumpEvents, [&](int done, int total) {
    if (!progressShown) {
      ShowRowsProgress(total, QStringLiteral("%d %%"));
      progressShown = true;
    }
    if (child) child->ShowBuiltRows();
    if (progress_) progress_->StepIt();
  });
  live_->Stopped();
  if (child && capturing) {
    // Shown first: the list takes the focus and its first row the selection.
    child->showMaximized();
    child->RowsBuilt();
  }
  if (progress_) progress_->SetPos(kCaptureRingSize);
  captureChild_ = nullptr;
  SetBusy(false);
  RemoveProgress();
  // With "Keep Every Frame in a File" on, the capture's file is listed in
  // place (every frame kept) in a window that takes the ring's place.
  if (live_->OpenKeptFile(child)) return;
  if (child) emit RowsDisplayed(child);
}

// ---- Set Port and the packet generator --------------------------------------

void MainFrame::OnSetPort() {
  if (!States().setPort) return;
  const CommandScope scope(*this);
  // OK applies the ports to the definition tree at once: rows built after
  // it (the next Stop and Display or Open) look the new ports up.
  CSetPortDlg dialog(bench_.Tree(), "Config", this);
  dialog.exec();
  if (!dialog.SaveError().empty()) ShowMessage(dialog.SaveError(), kCaptionError);
}

void MainFrame::OnPacketGenerator() {
  // A send needs the adapter a capture holds.
  if (!States().packetGenerator) return;
  const CommandScope scope(*this);
  CChildFrame* source = ActiveChild();
  if (source && source->ListModel() && source->ListModel()->ShownRows() > 0) {
    // The selected rows join the marked ones the generator sends.
    std::vector<int> selected;
    if (QItemSelectionModel* selection = source->List()->selectionModel())
      for (const QModelIndex& index : selection->selectedRows()) selected.push_back(index.row());
    source->ListModel()->MarkRows(selected);
  }
  CPacketGeneratorDlg dialog(*control_, source,
                             [this](std::string_view text, std::string_view caption) {
                               ShowMessage(text, caption);
                             },
                             this);
  dialog.exec();
}

// ---- Open -------------------------------------------------------------------

void MainFrame::OnOpen() {
  if (!States().open) return;
  const CommandScope scope(*this);
  const QString path = QFileDialog::getOpenFileName(this, Qs(kOpenDialogTitle), QString(), FileFilters());
  if (path.isEmpty()) return;
  // Whatever ran while the dialog was up may have started a capture.
  if (!States().open) return;
  OpenPath(path);
}

CChildFrame* MainFrame::OpenPath(const QString& path) {
  // The file is read through the capture store's slots: never while a
  // capture's reader may append to them.
  if (busy_ || CaptureRunning()) return nullptr;
  const CommandScope scope(*this);
  SetBusy(true);
  workspace_->hide();
  const QPointer<CChildFrame> child = NewChild();
  OpenReport report;
  std::string error;
  bool progressShown = false;
  const ProgressFn progress = [&](int done, int total) {
    if (!progressShown) {
      ShowRowsProgress(total, QStringLiteral("%d%%"));
      progressShown = true;
    }
    if (child) child->ShowBuiltRows();
    if (progress_) progress_->SetPos(done);  // records of a .Net file, kilobytes of a pcap file
    PumpEvents();
  };
  // A pcap or pcapng file of any size is listed in place; a ".Net" file
  // (2048 records at most) is read into the window.
  const std::filesystem::path file(path.toStdString());
  const std::optional<CaptureFormat> format = SniffCaptureFormat(file);
  const bool inPlace = format && *format != CaptureFormat::Net;
  const Workbench::OpenStatus status = inPlace
                                           ? bench_.OpenInPlace(file, child->Core(), report, error, progress)
                                           : bench_.Open(file, child->Core(), report, error, progress);
  if (status == Workbench::OpenStatus::Opened && child && child->Core().InPlace())
    return IndexInPlace(child, file, report);
  RemoveProgress();
  SetBusy(false);
  if (!child) return nullptr;
  // A file that cannot be read ends the command without a message; one that
  // is no capture file at all says why.
  if (status == Workbench::OpenStatus::CannotOpen ||
      (status != Workbench::OpenStatus::Opened && child->Core().RowCount() == 0)) {
    if (status != Workbench::OpenStatus::CannotOpen && !error.empty()) ShowMessage(error, kCaptionError);
    child->close();
    UpdateCommandUi();
    return nullptr;
  }
  child->showMaximized();
  child->RowsBuilt();
  UpdateCommandUi();
  if (!error.empty()) ShowMessage(error, kCaptionError);
  for (const std::string& m : OpenReportMessages(report)) ShowMessage(m, kCaptionWarning);
  emit RowsDisplayed(child);
  return child;
}

CChildFrame* MainFrame::IndexInPlace(const QPointer<CChildFrame>& child, const std::filesystem::path& path,
                                     OpenReport& report) {
  CaptureWindow& window = child->Core();
  FileFrames& file = *window.file;
  child->ShowTitle();
  child->SetIndexing(true);

  // The bar follows the file's bytes, in kilobytes (or larger units, so that
  // the total fits an int); Cancel (or Esc) beside it ends the pass.
  std::int64_t unit = 1024;
  while (file.FileSize() / unit > std::numeric_limits<int>::max()) unit *= 2;
  ShowRowsProgress(int(file.FileSize() / unit), QStringLiteral("%d%%"));
  openCancelled_ = false;
  openCancel_ = new QPushButton(QStringLiteral("Cancel"), statusBar());  // owned by the status bar
  openCancel_->setObjectName(QStringLiteral("OpenCancel"));
  openCancel_->setAccessibleName(QStringLiteral("Cancel"));
  openCancel_->setToolTip(QStringLiteral("Stop reading the file and keep the frames listed so far (Esc)"));
  openCancel_->setFocusPolicy(Qt::NoFocus);
  connect(openCancel_, &QPushButton::clicked, this, &MainFrame::CancelOpen);
  statusBar()->insertWidget(1, openCancel_);
  openCancel_->show();
  // Esc anywhere in the frame while the file is read.
  QAction escape(this);
  escape.setShortcut(QKeySequence(Qt::Key_Escape));
  escape.setShortcutContext(Qt::WindowShortcut);
  connect(&escape, &QAction::triggered, this, &MainFrame::CancelOpen);
  addAction(&escape);

  // A small first step, so the first rows show at once whatever the size;
  // then larger ones, the list and the bar brought up to date every 100 ms.
  // The child cannot close meanwhile (the frame is busy), but is watched.
  constexpr int kFirstStep = 500;
  constexpr int kStep = 4096;
  std::string error;
  QElapsedTimer shown;
  FileFrames::Step step = FileFrames::Step::More;
  bool first = true;
  while (step == FileFrames::Step::More && !openCancelled_ && child) {
    step = file.IndexMore(first ? kFirstStep : kStep, window.stats, error);
    if (first || shown.elapsed() >= 100 || step != FileFrames::Step::More) {
      child->ShowBuiltRows();
      if (progress_) progress_->SetPos(int(file.BytesIndexed() / unit));
      shown.start();
    }
    if (first && file.RowCount() > 0) {
      child->showMaximized();
      child->SelectRow(0);
      QCoreApplication::processEvents(QEventLoop::AllEvents);  // the first rows painted now
    }
    first = false;
    PumpEvents();
  }
  const bool cancelled = openCancelled_;
  removeAction(&escape);
  if (openCancel_) {
    statusBar()->removeWidget(openCancel_);
    openCancel_->hide();
    openCancel_->deleteLater();
    openCancel_ = nullptr;
  }
  RemoveProgress();
  if (child) child->SetIndexing(false);
  SetBusy(false);
  if (!child) return nullptr;

  report.cutFrames = file.CutFrames();
  report.emptyFrames = file.EmptyFrames();
  report.grew = file.Grew();
  if (step == FileFrames::Step::Damaged) report.fileError = error;
  if (window.RowCount() == 0) {
    // Nothing to list: an empty window would not say why.
    if (step == FileFrames::Step::Damaged) {
      ShowMessage(error, kCaptionError);
    } else if (!cancelled) {
      std::string reasons;
      for (const std::string& m : OpenReportMessages(report)) reasons += (reasons.empty() ? ": " : "; ") + m;
      ShowMessage(path.string() + ": the file holds no frames" + reasons, kCaptionError);
    }
    child->close();
    UpdateCommandUi();
    return nullptr;
  }
  child->RowsBuilt();
  UpdateCommandUi();
  if (cancelled)
    ShowStatusText(
        QStringLiteral("Listing cancelled: %1 frame(s) of the file listed").arg(window.RowCount()));
  for (const std::string& m : OpenReportMessages(report)) ShowMessage(m, kCaptionWarning);
  // Frames of a pcapng file's other link types, passed over (tramlet-cli
  // has the reader's own message of it).
  if (const std::string other = file.OtherLinkMessage(); !other.empty()) ShowMessage(other, kCaptionWarning);
  emit RowsDisplayed(child);
  return child;
}

// ---- Save -------------------------------------------------------------------

void MainFrame::OnSave() {
  if (!States().save) return;
  const CommandScope scope(*this);
  const QPointer<CChildFrame> child = ActiveChild();
  if (!child) {
    ShowMessage(kNoDataToSave, kCaptionError);
    return;
  }
  QString chosenType;
  const QString name =
      QFileDialog::getSaveFileName(this, Qs(kSaveDialogTitle), QString(), FileFilters(), &chosenType);
  if (name.isEmpty()) return;
  // The window may have gone, or a command begun, while the dialog was up.
  if (!child || CaptureRunning()) return;
  SavePath(child, SaveNameForType(name, chosenType));
}

QString MainFrame::SaveNameForType(const QString& name, const QString& nameFilter) {
  if (CaptureFormatFromName(name.toStdString())) return name;
  if (nameFilter.startsWith(QLatin1String("pcapng"))) return name + QStringLiteral(".pcapng");
  if (nameFilter.startsWith(QLatin1String("pcap"))) return name + QStringLiteral(".pcap");
  return name;
}

bool MainFrame::SavePath(CChildFrame* child, const QString& chosenName) {
  if (!child) {
    ShowMessage(kNoDataToSave, kCaptionError);
    return false;
  }
  const CommandScope scope(*this);
  // The name's extension picks the format; any other name is a ".Net" file
  // with ".Net" added unless the name holds it.
  std::string name = chosenName.toStdString();
  SaveFormat format = SaveFormat::Net;
  switch (CaptureFormatFromName(name).value_or(CaptureFormat::Net)) {
    case CaptureFormat::Pcap: format = SaveFormat::Pcap; break;
    case CaptureFormat::PcapNg: format = SaveFormat::Pcapng; break;
    case CaptureFormat::Net: name = NetFileName(name); break;
  }

  // Busy while it writes: the window cannot close, no command starts.
  SetBusy(true);
  const int rows = child->Core().RowCount();
  ShowRowsProgress(rows, QStringLiteral("%d %%"));
  const SaveResult result = bench_.Save(child->Core(), std::filesystem::path(name), format, SaveWhich::Marked,
                                        [this](int done, int) {
                                          if (progress_) progress_->SetPos(done);
                                          PumpEvents();
                                        });
  SetBusy(false);
  RemoveProgress();
  switch (result.status) {
    case SaveResult::Status::Saved:
      // A ".Net" file holds 2048 frames: the marked ones after them are said.
      if (result.leftOut > 0)
        ShowMessage(Qs(kSaveNetLeftOut).arg(result.leftOut).toStdString(), kCaptionWarning);
      return true;
    case SaveResult::Status::NothingMarked: ShowMessage(kSaveNothingMarked, kCaptionWarning); return false;
    case SaveResult::Status::CannotCreate:
      // A ".Net" file that cannot be created ends the command without a
      // message; a pcap or pcapng file says why.
      if (format != SaveFormat::Net)
        ShowMessage(result.error.empty() ? "Cannot create " + name : result.error, kCaptionError);
      return false;
    case SaveResult::Status::WriteFailed:
      ShowMessage(result.error.empty() ? "Write failed: " + name : result.error, kCaptionError);
      return false;
    case SaveResult::Status::Unreadable:
      // The frames that could be read are saved; those that could not are
      // said, with how many.
      if (result.records == 0) {
        ShowMessage(Us(Qs(kSaveNoneReadable).arg(result.unreadable)), kCaptionError);
        return false;
      }
      ShowMessage(Us(Qs(kSaveSomeUnreadable).arg(result.unreadable).arg(result.records).arg(Qs(name))),
                  kCaptionWarning);
      if (result.leftOut > 0)
        ShowMessage(Qs(kSaveNetLeftOut).arg(result.leftOut).toStdString(), kCaptionWarning);
      return true;
  }
  return false;
}

}  // namespace tramlet

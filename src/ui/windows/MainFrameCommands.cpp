// The main frame's capture commands (Start, Pause, Stop and Display with the
// frame count) and file commands (Open and Save with their progress bars).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

#include "common/Messages.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/CaptureViews.h"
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

}  // namespace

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
  if (!flags_.start || busy_) return;
  if (filter_.receiveMode() == 0) {
    control_->Start({});  // shows the no-mode message
    OnSetFilter();
    return;
  }
  workspace_->hide();
  CChildFrame* created = nullptr;
  const bool running = control_->Start([this, &created]() -> CaptureWindow* {
    created = NewChild();
    return created ? &created->Core() : nullptr;
  });
  captureChild_ = created;
  if (created) created->ShowTitle();
  TakeControlFlags();
  if (running) {
    adapterCombo_->setEnabled(false);
    panes_[2]->clear();
    panes_[1]->clear();
    ShowCaptureProgress();
    captureTimer_.start();
  } else {
    RemoveProgress();
  }
  UpdateCommandUi();
}

void MainFrame::OnPause() {
  control_->Pause();
  flags_.pauseCheck = control_->PauseCheck();
  UpdateCommandUi();
}

void MainFrame::OnCaptureTimer() {
  if (!progress_) return;
  progress_->SetWindowText(Qs(control_->TotalFramesText()));
  progress_->StepIt();
}

void MainFrame::OnStopAndDisplay() {
  if (!flags_.stopAndDisplay || busy_) return;
  const bool capturing = control_->AdapterOpen() || control_->ReaderRunning();
  captureTimer_.stop();
  RemoveProgress();
  // The idle flags, then busy while the rows are built: every command is
  // grey and the windows refuse to close.
  flags_ = CommandFlags{.open = true, .setFilter = flags_.setFilter, .setPort = flags_.setPort,
                        .packetGenerator = true, .edit = flags_.edit, .start = true,
                        .pauseCheck = false, .pause = false, .stopAndDisplay = false, .save = true};
  SetBusy(true);
  CChildFrame* child = captureChild_;
  bool progressShown = false;
  control_->StopAndDisplay(PumpEvents, [&](int done, int total) {
    if (!progressShown) {
      ShowRowsProgress(total, QStringLiteral("%d %%"));
      progressShown = true;
    }
    if (child) child->ShowBuiltRows();
    if (progress_) progress_->StepIt();
  });
  adapterCombo_->setEnabled(true);
  if (child && capturing) {
    child->RowsBuilt();
    child->showMaximized();
  }
  if (progress_) progress_->SetPos(kCaptureRingSize);
  SetBusy(false);
  TakeControlFlags();
  RemoveProgress();
  UpdateCommandUi();
  captureChild_ = nullptr;
  if (child) emit RowsDisplayed(child);
}

void MainFrame::RemoteStart(const QString& text) {
  OnStart();
  ShowMessage(Us(text), Us(Qs(kMainTitle)));
}

void MainFrame::RemoteStop() { OnStopAndDisplay(); }

// ---- Set Port and the packet generator --------------------------------------

void MainFrame::OnSetPort() {
  if (!flags_.setPort || busy_) return;
  // OK applies the ports to the definition tree at once: rows built after
  // it (the next Stop and Display or Open) look the new ports up.
  CSetPortDlg dialog(bench_.Tree(), "Config", this);
  dialog.exec();
}

void MainFrame::OnPacketGenerator() {
  // A send needs the adapter a capture holds.
  if (!flags_.packetGenerator || busy_ || CaptureRunning()) return;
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
  if (!flags_.open || busy_) return;
  const QString path = QFileDialog::getOpenFileName(this, Qs(kOpenDialogTitle), QString(), FileFilters());
  if (path.isEmpty()) return;
  OpenPath(path);
}

CChildFrame* MainFrame::OpenPath(const QString& path) {
  SetBusy(true);
  workspace_->hide();
  CChildFrame* child = NewChild();
  OpenReport report;
  std::string error;
  bool progressShown = false;
  const Workbench::OpenStatus status = bench_.Open(
      std::filesystem::path(path.toStdString()), child->Core(), report, error,
      [&](int done, int total) {
        if (!progressShown) {
          ShowRowsProgress(total, QStringLiteral("%d%%"));
          progressShown = true;
        }
        child->ShowBuiltRows();
        if (progress_) progress_->StepIt();
        PumpEvents();
      });
  RemoveProgress();
  SetBusy(false);
  // A file that cannot be read ends the command without a message; one that
  // is no capture file at all says why.
  if (status == Workbench::OpenStatus::CannotOpen ||
      (status != Workbench::OpenStatus::Opened && child->Core().rows.empty())) {
    if (status != Workbench::OpenStatus::CannotOpen && !error.empty()) ShowMessage(error, kCaptionError);
    child->close();
    UpdateCommandUi();
    return nullptr;
  }
  child->RowsBuilt();
  child->showMaximized();
  if (!child->Core().rows.empty()) flags_.save = true;
  UpdateCommandUi();
  if (!error.empty()) ShowMessage(error, kCaptionError);
  for (const std::string& m : OpenReportMessages(report)) ShowMessage(m, kCaptionWarning);
  emit RowsDisplayed(child);
  return child;
}

// ---- Save -------------------------------------------------------------------

void MainFrame::OnSave() {
  if (!flags_.save || busy_) return;
  CChildFrame* child = ActiveChild();
  if (!child) {
    ShowMessage(kNoDataToSave, kCaptionError);
    return;
  }
  const QString name =
      QFileDialog::getSaveFileName(this, Qs(kSaveDialogTitle), QString(), FileFilters());
  if (name.isEmpty()) return;
  SavePath(child, name);
}

bool MainFrame::SavePath(CChildFrame* child, const QString& chosenName) {
  if (!child) {
    ShowMessage(kNoDataToSave, kCaptionError);
    return false;
  }
  const std::string name = chosenName.toStdString();
  const std::optional<CaptureFormat> format = CaptureFormatFromName(name);
  if (format && *format != CaptureFormat::Net) return SavePcap(child, name, *format);

  SetBusy(true);
  const int rows = int(child->Core().rows.size());
  ShowRowsProgress(rows, QStringLiteral("%d %%"));
  const SaveResult result = bench_.Save(child->Core(), name, [this](int, int) {
    if (progress_) progress_->StepIt();
    PumpEvents();
  });
  SetBusy(false);
  RemoveProgress();
  switch (result.status) {
    case SaveResult::Status::Saved:
      return true;
    case SaveResult::Status::NothingMarked:
      ShowMessage(kSaveNothingMarked, kCaptionWarning);
      return false;
    case SaveResult::Status::CannotCreate:
      return false;  // ends without a message
    case SaveResult::Status::WriteFailed:
      ShowMessage(result.error, kCaptionError);
      return false;
  }
  return false;
}

bool MainFrame::SavePcap(CChildFrame* child, const std::filesystem::path& path, CaptureFormat format) {
  const CaptureWindow& window = child->Core();
  PcapWriter writer;
  std::string error;
  if (!writer.Create(path, format, error)) {
    ShowMessage(error, kCaptionError);
    return false;
  }
  SetBusy(true);
  const int rows = std::min<int>(int(window.rows.size()), kCaptureRingSize);
  ShowRowsProgress(rows, QStringLiteral("%d %%"));
  int written = 0;
  bool ok = true;
  for (int i = 0; i < rows && ok; ++i) {
    const FrameRow& row = window.rows[std::size_t(i)];
    if (row.mark == 1) {
      const int k = row.FrameIndex();
      ok = writer.Write(window.frames.Data(k).first(std::size_t(window.frames.Length(k))),
                        row.receiveTime);
      written += ok ? 1 : 0;
    }
    if (progress_) progress_->StepIt();
    PumpEvents();
  }
  ok = writer.Close(error) && ok;
  SetBusy(false);
  RemoveProgress();
  if (!ok) {
    ShowMessage(error.empty() ? std::string("Write failed: ") + path.string() : error, kCaptionError);
    return false;
  }
  if (written == 0) {
    ShowMessage(kSaveNothingMarked, kCaptionWarning);
    return false;
  }
  return true;
}

}  // namespace tramlet

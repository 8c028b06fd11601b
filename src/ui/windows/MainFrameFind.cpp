// The main frame's Copy, Search and Print, and the keys of the filter bar:
// each acts on the active capture window.
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include "common/Messages.h"
#include "ui/windows/CaptureTools.h"
#include "ui/windows/FilterBar.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/PrintCapture.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {

void MainFrame::BuildFindCommands(QMenu* file) {
  connect(Action(kCmdCopy), &QAction::triggered, this, &MainFrame::OnCopy);
  connect(Action(kCmdSearch), &QAction::triggered, this, &MainFrame::OnSearch);
  connect(Action(kCmdPrint), &QAction::triggered, this, &MainFrame::OnPrint);

  // "列印 (&P)..." prints like the Print button (Ctrl+P stays Set Port's).
  QAction* print = file->addAction(QStringLiteral("列印 (&P)..."));
  print->setObjectName(QStringLiteral("FilePrint"));
  connect(print, &QAction::triggered, this, &MainFrame::OnPrint);
  QAction* pdf = file->addAction(QStringLiteral("Export PDF (&D)..."));
  pdf->setObjectName(QStringLiteral("FileExportPdf"));
  connect(pdf, &QAction::triggered, this, &MainFrame::OnExportPdf);
  // Enabled with the Print command.
  actions_.emplace(kCmdPrint, print);
  actions_.emplace(kCmdPrint, pdf);

  // Keys the program binds to nothing else: Ctrl+/ shows the filter bar,
  // F3 and Shift+F3 search on forward and back.
  const struct {
    QKeySequence key;
    std::function<void()> run;
  } kKeys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Slash), [this] { OnFilterBar(); }},
      {QKeySequence(Qt::Key_F3), [this] { OnFindAgain(true); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { OnFindAgain(false); }},
  };
  for (const auto& k : kKeys) {
    auto* a = new QAction(this);  // owned by the frame
    a->setShortcut(k.key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, k.run);
    addAction(a);
  }
}

bool MainFrame::FindCommandsEnabled() const { return States().find; }

void MainFrame::ShowStatusText(const QString& text) {
  panes_[0]->setText(text.isEmpty() ? Qs(kReadyStatus) : text);
}

void MainFrame::OnCopy() {
  if (!FindCommandsEnabled()) return;
  ActiveChild()->Tools()->CopyFromFocus(true);
}

void MainFrame::OnSearch() {
  if (!FindCommandsEnabled()) return;
  ActiveChild()->Tools()->Bar()->ShowForFind();
}

void MainFrame::OnFilterBar() {
  if (!FindCommandsEnabled()) return;
  ActiveChild()->Tools()->Bar()->ShowForFilter();
}

void MainFrame::OnFindAgain(bool forward) {
  if (!FindCommandsEnabled()) return;
  ActiveChild()->Tools()->Find(forward);
}

void MainFrame::OnPrint() {
  if (!FindCommandsEnabled()) return;
  const CommandScope scope(*this);
  QPointer<CChildFrame> child = ActiveChild();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(child->windowTitle());
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog ran its own loop: the window may be gone or busy by now.
  if (!child || busy_) return;
  if (PrintCapture(printer, *child, decoder_) == 0)
    ShowMessage("Cannot print: the printer did not start", kCaptionError);
}

void MainFrame::OnExportPdf() {
  if (!FindCommandsEnabled()) return;
  const CommandScope scope(*this);
  QPointer<CChildFrame> child = ActiveChild();
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export PDF"), QString(),
                                                    QStringLiteral("PDF (*.pdf)"));
  if (path.isEmpty() || !child || busy_) return;
  ExportPdfPath(child, path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                           ? path
                           : path + QStringLiteral(".pdf"));
}

bool MainFrame::ExportPdfPath(CChildFrame* child, const QString& path) {
  if (!child) return false;
  QString error;
  if (PrintCaptureToPdf(path, *child, decoder_, error)) return true;
  ShowMessage(error.toStdString(), kCaptionError);
  return false;
}

// ---- long passes over a window's rows ---------------------------------------

void MainFrame::BeginRowsTask(int total) {
  ++commandDepth_;  // remote requests wait until the pass has returned
  // One bar for the outermost pass, unless a bar is up already (a capture's
  // frame count, an Open's bytes).
  if (rowsTasks_++ == 0 && !progress_) {
    ShowRowsProgress(total, QStringLiteral("%d %%"));
    rowsTaskBar_ = progress_;
  }
}

void MainFrame::StepRowsTask(int done) {
  if (rowsTaskBar_ && rowsTaskBar_ == progress_) progress_->SetPos(done);
  // Paints and timers, but no clicks or keys: nothing the user does can
  // re-enter the pass or change the rows under it.
  static QElapsedTimer last;  // the user-interface thread only
  if (last.isValid() && last.elapsed() < 30) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  last.start();
}

void MainFrame::EndRowsTask() {
  if (--rowsTasks_ == 0 && rowsTaskBar_) {
    if (rowsTaskBar_ == progress_) RemoveProgress();
    rowsTaskBar_ = nullptr;
  }
  if (--commandDepth_ == 0 && !remoteRequests_.empty()) remoteTimer_.start(0);
}

}  // namespace tramlet

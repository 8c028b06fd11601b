#include "ui/windows/LiveCapture.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>

#include "controls/CHexEditCtrl.h"
#include "decode/detail/DetailDecoder.h"
#include "capture/CaptureFileOutput.h"
#include "common/Messages.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/KeepFileSetting.h"
#include "ui/windows/LiveTailView.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// A menu of the frame's menu bar by its title.
QMenu* FrameMenu(MainFrame& frame, const QString& title) {
  for (QAction* a : frame.menuBar()->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// Shows `tail` where the packet list is (in its splitter pane or its pane's
// layout) and hides the list.
void PutInPlaceOf(QWidget* list, QWidget* tail) {
  QWidget* pane = list->parentWidget();
  if (auto* splitter = qobject_cast<QSplitter*>(pane)) {
    const QList<int> sizes = splitter->sizes();
    const int at = splitter->indexOf(list);
    splitter->insertWidget(at, tail);
    if (at >= 0 && at < sizes.size()) {
      QList<int> shown = sizes;
      shown.insert(at, sizes[at]);
      splitter->setSizes(shown);
    }
  } else if (auto* box = qobject_cast<QBoxLayout*>(pane ? pane->layout() : nullptr)) {
    const int at = box->indexOf(list);
    box->insertWidget(at, tail, at >= 0 ? box->stretch(at) : 0);
  }
  list->hide();
  tail->show();
}

}  // namespace

LiveCapture::LiveCapture(MainFrame& frame) : QObject(&frame), frame_(frame) {
  counters_ = new QLabel(frame.statusBar());  // owned by the status bar
  counters_->setObjectName(QStringLiteral("CaptureCounters"));
  // Read by the text it shows; the description says which pane it is.
  counters_->setAccessibleDescription(QStringLiteral("Capture counters"));
  counters_->hide();
  // Beside the frame count, sharing the width with it: on a narrow window
  // the counters give way (their tool tip holds the whole line), never the
  // frame count.
  counters_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  frame.statusBar()->addWidget(counters_, 2);

  tailAction_ = new QAction(QString::fromUtf8(kLiveTailLabel), &frame);  // owned by the frame
  tailAction_->setObjectName(QStringLiteral("LiveTailAction"));
  tailAction_->setCheckable(true);
  tailAction_->setChecked(QSettings().value(QLatin1String(kLiveTailSettingKey), false).toBool());
  tailAction_->setStatusTip(QStringLiteral("Live Tail"));
  connect(tailAction_, &QAction::toggled, this,
          [](bool on) { QSettings().setValue(QLatin1String(kLiveTailSettingKey), on); });
  if (QMenu* view = FrameMenu(frame, QStringLiteral("檢視 (&V)"))) view->addAction(tailAction_);
  keep_ = new KeepFileSetting(frame, FrameMenu(frame, QStringLiteral("讀寫 (&R)")));  // owned by the frame
  tailTimer_.setInterval(kLiveTailTimerMs);
  connect(&tailTimer_, &QTimer::timeout, this, &LiveCapture::TakeTailFrames);
}

LiveCapture::~LiveCapture() = default;

LiveTailView* LiveCapture::TailView() const { return view_; }

bool LiveCapture::TailOn() const { return tailAction_->isChecked(); }

void LiveCapture::SetTailOn(bool on) { tailAction_->setChecked(on); }

void LiveCapture::ShowCounters(const CaptureCounters& counters) {
  QString text = Qs(CaptureCountersText(counters));
  // The capture's file stopped (a full disk): said beside the counters while
  // the ring capture goes on.
  const CaptureFileStatus file = keeping_ ? frame_.Control().FileStatus() : CaptureFileStatus{};
  if (file.Failed()) text += QStringLiteral("; ") + Qs(kKeepFileStoppedStatus).arg(Qs(file.error));
  counters_->setText(text);
  counters_->setToolTip(text);
  // A user who loses frames must see it.
  counters_->setStyleSheet(counters.Lost() > 0 || file.Failed()
                               ? QStringLiteral("QLabel { color: #C00000; font-weight: bold; }")
                               : QString());
  counters_->show();
}

// ---- the capture's life -------------------------------------------------------

void LiveCapture::BeforeStart() {
  // Every frame kept in a file of the chosen folder, or the ring only.
  keeping_ = keep_->On();
  frame_.Control().SetKeepFolder(keeping_ ? std::filesystem::path(keep_->Folder().toStdString())
                                          : std::filesystem::path());
  // The setting is read once per capture: the queue is the reader's from
  // Start to Stop and Display.
  sinkSet_ = TailOn();
  if (!sinkSet_) {
    frame_.Control().SetKeptFrameSink({});
    return;
  }
  queue_.Reset();
  frame_.Control().SetKeptFrameSink(
      [this](std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds) {
        queue_.Offer(frame, seconds, microseconds);  // never waits
      });
}

void LiveCapture::Started(CChildFrame* child, bool running) {
  if (!running) {
    if (sinkSet_) frame_.Control().SetKeptFrameSink({});
    sinkSet_ = false;
    keeping_ = false;
    return;
  }
  ShowCounters(frame_.Control().Counters());
  if (!sinkSet_ || !child || !child->List()) return;
  child_ = child;
  rows_ = std::make_unique<LiveTailRows>(frame_.Bench().Tree());
  model_ = new LiveTailModel(*rows_, this);  // owned by this object until the tail ends
  view_ = new LiveTailView(model_, child->List()->parentWidget());  // owned by the list's pane
  PutInPlaceOf(child->List(), view_);
  connect(view_, &LiveTailView::RowShown, this, &LiveCapture::ShowTailRow);
  tailTimer_.start();
}

void LiveCapture::Tick() {
  ShowCounters(frame_.Control().Counters());
  TakeTailFrames();
}

void LiveCapture::TakeTailFrames() {
  if (!rows_ || !model_) return;
  const bool follow = view_ ? view_->Following() : true;
  const int taken = queue_.Drain([this](const TailFrame& f) { rows_->Add(f); });
  if (taken == 0) return;
  const int removed = model_->TakeNewRows();
  if (view_) view_->ShowNewRows(follow, removed);
}

void LiveCapture::BeforeStop() { EndTail(); }

void LiveCapture::Stopped() {
  if (sinkSet_) frame_.Control().SetKeptFrameSink({});
  sinkSet_ = false;
  // The figures as the capture ended (the reader's close asked once more).
  if (counters_->isVisible()) ShowCounters(frame_.Control().Counters());
}

CChildFrame* LiveCapture::OpenKeptFile(CChildFrame* ringChild) {
  if (!keeping_) return nullptr;
  keeping_ = false;
  const CaptureFileStatus file = frame_.Control().FileStatus();
  if (file.path.empty() || file.frames == 0) return nullptr;  // nothing kept: the (empty) ring window stays
  const QString path = QString::fromStdString(file.path.string());
  if (file.Failed()) {
    // One pass over the text: a "%" in the reason or the path stays as it is.
    const QString text =
        Qs(kKeepFileFailed).arg(Qs(file.error), QDir::toNativeSeparators(path), QString::number(file.frames));
    frame_.ShowMessage(text.toStdString(), kCaptionError);
    return nullptr;
  }
  CChildFrame* opened = frame_.OpenPath(path);
  // The file's window lists what the ring's did and more: the ring's goes.
  if (opened && ringChild && ringChild != opened) ringChild->close();
  return opened;
}

void LiveCapture::EndTail() {
  tailTimer_.stop();
  if (child_) {
    // The decode and the bytes of a tail row go with the tail.
    if (CHexEditCtrl* hex = child_->HexEdit(); hex && !shownBlock_.empty()) {
      hex->Reset();
      hex->viewport()->update();
    }
    if (!shownBlock_.empty()) {
      child_->TreeModel()->Tree().clear();
      child_->TreeModel()->Rebuilt();
      frame_.SetFrameStatus(QString(), QString());
    }
    if (child_->List()) child_->List()->show();
  }
  if (view_) {
    view_->hide();
    view_->setModel(nullptr);
    view_->deleteLater();
  }
  view_ = nullptr;
  delete model_;
  model_ = nullptr;
  rows_.reset();
  shownBlock_.clear();
  child_ = nullptr;
}

// Selecting a tail row decodes it as selecting its packet-list row will.
void LiveCapture::ShowTailRow(int row) {
  if (!rows_ || !child_ || row < 0 || row >= model_->rowCount()) return;
  const LiveTailRows::Row& shown = rows_->at(row);
  // A copy: the tail drops its oldest rows while the byte pane shows this one.
  shownBlock_ = shown.block;
  const std::span<std::uint8_t> block(shownBlock_);
  DetailDecoder& decoder = frame_.Decoder();
  decoder.ResetVariableDefinitions(FrameBytes(block, shown.row.length), shown.row);
  decoder.DecodeFrameDetail(block, shown.row.length, shown.row, child_->TreeModel()->Tree());
  child_->ShowDecodeTree();
  CHexEditCtrl* hex = child_->HexEdit();
  hex->Reset();
  hex->SetData(block.first(std::size_t(shown.row.length)), true);
  hex->viewport()->update();
  const std::string time = shown.row.receiveTime;
  const std::size_t blank = time.find(' ');
  frame_.SetFrameStatus(
      Qs(kTotalFrameStatus).arg(shown.row.number).arg(rows_->at(rows_->size() - 1).row.number),
      Qs(kAcceptTimeStatus).arg(blank == std::string::npos ? QString() : Qs(time.substr(blank + 1))));
}

}  // namespace tramlet

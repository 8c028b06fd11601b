#include "ui/windows/CChildFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "common/Text.h"
#include "common/Messages.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CSwitchSplitterWnd.h"
#include "controls/EPlayLoad.h"
#include "capture/FileFrames.h"
#include "decode/detail/DetailDecoder.h"
#include "ui/windows/CaptureTools.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/FilterBar.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

// The splitter's kinds and the statistics tables they show.
constexpr StatsKind kKindTables[3] = {StatsKind::Hosts, StatsKind::Protocols, StatsKind::Ports};
constexpr const char* kKindNames[3] = {"Host_Table_List", "Protocol_List", "Port_List"};

// The first pane height: 260 pixels on screens where a maximised window is at
// least 680 pixels high, 188 on smaller ones.
int FirstPaneHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen && screen->availableGeometry().height() >= 680 ? 260 : 188;
}

// The capture window being activated at the moment. The MDI area restores a
// maximised window when another one is activated (the other one is then
// shown maximised): that restore is no Restore command of the user's.
QPointer<CChildFrame>& Activating() {
  static QPointer<CChildFrame> window;
  return window;
}

}  // namespace

RowsTask::RowsTask(ChildHost* host, int total) : host_(total >= kRowsTaskMinimum ? host : nullptr) {
  if (host_) host_->BeginRowsTask(total);
}

RowsTask::~RowsTask() {
  if (host_) host_->EndRowsTask();
}

void RowsTask::Report(int done) {
  last_ = done;
  host_->StepRowsTask(done);
}

void DecodeWindowFrame(DetailDecoder& decoder, CaptureWindow& window, const FrameRow& row, DecodeTree& out,
                       bool repair) {
  const int i = row.FrameIndex();
  if (i < 0 || i >= window.FrameCount()) {
    out.clear();
    return;
  }
  decoder.ResetVariableDefinitions(window.Bytes(i), row);
  if (repair || !window.InPlace()) {
    decoder.DecodeFrameDetail(window.EditableData(i), window.Length(i), row, out, repair);
    return;
  }
  // Read-only: a copy of the file's bytes in a block of the frame tables'
  // size, so the file's frame gets no overlay for being looked at.
  static std::vector<std::uint8_t> block;  // the user-interface thread only
  block.assign(std::size_t(kFrameDataAreaSize), 0);
  const FrameBytes bytes = window.Bytes(i);
  std::copy(bytes.frame().begin(), bytes.frame().end(), block.begin());
  decoder.DecodeFrameDetail(block, bytes.length(), row, out, false);
}

CChildFrame::CChildFrame(ChildHost& host, QWidget* parent) : QMdiSubWindow(parent), host_(host) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("CChildFrame"));
  listModel_ = new PacketListModel(window_, this);
  listModel_->SetHost(&host_);
  connect(listModel_, &PacketListModel::FileDamaged, this, &CChildFrame::CheckFileDamage);
  treeModel_ = new DecodeTreeModel(this);
  for (int k = 0; k < 3; ++k)
    statsModels_[k] = new StatsTableModel(window_.stats.Table(kKindTables[k]), this);

  auto* body = new QWidget(this);  // owned by the sub-window
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  outer_ = new CSwitchSplitterWnd(2, body);
  for (int k = 0; k < 3; ++k)
    outer_->AddKindView(k, [this, k](QWidget* parent) {
      stats_[k] = new StatsView(statsModels_[k], parent);  // owned by the splitter's pane
      stats_[k]->setObjectName(QString::fromLatin1(kKindNames[k]));
      stats_[k]->setAccessibleName(Qs(k == 0 ? kHostTableTab : k == 1 ? kProtocolTableTab : kPortTableTab));
      return stats_[k];
    });
  outer_->SetPane(0, 1, BuildPanes(outer_));
  layout->addWidget(outer_, 1);

  tabs_ = new CFolderTabCtrl(body);
  tabs_->Create(QRect(0, 0, 600, tabs_->TabHeight()), body, kChildTabsId, 0);
  for (std::string_view label : kChildTabLabels) tabs_->AddTab(Qs(label));
  tabs_->setFixedHeight(tabs_->TabHeight());
  tabs_->setAccessibleName(QStringLiteral("Capture window tabs"));
  layout->addWidget(tabs_);
  connect(tabs_, &CFolderTabCtrl::TabSelected, this,
          [this](int, int index, const CFolderTab*) { SelectTab(index); });
  setWidget(body);
  outer_->HideColumn(0);
  ShowTitle();

  // Connected before the MDI area connects its own handler, so the mark is
  // set when the area restores the window that was maximised.
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
    Activating() = this;
    QTimer::singleShot(0, [] { Activating() = nullptr; });
  });
  auto* next = new QShortcut(QKeySequence(Qt::Key_F6), this);  // owned by the window
  next->setContext(Qt::WidgetWithChildrenShortcut);
  connect(next, &QShortcut::activated, this, [this] { FocusNextPane(1); });
  auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);  // owned by the window
  previous->setContext(Qt::WidgetWithChildrenShortcut);
  connect(previous, &QShortcut::activated, this, [this] { FocusNextPane(-1); });
}

CChildFrame::~CChildFrame() = default;

QWidget* CChildFrame::BuildPanes(QWidget* parent) {
  auto* inner = new QSplitter(Qt::Vertical, parent);  // owned by the outer splitter
  inner->setObjectName(QStringLiteral("InnerSplitter"));
  list_ = new PacketListView(listModel_, inner);
  tree_ = new DecodeTreeView(treeModel_, inner);
  tree_->setItemDelegate(new DecodeLineDelegate(tree_));  // owned by the view
  bytes_ = new EPlayLoad(inner);
  bytes_->setObjectName(QStringLiteral("EPlayLoad"));
  bytes_->HexEdit()->setAccessibleName(QStringLiteral("EPlayLoad"));
  // The filter bar sits above the packet list, in the list's pane.
  auto* listPane = new QWidget(inner);  // owned by the splitter
  auto* listLayout = new QVBoxLayout(listPane);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  tools_ = new CaptureTools(*this, host_, listPane);  // owned by the window; its bar by the pane
  listLayout->addWidget(tools_->Bar());
  listLayout->addWidget(list_, 1);
  inner->addWidget(listPane);
  inner->addWidget(tree_);
  inner->addWidget(bytes_);
  const int h = FirstPaneHeight();
  inner->setSizes({h, h, h});
  connect(list_, &PacketListView::RowShown, this, &CChildFrame::OnRowShown);
  connect(list_, &PacketListView::ContextMenuWanted, this,
          [this](const QPoint& at) { host_.ShowListContextMenu(at); });
  connect(tree_, &DecodeTreeView::LineSelected, this, &CChildFrame::OnDecodeLine);
  connect(tree_, &DecodeTreeView::ContextMenuWanted, this,
          [this](const QPoint& at) { host_.ShowListContextMenu(at); });
  connect(bytes_->HexEdit(), &CHexEditCtrl::BytesChanged, this, [this] { OnBytesChanged(); });
  return inner;
}

CHexEditCtrl* CChildFrame::HexEdit() const { return bytes_->HexEdit(); }

void CChildFrame::ShowTitle() { setWindowTitle(Qs(window_.title)); }

void CChildFrame::ShowBuiltRows() { listModel_->ShowBuiltRows(); }

void CChildFrame::RowsBuilt() {
  ShowTitle();
  listModel_->ShowBuiltRows();
  for (StatsTableModel* m : statsModels_) m->Refresh();
  if (listModel_->rowCount() > 0) {
    list_->setFocus();
    // A file indexed in place may have had a row chosen while it was read:
    // its status then counts the rows listed at that moment, so it is shown
    // again over the whole file.
    const int chosen = list_->SelectionMark();
    if (!window_.InPlace() || chosen < 0) {
      list_->SetSelectionMark(0);
    } else if (chosen < listModel_->rowCount()) {
      ShowFrameStatus(listModel_->Row(chosen));
    }
  }
  CheckFileDamage();
}

void CChildFrame::SetIndexing(bool on) {
  listModel_->SetGrowing(on);
  tools_->Bar()->setEnabled(!on);
}

bool CChildFrame::Indexing() const { return listModel_->Growing(); }

void CChildFrame::CheckFileDamage() {
  if (damageSaid_ || !window_.InPlace() || !window_.file->Damaged()) return;
  damageSaid_ = true;
  host_.ShowMessage(Us(Qs(kFileChangedWhileOpen).arg(Qs(window_.title))), kCaptionError);
}

// ---- selecting a frame ------------------------------------------------------

void CChildFrame::SelectRow(int row) { list_->SetSelectionMark(row); }

int CChildFrame::SelectedRow() const { return list_->SelectionMark(); }

void CChildFrame::OnRowShown(int row) {
  if (row < 0 || row >= listModel_->rowCount()) return;
  const FrameRow shown = listModel_->Row(row);  // a copy: a file's next row may take its place
  const int i = shown.FrameIndex();
  if (i < 0 || i >= window_.FrameCount()) return;
  DecodeWindowFrame(host_.Decoder(), window_, shown, treeModel_->Tree(), repair_);
  ShowDecodeTree();
  highlight_.reset();
  ShowFrameStatus(shown);
  ShowFrameBytes(i, true);
  // The message is queued: a box shown here would run its own loop inside
  // the selection change.
  if (window_.InPlace() && !damageSaid_ && window_.file->Damaged())
    QTimer::singleShot(0, this, [this] { CheckFileDamage(); });
}

void CChildFrame::ShowDecodeTree() {
  // Every line shown, laid out once: the tree's one column takes the width
  // of the longest line as the expanded tree is laid out. The header's
  // resize would otherwise lay the tree out and paint it a second time,
  // after the paint that follows this select.
  const QSignalBlocker oneLayout(tree_->header());
  treeModel_->Rebuilt();
  tree_->expandAll();
}

void CChildFrame::ShowFrameStatus(const FrameRow& row) {
  const std::string text = Cp950ToUtf8(row.receiveTime);  // the record's own CP950 text
  const std::string_view time = text;
  const std::size_t blank = time.find(' ');
  const std::string_view ofDay =
      blank == std::string_view::npos ? std::string_view{} : time.substr(blank + 1);
  host_.SetFrameStatus(Qs(kTotalFrameStatus).arg(row.number).arg(listModel_->rowCount()),
                       Qs(kAcceptTimeStatus).arg(Qs(ofDay)));
}

void CChildFrame::ShowFrameBytes(int frameIndex, bool readOnly) {
  CHexEditCtrl* hex = bytes_->HexEdit();
  hex->Reset();
  std::span<std::uint8_t> block;
  if (readOnly && window_.InPlace()) {
    // The frame's bytes (an edit's, when it has one), copied: only an edit
    // gives a frame of the file an overlay.
    const FrameBytes bytes = window_.Bytes(frameIndex);
    shownBytes_.assign(bytes.frame().begin(), bytes.frame().end());
    block = shownBytes_;
  } else {
    block = window_.EditableData(frameIndex);
  }
  const std::size_t length =
      std::min<std::size_t>(block.size(), std::size_t(std::max<int>(0, window_.Length(frameIndex))));
  hex->SetData(block.first(length), readOnly);
  shownFrame_ = frameIndex;
  if (!readOnly) {
    editFlag_ = !editFlag_;
  } else if (editFlag_) {
    editFlag_ = false;
  }
  hex->viewport()->update();
}

void CChildFrame::OnBytesChanged() {
  // Typing changes the frame table's block in place; a delete or insert
  // gave the control a block of its own, which the frame's fixed length
  // cannot take: the frame shows its own bytes again.
  CHexEditCtrl* hex = bytes_->HexEdit();
  if (hex->OwnsData() && shownFrame_ >= 0) ShowFrameBytes(shownFrame_, false);
}

void CChildFrame::OnDecodeLine(const QModelIndex& index, bool byMouse) {
  const DecodeItem* item = treeModel_->Item(index);
  if (!item || shownFrame_ < 0) return;
  // The line carries its bytes from the decode; a line without bytes (or a
  // header chosen with the keyboard) leaves the highlight as it was.
  const std::optional<ByteRange> range = item->Selection(byMouse);
  if (!range) return;
  highlight_ = range;
  bytes_->HexEdit()->SetSel(range->start, range->end);
  bytes_->HexEdit()->viewport()->update();
}

void CChildFrame::SelectDecodeLine(int line, bool byMouse) {
  const QModelIndex index = treeModel_->LineIndex(line);
  if (!index.isValid()) return;
  if (tree_->currentIndex() == index) {
    OnDecodeLine(index, byMouse);
    return;
  }
  const QSignalBlocker quiet(tree_->selectionModel());
  tree_->setCurrentIndex(index);
  OnDecodeLine(index, byMouse);
}

// ---- commands ---------------------------------------------------------------

void CChildFrame::EditFrameBytes() {
  const int row = list_->SelectionMark();
  if (row < 0) return;
  ShowFrameBytes(listModel_->FrameIndexAt(row), false);
}

void CChildFrame::RefreshFrame() {
  const int row = list_->SelectionMark();
  if (listModel_->rowCount() == 0 || row < 0) return;
  repair_ = true;
  OnRowShown(row);
  repair_ = false;
  listModel_->RowChanged(row);  // the row is drawn again from the window
}

void CChildFrame::SaveAll() {
  bytes_->HexEdit()->SetReadOnly(false);
  listModel_->MarkAll();
}

void CChildFrame::SaveInverse() { listModel_->InvertMarks(); }

void CChildFrame::SaveSelect() { listModel_->MarkRows(list_->SelectedRows()); }

void CChildFrame::SaveInverseSelect() { listModel_->MarkRows(list_->InvertSelection()); }

void CChildFrame::SelectTab(int index) {
  if (index < 0 || index >= tabs_->TabCount()) return;
  tabs_->SelectTab(index);
  const int width = std::max(10, this->width());
  if (index == 0) {
    outer_->ShowColumn();
    outer_->HideColumn(0);
    outer_->setSizes({1, width});
  } else if (index <= 3) {
    outer_->ShowColumn();
    outer_->ShowKind(index - 1);
    outer_->HideColumn(1);
    outer_->setSizes({width, 1});
  }
  // "Statistics Graphics" changes no column and no view.
}

void CChildFrame::FocusNextPane(int step) {
  QWidget* const panes[] = {list_, tree_, bytes_->HexEdit()};
  constexpr int kPanes = 3;
  const QWidget* focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < kPanes && at < 0; ++i)
    if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus))) at = i;
  // From outside the three panes, F6 enters at the list, Shift+F6 at the bytes.
  const int to = at < 0 ? (step > 0 ? 0 : kPanes - 1) : (at + step + kPanes) % kPanes;
  panes[to]->setFocus(Qt::ShortcutFocusReason);
}

// ---- window events ----------------------------------------------------------

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (host_.CaptureRunning()) {
    host_.ShowMessage(kCloseDuringCapture, kCaptionWarning);
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

void CChildFrame::changeEvent(QEvent* event) {
  QMdiSubWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // A window the user restores from maximised or minimised comes back at
  // 400 x 500 in the top-left corner; one the MDI area restores because
  // another window takes its place keeps its own place.
  if ((change->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
      !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) && RestoredByUser())
    setGeometry(0, 0, 400, 500);
}

bool CChildFrame::RestoredByUser() const {
  const CChildFrame* activating = Activating();
  return activating == nullptr || activating == this;
}

}  // namespace tramlet

#include "ui/windows/PacketGeneratorDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "capture/CaptureControl.h"
#include "controls/CFolderTabCtrl.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/ControlFonts.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/GuiThreadCall.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

constexpr int kListFontHeight = 12;  // the main frame's list font
constexpr int kTabStringId = 61449;  // "Packet List", "Packet new frame"
constexpr int kFrameListId = 10028;
constexpr int kHexEditId = 10018;
constexpr int kTabsId = 26588;
constexpr int kClientWidth = 560;
constexpr int kClientHeight = 304;
constexpr int kTabsTop = 246;
constexpr int kTabsHeight = 16;
constexpr int kTimerMs = 100;
constexpr int kContinuousRange = 12;
const QColor kInvalidBackground(255, 214, 214);  // a field whose value is refused

// The leading decimal number of a text, as the dialogs read their edits
// (0 when there is none; limited to the int range).
long DecimalValue(const QString& text) {
  const std::string s = Us(text.trimmed());
  errno = 0;
  const long v = std::strtol(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return v < 0 ? INT_MIN : INT_MAX;
  return std::clamp<long>(v, INT_MIN, INT_MAX);
}

QLabel* Label(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);  // owned by the dialog
  if (buddy) label->setBuddy(buddy);
  return label;
}

}  // namespace

// The frame list's rows: the marked rows of a capture window's packet list,
// in its order (a display filter's hidden rows are not listed), with its
// "No.", address, length and summary columns, its colours and headers, and
// no check boxes.
class MarkedRowsModel : public QSortFilterProxyModel {
 public:
  MarkedRowsModel(PacketListModel* rows, QObject* parent) : QSortFilterProxyModel(parent), rows_(rows) {
    setSourceModel(rows);
  }

  // The frame index of list row `row`.
  int FrameIndex(int row) const {
    const int sourceRow = mapToSource(index(row, 0)).row();
    return rows_ && sourceRow >= 0 ? rows_->FrameIndexAt(sourceRow) : -1;
  }

  QVariant data(const QModelIndex& at, int role) const override {
    if (role == Qt::CheckStateRole) return {};
    // A cut-off cell shows its whole text as a tip.
    if (role == Qt::ToolTipRole) role = Qt::DisplayRole;
    return QSortFilterProxyModel::data(at, role);
  }
  Qt::ItemFlags flags(const QModelIndex& at) const override {
    return QSortFilterProxyModel::flags(at) & ~Qt::ItemIsUserCheckable;
  }

 protected:
  // The mark is read without building the row (a file listed in place
  // builds rows on demand).
  bool filterAcceptsRow(int sourceRow, const QModelIndex& parent) const override {
    return !parent.isValid() && rows_ && rows_->Window().MarkAt(rows_->CoreRow(sourceRow)) == 1;
  }
  bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override {
    return sourceColumn >= kColNumber && sourceColumn <= kColSummary;
  }

 private:
  QPointer<PacketListModel> rows_;  // goes with its window
};

// ---- the packet size dialog -------------------------------------------------

CPacketSizeDlg::CPacketSizeDlg(MessageSink message, QWidget* parent)
    : QDialog(parent), message_(std::move(message)) {
  setObjectName(QStringLiteral("PacketSizeDialog"));
  setWindowTitle(Qs(kPacketSizeTitle));
  setAccessibleName(Qs(kPacketSizeTitle).trimmed());
  auto* group = new QGroupBox(QStringLiteral("New Packet Size ( 64 - 1514 )"), this);
  group->setAccessibleName(group->title());
  group->setGeometry(8, 6, 214, 58);
  edit_ = new QLineEdit(QStringLiteral("64"), group);
  edit_->setObjectName(QStringLiteral("PacketSizeEdit"));
  edit_->setAccessibleName(QStringLiteral("New Packet Size ( 64 - 1514 ) Byte"));
  edit_->setGeometry(20, 24, 110, 22);
  auto* unit = Label(QStringLiteral("Byte"), edit_, group);
  unit->setGeometry(138, 24, 50, 22);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("PacketSizeOk"));
  ok_->setAccessibleName(QStringLiteral("OK"));
  ok_->setGeometry(36, 74, 75, 23);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("PacketSizeCancel"));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  cancel_->setGeometry(122, 74, 75, 23);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(ok_, &QPushButton::clicked, this, &CPacketSizeDlg::OnOk);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    chosen_ = 0;
    reject();
  });
  setFixedSize(230, 106);
}

void CPacketSizeDlg::OnOk() {
  const long v = DecimalValue(edit_->text());
  if (v < kNewFrameMinSize || v > kNewFrameMaxSize) {
    chosen_ = 0;
    edit_->setText(QStringLiteral("64"));
    if (message_) message_(kPacketSizeRefused, kPacketSizeCaption);
    return;
  }
  chosen_ = int(v);
  accept();
}

void CPacketSizeDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape end the dialog without taking the size.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      chosen_ = 0;
      reject();
      return;
    default: QDialog::keyPressEvent(event);
  }
}

// ---- the generator ------------------------------------------------------------

struct CPacketGeneratorDlg::SendState {
  GeneratorSettings settings;
};

CPacketGeneratorDlg::CPacketGeneratorDlg(CaptureControl& control, CChildFrame* source, MessageSink message,
                                         QWidget* parent)
    : QDialog(parent),
      control_(control),
      source_(source),
      message_(std::move(message)),
      state_(std::make_shared<SendState>()),
      gate_(std::make_shared<GuiThreadCall>(this)) {
  setObjectName(QStringLiteral("PacketGeneratorDialog"));
  setWindowTitle(Qs(kGeneratorTitle));
  setAccessibleName(Qs(kGeneratorTitle).trimmed());
  BuildControls();

  GeneratorSettings& s = state_->settings;
  s.passesWanted = 0;  // the check box starts cleared
  s.noListFrames = !source || !source->ListModel() || source->ListModel()->ShownRows() == 0;
  ListMarkedRows(source);
  const int tab = s.noListFrames ? 1 : 0;
  tabs_->SelectTab(tab);
  SelectMode(tab);

  timer_.setInterval(kTimerMs);
  connect(&timer_, &QTimer::timeout, this, &CPacketGeneratorDlg::OnTimer);
}

CPacketGeneratorDlg::~CPacketGeneratorDlg() {
  // A send still running ends after its pass; its settings stay with it (its
  // end handle shares them).
  if (sending_) state_->settings.stopRequest.store(true);
  // Then a send thread waiting for a box of this dialog is let go (it sees
  // the stop request when its pass ends), and its end is no longer reported
  // here.
  gate_->Close();
}

const GeneratorSettings& CPacketGeneratorDlg::Settings() const { return state_->settings; }

void CPacketGeneratorDlg::BuildControls() {
  setFixedSize(kClientWidth, kClientHeight);
  auto named = [](QWidget* w, const char* objectName, const QString& accessible) {
    w->setObjectName(QLatin1String(objectName));
    w->setAccessibleName(accessible);
  };

  passes_ = new QLineEdit(QStringLiteral("1"), this);  // all controls owned by the dialog
  named(passes_, "GeneratorPasses", QStringLiteral("次數"));
  passes_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), passes_));
  Label(QStringLiteral("次數 :"), passes_, this)->setGeometry(10, 10, 50, 22);
  passes_->setGeometry(60, 10, 70, 22);

  pause_ = new QLineEdit(QStringLiteral("1"), this);
  named(pause_, "GeneratorPause", QStringLiteral("間隔時間 (秒)"));
  Label(QStringLiteral("間隔時間 :"), pause_, this)->setGeometry(146, 10, 80, 22);
  pause_->setGeometry(226, 10, 70, 22);
  Label(QStringLiteral("秒"), pause_, this)->setGeometry(300, 10, 20, 22);
  connect(pause_, &QLineEdit::textChanged, this, &CPacketGeneratorDlg::CheckPause);

  continuous_ = new QCheckBox(QStringLiteral("連續傳送"), this);
  named(continuous_, "GeneratorContinuous", QStringLiteral("連續傳送"));
  continuous_->setGeometry(336, 10, 110, 22);
  connect(continuous_, &QCheckBox::toggled, this, &CPacketGeneratorDlg::OnContinuous);

  sizeText_ = new QLabel(QStringLiteral("Packet Size = 0"), this);
  named(sizeText_, "GeneratorSizeText", QStringLiteral("Packet Size"));
  sizeText_->setGeometry(10, 40, 200, 22);

  sizeButton_ = new QPushButton(QStringLiteral("Packet  Size"), this);
  named(sizeButton_, "GeneratorSizeButton", QStringLiteral("Packet Size"));
  sizeButton_->setGeometry(226, 40, 96, 23);
  connect(sizeButton_, &QPushButton::clicked, this, &CPacketGeneratorDlg::OnPacketSize);

  send_ = new QPushButton(QStringLiteral("Send"), this);
  named(send_, "GeneratorSend", QStringLiteral("Send"));
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  named(stop_, "GeneratorStop", QStringLiteral("Stop"));
  quit_ = new QPushButton(QStringLiteral("Quit"), this);
  named(quit_, "GeneratorQuit", QStringLiteral("Quit"));
  int x = kClientWidth - 6 - 3 * 75 - 2 * 8;
  for (QPushButton* b : {send_, stop_, quit_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(x, kClientHeight - 34, 75, 23);
    x += 83;
  }
  connect(send_, &QPushButton::clicked, this, &CPacketGeneratorDlg::OnSend);
  connect(stop_, &QPushButton::clicked, this, &CPacketGeneratorDlg::OnStop);
  connect(quit_, &QPushButton::clicked, this, &CPacketGeneratorDlg::OnQuit);

  progress_ = new CShadedProgressCtrl(this);
  named(progress_, "GeneratorProgress", QStringLiteral("Progress"));
  progress_->setGeometry(6, kClientHeight - 33, send_->x() - 14, 21);
  progress_->hide();

  // The frame list and the hex editor share one rectangle; the tabs below it
  // choose between them.
  const QRect area(6, 70, kClientWidth - 12, kClientHeight - 70 - 58);
  list_ = new QTableView(this);
  named(list_, "GeneratorFrameList", QStringLiteral("Packet List"));
  list_->setGeometry(area);
  list_->setFont(CourierFont(kListFontHeight));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(list_->font()).height() + 4);
  list_->horizontalHeader()->setSectionsClickable(false);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setProperty("controlId", kFrameListId);

  hex_ = new CHexEditCtrl(this);
  named(hex_, "GeneratorHexEdit", QStringLiteral("Packet new frame"));
  hex_->SetControlId(kHexEditId);
  hex_->setGeometry(area);
  hex_->SetData({}, true);
  connect(hex_, &CHexEditCtrl::BytesChanged, this, [this](bool) {
    if (state_->settings.mode == kGeneratorModeNewFrame) ShowSizeText(hex_->Length());
  });

  tabs_ = new CFolderTabCtrl(this);
  tabs_->Create(QRect(6, kTabsTop, kClientWidth - 12, kTabsHeight), this, kTabsId, 0);
  tabs_->Load(kTabStringId);
  named(tabs_, "GeneratorTabs", QStringLiteral("Packet List / Packet new frame"));
  connect(tabs_, &CFolderTabCtrl::TabSelected, this,
          [this](int, int index, const CFolderTab*) { SelectMode(index); });
}

void CPacketGeneratorDlg::ListMarkedRows(CChildFrame* source) {
  if (!source || !source->ListModel()) return;
  marked_ = new MarkedRowsModel(source->ListModel(), this);  // owned by the dialog
  list_->setModel(marked_);
  for (int c = kColNumber; c <= kColSummary; ++c) list_->setColumnWidth(c, PacketColumnWidth(c));
}

std::vector<int> CPacketGeneratorDlg::ListedFrames() const {
  std::vector<int> frames;
  if (!marked_) return frames;
  const int rows = marked_->rowCount();
  frames.reserve(std::size_t(rows));
  for (int r = 0; r < rows; ++r)
    if (const int i = marked_->FrameIndex(r); i >= 0) frames.push_back(i);
  return frames;
}

GeneratorControls CPacketGeneratorDlg::Controls() const {
  const GeneratorSettings& s = state_->settings;
  return DeriveGeneratorControls(
      {.sending = sending_,
       .mode = s.mode,
       .noListFrames = s.noListFrames,
       .newFrameSized = chosenSize_ >= kNewFrameMinSize && chosenSize_ <= kNewFrameMaxSize,
       .continuous = continuous_->isChecked()});
}

void CPacketGeneratorDlg::ApplyControls() {
  const GeneratorControls c = Controls();
  send_->setEnabled(c.send);
  stop_->setEnabled(c.stop);
  quit_->setEnabled(c.quit);
  sizeButton_->setEnabled(c.packetSize);
  continuous_->setEnabled(c.continuous);
  passes_->setEnabled(c.passes);
  pause_->setEnabled(c.pause);
  list_->setEnabled(c.frameList);
}

void CPacketGeneratorDlg::SelectMode(int tab) {
  if (tab < 0 || tab > 1 || sending_) return;
  GeneratorSettings& s = state_->settings;
  s.mode = GeneratorMode(tab);
  tabs_->SelectTab(tab);
  if (tab == 0) {
    list_->show();
    hex_->hide();
    sizeText_->clear();
  } else {
    list_->hide();
    hex_->show();
    // The frame the editor holds (an edit may have changed its length).
    ShowSizeText(frameBytes_.empty() ? chosenSize_ : hex_->Length());
  }
  ApplyControls();
}

void CPacketGeneratorDlg::ShowSizeText(int size) {
  sizeText_->setText(QStringLiteral("Packet Size = %1").arg(size));
}

void CPacketGeneratorDlg::OnContinuous(bool checked) {
  state_->settings.passesWanted = checked ? kGeneratorContinuous : 0;
  ApplyControls();
}

void CPacketGeneratorDlg::OnPacketSize() {
  if (!Controls().packetSize) return;
  CPacketSizeDlg dialog(message_, this);
  int chosen = 0;
  if (askSize_) {
    chosen = askSize_(dialog);
  } else {
    dialog.exec();
    chosen = dialog.ChosenSize();
  }
  // Cancel (or no size) keeps the frame sized before and its typed bytes.
  if (chosen < kNewFrameMinSize || chosen > kNewFrameMaxSize) return;
  if (sending_) return;  // the state after the dialog's own event loop
  chosenSize_ = chosen;
  // The hex editor leaves the old block before it is released.
  hex_->SetData({}, true);
  frameBytes_.assign(std::size_t(chosenSize_), 0);
  ApplyControls();
  hex_->SetData(frameBytes_, false);
  hex_->viewport()->update();
  ShowSizeText(chosenSize_);
}

void CPacketGeneratorDlg::CheckPause() {
  pauseValid_ = ParseGeneratorPause(Us(pause_->text())).has_value();
  QPalette palette = pause_->palette();
  palette.setColor(QPalette::Base, pauseValid_ ? this->palette().color(QPalette::Base) : kInvalidBackground);
  pause_->setPalette(palette);
  pause_->setProperty("invalid", !pauseValid_);
  const QString reason = pauseValid_ ? QString() : Qs(kPauseRefused);
  pause_->setToolTip(reason);
  pause_->setAccessibleDescription(reason);
}

void CPacketGeneratorDlg::OnSend() {
  if (!Controls().send) return;
  const std::optional<std::int16_t> pause = ParseGeneratorPause(Us(pause_->text()));
  if (!pause) {
    // A pause the setting cannot hold is refused, not cut to the longest.
    CheckPause();
    pause_->setFocus();
    pause_->selectAll();
    if (message_) message_(kPauseRefused, kPacketSizeCaption);
    return;
  }
  GeneratorSettings& s = state_->settings;
  const QColor menu = palette().color(QPalette::Window);
  const QColor highlight = palette().color(QPalette::Highlight);
  progress_->SetBkColor(menu);
  progress_->ModifyStyle(CShadedProgressCtrl::kReverse, 0);
  if (s.passesWanted != kGeneratorContinuous) {
    progress_->SetShadingColors({highlight, menu});
    progress_->ModifyStyle(CShadedProgressCtrl::kMovingBlock | CShadedProgressCtrl::kShadeBarOnly, 0);
    progress_->SetBarText(QStringLiteral("傳送次數 = %d"), CShadedProgressCtrl::kShowPosition);
    s.passesWanted = int(std::max<long>(0, DecimalValue(passes_->text())));
    progress_->SetRange(0, s.passesWanted);
  } else {
    progress_->SetShadingColors({menu, highlight});
    progress_->ModifyStyle(0, CShadedProgressCtrl::kMovingBlock | CShadedProgressCtrl::kShadeBarOnly);
    progress_->SetRange(0, kContinuousRange);
    progress_->SetBarText(QStringLiteral("0"), CShadedProgressCtrl::kShowTextOnly);
  }
  timer_.start();
  s.pauseMs = *pause;
  progress_->SetStep(1);
  progress_->SetPos(0);

  // What this send sends: the new frame as the hex editor holds it (an edit
  // may have given the editor a block of its own), or the listed frames of
  // the source window as they are now.
  const std::span<const std::uint8_t> typed = hex_->Data();
  s.newFrame.assign(typed.begin(), typed.end());
  s.listFrames = ListedFrames();
  // Read while the send starts (the frames are copied then), on this thread.
  s.frames = [source = source_](int i) -> FrameBytes {
    if (!source) return {};
    const CaptureWindow& window = source->Core();
    return i >= 0 && i < window.FrameCount() ? window.Bytes(i) : FrameBytes();
  };
  s.passesDone.store(0);
  // A failed write waits for its box: the thread is held (no flood of
  // boxes), and Stop, which stays usable while the box is up, is read after.
  std::shared_ptr<GuiThreadCall> gate = gate_;
  // The settings themselves hold this report: it cannot own them too. The
  // send's end handle below keeps them alive while it runs.
  const std::atomic<bool>* stop = &s.stopRequest;
  s.sendFailedReport = [this, gate, stop](std::string_view text, std::string_view caption) {
    const QString t = Qs(text), c = Qs(caption);
    gate->RunAndWait([this, t, c](const GuiThreadCall::Finish& finish) { ShowSendFailed(t, c, finish); },
                     *stop);
  };

  sending_ = true;
  ApplyControls();
  progress_->show();

  const unsigned send = ++sendCount_;
  // The end of the send is reported on this dialog's thread, never once the
  // dialog has gone. The send thread keeps this handle until it has ended,
  // and with it the settings it reads and writes (the stop request, the
  // passes done): a dialog that goes while it runs leaves them to it.
  std::shared_ptr<SendState> state = state_;
  const bool started =
      control_.StartSend(s, [gate, state, this, send] { gate->Post([this, send] { ReturnToIdle(send); }); });
  // An adapter that could not be opened (or is still held) leaves nothing
  // running: the dialog is idle again at once.
  if (!started) ReturnToIdle(send);
}

void CPacketGeneratorDlg::ShowSendFailed(const QString& text, const QString& caption,
                                         const std::function<void()>& finish) {
  auto* box =
      new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);  // owned by the dialog
  box->setObjectName(QStringLiteral("GeneratorSendFailedBox"));
  box->setAccessibleName(caption);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QDialog::finished, box, [finish] { finish(); });
  connect(box, &QObject::destroyed, [finish] { finish(); });
  box->show();
}

void CPacketGeneratorDlg::OnTimer() {
  const GeneratorSettings& s = state_->settings;
  const int done = s.passesDone.load();
  if (s.passesWanted != kGeneratorContinuous) {
    progress_->SetPos(done);
  } else {
    progress_->SetBarText(QStringLiteral("傳 送 個 數 = %1").arg(done), CShadedProgressCtrl::kShowTextOnly);
    progress_->StepIt();
  }
}

void CPacketGeneratorDlg::OnStop() {
  if (!sending_) return;
  state_->settings.stopRequest.store(true);
  timer_.stop();
}

void CPacketGeneratorDlg::ReturnToIdle(unsigned send) {
  if (!sending_ || send != sendCount_) return;
  sending_ = false;
  timer_.stop();
  const GeneratorSettings& s = state_->settings;
  if (s.passesWanted != kGeneratorContinuous) {
    progress_->SetPos(s.passesWanted);
  } else {
    progress_->SetBarText(QStringLiteral("傳 送 個 數 = %1").arg(s.passesDone.load()),
                          CShadedProgressCtrl::kShowTextOnly);
  }
  ApplyControls();
  progress_->hide();
  emit SendEnded();
}

void CPacketGeneratorDlg::OnQuit() {
  if (!Controls().quit) return;
  hex_->SetData({}, true);
  frameBytes_.clear();
  state_->settings.newFrame.clear();
  accept();
}

void CPacketGeneratorDlg::reject() {
  // The window's close: only while Quit could be pressed.
  if (!Controls().quit) return;
  hex_->SetData({}, true);
  frameBytes_.clear();
  state_->settings.newFrame.clear();
  QDialog::reject();
}

void CPacketGeneratorDlg::closeEvent(QCloseEvent* event) {
  if (!Controls().quit) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CPacketGeneratorDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape do nothing here.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

}  // namespace tramlet

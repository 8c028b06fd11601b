/*
 * Connects the filter bar, Search and Copy of one capture window to its child frame's packet list,
 * decode tree and byte pane. The constructor builds the bar and the byte-format menu under the
 * list's pane and wires the bar's requests to ApplyFilter, ClearFilter, SetStatsOfDisplayed and
 * Find. It also filters the key events of the three panes so Ctrl+C copies from whichever pane
 * receives it. Filtering gives the list model a shared compiled filter, reselects the frame that
 * was shown, then refreshes the "Displayed" text and the statistics tables. Long passes over rows
 * run under a RowsTask so the host can show progress, and every copy puts plain text and CSV on
 * the clipboard together.
 */
#include "ui/windows/CaptureTools.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

#include "capture/CopyText.h"
#include "capture/FrameSearch.h"
#include "controls/CHexEditCtrl.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/summary/RowBuilder.h"
#include "filter/DisplayFilter.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/FilterBar.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/StatsTableModel.h"

namespace tramlet {
namespace {

// Maps statistics model slots 0, 1 and 2 to the hosts, protocols and ports tables. RefreshStats
// fills the three models in this order.
constexpr StatsKind kKindTables[3] = {StatsKind::Hosts, StatsKind::Protocols, StatsKind::Ports};

bool IsCopyKey(const QEvent* event) {
  // ShortcutOverride is matched as well as KeyPress. A pane that accepts the override keeps Ctrl+C
  // away from any menu shortcut, and the KeyPress that follows does the copy.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  return static_cast<const QKeyEvent*>(event)->matches(QKeySequence::Copy);
}

bool Within(const QWidget* widget, const QWidget* focus) {
  // True when focus is the widget itself or anything inside it, such as the tree's viewport. False
  // when either pointer is null.
  return focus && widget && (focus == widget || widget->isAncestorOf(focus));
}

}  // namespace

CaptureTools::CaptureTools(CChildFrame& child, ChildHost& host, QWidget* barParent)
    : QObject(&child), child_(child), host_(host) {
  bar_ = new FilterBar(barParent);  // owned by the list's pane
  connect(bar_, &FilterBar::ApplyRequested, this, [this](const QString& text) { ApplyFilter(text); });
  connect(bar_, &FilterBar::ClearRequested, this, &CaptureTools::ClearFilter);
  connect(bar_, &FilterBar::StatsOptionChanged, this, &CaptureTools::SetStatsOfDisplayed);
  connect(bar_, &FilterBar::FindRequested, this, [this](bool forward) { Find(forward); });

  bytesMenu_ = new QMenu(barParent);  // owned by the list's pane
  bytesMenu_->setObjectName(QStringLiteral("CopyBytesMenu"));
  const struct {
    const char* label;
    BytesFormat format;
  } kFormats[] = {{"Copy as Hex", BytesFormat::Hex},
                  {"Copy as Text", BytesFormat::Text},
                  {"Copy as C Array", BytesFormat::CArray}};
  for (const auto& f : kFormats) {
    QAction* a = bytesMenu_->addAction(QString::fromLatin1(f.label));
    // The format is captured by value because kFormats exists only while the constructor runs.
    const BytesFormat format = f.format;
    // Queued: the copy runs after the menu's own loop has returned.
    connect(
        a, &QAction::triggered, this, [this, format] { CopyBytes(format); }, Qt::QueuedConnection);
  }

  // Ctrl+C in the list and the decode tree copies their selection; in the
  // byte pane it copies the selected bytes as hex while the bytes are shown
  // read-only (an editable byte pane keeps its own clipboard keys).
  child_.List()->installEventFilter(this);
  child_.Tree()->installEventFilter(this);
  child_.HexEdit()->installEventFilter(this);
}

CaptureTools::~CaptureTools() = default;

bool CaptureTools::eventFilter(QObject* watched, QEvent* event) {
  // Every event other than the copy key goes unchanged to the base filter.
  if (!IsCopyKey(event)) return QObject::eventFilter(watched, event);
  // An editable byte pane gets the copy key untouched: returning false lets the control handle it
  // with its own keys.
  if (watched == child_.HexEdit() && !child_.HexEdit()->ReadOnly()) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // the key comes to the pane, not to a menu shortcut
    return true;
  }
  // The watched object decides what is copied. Anything that is not the list or the tree is the
  // byte pane, which copies hex.
  if (watched == child_.List()) {
    CopyRows();
  } else if (watched == child_.Tree()) {
    CopyDecodeLine();
  } else {
    CopyBytes(BytesFormat::Hex);
  }
  return true;
}

// ---- display filter ---------------------------------------------------------

int CaptureTools::DisplayedRows() const { return child_.ListModel()->rowCount(); }

int CaptureTools::TotalRows() const { return child_.ListModel()->ShownRows(); }

bool CaptureTools::ApplyFilter(const QString& text) {
  FilterError error;
  std::optional<DisplayFilter> compiled = DisplayFilter::Compile(text.toStdString(), error);
  if (!compiled) return false;          // the bar shows why; the list stays as it is
  if (child_.Indexing()) return false;  // the rows still grow
  // The shown frame is held as a 1-based frame number, with 0 meaning none, because row indexes
  // change once the filter hides rows. For example, if row 3 shows frame index 41, this holds 42,
  // and SelectFrameRow then looks up index 41 in the filtered list.
  const int shownFrame =
      child_.SelectedRow() >= 0 ? child_.ListModel()->FrameIndexAt(child_.SelectedRow()) + 1 : 0;
  // A filter that keeps every row is stored as null, just as after ClearFilter. ShowDisplayed then
  // shows no "Displayed" text and RefreshStats goes back to the full tables. Any other filter is
  // shared with the list model.
  filter_ = compiled->KeepsAll() ? nullptr : std::make_shared<const DisplayFilter>(std::move(*compiled));
  child_.ListModel()->SetDisplayFilter(filter_);
  if (shownFrame > 0) {
    SelectFrameRow(shownFrame);
  } else if (child_.ListModel()->rowCount() > 0) {
    child_.SelectRow(0);
  }
  ShowDisplayed();
  RefreshStats();
  return true;
}

void CaptureTools::ClearFilter() {
  // While a file is being indexed, the filter stays as it is and the call does nothing.
  if (child_.Indexing()) return;
  const int shownFrame =
      child_.SelectedRow() >= 0 ? child_.ListModel()->FrameIndexAt(child_.SelectedRow()) + 1 : 0;
  filter_.reset();
  child_.ListModel()->SetDisplayFilter(nullptr);
  if (shownFrame > 0) {
    SelectFrameRow(shownFrame);
  } else if (child_.ListModel()->rowCount() > 0) {
    child_.SelectRow(0);
  }
  ShowDisplayed();
  RefreshStats();
}

void CaptureTools::SelectFrameRow(int frameNumber) {
  const PacketListModel* model = child_.ListModel();
  // frameNumber is 1-based, but the model looks up the 0-based index. The lookup gives a negative
  // row when that frame is not displayed.
  const int row = model->ModelRowOfFrame(frameNumber - 1);
  // The frame that was shown may be hidden now: the first displayed row.
  if (row >= 0) {
    child_.SelectRow(row);
  } else if (model->rowCount() > 0) {
    child_.SelectRow(0);
  }
}

void CaptureTools::ShowDisplayed() {
  // Without a filter the text is empty, which clears both the bar's status and the host's status
  // pane 0.
  const QString text = filter_ ? DisplayedStatus(DisplayedRows(), TotalRows()) : QString();
  bar_->SetFilterStatus(text);
  host_.ShowStatusText(text);
}

void CaptureTools::SetStatsOfDisplayed(bool on) {
  statsOfDisplayed_ = on;
  RefreshStats();
}

void CaptureTools::RefreshStats() {
  RowBuilder* builder = host_.Builder();
  CaptureWindow& window = child_.Core();
  // The full tables are shown unless all three conditions hold: the option is on, a filter is set
  // and the host has a row builder. In that case any earlier displayed-row tables are dropped.
  if (!statsOfDisplayed_ || !filter_ || !builder) {
    displayedStats_.reset();
    for (int k = 0; k < 3; ++k) child_.StatsModel(k)->SetTable(window.stats.Table(kKindTables[k]));
    return;
  }
  // The tables as the rows would have built them: frames in the order they
  // were listed, each counted with what its row builder learns of it.
  auto stats = std::make_unique<StatisticsTables>();
  // The progress total is every row, hidden ones included, because the visit steps through all
  // rows and only skips the hidden ones.
  RowsTask task(&host_, window.RowCount());
  VisitRows(
      window,
      [&](int, const FrameRow& row, const FrameBytes& bytes) {
        // Hidden rows are skipped for counting but still move the progress bar.
        if (!row.displayed) return;
        FrameRow rebuilt;
        RowFacts facts;
        // Each row is rebuilt only for the facts the builder learns from it. The rebuilt FrameRow
        // is discarded, and Update counts the stored row together with those facts.
        builder->BuildFrameRow(bytes, row.receiveTime, row.FrameIndex(), rebuilt, facts);
        stats->Update(row, facts);
      },
      [&task](int done, int) { task.Step(done); });
  for (int k = 0; k < 3; ++k) child_.StatsModel(k)->SetTable(stats->Table(kKindTables[k]));
  // The built tables replace any earlier displayed-row tables. They are dropped again when the
  // full tables come back.
  displayedStats_ = std::move(stats);
}

// ---- search -----------------------------------------------------------------

void CaptureTools::Report(const QString& text) {
  // The same text goes to the bar and to status pane 0. An empty text clears both.
  bar_->SetFindStatus(text);
  host_.ShowStatusText(text);
}

bool CaptureTools::Find(bool forward) {
  // An empty find box opens the bar for a query instead of searching, and the answer is false.
  if (bar_->FindEdit()->text().isEmpty()) {
    bar_->ShowForFind();
    return false;
  }
  return Find(bar_->Kind(), bar_->FindEdit()->text(), forward);
}

bool CaptureTools::Find(SearchKind kind, const QString& text, bool forward) {
  FilterError error;
  const std::optional<SearchQuery> query = MakeSearchQuery(kind, text.toStdString(), error);
  // A query that does not parse is reported with the parser's reason, and the selection stays
  // where it was.
  if (!query) {
    Report(QStringLiteral("Cannot search: %1").arg(QString::fromStdString(error.reason)));
    return false;
  }
  const PacketListModel* model = child_.ListModel();
  CaptureWindow& window = child_.Core();
  const int count = model->rowCount();
  // A frame-number search looks up the frame's row directly, with no pass over the rows. A frame
  // that is not displayed is reported as not in the list.
  if (kind == SearchKind::Number) {
    const int r = model->ModelRowOfFrame(query->number - 1);
    if (r >= 0) {
      child_.SelectRow(r);
      Report(QString());
      return true;
    }
    Report(QStringLiteral("Frame %1 is not in the list").arg(query->number));
    return false;
  }
  DetailDecoder& decoder = host_.Decoder();
  // Rows are decoded the same way as when they are selected, so a field search sees the frame's
  // bytes as the window holds them.
  const DecodeRowFn decode = [&decoder, &window](const FrameRow& row, DecodeTree& out) {
    DecodeWindowFrame(decoder, window, row, out);
  };
  RowsTask task(&host_, count);
  int tested = 0;
  // FindRow starts from the selected row. The predicate counts every row it tests so the progress
  // bar moves during the search.
  const SearchHit hit = FindRow(count, child_.SelectedRow(), forward, [&](int r) {
    task.Step(++tested);
    const FrameRow row = model->Row(r);  // a copy: the decode may read another row
    return RowAnswers(*query, window, row, decode);
  });
  if (hit.row < 0) {
    Report(QStringLiteral("Not found: %1").arg(text));
    return false;
  }
  child_.SelectRow(hit.row);
  // A hit reached after wrapping says so for the direction searched. A plain hit clears the
  // status.
  Report(!hit.wrapped ? QString()
         : forward    ? QStringLiteral("Search passed the last frame and went on from the first")
                      : QStringLiteral("Search passed the first frame and went on from the last"));
  return true;
}

// ---- copy -------------------------------------------------------------------

void CaptureTools::PutOnClipboard(const std::string& text, const std::string& csv) {
  auto* mime = new QMimeData;  // owned by the clipboard
  mime->setText(QString::fromStdString(text));
  // The same content is offered twice: as plain text, and as text/csv for targets that read that
  // type.
  mime->setData(QStringLiteral("text/csv"), QByteArray::fromStdString(csv));
  QApplication::clipboard()->setMimeData(mime);
}

bool CaptureTools::CopyFromFocus(bool askFormat) {
  // The child frame's focusWidget is the last widget inside the frame that was given focus.
  const QWidget* focus = child_.focusWidget();
  if (Within(child_.Tree(), focus)) return CopyDecodeLine();
  if (Within(child_.HexEdit(), focus)) {
    // Without askFormat, the copy is hex. With it, the menu's queued action does the copy later,
    // so true here only means the menu was shown.
    if (!askFormat) return CopyBytes(BytesFormat::Hex);
    bytesMenu_->popup(QCursor::pos());
    return true;
  }
  // If focus is in neither the tree nor the byte pane, or nowhere, Copy falls back to the list's
  // selected rows.
  return CopyRows();
}

bool CaptureTools::CopyRows() {
  const std::vector<int> selected = child_.List()->SelectedRows();
  if (selected.empty()) return false;
  // Copies: a file's rows are built on demand, one at a time.
  std::vector<FrameRow> copies;
  copies.reserve(selected.size());
  for (int r : selected) copies.push_back(child_.ListModel()->Row(r));
  std::vector<const FrameRow*> rows;
  rows.reserve(copies.size());
  // Pointers are taken only after copies is complete, so no later growth can move what they point
  // to. headerViews are built the same way, after headers is filled.
  for (const FrameRow& row : copies) rows.push_back(&row);
  std::vector<std::string> headers;
  std::vector<std::string_view> headerViews;
  headers.reserve(kFrameColumnCount);
  headerViews.reserve(kFrameColumnCount);
  for (int c = 0; c < kFrameColumnCount; ++c) headers.push_back(PacketColumnHeader(c).toStdString());
  for (const std::string& h : headers) headerViews.push_back(h);
  // The columns in the order the list shows them.
  std::vector<int> columns;
  const QHeaderView* header = child_.List()->horizontalHeader();
  // Columns are walked in visual order, so a column the user dragged is copied where it is shown.
  // For example, logical columns 0, 1 and 2 shown as 2, 0, 1 are copied in that order. Hidden
  // columns and any column at or beyond kFrameColumnCount are left out.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical < kFrameColumnCount && !header->isSectionHidden(logical)) columns.push_back(logical);
  }
  // The same rows and columns are rendered twice, once tab-separated for the text and once as CSV.
  PutOnClipboard(RowsText(rows, columns, headerViews, RowTextFormat::Tab),
                 RowsText(rows, columns, headerViews, RowTextFormat::Csv));
  return true;
}

bool CaptureTools::CopyDecodeLine() {
  const DecodeItem* item = child_.TreeModel()->Item(child_.Tree()->currentIndex());
  if (!item) return false;
  // The CSV is given depth 1 for any line that has a parent, deeper lines included, and depth 0
  // for a top line.
  const int depth = child_.Tree()->currentIndex().parent().isValid() ? 1 : 0;
  std::string text;
  AppendDecodeText(*item, 0, true, text);
  PutOnClipboard(text, DecodeCsv(*item, depth, true));
  return true;
}

bool CaptureTools::CopyBytes(BytesFormat format) {
  const CHexEditCtrl* hex = child_.HexEdit();
  // Length is clamped at 0, so a negative length gives an empty span, and the copy answers false.
  std::span<const std::uint8_t> bytes = hex->Data().first(std::size_t(std::max(0, hex->Length())));
  if (bytes.empty()) return false;
  // The selected bytes; without a selection the whole frame.
  if (hex->Model().HasSelection()) {
    // The bounds are clamped to the data. For example, a selection of 5 to 20 over 12 bytes copies
    // bytes 5 to 11. A range that is empty after clamping leaves the whole frame to be copied.
    const auto [low, high] = hex->Model().SelectionBounds();
    const int from = std::clamp(low, 0, int(bytes.size()));
    const int to = std::clamp(high, from, int(bytes.size()));
    if (to > from) bytes = bytes.subspan(std::size_t(from), std::size_t(to - from));
  }
  std::string text;
  switch (format) {
    case BytesFormat::Hex: text = BytesAsHex(bytes); break;
    case BytesFormat::Text: text = BytesAsText(bytes); break;
    case BytesFormat::CArray: text = BytesAsCArray(bytes); break;
  }
  // The CSV form of the bytes goes beside whichever text format was chosen.
  PutOnClipboard(text, BytesAsCsv(bytes));
  return true;
}

}  // namespace tramlet

// Find, filter, copy and print in a capture window: the filter bar (errors
// shown as typed and never applied, "Displayed: d of n", marks and Save on
// the displayed rows, cleared with the selection kept), Search forward, back
// and around, Copy read back from the clipboard, Print to a PDF file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "controls/CHexEditCtrl.h"
#include "core/frame_builders.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/NetFile.h"
#include "capture/FrameSearch.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureTools.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/FilterBar.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/StatsTableModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;
using test::Bytes;

// Six frames: UDP to port 53 (frames 1, 3, 5), TCP to port 80 (2, 4) and
// UDP to port 161 (6); frame 4 carries the bytes DE AD BE EF.
Bytes Fixture(int i) {
  // SetUp calls this with i = 0 to 5 for frames 1 to 6. The default case gives 12 + i bytes of 'a'
  // + i from port 5000 + i; for example, i = 2 is frame 3, 14 bytes of 'c' from port 5002.
  switch (i) {
    // The HTTP request text is what the text search for "get / http" finds.
    case 1: return test::TcpFrame(test::Tcp{.sport = 1051, .dport = 80}, test::Text("GET / HTTP/1.0\r\n\r\n"));
    // The payload ends in 00 after DE AD BE EF, so the copy test reaches DE by counting five bytes
    // back from the frame's end.
    case 3: return test::TcpFrame(test::Tcp{.sport = 1053, .dport = 80}, test::Hex("00 de ad be ef 00"));
    case 5: return test::UdpFrame(5005, 161, Bytes(20, 0x30));
    default: return test::UdpFrame(std::uint16_t(5000 + i), 53, Bytes(std::size_t(12 + i), std::uint8_t('a' + i)));
  }
}

class FindFilterCopyTest : public ::testing::Test {
 protected:
  // Captures the six fixtures and opens their window; tools and bar belong to that window and are
  // used by every test.
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    frame->Action(kCmdStart)->trigger();
    for (int i = 0; i < 6; ++i) sim::Inject("sim0", Fixture(i));
    ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == 6; }));
    frame->Action(kCmdStopAndDisplay)->trigger();
    child = frame->ActiveChild();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->ListModel()->rowCount(), 6);
    tools = child->Tools();
    bar = tools->Bar();
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  // Lists the capture numbers of the rows displayed, in display order, which shows what filtering
  // and sorting left and in what order.
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (int r = 0; r < child->ListModel()->rowCount(); ++r) n.push_back(child->ListModel()->Row(r).number);
    return n;
  }
  // Returns 0 when no row is selected; frame numbers start at 1.
  int SelectedNumber() const {
    const int row = child->SelectedRow();
    return row < 0 ? 0 : child->ListModel()->Row(row).number;
  }
  // Clears the field and types key by key, so the bar checks the text as a user's typing would.
  void TypeFilter(const QString& text) {
    bar->FilterEdit()->clear();
    QTest::keyClicks(bar->FilterEdit(), text);
  }
  static QString Artifact(const char* name) {
    std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
    return QString::fromLatin1(TRAMLET_ARTIFACT_DIR) + QLatin1Char('/') + QLatin1String(name);
  }
  // Reads the clipboard's data for a MIME type as UTF-8; empty when the clipboard has no data.
  static QString Clip(const char* type = "text/plain") {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime ? QString::fromUtf8(mime->data(QString::fromLatin1(type))) : QString();
  }

  apptest::Messages messages;
  std::unique_ptr<MainFrame> frame;
  CChildFrame* child = nullptr;
  CaptureTools* tools = nullptr;
  FilterBar* bar = nullptr;
};

TEST_F(FindFilterCopyTest, CommandsAreEnabledWithRowsAndTheKeysShowTheBar) {
  for (int command : {kCmdCopy, kCmdSearch, kCmdPrint}) EXPECT_TRUE(frame->Action(command)->isEnabled());
  EXPECT_FALSE(bar->isVisible());
  frame->Action(kCmdSearch)->trigger();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->FindEdit()->hasFocus());
  child->List()->setFocus();
  // Ctrl+/ sent to the main frame moves the focus to the filter edit, even from the list.
  QTest::keyClick(frame.get(), Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_TRUE(bar->FilterEdit()->hasFocus());
  // Closing the last window greys them again.
  child->close();
  ASSERT_TRUE(WaitUntil([&] { return frame->ActiveChild() == nullptr; }));
  for (int command : {kCmdCopy, kCmdSearch, kCmdPrint}) EXPECT_FALSE(frame->Action(command)->isEnabled());
}

TEST_F(FindFilterCopyTest, BadSyntaxIsShownAsTypedAndNeverApplied) {
  bar->ShowForFilter();
  // A comparison with no value is invalid. The status starts "Column ", the same text becomes the
  // field's accessible description, and the background is no longer white.
  TypeFilter(QStringLiteral("udp.port == "));
  EXPECT_FALSE(bar->FilterValid());
  EXPECT_FALSE(bar->ApplyButton()->isEnabled());
  EXPECT_TRUE(bar->FilterStatus()->text().startsWith(QStringLiteral("Column ")));
  EXPECT_EQ(bar->FilterEdit()->accessibleDescription(), bar->FilterStatus()->text());
  EXPECT_NE(bar->FilterEdit()->palette().color(QPalette::Base), QColor(Qt::white));
  bar->grab().save(Artifact("filter-bar-bad.png"));
  // Enter on an invalid filter applies nothing, so all six rows remain.
  QTest::keyClick(bar->FilterEdit(), Qt::Key_Return);
  EXPECT_EQ(child->ListModel()->rowCount(), 6);  // Enter applied nothing

  // Appending 53 makes "udp.port == 53" valid and clears the description. Enter then shows frames
  // 1, 3 and 5, and the count appears in both the bar and status pane 0.
  QTest::keyClicks(bar->FilterEdit(), QStringLiteral("53"));
  EXPECT_TRUE(bar->FilterValid());
  EXPECT_TRUE(bar->FilterEdit()->accessibleDescription().isEmpty());
  QTest::keyClick(bar->FilterEdit(), Qt::Key_Return);
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(bar->FilterStatus()->text(), QStringLiteral("Displayed: 3 of 6"));
  EXPECT_EQ(frame->StatusPane(0)->text(), QStringLiteral("Displayed: 3 of 6"));
  bar->grab().save(Artifact("filter-bar-valid.png"));
}

TEST_F(FindFilterCopyTest, FilterKeepsNumbersSortsMarksSavesAndClearsBackToTheSelection) {
  // Frame 5 is selected, then hidden by the filter that keeps frames 2, 4 and 6, so the selection
  // falls to the first row displayed.
  child->SelectRow(4);  // frame 5
  ASSERT_TRUE(tools->ApplyFilter(QStringLiteral("tcp || udp.port == 161")));
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(SelectedNumber(), 2);  // frame 5 is hidden: the first displayed row
  // Sorting keeps the filter; the selection moves with its row.
  child->SelectRow(1);  // frame 4
  // The first click sorts by number; the second reverses the order. Frame 4 stays selected as its
  // row moves.
  child->List()->horizontalHeader()->sectionClicked(kColNumber);
  child->List()->horizontalHeader()->sectionClicked(kColNumber);  // highest first
  EXPECT_EQ(Numbers(), (std::vector<int>{6, 4, 2}));
  EXPECT_EQ(SelectedNumber(), 4);

  // Marks act on the displayed rows; Save writes the displayed marked rows.
  for (FrameRow& row : child->Core().rows)
    if (row.number == 5) row.mark = 1;  // a hidden row marked before
  child->SaveAll();
  int marked = 0;
  for (const FrameRow& row : child->Core().rows) marked += row.mark;
  EXPECT_EQ(marked, 4);
  const std::string path = (std::filesystem::temp_directory_path() / "tramlet-h11-displayed.Net").string();
  ASSERT_TRUE(frame->SavePath(child, QString::fromStdString(path)));
  CChildFrame* reopened = frame->OpenPath(QString::fromStdString(path));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->ListModel()->rowCount(), 3);
  reopened->close();
  std::filesystem::remove(path);
  // Opening the saved file activated another window, so the capture window is made active again
  // for the remaining checks.
  frame->Mdi()->setActiveSubWindow(child);

  // Statistics of the displayed rows, as an option.
  const int protocolsAll = child->StatsModel(1)->rowCount();
  // Adds up column 1 of the protocol statistics: 6 packets for all rows, or 3 when the option
  // counts only the displayed rows.
  auto packets = [&] {
    int sum = 0;
    for (int r = 0; r < child->StatsModel(1)->rowCount(); ++r)
      sum += child->StatsModel(1)->index(r, 1).data().toInt();
    return sum;
  };
  EXPECT_EQ(packets(), 6);
  bar->StatsOption()->setChecked(true);
  EXPECT_EQ(packets(), 3);
  bar->StatsOption()->setChecked(false);
  EXPECT_EQ(child->StatsModel(1)->rowCount(), protocolsAll);

  // Clearing the filter brings back all six rows, keeps frame 4 selected and empties the status.
  tools->ClearFilter();
  EXPECT_EQ(child->ListModel()->rowCount(), 6);
  EXPECT_EQ(SelectedNumber(), 4);
  EXPECT_TRUE(bar->FilterStatus()->text().isEmpty());
}

TEST_F(FindFilterCopyTest, SearchNextPreviousWrapsAndGoesToNumbers) {
  bar->ShowForFind();
  child->SelectRow(0);
  struct Case {
    SearchKind kind;
    const char* text;
    bool forward;
    int expected;    // frame number shown after the search
    bool wrapped;
  };
  const Case cases[] = {
      {SearchKind::Bytes, "de ad be ef", true, 4, false},
      {SearchKind::Bytes, "deadbeef", true, 4, true},   // only one: around to itself
      {SearchKind::Filter, "udp.dstport == 53", true, 5, false},
      {SearchKind::Filter, "udp.dstport == 53", true, 1, true},
      {SearchKind::Filter, "udp.dstport == 53", false, 5, true},
      {SearchKind::Text, "get / http", true, 2, true},  // from frame 5 on, around to 2
      {SearchKind::Number, "6", true, 6, false},
  };
  // Each case starts from the previous one's selection. Starting at frame 1: the bytes are found
  // in 4; again, around to 4 itself; the filter finds 5, then around to 1; backward from 1, around
  // to 5; the text search goes from 5 around to 2; then number 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(tools->Find(c.kind, QString::fromLatin1(c.text), c.forward));
    EXPECT_EQ(SelectedNumber(), c.expected);
    EXPECT_EQ(bar->FindStatus()->text().contains(QStringLiteral("went on")), c.wrapped);
  }
  // A failed search leaves the selection on frame 6; number 99 is beyond the six frames and also
  // fails.
  EXPECT_FALSE(tools->Find(SearchKind::Bytes, QStringLiteral("ca fe"), true));
  EXPECT_EQ(bar->FindStatus()->text(), QStringLiteral("Not found: ca fe"));
  EXPECT_EQ(SelectedNumber(), 6);
  EXPECT_FALSE(tools->Find(SearchKind::Number, QStringLiteral("99"), true));

  // F3 and Shift+F3 repeat the bar's search; a bad byte string is shown.
  bar->SetKind(SearchKind::Filter);
  bar->FindEdit()->setText(QStringLiteral("tcp"));
  QTest::keyClick(frame.get(), Qt::Key_F3);
  EXPECT_EQ(SelectedNumber(), 2);
  QTest::keyClick(frame.get(), Qt::Key_F3);
  EXPECT_EQ(SelectedNumber(), 4);
  QTest::keyClick(frame.get(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(SelectedNumber(), 2);
  bar->SetKind(SearchKind::Bytes);
  // The lone "a" after "de" makes the byte string invalid: Next is disabled and the status shows
  // the error.
  bar->FindEdit()->setText(QStringLiteral("de a"));
  EXPECT_FALSE(bar->NextButton()->isEnabled());
  EXPECT_TRUE(bar->FindStatus()->text().startsWith(QStringLiteral("Column ")));
}

TEST_F(FindFilterCopyTest, CopyRowsDecodeLinesAndBytesInEveryFormat) {
  // Rows: a header line and the selected rows, TAB-separated and as CSV.
  child->List()->setFocus();
  QItemSelectionModel* selection = child->List()->selectionModel();
  selection->select(child->ListModel()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->select(child->ListModel()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  frame->Action(kCmdCopy)->trigger();
  QStringList lines = Clip().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("No.\t目地位址 (Dest)\t")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2\t")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("4\t")));
  EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 8);
  const QStringList csv = Clip("text/csv").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(csv.size(), 3);
  EXPECT_TRUE(csv[0].startsWith(QStringLiteral("No.,")));
  EXPECT_TRUE(csv[2].startsWith(QStringLiteral("4,")));

  // Ctrl+C in the decode tree: a header line with its lines, indented.
  child->SelectRow(3);  // frame 4
  child->Tree()->setFocus();
  child->Tree()->setCurrentIndex(child->TreeModel()->LineIndex(1));
  QTest::keyClick(child->Tree(), Qt::Key_C, Qt::ControlModifier);
  const DecodeItem* header = child->TreeModel()->Tree().Line(1);
  lines = Clip().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), int(header->children.size()) + 1);
  EXPECT_EQ(lines[0], Qs(header->text));
  EXPECT_EQ(lines[1], QStringLiteral("  ") + Qs(header->children[0].text));
  EXPECT_TRUE(Clip("text/csv").startsWith(QStringLiteral("Level,Line\n0,")));

  // The byte pane: the selected bytes as hex, text and a C array.
  CHexEditCtrl* hex = child->HexEdit();
  // The selection runs from at to at + 4, end excluded, so it covers the four bytes DE AD BE EF
  // and leaves the final 00 out.
  const int at = int(hex->Length()) - 5;  // DE AD BE EF 00
  hex->SetSel(at, at + 4);
  struct Case {
    CaptureTools::BytesFormat format;
    const char* text;
  };
  const Case cases[] = {{CaptureTools::BytesFormat::Hex, "DE AD BE EF"},
                        {CaptureTools::BytesFormat::Text, "...."},
                        {CaptureTools::BytesFormat::CArray,
                         "static const unsigned char frame[4] = {\n    0xde, 0xad, 0xbe, 0xef\n};\n"}};
  // Each format replaces the plain text. The CSV offset starts at 00000000, counted from the start
  // of the selection, not from the frame.
  for (const Case& c : cases) {
    ASSERT_TRUE(tools->CopyBytes(c.format));
    EXPECT_EQ(Clip(), QString::fromLatin1(c.text));
    EXPECT_TRUE(Clip("text/csv").startsWith(QStringLiteral("Offset,Hex,Text\n00000000,DE AD BE EF,")));
  }
  // Copy in the byte pane offers the three formats; Ctrl+C there copies hex.
  EXPECT_EQ(tools->BytesMenu()->actions().size(), 3);
  hex->setFocus();
  QApplication::clipboard()->clear();
  QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clip(), QStringLiteral("DE AD BE EF"));
}

TEST_F(FindFilterCopyTest, PrintToPdfHoldsTheDisplayedRowsMarkedTreesAndPageHeaders) {
  // QProcess::execute returns a negative value when the program cannot be started or crashes, and
  // the test is then skipped.
  if (QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) < 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // The "udp" filter displays frames 1, 3, 5 and 6; marking frame 3 makes its decode tree appear
  // in the print.
  ASSERT_TRUE(tools->ApplyFilter(QStringLiteral("udp")));
  child->Core().rows[2].mark = 1;  // frame 3
  const QString pdf = Artifact("capture-print.pdf");
  ASSERT_TRUE(frame->ExportPdfPath(child, pdf));
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("sim0 - Line speed at 100 Mbps"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Page 1 of "))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Frame 3")));
  EXPECT_TRUE(out.contains(QStringLiteral("UDP")));
  // Only the displayed rows: frames 2 and 4 (TCP) are not printed.
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("2 ")) || line.startsWith(QStringLiteral("4 "))) << line.toStdString();
  }
  EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\n6 +10\\.0\\.0\\.1"))));

  // A folder that cannot be written: an error, and no half file.
  EXPECT_FALSE(frame->ExportPdfPath(child, QStringLiteral("/nonexistent-dir/x.pdf")));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().second, QStringLiteral("Error!"));
}

}  // namespace
}  // namespace tramlet

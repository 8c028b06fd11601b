// The packet list's cells: the list's delegate, which lays a cell's text out
// once and keeps it by text, paints every pixel the default delegate paints,
// for plain, marked, coloured, selected and current rows, texts cut short,
// Chinese texts and control characters, in two fonts, and after texts are
// changed and rows sorted (never a kept text where the text has changed);
// and in capture windows (a pcap listed in place, a ".Net" file in memory)
// after marks, sorts, a display filter, scrolling and a refreshed frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "controls/CHexEditCtrl.h"
#include "controls/ControlFonts.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "filter/DisplayFilter.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/WindowTexts.h"
#include "ui/windows/PacketListModel.h"

namespace tramlet {
namespace {

constexpr const char* kMix = TRAMLET_TEST_DATA "/decode/desktop-mix.pcap";

QImage Shot(QAbstractItemView* view) {
  return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The view painted by the default delegate, then by `delegate` again.
QImage DefaultShot(QAbstractItemView* view, QAbstractItemDelegate* delegate) {
  QStyledItemDelegate plain;
  view->setItemDelegate(&plain);
  const QImage image = Shot(view);
  view->setItemDelegate(delegate);
  return image;
}

// The box of pixels that differ ("" when none).
std::string Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  if (box.isEmpty()) return {};
  return QStringLiteral("%1x%2+%3+%4")
      .arg(box.width())
      .arg(box.height())
      .arg(box.x())
      .arg(box.y())
      .toStdString();
}

TEST(PacketListDelegateTest, CellsPaintAsTheDefaultDelegateDoes) {
  const QString texts[] = {
      QStringLiteral("99961"),
      QStringLiteral("10.99.247.1"),
      QStringLiteral("TCP: S-port = 38519, D-port = 80, Ack, Seq = 667734523, Ack = 2221058658, Win = 76"),
      QStringLiteral("2026/12/13 上午 10:09:52"),
      QStringLiteral("DNS: 查詢 www.example.com"),
      QStringLiteral("tab\there"),
      QStringLiteral("bell\x01 and \x7f"),
      QStringLiteral("  leading and trailing  "),
      QStringLiteral("1514"),
      QStringLiteral("HTTP: Dest port = 38519 Graphics Data"),
  };
  const QColor colours[] = {Qt::black, QColor(255, 0, 255), QColor(128, 128, 0), QColor(0, 0, 255)};
  QStandardItemModel model(40, 4);
  for (int r = 0; r < model.rowCount(); ++r)
    for (int c = 0; c < model.columnCount(); ++c) {
      auto* item = new QStandardItem(texts[(r * 3 + c) % std::size(texts)]);
      item->setForeground(colours[(r + c) % std::size(colours)]);
      item->setBackground(c == 0 ? QColor(254, 239, 254) : QColor(Qt::white));
      if (c == 0) {
        item->setCheckable(true);
        item->setCheckState(r % 3 == 0 ? Qt::Checked : Qt::Unchecked);
      }
      model.setItem(r, c, item);
    }
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setWordWrap(false);
  view.setShowGrid(false);
  view.verticalHeader()->hide();
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.resize(900, 500);
  auto* delegate = new PacketListDelegate(&view);
  view.setItemDelegate(delegate);
  view.show();
  QApplication::setActiveWindow(&view);
  view.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // Widths that cut the long texts short, and ones that show them whole;
  // two fonts; a selection and a current row.
  const int widths[][4] = {{70, 148, 560, 200}, {40, 60, 120, 80}, {90, 300, 700, 260}};
  const QFont fonts[] = {CourierFont(12), CourierFont(16)};
  for (const QFont& font : fonts)
    for (const auto& w : widths) {
      view.setFont(font);
      view.verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
      for (int c = 0; c < 4; ++c) view.setColumnWidth(c, w[c]);
      view.selectionModel()->clearSelection();
      view.setCurrentIndex(model.index(2, 1));
      view.selectionModel()->select(model.index(5, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
      const long before = delegate->KeptCells() + delegate->LaidOutCells();
      const QImage own = Shot(&view);
      EXPECT_GT(delegate->KeptCells() + delegate->LaidOutCells(), before) << "no cell took the kept layouts";
      EXPECT_EQ(Differing(own, DefaultShot(&view, delegate)), "")
          << "font " << font.pixelSize() << " widths " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
      // Painted again from the kept layouts: the same pixels.
      const long kept = delegate->KeptCells();
      EXPECT_EQ(Differing(Shot(&view), own), "");
      EXPECT_GT(delegate->KeptCells(), kept);
    }
  EXPECT_LE(delegate->KeptTexts(), PacketListDelegate::kMaxKeptTexts);

  // Texts changed and rows sorted after their texts were kept: each cell
  // shows its text of now.
  Shot(&view);
  for (int r = 0; r < model.rowCount(); r += 2) model.item(r, 1)->setText(QStringLiteral("10.0.0.%1").arg(r));
  model.item(1, 2)->setText(texts[0]);
  EXPECT_EQ(Differing(Shot(&view), DefaultShot(&view, delegate)), "") << "edited";
  model.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(Differing(Shot(&view), DefaultShot(&view, delegate)), "") << "sorted";
}

class PacketListCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    frame->resize(1700, 900);
    child = frame->OpenPath(QString::fromLatin1(kMix));
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(apptest::WaitUntil([&] { return !frame->Busy() && !child->Indexing(); }));
    ASSERT_GT(child->ListModel()->rowCount(), 20);
    list = child->List();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  // The list as it shows now equals the default delegate's paint of it.
  void ExpectDefaultPixels(const char* when) {
    SCOPED_TRACE(when);
    const QImage own = Shot(list);
    EXPECT_EQ(Differing(own, DefaultShot(list, list->CellDelegate())), "");
  }

  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
  CChildFrame* child = nullptr;
  PacketListView* list = nullptr;
};

TEST_F(PacketListCellsTest, TheWindowsListPaintsAsTheDefaultDelegateThroughMarksSortsAndFilters) {
  PacketListModel* model = child->ListModel();
  ExpectDefaultPixels("opened");
  EXPECT_GT(list->CellDelegate()->LaidOutCells(), 0);

  model->MarkRows({1, 3, 4, 9});
  child->SelectRow(3);
  list->setFocus();
  ExpectDefaultPixels("marked and selected");

  list->setColumnWidth(kColSummary, 150);  // summaries cut short
  list->setColumnWidth(kColDest, 70);
  ExpectDefaultPixels("narrow columns");
  list->setColumnWidth(kColSummary, PacketColumnWidth(kColSummary));
  list->setColumnWidth(kColDest, PacketColumnWidth(kColDest));

  model->SortByColumn(kColLength);
  ExpectDefaultPixels("sorted by length");
  model->SortByColumn(kColSummary);
  ExpectDefaultPixels("sorted by summary");

  FilterError error;
  std::optional<DisplayFilter> filter = DisplayFilter::Compile("tcp", error);
  ASSERT_TRUE(filter);
  ASSERT_TRUE(model->SetDisplayFilter(std::make_shared<const DisplayFilter>(std::move(*filter))));
  ASSERT_GT(model->rowCount(), 0);
  ExpectDefaultPixels("filtered");
  ASSERT_TRUE(model->SetDisplayFilter(nullptr));

  list->scrollToBottom();
  ExpectDefaultPixels("at the end");
}

TEST_F(PacketListCellsTest, AWindowOfANetFileInMemoryPaintsAsTheDefaultDelegate) {
  CChildFrame* net = frame->OpenPath(QStringLiteral(TRAMLET_TEST_DATA "/files/mixed.Net"));
  ASSERT_NE(net, nullptr);
  ASSERT_TRUE(apptest::WaitUntil([&] { return !frame->Busy(); }));
  ASSERT_GT(net->ListModel()->rowCount(), 0);
  list = net->List();
  net->SelectRow(1);
  ExpectDefaultPixels("a .Net file");
}

TEST_F(PacketListCellsTest, AnEditedAndRefreshedFrameIsDrawnFromTheWindowsRow) {
  const int row = 15;
  child->SelectRow(row);
  Shot(list);  // its texts kept
  frame->Action(kCmdEdit)->trigger();
  CHexEditCtrl* hex = child->HexEdit();
  ASSERT_FALSE(hex->ReadOnly());
  hex->Model().SetPosition(22, HexEditModel::kModeHigh);
  hex->setFocus();
  QTest::keyClicks(hex, QStringLiteral("01"));
  QAction* refresh = frame->Action(kCmdRefresh);
  ASSERT_NE(refresh, nullptr);
  refresh->trigger();
  QApplication::processEvents();
  // Another row selected: the refreshed row is drawn by the list's delegate.
  child->SelectRow(row + 1);
  ExpectDefaultPixels("edited and refreshed");
}

}  // namespace
}  // namespace tramlet

// Selecting a frame in a capture window: the decode tree shows every line of
// the frame's decode, expanded, in tree order; a select lays the tree out
// and paints it once and paints nothing beneath the byte pane; the decode
// lines' kept sizes are the ones the default delegate gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "controls/CHexEditCtrl.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/DecodeTreeModel.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"

namespace tramlet {
namespace {

// A desktop's mix: TCP with options, IPv6, 802.1Q, DNS, ARP, ICMP.
constexpr const char* kMix = TRAMLET_TEST_DATA "/decode/desktop-mix.pcap";

class SelectFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    child = frame->OpenPath(QString::fromLatin1(kMix));
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(apptest::WaitUntil([&] { return !frame->Busy() && !child->Indexing(); }));
    ASSERT_GT(child->ListModel()->rowCount(), 20);
    QApplication::processEvents();
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
  CChildFrame* child = nullptr;
};

struct ShownLine {
  std::string text;
  int depth;
  bool operator==(const ShownLine&) const = default;
};

// The lines the view shows from top to bottom, with their depth.
std::vector<ShownLine> ViewLines(const DecodeTreeView* tree) {
  std::vector<ShownLine> lines;
  for (QModelIndex at = tree->model()->index(0, 0); at.isValid(); at = tree->indexBelow(at)) {
    int depth = 0;
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) ++depth;
    lines.push_back({at.data().toString().toStdString(), depth});
  }
  return lines;
}

TEST_F(SelectFrameTest, TheTreeShowsEveryLineOfTheDecodeExpandedInTreeOrder) {
  DecodeTreeModel* model = child->TreeModel();
  const int rows = child->ListModel()->rowCount();
  for (int row = 0; row < rows; ++row) {
    child->SelectRow(row);
    QApplication::processEvents();
    const DecodeTree& tree = model->Tree();
    const int count = tree.LineCount();
    ASSERT_GT(count, 1) << "row " << row;
    ASSERT_EQ(model->LineCount(), count);
    std::vector<ShownLine> expected;
    for (int line = 1; line <= count; ++line) {
      expected.push_back({tree.Line(line)->text, tree.LineDepth(line)});
      const QModelIndex index = model->LineIndex(line);
      ASSERT_EQ(model->Item(index), tree.Line(line)) << "row " << row << " line " << line;
      // The index names its place: the parent's child at its row is itself.
      ASSERT_EQ(model->index(index.row(), 0, index.parent()), index) << "row " << row << " line " << line;
      if (model->rowCount(index) > 0) {
        EXPECT_TRUE(child->Tree()->isExpanded(index)) << "row " << row << " line " << line;
        ASSERT_EQ(model->Item(model->index(0, 0, index)), &tree.Line(line)->children.front());
      }
    }
    ASSERT_EQ(ViewLines(child->Tree()), expected) << "row " << row;
    EXPECT_FALSE(model->LineIndex(count + 1).isValid());
    EXPECT_FALSE(model->index(0, 1).isValid());
  }
}

// Paint events a select of `row` brings, widget by widget, with their areas.
struct Paints : QObject {
  std::vector<std::pair<QPointer<QObject>, QRegion>> seen;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      seen.emplace_back(watched, static_cast<QPaintEvent*>(event)->region());
    return false;
  }
  int Count(QObject* widget) const {
    int n = 0;
    for (const auto& [w, region] : seen) n += w.data() == widget ? 1 : 0;
    return n;
  }
};

TEST_F(SelectFrameTest, ASelectLaysTheTreeOutAndPaintsItOnceAndNothingBeneathTheBytes) {
  DecodeTreeView* tree = child->Tree();
  CHexEditCtrl* hex = child->HexEdit();
  const int rows = child->ListModel()->rowCount();
  for (int row : {rows - 1, rows / 2, 3, rows - 2}) {
    Paints paints;
    qApp->installEventFilter(&paints);
    child->SelectRow(row);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&paints);
    EXPECT_EQ(paints.Count(tree->viewport()), 1) << "row " << row;
    EXPECT_EQ(paints.Count(hex->viewport()), 1) << "row " << row;
    // The widgets beneath the byte pane paint none of its view (their
    // scroll bars and frames aside).
    const QPoint view = hex->viewport()->mapToGlobal(QPoint(0, 0));
    for (const auto& [widget, region] : paints.seen) {
      auto* w = qobject_cast<QWidget*>(widget.data());
      if (w == nullptr || w == hex->viewport() || !w->isAncestorOf(hex)) continue;
      const QRect mine(w->mapFromGlobal(view), hex->viewport()->size());
      EXPECT_FALSE(region.intersects(mine))
          << "row " << row << ": " << w->metaObject()->className() << " painted beneath the bytes";
    }
    // The column is the longest line's width and the sideways scroll covers it.
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(),
              std::max(0, tree->columnWidth(0) - tree->viewport()->width()))
        << "row " << row;
  }
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  child->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/select-frame.png"));
}

TEST_F(SelectFrameTest, KeptLineSizesAreTheDefaultDelegatesForEachFont) {
  DecodeTreeView* tree = child->Tree();
  auto* kept = qobject_cast<DecodeLineDelegate*>(tree->itemDelegate());
  ASSERT_NE(kept, nullptr);
  QStyledItemDelegate plain;
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.widget = tree;
  option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
  for (int size : {12, 20}) {
    QFont font = tree->font();
    font.setPixelSize(size);
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    for (int row : {0, 5, 9}) {
      child->SelectRow(row);
      QApplication::processEvents();
      for (int line = 1; line <= child->TreeModel()->LineCount(); ++line) {
        const QModelIndex index = child->TreeModel()->LineIndex(line);
        const QSize expected = plain.sizeHint(option, index);
        ASSERT_EQ(kept->sizeHint(option, index), expected) << size << " px, row " << row << " line " << line;
        ASSERT_EQ(kept->sizeHint(option, index), expected) << "asked again";
      }
    }
  }
}

}  // namespace
}  // namespace tramlet

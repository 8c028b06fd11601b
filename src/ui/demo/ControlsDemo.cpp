/*
 * Builds a demo main window whose capture part pairs an outer switch splitter with a folder tab
 * strip under it. The splitter holds three statistics tables as kind views and a vertical splitter
 * of packet list, decode tree and byte pane. frame_ holds one Ethernet/IPv4/UDP frame built in
 * code. Each decode-tree line stores its byte range, and making a line current selects that range
 * in the byte pane's hex editor. The constructor must run before SelectFolderTab and
 * ShowSampleFrame, since those use outer_, captureTabs_, decodeTree_ and bytePane_, which the
 * builders set.
 */
#include "ControlsDemo.h"

#include "controls/CFolderTabCtrl.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CSwitchSplitterWnd.h"
#include "controls/ControlFonts.h"
#include "controls/EPlayLoad.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tramlet::demo {

namespace {

constexpr int kFolderTabsId = 29050;
constexpr int kCaptureTabStrings = 61447;
constexpr int kEthernetHeader = 14;
constexpr int kIpHeader = 20;
constexpr int kUdpHeader = 8;
// The UDP header starts at byte 14+20 = 34 and the payload at 34+8 = 42.
constexpr int kUdpStart = kEthernetHeader + kIpHeader;
constexpr int kPayloadStart = kUdpStart + kUdpHeader;
constexpr std::uint16_t kSourcePort = 5000;
constexpr std::uint16_t kDestinationPort = 5001;

// Writes in network (big-endian) order. at() throws rather than writing past the vector.
void PutBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

// Adds whole big-endian 16-bit words, so an odd last byte is left out. It then folds the carries
// back in and complements. Example fold: 0x2A3F1 becomes 0xA3F1 + 2 = 0xA3F3.
std::uint16_t InternetChecksum(const std::vector<std::uint8_t>& bytes, std::size_t from,
                               std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += (bytes.at(from + i) << 8) | bytes.at(from + i + 1);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// A decode-tree line and the bytes it stands for, [start, end); end -1 means
// the end of the frame.
struct FieldLine {
  const char* text;
  bool child;
  int start;
  int end;
};

// A child line goes under the last non-child line above it, so the order of this table is the
// order of the tree.
constexpr FieldLine kFieldLines[] = {
    {"Ethernet II", false, 0, kEthernetHeader},
    {"Destination: 00A0C914C829", true, 0, 6},
    {"Source: 005056C00008", true, 6, 12},
    {"Type: 0800", true, 12, 14},
    {"IP", false, kEthernetHeader, kUdpStart},
    {"Source IP: 192.168.1.20", true, 26, 30},
    {"Destination IP: 192.168.1.255", true, 30, 34},
    {"UDP", false, kUdpStart, kPayloadStart},
    {"Source Port: 5000", true, kUdpStart, kUdpStart + 2},
    {"Destination Port: 5001", true, kUdpStart + 2, kUdpStart + 4},
    {"Data", false, kPayloadStart, -1},
};
// The index of the "UDP" entry above. Its text is what ShowSampleFrame searches the tree for.
constexpr int kUdpLine = 7;

// The strings are copied into QStrings, so the char pointers need only live through this call.
// Columns are sized only after all rows are in.
QTreeWidget* MakeTable(QWidget* parent, std::initializer_list<const char*> headers,
                       std::initializer_list<std::initializer_list<const char*>> rows) {
  auto* table = new QTreeWidget(parent);  // owned by parent
  table->setRootIsDecorated(false);
  table->setFont(CourierFont(12));
  QStringList labels;
  for (const char* h : headers) labels << QString::fromUtf8(h);
  table->setHeaderLabels(labels);
  for (const auto& row : rows) {
    QStringList cells;
    for (const char* c : row) cells << QString::fromUtf8(c);
    table->addTopLevelItem(new QTreeWidgetItem(cells));  // owned by the table
  }
  for (int c = 0; c < labels.size(); ++c) table->resizeColumnToContents(c);
  return table;
}

}  // namespace

std::vector<std::uint8_t> SampleUdpFrame() {
  // Lengths and the IP checksum are filled in below.
  static constexpr std::array<std::uint8_t, kPayloadStart> kHeaders = {
      0x00, 0xA0, 0xC9, 0x14, 0xC8, 0x29, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08, 0x08, 0x00,  // Ethernet II
      0x45, 0x00, 0x00, 0x00, 0x1C, 0x46, 0x00, 0x00, 0x80, 0x11, 0x00, 0x00,              // IPv4
      192,  168,  1,    20,   192,  168,  1,    255,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // UDP
  };
  // "Hello 中文封包 Big5 測試 OK\r\n": the Big5 pairs start at 48 and 62, so that
  // no lead byte falls on the last cell of a row.
  static constexpr std::array<std::uint8_t, 29> kPayload = {
      'H', 'e', 'l', 'l', 'o', ' ', 0xA4, 0xA4, 0xA4, 0xE5, 0xAB, 0xCA, 0xA5, 0x5D, ' ',
      'B', 'i', 'g', '5', ' ', 0xB4, 0xFA, 0xB8, 0xD5, ' ', 'O', 'K', '\r', '\n'};
  // The frame is 42 + 29 = 71 bytes.
  std::vector<std::uint8_t> frame(kHeaders.size() + kPayload.size());
  std::copy(kHeaders.begin(), kHeaders.end(), frame.begin());
  std::copy(kPayload.begin(), kPayload.end(), frame.begin() + kPayloadStart);
  const auto udpLength = static_cast<std::uint16_t>(frame.size() - kUdpStart);
  // IP total length is 71 - 14 = 57. It must be written before the checksum, which covers it.
  PutBe16(frame, kEthernetHeader + 2, static_cast<std::uint16_t>(frame.size() - kEthernetHeader));
  // The checksum field is still zero in the copied headers when the sum is taken over the 20 IP
  // header bytes.
  PutBe16(frame, kEthernetHeader + 10, InternetChecksum(frame, kEthernetHeader, kIpHeader));
  PutBe16(frame, kUdpStart, kSourcePort);
  PutBe16(frame, kUdpStart + 2, kDestinationPort);
  // The UDP length is 71 - 34 = 37.
  PutBe16(frame, kUdpStart + 4, udpLength);  // UDP checksum 0: none computed
  return frame;
}

ControlsDemoWindow::ControlsDemoWindow(bool animate, QWidget* parent)
    : QMainWindow(parent), frame_(SampleUdpFrame()) {
  setWindowTitle(QStringLiteral("Tramlet controls"));
  // The system's texts are Traditional Chinese: let every widget fall back to the CJK face.
  QFont base = font();
  // The window font's own family stays first, and the fallback families follow it.
  QStringList families{base.family()};
  families << CjkFallbackFamilies();
  base.setFamilies(families);
  setFont(base);

  auto* central = new QWidget(this);  // owned by the window
  auto* grid = new QHBoxLayout(central);
  auto* left = new QVBoxLayout;
  left->addWidget(BuildCaptureWindow(), 1);
  left->addWidget(BuildProgressBars());
  grid->addLayout(left, 1);
  grid->addWidget(BuildPortList());
  setCentralWidget(central);
  BuildWorkspaceBar();
  resize(1320, 780);

  // The timer is connected in both cases but started only when animate is set.
  connect(&blockTimer_, &QTimer::timeout, this, [this] { StepMovingBlock(1); });
  if (animate) blockTimer_.start(168);
}

QWidget* ControlsDemoWindow::BuildCaptureWindow() {
  auto* window = new QWidget;  // owned by the layout's widget
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The statistics of the one sample frame.
  const QByteArray length = QByteArray::number(static_cast<qulonglong>(frame_.size()));
  const char* n = length.constData();
  outer_ = new CSwitchSplitterWnd(2, window);
  outer_->AddKindView(0, [n](QWidget* parent) {
    return MakeTable(parent,
                     {"Address", "In Packets", "In Bytes", "Out Packets", "Out Bytes", "Total Packets",
                      "Total Bytes"},
                     {{"192.168.1.255", "1", n, "0", "0", "1", n}, {"192.168.1.20", "0", "0", "1", n, "1", n}});
  });
  outer_->AddKindView(1, [n](QWidget* parent) {
    return MakeTable(parent, {"Protocol", "Packets", "Bytes"}, {{"UDP", "1", n}});
  });
  outer_->AddKindView(2, [n](QWidget* parent) {
    return MakeTable(parent,
                     {"Port Number", "In Packets", "In Bytes", "Out Packets", "Out Bytes",
                      "Total Packets", "Total Bytes"},
                     {{"5001", "1", n, "0", "0", "1", n}, {"5000", "0", "0", "1", n, "1", n}});
  });
  // The packet panes built below go into pane (0, 1) of the switch splitter.
  outer_->SetPane(0, 1, BuildPacketPanes());
  layout->addWidget(outer_, 1);

  captureTabs_ = new CFolderTabCtrl(window);
  captureTabs_->Create(QRect(0, 0, 600, captureTabs_->TabHeight()), window, kFolderTabsId, 0);
  captureTabs_->Load(kCaptureTabStrings);
  // Fixing the height stops the layout from stretching the strip beyond its tab height.
  captureTabs_->setFixedHeight(captureTabs_->TabHeight());
  layout->addWidget(captureTabs_);
  connect(captureTabs_, &CFolderTabCtrl::TabSelected, this,
          [this](int, int index, const CFolderTab*) { OnFolderTab(index); });
  // Needs outer_ filled, so it comes after the views and panes are added.
  OnFolderTab(0);  // a capture window starts on "Analysis"
  return window;
}

QWidget* ControlsDemoWindow::BuildPacketPanes() {
  auto* inner = new QSplitter(Qt::Vertical);  // owned by the outer splitter
  const QString summary = QStringLiteral("UDP: Source port = %1, Destination port = %2, Length = %3")
                              .arg(kSourcePort)
                              .arg(kDestinationPort)
                              .arg(frame_.size() - kUdpStart);
  // The UTF-8 bytes stay alive in this local until MakeTable has copied them.
  const QByteArray summaryUtf8 = summary.toUtf8();
  const QByteArray lengthText = QByteArray::number(static_cast<qulonglong>(frame_.size()));
  QTreeWidget* list = MakeTable(
      inner, {"No.", "目地位址 (Dest)", "來源位址 (Sour)", "長度", "封包內容"},
      {{"1", "192.168.1.255", "192.168.1.20", lengthText.constData(), summaryUtf8.constData()}});
  inner->addWidget(list);

  decodeTree_ = new QTreeWidget(inner);
  decodeTree_->setHeaderHidden(true);
  decodeTree_->setFont(CourierFont(12));
  QTreeWidgetItem* parentItem = nullptr;
  for (const FieldLine& line : kFieldLines) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromLatin1(line.text)});  // owned by the tree
    // UserRole holds the start and UserRole+1 the end of the line's bytes, which OnDecodeItem
    // reads back.
    item->setData(0, Qt::UserRole, line.start);
    item->setData(0, Qt::UserRole + 1, line.end);
    if (line.child && parentItem != nullptr) {
      parentItem->addChild(item);
    } else {
      decodeTree_->addTopLevelItem(item);
      parentItem = item;
    }
  }
  decodeTree_->expandAll();
  inner->addWidget(decodeTree_);
  connect(decodeTree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { OnDecodeItem(item); });

  bytePane_ = new EPlayLoad(inner);
  inner->addWidget(bytePane_);
  // Initial heights of the packet list, decode tree and byte pane, in that order.
  inner->setSizes({70, 190, 130});
  return inner;
}

void ControlsDemoWindow::OnFolderTab(int index) {
  const int width = outer_->width();
  // Tab 0 hides column 0 and gives the width to column 1. max(10, width) gives a usable size even
  // before the splitter has been laid out.
  if (index == 0) {
    outer_->ShowColumn();
    outer_->HideColumn(0);
    outer_->setSizes({1, std::max(10, width)});
  } else if (index <= 3) {
    outer_->ShowColumn();
    outer_->ShowKind(index - 1);
    outer_->HideColumn(1);
    outer_->setSizes({std::max(10, width), 1});
  }
  // "Statistics Graphics" changes no column and no view.
}

void ControlsDemoWindow::SelectFolderTab(int index) {
  // An index outside the strip is ignored. The view change is applied here directly, after
  // selecting the tab.
  if (index < 0 || index >= captureTabs_->TabCount()) return;
  captureTabs_->SelectTab(index);
  OnFolderTab(index);
}

void ControlsDemoWindow::ShowSampleFrame() {
  CHexEditCtrl* hex = bytePane_->HexEdit();
  // The reset comes before loading, so caret, selection and scroll from earlier data do not carry
  // over.
  hex->Reset();
  hex->SetData(frame_, false);
  // Selecting the UDP line highlights its bytes through OnDecodeItem.
  const QList<QTreeWidgetItem*> found =
      decodeTree_->findItems(QString::fromLatin1(kFieldLines[kUdpLine].text), Qt::MatchExactly);
  // Making the UDP line current fires currentItemChanged, and OnDecodeItem then selects bytes 34
  // to 42. If that line is already current, Qt emits no change.
  if (!found.isEmpty()) decodeTree_->setCurrentItem(found.front());
}

void ControlsDemoWindow::OnDecodeItem(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  const int start = item->data(0, Qt::UserRole).toInt();
  int end = item->data(0, Qt::UserRole + 1).toInt();
  // An end of -1 stands for the whole frame. For the "Data" line that is bytes 42 to 71.
  if (end < 0) end = bytePane_->HexEdit()->Length();
  bytePane_->HexEdit()->SetSel(start, end);
}

}  // namespace tramlet::demo

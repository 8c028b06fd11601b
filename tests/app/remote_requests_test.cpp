// Remote requests through the real single-instance socket into a main frame:
// the sender's text in a plain box whose OK leaves the program and its
// capture running; a stop during a capture displays its rows; requests wait
// while a modal dialog is up (Open, About) and run when it has gone; Open
// loads nothing while a capture holds the store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "AppTestSupport.h"
#include "app/SingleInstance.h"
#include "common/InstanceSocket.h"
#include "core/frame_builders.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;

const QString kTraffic = QStringLiteral(TRAMLET_TEST_DATA "/decode/modern-traffic.pcap");

test::Bytes Fixture(int i) { return test::UdpFrame(std::uint16_t(7000 + i), 53, test::Bytes(20, std::uint8_t('a' + i))); }

// Types `path` into a file dialog's name field, as a user does, and accepts.
void TypeFileName(QFileDialog* dialog, const QString& path) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(path);
  static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
}

// Calls `act` with the modal widget every 20 ms while one is up (a nested
// loop is running then; the test cannot act from outside it).
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) act_(modal);
    });
    timer_.start();
  }

 private:
  std::function<void(QWidget*)> act_;
  QTimer timer_;
};

class RemoteRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    ASSERT_TRUE(dir.isValid());
    path = (dir.path() + QStringLiteral("/TramletClass-test")).toStdString();
  }
  void TearDown() override {
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    instance.reset();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  // The frame with its message boxes real (`boxes`) or collected, and the
  // socket wired to it as the program does.
  void OpenFrame(bool boxes) {
    if (boxes) {
      frame = std::make_unique<MainFrame>();
      frame->resize(1200, 800);
      frame->show();
      ASSERT_TRUE(frame->Create());
    } else {
      frame = apptest::OpenTestFrame(messages);
      ASSERT_TRUE(frame);
    }
    instance = std::make_unique<SingleInstance>(QString::fromStdString(path));
    ASSERT_TRUE(instance->Listen());
    QObject::connect(instance.get(), &SingleInstance::StartRequested, frame.get(), &MainFrame::RemoteStart);
    QObject::connect(instance.get(), &SingleInstance::StopRequested, frame.get(), &MainFrame::RemoteStop);
  }

  // A request from another program (a thread here: the frame answers from
  // this thread's event loop).
  std::future<InstanceRequestResult> Send(const std::string& request) {
    return std::async(std::launch::async, [this, request] { return SendToInstance(request, path); });
  }
  InstanceReply SendAndWait(const std::string& request) {
    auto answer = Send(request);
    if (!WaitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000))
      return InstanceReply::NoAnswer;
    return answer.get().reply;
  }

  void InjectAndWait(int count) {
    const long long before = frame->Control().FramesKept();
    for (int i = 0; i < count; ++i) sim::Inject("sim0", Fixture(i));
    ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == before + count; }));
  }

  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<MainFrame> frame;
  std::unique_ptr<SingleInstance> instance;
  apptest::Messages messages;
};

TEST_F(RemoteRequestsTest, RemoteStartShowsThePlainTextAndOkLeavesTheCaptureRunning) {
  OpenFrame(true);
  int boxes = 0;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::Critical;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    ++boxes;
    text = box->text();
    format = box->textFormat();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();  // the sender has long gone by now
  });
  EXPECT_EQ(SendAndWait("start <b>Remote</b> & text"), InstanceReply::Answered);
  ASSERT_TRUE(WaitUntil([&] { return boxes == 1 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(text, QStringLiteral("<b>Remote</b> & text"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  // The program and its capture go on.
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->CaptureRunning());
  InjectAndWait(2);

  // A start while the capture runs is refused: no box.
  EXPECT_EQ(SendAndWait("start again"), InstanceReply::Answered);
  QTest::qWait(300);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(frame->CaptureRunning());
}

TEST_F(RemoteRequestsTest, RemoteStopDuringACaptureDisplaysItsRows) {
  OpenFrame(false);
  frame->Action(kCmdStart)->trigger();
  InjectAndWait(3);
  EXPECT_EQ(SendAndWait("stop"), InstanceReply::Answered);
  ASSERT_TRUE(WaitUntil([&] { return !frame->CaptureRunning() && !frame->Busy(); }));
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->ListModel()->rowCount(), 3);
  EXPECT_EQ(child->SelectedRow(), 0);
  EXPECT_TRUE(frame->isVisible());
  // A start with no receive mode says only why it cannot start.
  frame->Filter().SetAllPackets(false);
  frame->Filter().setReceiveMode(0);
  EXPECT_EQ(SendAndWait("start not shown"), InstanceReply::Answered);
  ASSERT_TRUE(WaitUntil([&] { return frame->PendingRemoteRequests() == 0 && !messages.empty(); }));
  QTest::qWait(50);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, Qs(kNoReceiveModeMessage));
}

TEST_F(RemoteRequestsTest, ARemoteStartWaitsForTheOpenDialogAndTheFileOpensWhole) {
  OpenFrame(false);
  // The file as it opens with no capture in the way.
  CChildFrame* reference = frame->OpenPath(kTraffic);
  ASSERT_NE(reference, nullptr);
  std::vector<std::string> expected;
  for (int r = 0; r < reference->ListModel()->rowCount(); ++r)
    expected.push_back(reference->ListModel()->Row(r).summary);
  reference->close();

  std::future<InstanceRequestResult> answer;
  bool runningInDialog = true;
  int pendingInDialog = -1;
  const ModalWatcher watcher([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return;
    if (!answer.valid()) {
      answer = Send("start while the dialog is up");
      return;
    }
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready || frame->PendingRemoteRequests() == 0)
      return;  // not taken yet
    runningInDialog = frame->CaptureRunning();
    pendingInDialog = frame->PendingRemoteRequests();
    TypeFileName(dialog, kTraffic);
  });
  frame->OnOpen();
  ASSERT_TRUE(answer.valid());
  EXPECT_EQ(answer.get().reply, InstanceReply::Answered);
  EXPECT_FALSE(runningInDialog);
  EXPECT_EQ(pendingInDialog, 1);

  // The file's window holds the file's rows and nothing of a capture.
  CChildFrame* opened = nullptr;
  for (QMdiSubWindow* w : frame->Mdi()->subWindowList())
    if (auto* c = qobject_cast<CChildFrame*>(w); c && c->ListModel()->rowCount() > 0) opened = c;
  ASSERT_NE(opened, nullptr);
  // The start ran once the dialog had gone, and its text came after it.
  ASSERT_TRUE(WaitUntil([&] { return frame->CaptureRunning(); }));
  InjectAndWait(5);
  ASSERT_EQ(opened->ListModel()->rowCount(), int(expected.size()));
  for (int r = 0; r < int(expected.size()); ++r)
    EXPECT_EQ(opened->ListModel()->Row(r).summary, expected[std::size_t(r)]) << "row " << r + 1;
  ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back().first, QStringLiteral("while the dialog is up"));
}

TEST_F(RemoteRequestsTest, OpenLoadsNothingWhileACaptureHoldsTheStore) {
  OpenFrame(false);
  frame->Action(kCmdStart)->trigger();
  InjectAndWait(2);
  const int windows = int(frame->Mdi()->subWindowList().size());
  EXPECT_EQ(frame->OpenPath(kTraffic), nullptr);
  EXPECT_EQ(int(frame->Mdi()->subWindowList().size()), windows);
  InjectAndWait(1);
  frame->Action(kCmdStopAndDisplay)->trigger();
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_EQ(frame->ActiveChild()->ListModel()->rowCount(), 3);
}

TEST_F(RemoteRequestsTest, ARemoteStopWaitsForAModalDialogAndRunsWhenItHasGone) {
  OpenFrame(false);
  frame->Action(kCmdStart)->trigger();
  InjectAndWait(2);
  std::future<InstanceRequestResult> answer;
  bool stoppedInDialog = true;
  const ModalWatcher watcher([&](QWidget* modal) {
    if (!answer.valid()) {
      answer = Send("stop");
      return;
    }
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready || frame->PendingRemoteRequests() == 0)
      return;
    stoppedInDialog = !frame->CaptureRunning();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
  });
  frame->OnAbout();
  EXPECT_FALSE(stoppedInDialog);
  ASSERT_TRUE(WaitUntil([&] { return !frame->CaptureRunning() && !frame->Busy(); }));
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_EQ(frame->ActiveChild()->ListModel()->rowCount(), 2);
}

}  // namespace
}  // namespace tramlet

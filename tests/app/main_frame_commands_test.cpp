// The main frame's keys, Pause, status bar, window menu and Save dialog:
// editing keys go to the focused control and never drive a capture; every
// way of pressing Pause pauses; status tips leave the frame count's bar and
// the panes shown; the window menu lists the open windows; Save writes the
// file type chosen in its dialog, which speaks the program's language.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

#include <filesystem>
#include <fstream>
#include <set>

#include "AppTestSupport.h"
#include "app/QtTranslations.h"
#include "controls/CHexEditCtrl.h"
#include "controls/CShadedProgressCtrl.h"
#include "controls/CWorkspaceBar.h"
#include "core/frame_builders.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/CaptureViews.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;

test::Bytes Fixture(int i) { return test::UdpFrame(std::uint16_t(6000 + i), 53, test::Bytes(24, std::uint8_t('k' + i))); }

class MainFrameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  }
  void TearDown() override {
    if (frame && frame->CaptureRunning()) frame->OnStopAndDisplay();
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
  }

  void StartAndKeep(int count) {
    frame->Action(kCmdStart)->trigger();
    ASSERT_TRUE(frame->CaptureRunning());
    Keep(count);
  }
  void Keep(int count) {
    const long long before = frame->Control().FramesKept();
    for (int i = 0; i < count; ++i) sim::Inject("sim0", Fixture(i));
    ASSERT_TRUE(WaitUntil([&] { return frame->Control().FramesKept() == before + count; }));
  }
  CChildFrame* Captured(int count) {
    StartAndKeep(count);
    frame->Action(kCmdStopAndDisplay)->trigger();
    return frame->ActiveChild();
  }
  QToolButton* Button(int command) {
    return qobject_cast<QToolButton*>(frame->ToolBar()->widgetForAction(frame->Action(command)));
  }

  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
};

TEST_F(MainFrameCommandsTest, EditingKeysGoToTheFocusedControlAndNeverDriveACapture) {
  // What the keys of the main frame are bound to, and nothing else.
  std::set<QString> bound;
  for (QAction* a : frame->findChildren<QAction*>())
    if (!a->shortcut().isEmpty()) bound.insert(a->shortcut().toString());
  // Ctrl+/ shows the filter bar; F3 and Shift+F3 search on.
  EXPECT_EQ(bound, (std::set<QString>{"Ctrl+O", "Ctrl+S", "Ctrl+E", "Ctrl+F", "Ctrl+P", "Ctrl+F6",
                                      "Ctrl+Shift+F6", "Ctrl+/", "F3", "Shift+F3"}));
  // The capture commands still show their keys in the menu, as texts only.
  EXPECT_TRUE(frame->Action(kCmdStart)->text().endsWith(QStringLiteral("\tCtrl+Z")));

  // The frame's keys reach it through the key path used below.
  frame->Workspace()->hide();
  QTest::keyClick(frame.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(frame->Workspace()->isVisible());

  CChildFrame* child = Captured(3);
  ASSERT_NE(child, nullptr);
  const int windows = int(frame->Mdi()->subWindowList().size());
  child->List()->setFocus();
  for (Qt::Key key : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V})
    QTest::keyClick(child->List(), key, Qt::ControlModifier);
  EXPECT_FALSE(frame->CaptureRunning());
  EXPECT_EQ(int(frame->Mdi()->subWindowList().size()), windows);
  EXPECT_EQ(child->ListModel()->rowCount(), 3);

  // The byte pane in edit mode copies and pastes with them.
  child->SelectRow(0);
  frame->Action(kCmdEdit)->trigger();
  CHexEditCtrl* hex = child->HexEdit();
  ASSERT_FALSE(hex->ReadOnly());
  const int length = hex->Length();
  hex->setFocus();
  hex->SetSel(0, 6);
  QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->data(QString::fromLatin1(CHexEditCtrl::kBinaryDataMime)).size(), 6);
  // The paste reaches the control (which gives the frame its own bytes back:
  // a pasted block is no edit a frame of fixed length can take).
  QSignalSpy changed(hex, &CHexEditCtrl::BytesChanged);
  hex->SetSel(6, 12);
  QTest::keyClick(hex, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(hex->Length(), length);
  QTest::keyClick(hex, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(frame->CaptureRunning());
  EXPECT_EQ(int(frame->Mdi()->subWindowList().size()), windows);

  // During a capture: Ctrl+C does not stop it, Ctrl+X does not pause it.
  StartAndKeep(1);
  CChildFrame* capture = frame->ActiveChild();
  ASSERT_NE(capture, nullptr);
  capture->List()->setFocus();
  QTest::keyClick(capture->List(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(capture->List(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(frame->CaptureRunning());
  EXPECT_FALSE(frame->Control().PauseCheck());
  Keep(2);
}

TEST_F(MainFrameCommandsTest, EveryWayOfPressingPausePausesTheCapture) {
  QToolButton* button = Button(kCmdPause);
  ASSERT_NE(button, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(accessible, nullptr);
  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  QAction* pause = frame->Action(kCmdPause);

  // No capture: nothing to pause, and the button does not stay pressed.
  button->toggle();
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(pause->isChecked());

  StartAndKeep(1);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  // Each way in turn pauses, then the same way resumes.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"accessibility toggle", [&] { actions->doAction(QAccessibleActionInterface::toggleAction()); }},
      {"accessibility press", [&] { actions->doAction(QAccessibleActionInterface::pressAction()); }},
      {"click", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
      {"menu", [&] { pause->trigger(); }},
  };
  for (const auto& [name, press] : ways) {
    SCOPED_TRACE(name);
    press();
    ASSERT_TRUE(WaitUntil([&] { return frame->Control().PauseCheck(); }, 2000));
    EXPECT_TRUE(pause->isChecked());
    EXPECT_TRUE(button->isChecked());
    const long long kept = frame->Control().FramesKept();
    sim::Inject("sim0", Fixture(1));
    QTest::qWait(300);
    EXPECT_EQ(frame->Control().FramesKept(), kept);
    press();
    ASSERT_TRUE(WaitUntil([&] { return !frame->Control().PauseCheck(); }, 2000));
    EXPECT_FALSE(button->isChecked());
    Keep(1);
  }
}

TEST_F(MainFrameCommandsTest, StatusTipsLeaveTheFrameCountAndThePanesShown) {
  QToolButton* start = Button(kCmdStart);
  auto hover = [&](QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(at, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &enter);
  };
  auto leave = [&](QWidget* w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(w, &event);
  };
  StartAndKeep(2);
  ASSERT_TRUE(WaitUntil([&] { return frame->Progress() && frame->Progress()->isVisible(); }));
  hover(Button(kCmdStopAndDisplay));
  EXPECT_TRUE(frame->Progress()->isVisible());
  EXPECT_TRUE(frame->StatusPane(1)->isVisible());
  EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
  std::filesystem::create_directories(TRAMLET_ARTIFACT_DIR);
  frame->statusBar()->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/status-tip-during-capture.png"));
  leave(Button(kCmdStopAndDisplay));

  frame->Action(kCmdStopAndDisplay)->trigger();
  // After Stop and Display the tip is pane 0's text, not a message under it.
  hover(start);
  EXPECT_EQ(frame->StatusPane(0)->text(), QStringLiteral("Start"));
  EXPECT_TRUE(frame->StatusPane(0)->isVisible());
  EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
  frame->statusBar()->grab().save(QStringLiteral(TRAMLET_ARTIFACT_DIR "/status-tip-after-stop.png"));
  leave(start);
  EXPECT_EQ(frame->StatusPane(0)->text(), Qs(kReadyStatus));
}

TEST_F(MainFrameCommandsTest, TheWindowMenuListsTheOpenWindowsAndChecksTheActiveOne) {
  QMenu* menu = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == QStringLiteral("視窗 (&W)")) menu = a->menu();
  ASSERT_NE(menu, nullptr);
  const QString traffic = QStringLiteral(TRAMLET_TEST_DATA "/decode/modern-traffic.pcap");
  CChildFrame* first = frame->OpenPath(traffic);
  CChildFrame* second = frame->OpenPath(traffic);
  ASSERT_TRUE(first && second);
  first->setWindowTitle(QStringLiteral("R&D trace"));
  auto listed = [&] {
    emit menu->aboutToShow();
    std::vector<QAction*> out;
    for (QAction* a : menu->actions())
      if (a->isCheckable()) out.push_back(a);
    return out;
  };
  std::vector<QAction*> items = listed();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->text(), QStringLiteral("&1 R&&D trace"));
  EXPECT_TRUE(items[1]->text().startsWith(QStringLiteral("&2 ")));
  EXPECT_FALSE(items[0]->isChecked());
  EXPECT_TRUE(items[1]->isChecked());
  items[0]->trigger();
  EXPECT_EQ(frame->ActiveChild(), first);
  items = listed();
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
  // Ctrl+F6 moves to the next window.
  QTest::keyClick(frame.get(), Qt::Key_F6, Qt::ControlModifier);
  EXPECT_EQ(frame->ActiveChild(), second);
}

TEST_F(MainFrameCommandsTest, SaveWritesTheChosenTypeThroughADialogInTheProgramsLanguage) {
  for (const auto& [name, filter, written] : std::vector<std::tuple<QString, QString, QString>>{
           {"a", "pcap (*.pcap *.cap)", "a.pcap"},
           {"a", "pcapng (*.pcapng)", "a.pcapng"},
           {"a", "Net File (*.Net *.net)", "a"},  // ".Net" is added by the save
           {"a.Net", "pcap (*.pcap *.cap)", "a.Net"},
           {"a.pcapng", "pcap (*.pcap *.cap)", "a.pcapng"},
           {"a", "All Files (*)", "a"}})
    EXPECT_EQ(MainFrame::SaveNameForType(name, filter), written) << name.toStdString() << " " << filter.toStdString();

  CChildFrame* child = Captured(2);
  ASSERT_NE(child, nullptr);
  child->SaveAll();
  ASSERT_TRUE(InstallQtTranslations(*qApp));
  QTemporaryDir dir;
  QString saveText;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) saveText = b->text();
    dialog->selectNameFilter(QStringLiteral("pcap (*.pcap *.cap)"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(dir.path() + QStringLiteral("/name"));  // typed without a type
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
  });
  watch.start();
  frame->OnSave();
  watch.stop();
  for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  EXPECT_TRUE(saveText.contains(QStringLiteral("儲存"))) << saveText.toStdString();
  const std::string written = (dir.path() + QStringLiteral("/name.pcap")).toStdString();
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_FALSE(std::filesystem::exists((dir.path() + QStringLiteral("/name.Net")).toStdString()));
  std::ifstream in(written, std::ios::binary);
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char*>(magic), 4);
  EXPECT_TRUE((magic[0] == 0xD4 && magic[3] == 0xA1) || (magic[0] == 0xA1 && magic[3] == 0xD4) ||
              (magic[0] == 0x4D && magic[3] == 0xA1));
}

}  // namespace
}  // namespace tramlet

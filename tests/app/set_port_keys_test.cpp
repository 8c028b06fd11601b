// The Set Port Number dialog driven by keys and the mouse as a user does:
// Enter ends a cell's edit and a second Enter is OK (the typed port stored
// and applied); Delete removes the row that a click on its protocol name
// selected, while Delete inside a port's editor only edits the text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "AppTestSupport.h"
#include "controls/CCellEditListCtrl.h"
#include "files/ProtocolTree.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/SetPortDialog.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using apptest::WaitUntil;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The port each protocol has in SetPorts.Con.
std::map<std::string, int> FilePorts(const std::string& file) {
  std::map<std::string, int> ports;
  for (std::size_t at = 0; at + kPortRecordSize <= file.size(); at += kPortRecordSize) {
    const std::string name = file.substr(at + 2, 10);
    ports[name.substr(0, name.find('\0'))] = std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8;
  }
  return ports;
}

int RowOf(CCellEditListCtrl* list, const char* protocol) {
  for (int r = 0; r < list->GetItemCount(); ++r)
    if (list->GetItemText(r, kSetPortColProtocol) == QLatin1String(protocol)) return r;
  return -1;
}

// A key as the keyboard gives it: to the widget that has the focus.
void Key(Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = QApplication::activeModalWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, key);
  QCoreApplication::processEvents();
}

void ClickCell(CCellEditListCtrl* list, int row, int column) {
  const QRect cell = list->visualRect(list->model()->index(row, column));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  QCoreApplication::processEvents();
}

class SetPortKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portsFile = fs::path("Config") / std::string(kSetPortsFileName);
    hadPorts = fs::exists(portsFile);
    if (hadPorts) savedPorts = ReadFile(portsFile);
    fs::remove(portsFile);
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    if (hadPorts)
      std::ofstream(portsFile, std::ios::binary | std::ios::trunc) << savedPorts;
    else
      fs::remove(portsFile);
  }

  // Runs `body` on the dialog that the Set Port command shows modally; false
  // when none came up. Whatever body leaves open is cancelled.
  bool WithDialog(const std::function<void(CSetPortDlg&)>& body) {
    bool found = false;
    QTimer::singleShot(0, [&] {
      CSetPortDlg* dialog = nullptr;
      WaitUntil([&] { return (dialog = qobject_cast<CSetPortDlg*>(QApplication::activeModalWidget())) != nullptr; },
                3000);
      if (!dialog) return;
      found = true;
      dialog->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
      body(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    frame->Action(kCmdSetPort)->trigger();
    return found;
  }

  std::string DnsSelector() { return frame->Bench().Tree().ProtocolPort("DNS (", "", 0); }

  std::unique_ptr<MainFrame> frame;
  apptest::Messages messages;
  fs::path portsFile;
  bool hadPorts = false;
  std::string savedPorts;
};

TEST_F(SetPortKeysTest, EnterEndsTheEditAndASecondEnterKeepsTheEdits) {
  ASSERT_EQ(DnsSelector(), "0035");
  bool stillOpenAfterFirstEnter = false;
  EXPECT_TRUE(WithDialog([&](CSetPortDlg& d) {
    CCellEditListCtrl* list = d.List();
    const int dns = RowOf(list, "DNS");
    ASSERT_GE(dns, 0);
    ClickCell(list, dns, kSetPortColPort);
    auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("5353"));
    Key(Qt::Key_Return);  // ends the edit: the dialog stays
    stillOpenAfterFirstEnter = d.isVisible();
    EXPECT_EQ(list->GetItemText(dns, kSetPortColPort), QStringLiteral("5353"));
    EXPECT_EQ(list->ActiveEditor(), nullptr);
    Key(Qt::Key_Return);  // OK
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }));
  EXPECT_TRUE(stillOpenAfterFirstEnter);
  EXPECT_EQ(DnsSelector(), "14E9");  // 5353 applied
  EXPECT_EQ(FilePorts(ReadFile(portsFile))["DNS"], 5353);

  // Enter after a click on a protocol name (the focus with the dialog) is OK too.
  EXPECT_TRUE(WithDialog([&](CSetPortDlg& d) {
    CCellEditListCtrl* list = d.List();
    const int dns = RowOf(list, "DNS");
    ClickCell(list, dns, kSetPortColPort);
    auto* edit = qobject_cast<CCellEdit*>(list->ActiveEditor());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("53"));
    ClickCell(list, dns, kSetPortColProtocol);  // the click ends the edit
    EXPECT_EQ(list->GetItemText(dns, kSetPortColPort), QStringLiteral("53"));
    Key(Qt::Key_Enter);
    EXPECT_FALSE(d.isVisible());
  }));
  EXPECT_EQ(DnsSelector(), "0035");

  // Escape still leaves everything as it was, from the editor and then the list.
  EXPECT_TRUE(WithDialog([&](CSetPortDlg& d) {
    CCellEditListCtrl* list = d.List();
    const int dns = RowOf(list, "DNS");
    ClickCell(list, dns, kSetPortColPort);
    QTest::keyClicks(list->ActiveEditor(), QStringLiteral("99"));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(list->GetItemText(dns, kSetPortColPort), QStringLiteral("53"));
    ClickCell(list, dns, kSetPortColPort);
    QTest::keyClicks(list->ActiveEditor(), QStringLiteral("99"));
    Key(Qt::Key_Return);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }));
  EXPECT_EQ(DnsSelector(), "0035");
  EXPECT_EQ(FilePorts(ReadFile(portsFile))["DNS"], 53);
}

TEST_F(SetPortKeysTest, DeleteAfterAClickOnAProtocolNameRemovesThatRow) {
  std::map<std::string, int> listed;
  EXPECT_TRUE(WithDialog([&](CSetPortDlg& d) {
    CCellEditListCtrl* list = d.List();
    const int rows = list->GetItemCount();
    const int dns = RowOf(list, "DNS");
    ASSERT_GE(dns, 0);
    ASSERT_LT(dns + 1, rows);
    const QString next = list->GetItemText(dns + 1, kSetPortColProtocol);

    // Delete inside a port's editor edits the text; the row stays.
    ClickCell(list, dns, kSetPortColPort);
    ASSERT_NE(list->ActiveEditor(), nullptr);
    Key(Qt::Key_Delete);
    EXPECT_EQ(list->GetItemCount(), rows);

    ClickCell(list, dns, kSetPortColProtocol);
    EXPECT_EQ(list->ActiveEditor(), nullptr);
    EXPECT_EQ(list->GetSelectionMark(), dns);
    Key(Qt::Key_Delete);
    EXPECT_EQ(list->GetItemCount(), rows - 1);
    EXPECT_EQ(RowOf(list, "DNS"), -1);
    // The row below moved up and is selected: Delete again removes it.
    EXPECT_EQ(list->GetSelectionMark(), dns);
    Key(Qt::Key_Delete);
    EXPECT_EQ(RowOf(list, Us(next).c_str()), -1);
    EXPECT_EQ(list->GetItemCount(), rows - 2);
    for (int r = 0; r < list->GetItemCount(); ++r)
      listed[Us(list->GetItemText(r, kSetPortColProtocol))] = list->GetItemText(r, kSetPortColPort).toInt();
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  }));
  // The file holds the rows that are left, and no DNS.
  const auto stored = FilePorts(ReadFile(portsFile));
  EXPECT_EQ(stored.count("DNS"), 0u);
  EXPECT_EQ(stored, listed);
}

TEST_F(SetPortKeysTest, AnOkThatCannotStoreThePortsSaysSo) {
  // A folder where SetPorts.Con belongs: the file cannot be replaced.
  fs::create_directory(portsFile);
  messages.clear();
  EXPECT_TRUE(WithDialog([&](CSetPortDlg& d) { d.OkButton()->click(); }));
  fs::remove(portsFile);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].first.contains(QStringLiteral("SetPorts.Con"))) << messages[0].first.toStdString();
  EXPECT_EQ(messages[0].second, Qs(kCaptionError));
}

}  // namespace
}  // namespace tramlet

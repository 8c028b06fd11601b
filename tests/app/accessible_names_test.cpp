// Names for screen readers on the widgets Qt leaves unnamed, given when the
// windows are first shown.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "app/AccessibleNames.h"

namespace tramlet {
namespace {

TEST(AccessibleNames, UnnamedMenusBarsAndListsAreNamedNamedOnesStay) {
  InstallAccessibleNamer(qApp);  // it only names what is unnamed: harmless to the other tests
  QMainWindow window;
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("檔案 (&F)"));
  QMenu* both = window.menuBar()->addMenu(QStringLiteral("Save && &Send"));
  QMenu* sub = both->addMenu(QStringLiteral("&Recent"));
  QMenu* kept = window.menuBar()->addMenu(QStringLiteral("&View"));
  kept->setAccessibleName(QStringLiteral("Views"));
  auto* context = new QMenu(&window);
  context->setObjectName(QStringLiteral("PacketListMenu"));
  QToolBar* bar = window.addToolBar(QStringLiteral("Toolbar"));
  auto* combo = new QComboBox(bar);
  combo->setAccessibleName(QStringLiteral("Adapter :"));
  combo->addItems({QStringLiteral("sim0"), QStringLiteral("sim1")});
  bar->addWidget(combo);
  auto* plain = new QComboBox(bar);
  plain->addItem(QStringLiteral("eth0"));
  bar->addWidget(plain);
  window.show();
  QApplication::processEvents();
  NameUnnamedWidget(context);  // a context menu is named when it first pops up

  EXPECT_EQ(window.menuBar()->accessibleName(), QStringLiteral("Menu bar"));
  EXPECT_EQ(file->accessibleName(), QStringLiteral("檔案 (F)"));
  EXPECT_EQ(both->accessibleName(), QStringLiteral("Save & Send"));
  EXPECT_EQ(sub->accessibleName(), QStringLiteral("Recent"));
  EXPECT_EQ(kept->accessibleName(), QStringLiteral("Views"));
  EXPECT_EQ(context->accessibleName(), QStringLiteral("Packet List Menu"));
  EXPECT_EQ(combo->view()->accessibleName(), QStringLiteral("Adapter :"));
  EXPECT_EQ(plain->view()->accessibleName(), QStringLiteral("eth0"));
  auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(extension->accessibleName(), QStringLiteral("More buttons"));
}

TEST(AccessibleNames, StatusPanesAreReadByTheTextTheyShow) {
  InstallAccessibleNamer(qApp);
  QMainWindow window;
  auto* pane = new QLabel(window.statusBar());
  pane->setAccessibleName(QStringLiteral("Status pane 1"));
  window.statusBar()->addPermanentWidget(pane);
  auto* elsewhere = new QLabel(QStringLiteral("Adapter :"), &window);
  elsewhere->setAccessibleName(QStringLiteral("Adapter label"));
  window.show();
  QApplication::processEvents();

  pane->setText(QStringLiteral("Total Frame = 1/5"));
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(pane);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Total Frame = 1/5"));
  EXPECT_EQ(read->text(QAccessible::Description), QStringLiteral("Status pane 1"));
  // A label outside a status bar keeps the name it was given.
  EXPECT_EQ(elsewhere->accessibleName(), QStringLiteral("Adapter label"));

  // Each new text is the new name (the label announces it as a change of
  // name; the AT-SPI test reads it from outside).
  pane->setText(QStringLiteral("Total Frame = 2/5"));
  EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Total Frame = 2/5"));
}

}  // namespace
}  // namespace tramlet

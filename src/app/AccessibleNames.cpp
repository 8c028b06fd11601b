#include "app/AccessibleNames.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace tramlet {
namespace {

// A menu label as it is read: the mnemonic's ampersand dropped ("&&" is one).
QString WithoutMnemonic(QString label) {
  for (qsizetype i = 0; i < label.size(); ++i)
    if (label[i] == QLatin1Char('&')) label.remove(i, 1);  // the next character stays
  return label.trimmed();
}

// "PacketListMenu" read as "Packet List Menu".
QString Words(const QString& objectName) {
  QString out;
  for (qsizetype i = 0; i < objectName.size(); ++i) {
    if (i > 0 && objectName[i].isUpper() && objectName[i - 1].isLower()) out += QLatin1Char(' ');
    out += objectName[i];
  }
  return out;
}

class Namer : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType())
      NameUnnamedWidget(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void NameStatusPane(QWidget* widget) {
  auto* pane = qobject_cast<QLabel*>(widget);
  if (pane == nullptr || qobject_cast<QStatusBar*>(pane->parentWidget()) == nullptr) return;
  // A status pane is read by the text it shows: with no name of its own a
  // label's name is its text, and each new text is announced as a change of
  // name. A name the window gave it ("Status pane 1") says which pane it is.
  if (!pane->accessibleName().isEmpty()) {
    if (pane->accessibleDescription().isEmpty()) pane->setAccessibleDescription(pane->accessibleName());
    pane->setAccessibleName(QString());
  }
}

void NameUnnamedWidget(QWidget* widget) {
  if (widget == nullptr) return;
  NameStatusPane(widget);
  // A menu bar's menus and a combo box's list are read before they are ever
  // shown (polished): they are named with their owner.
  if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
    for (QAction* action : bar->actions())
      if (action->menu() != nullptr) NameUnnamedWidget(action->menu());
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    NameUnnamedWidget(combo->view());
  } else if (qobject_cast<QToolBar*>(widget)) {
    NameUnnamedWidget(widget->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")));
  }
  if (!widget->accessibleName().isEmpty()) return;
  QString name;
  if (qobject_cast<QMenuBar*>(widget)) {
    name = QStringLiteral("Menu bar");
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
    name = WithoutMnemonic(menu->title());
    if (name.isEmpty()) name = WithoutMnemonic(menu->windowTitle());
    if (name.isEmpty()) name = Words(menu->objectName());
    for (QAction* action : menu->actions())  // submenus
      if (action->menu() != nullptr && action->menu() != menu) NameUnnamedWidget(action->menu());
  } else if (auto* button = qobject_cast<QToolButton*>(widget);
             button && button->objectName() == QLatin1String("qt_toolbar_ext_button")) {
    name = QStringLiteral("More buttons");
  } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
    // A combo box's drop-down list sits in a container of the combo box.
    for (QWidget* up = view->parentWidget(); up != nullptr && name.isEmpty(); up = up->parentWidget()) {
      if (auto* combo = qobject_cast<QComboBox*>(up)) {
        name = combo->accessibleName().isEmpty() ? combo->currentText() : combo->accessibleName();
        break;
      }
    }
  }
  if (!name.isEmpty()) widget->setAccessibleName(name);
}

void InstallAccessibleNamer(QObject* application) {
  application->installEventFilter(new Namer(application));  // owned by the application
}

}  // namespace tramlet

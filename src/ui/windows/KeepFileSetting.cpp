/*
 * Turns a checkable menu item into a remembered setting. The constructor reads both keys from
 * QSettings, builds the action and shows its state. A check asks for a folder through chooseFolder
 * and passes the answer to Set, which stores both keys and then calls ShowState to refresh the
 * check mark and the tips. on_ is kept false whenever folder_ is empty.
 */
#include "ui/windows/KeepFileSetting.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QSettings>

namespace tramlet {

KeepFileSetting::KeepFileSetting(QWidget& dialogParent, QMenu* menu)
    : QObject(&dialogParent), dialogParent_(dialogParent) {
  chooseFolder = [this](const QString& current) {
    return QFileDialog::getExistingDirectory(&dialogParent_, QString::fromUtf8(kKeepFolderDialogTitle),
                                             current);
  };
  const QSettings settings;
  folder_ = settings.value(QLatin1String(kKeepFolderSettingKey)).toString();
  // A saved "on" with no saved folder loads as off.
  on_ = settings.value(QLatin1String(kKeepFileSettingKey), false).toBool() && !folder_.isEmpty();

  action_ = new QAction(QString::fromUtf8(kKeepFileLabel), this);  // owned by this object
  action_->setObjectName(QStringLiteral("KeepFileAction"));
  action_->setCheckable(true);
  connect(action_, &QAction::triggered, this, &KeepFileSetting::OnTriggered);
  if (menu) {
    menu->addSeparator();
    menu->addAction(action_);
  }
  ShowState();
}

KeepFileSetting::~KeepFileSetting() = default;

bool KeepFileSetting::On() const { return on_ && !folder_.isEmpty(); }

QString KeepFileSetting::Folder() const { return folder_; }

void KeepFileSetting::Set(bool on, const QString& folder) {
  // An empty folder keeps the last one, so unchecking with Set(false, QString()) still leaves
  // folder_ as the dialog's starting folder.
  if (!folder.isEmpty()) folder_ = folder;
  on_ = on && !folder_.isEmpty();
  QSettings settings;
  settings.setValue(QLatin1String(kKeepFileSettingKey), on_);
  settings.setValue(QLatin1String(kKeepFolderSettingKey), folder_);
  ShowState();
}

void KeepFileSetting::SetEnabled(bool enabled) { action_->setEnabled(enabled); }

void KeepFileSetting::OnTriggered(bool checked) {
  if (!checked) {
    Set(false, QString());
    return;
  }
  // Unchecked until a folder is chosen: a cancel leaves the setting off.
  action_->setChecked(false);
  // A null chooseFolder counts as a cancel.
  const QString folder = chooseFolder ? chooseFolder(folder_) : QString();
  if (folder.isEmpty()) {
    ShowState();
    return;
  }
  Set(true, folder);
}

void KeepFileSetting::ShowState() {
  // This also restores the check mark after OnTriggered has unchecked the item for a cancelled
  // dialog.
  action_->setChecked(on_);
  // The status bar's prompt says where the frames go.
  const QString tip =
      on_ ? QStringLiteral("Every frame a capture keeps is written to a file in %1")
                .arg(QDir::toNativeSeparators(folder_))
          : QStringLiteral("Keep every frame a capture keeps in a file of a folder you choose");
  action_->setStatusTip(tip);
  action_->setToolTip(tip);
}

}  // namespace tramlet

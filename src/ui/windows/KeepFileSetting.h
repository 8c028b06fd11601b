// The capture setting "Keep Every Frame in a File": off by default, so a
// capture keeps the ring's last 2048 frames as always. On, every frame a
// capture keeps is also written, as it is kept, to a pcapng file of its own
// in a folder the user picked, and Stop and Display lists that file in place
// (every frame, not only the ring's) instead of the ring.
//
// A checkable item of the capture menu: checking it asks for the folder (a
// cancelled dialog leaves the setting off), unchecking it turns the setting
// off. Both are remembered (QSettings, "Capture/KeepEveryFrame" and
// "Capture/KeepFolder"). The setting is read once per capture, at Start; the
// item is grey while a capture runs (the main frame's derived command state).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string_view>

class QAction;
class QMenu;
class QWidget;

namespace tramlet {

inline constexpr const char* kKeepFileLabel = "Keep Every Frame in a File...";
inline constexpr const char* kKeepFileSettingKey = "Capture/KeepEveryFrame";
inline constexpr const char* kKeepFolderSettingKey = "Capture/KeepFolder";
inline constexpr const char* kKeepFolderDialogTitle = "Folder for the captured frames";
// Beside the capture counters once the file's writing has stopped (%1: why).
inline constexpr std::string_view kKeepFileStoppedStatus = "Frames no longer kept in the file: %1";
// After Stop and Display when the writing stopped (%1: why, %2: the file,
// %3: the frames it holds).
inline constexpr std::string_view kKeepFileFailed =
    "Keeping every frame in a file stopped: %1\n%2 holds the first %3 frame(s); the window lists the "
    "last frames the capture kept.";

class KeepFileSetting : public QObject {
  Q_OBJECT

 public:
  // Adds the item to `menu` (may be null: the item then lives only in this
  // object); `dialogParent` is the folder dialog's parent.
  KeepFileSetting(QWidget& dialogParent, QMenu* menu);
  ~KeepFileSetting() override;

  // On, with a folder: the next capture keeps every frame in a file there.
  bool On() const;
  QString Folder() const;
  // As the item does, without the dialog (an empty folder turns it off).
  void Set(bool on, const QString& folder);
  QAction* Action() const { return action_; }
  // Grey while a capture runs (the setting is read at Start): the main
  // frame sets it with its other commands.
  void SetEnabled(bool enabled);

  // Asks for the folder; the standard folder dialog unless replaced (tests).
  // An empty answer is a cancel.
  std::function<QString(const QString& current)> chooseFolder;

 private:
  void OnTriggered(bool checked);
  void ShowState();

  QWidget& dialogParent_;
  QAction* action_ = nullptr;  // owned by this object
  bool on_ = false;
  QString folder_;
};

}  // namespace tramlet

// The start-up of the analyser, in the program's order: the driver files in
// Config/, the splash while a worker installs and starts the driver's
// service, does the first-start chores and runs the adapter report, the
// bounded wait for the worker, and the result.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "common/Messages.h"

namespace tramlet {

class CShadedProgressCtrl;

inline constexpr std::string_view kInfMissing = "Can not found Tramlet.inf !!!";
inline constexpr std::string_view kSysMissing = "Can not found Tramlet.sys !!!";
inline constexpr int kStartupWaitMs = 6000;
inline constexpr int kSplashStepMs = 240;

// The missing driver file's message, or empty when both are in Config/.
std::string_view MissingDriverFileMessage(const std::filesystem::path& currentDir);

// What the desktop entries of the first start launch.
struct DesktopLauncher {
  std::filesystem::path program;     // Exec
  std::filesystem::path workingDir;  // Path; empty: none
  bool menuEntry = true;             // an entry in the user's applications menu folder too
  std::string icon;                  // Icon; empty: none
};

// From a build tree: the program file, started in the run directory, in the
// menu and on the desktop. Installed, the package's own entry is in the menu
// (one of the user's with the same name would hide it and outlive an
// upgrade), and the program file lies under lib/ where the launcher chooses
// the copy the user may run: the desktop gets a launcher of the installed
// command, which finds its run directory itself.
DesktopLauncher FirstStartLauncher(bool installed, const std::filesystem::path& program,
                                   const std::filesystem::path& runDir);

// First start in a directory: a desktop entry for the launcher (an XDG
// launcher) in the user's applications menu folder when asked, and a copy
// on the desktop folder when there is one. Messages with the caption
// "Error !!!" go to the sink; a failed step does not stop the next.
void CreateDesktopEntries(const DesktopLauncher& launcher, const MessageSink& sink);

// Says once, at start-up, that the settings (the filter page, the port map)
// will not be saved because the run directory's Config/ belongs to another
// user (see SettingsFolderRefusal); nothing when it is the user's own.
void CheckSettingsFolder(const std::filesystem::path& runDir, const MessageSink& sink);

// The worker: removes a stale service, starts the driver's service and, when
// it started, checks the settings folder, does the first-start chores and
// runs the adapter report. The
// result is the service layer's code (0 started).
class StartupWorker {
 public:
  // `installed`: the program runs from an installation (its first-start
  // chores then differ, see FirstStartLauncher).
  StartupWorker(std::filesystem::path program, MessageSink sink, bool installed = false);
  ~StartupWorker();  // joins
  void Start();
  bool Done() const { return done_.load(); }
  int Result() const { return result_.load(); }

 private:
  void Run();

  std::filesystem::path program_;
  MessageSink sink_;
  bool installed_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> result_{0};
};

// The splash: the icon, a moving-block progress bar stepped every 240 ms,
// and the notice.
class SplashWnd : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWnd(QWidget* parent = nullptr);
  CShadedProgressCtrl* Progress() const { return progress_; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  CShadedProgressCtrl* progress_;
  int timer_ = 0;
};

// Waits, showing the splash and letting events run, until the worker is
// done or the wait has run out. True when the worker finished.
bool WaitForWorker(const StartupWorker& worker, int waitMs);

}  // namespace tramlet

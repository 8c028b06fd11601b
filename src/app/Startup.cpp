/*
 * Runs the start-up steps around the driver's service. MissingDriverFileMessage checks the Config/
 * files before anything else starts. StartupWorker runs the service start and the first-start
 * chores on its own thread while SplashWnd steps its bar on the user-interface thread.
 * WaitForWorker keeps events running until the worker's done flag is set or the wait runs out. The
 * worker reports only through its atomics and the message sink, and its destructor joins the
 * thread.
 */
#include "app/Startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QStandardPaths>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <fstream>
#include <system_error>

#include "adapters/IpConfig.h"
#include "common/AtomicFile.h"
#include "common/RunDirectory.h"
#include "controls/CShadedProgressCtrl.h"
#include "driver/DriverService.h"
#include "ui/windows/AboutDialog.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace fs = std::filesystem;

std::string_view MissingDriverFileMessage(const fs::path& currentDir) {
  std::error_code ec;
  // The .inf is checked first, so with both files missing only kInfMissing is returned. An error
  // while checking makes exists return false and counts as missing.
  if (!fs::exists(currentDir / "Config" / "Tramlet.inf", ec)) return kInfMissing;
  if (!fs::exists(currentDir / "Config" / "Tramlet.sys", ec)) return kSysMissing;
  return {};
}

namespace {

// Whether "temp.bpl" (any case) is in the directory: the adapter pane leaves
// it behind, so its absence marks the first start there.
bool HasIpConfigFile(const fs::path& dir) {
  std::error_code ec;
  // An unreadable directory sets ec and yields no entries, so the answer is false and the
  // first-start chores run.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    // Characters pass through unsigned char because tolower of a negative char is undefined.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == kIpConfigFile) return true;
  }
  return false;
}

// A desktop entry value: backslashes and line ends escaped.
std::string EntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// An argument of Exec: quoted, with the characters desktop entries reserve escaped.
std::string ExecArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    // Exec reads % as the start of a field code, so it is doubled: "50%" becomes "50%%".
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

bool WriteEntry(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Any existing entry is truncated. A failure of create_directories is not checked; it surfaces
  // as the stream failing.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream is tested after close, so a failed final flush also counts as a failure.
  if (!out) return false;
  // Execute bits are added to the existing mode; a failure here is ignored and the entry still
  // counts as written.
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return true;
}

}  // namespace

DesktopLauncher FirstStartLauncher(bool installed, const fs::path& program, const fs::path& runDir) {
  // Installed: the InstalledCommand path, no working directory, no menu entry and the icon
  // "tramlet". From a build tree: the program file itself, the run directory as Path, a menu entry
  // and no icon.
  if (installed) return {InstalledCommand("tramlet"), {}, false, "tramlet"};
  return {program, runDir, true, {}};
}

void CreateDesktopEntries(const DesktopLauncher& launcher, const MessageSink& sink) {
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=Tramlet\n"
      "Comment=Shortcut to TRAMLET\n"
      "Exec=" +
      ExecArgument(launcher.program.string()) + "\n";
  if (!launcher.workingDir.empty()) entry += "Path=" + EntryValue(launcher.workingDir.string()) + "\n";
  if (!launcher.icon.empty()) entry += "Icon=" + EntryValue(launcher.icon) + "\n";
  entry += "Terminal=false\nCategories=Network;Monitor;\n";
  if (launcher.menuEntry) {
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // An empty applications location is reported with the same message as a failed write.
    if (apps.isEmpty() || !WriteEntry(fs::path(apps.toStdString()) / "tramlet.desktop", entry))
      sink("捷徑建立失敗 (Save) !!", kCaptionStartup);
  }
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  std::error_code ec;
  // Only a desktop folder that exists gets a launcher (the home folder is
  // what Qt answers when there is none).
  if (!desktop.isEmpty() && desktop != QStandardPaths::writableLocation(QStandardPaths::HomeLocation) &&
      fs::is_directory(desktop.toStdString(), ec)) {
    if (!WriteEntry(fs::path(desktop.toStdString()) / "tramlet.desktop", entry))
      sink("捷徑建立失敗 (Save) !!", kCaptionStartup);
  }
}

void CheckSettingsFolder(const fs::path& runDir, const MessageSink& sink) {
  // Only a non-empty refusal reaches the sink, under the warning caption.
  if (const std::string refusal = SettingsFolderRefusal(runDir / "Config"); !refusal.empty())
    sink(refusal, kCaptionWarning);
}

StartupWorker::StartupWorker(fs::path program, MessageSink sink, bool installed)
    : program_(std::move(program)), sink_(std::move(sink)), installed_(installed) {}

StartupWorker::~StartupWorker() {
  // A thread still inside StartDriverService makes destruction wait for it; when Start was never
  // called there is nothing to join.
  if (thread_.joinable()) thread_.join();
}

void StartupWorker::Start() {
  thread_ = std::thread([this] { Run(); });
}

void StartupWorker::Run() {
  // Any stale service is removed before the start. The settings check, the desktop entries and the
  // adapter report run only after a start that returned kStartServiceOk.
  RemoveStaleDriverService();
  const int code = StartDriverService(kDriverBinaryRelativePath);
  if (code == kStartServiceOk) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    CheckSettingsFolder(here, sink_);
    if (!HasIpConfigFile(here)) CreateDesktopEntries(FirstStartLauncher(installed_, program_, here), sink_);
    RunIpConfigReport(kIpConfigWaitStartup);
  }
  // result_ is stored before done_, and both are sequentially consistent atomics, so a caller that
  // sees Done() true reads the final code.
  result_.store(code);
  done_.store(true);
}

SplashWnd::SplashWnd(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Splash"));
  setAccessibleName(QStringLiteral("Tramlet"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  layout->addWidget(icon, 0, Qt::AlignLeft);
  progress_ = new CShadedProgressCtrl(this);
  progress_->setObjectName(QStringLiteral("SplashProgress"));
  progress_->setFixedHeight(16);
  // The bar's background and its shading start from the button colour, and the shading runs to the
  // highlight colour.
  const QColor menu = palette().color(QPalette::Button);
  progress_->SetBkColor(menu);
  progress_->ModifyStyle(CShadedProgressCtrl::kReverse,
                         CShadedProgressCtrl::kMovingBlock | CShadedProgressCtrl::kShadeBarOnly);
  progress_->SetShadingColors({menu, palette().color(QPalette::Highlight)});
  progress_->SetRange(0, 32);
  progress_->SetBarText(Qs(kSplashProgressText), CShadedProgressCtrl::kShowTextOnly);
  progress_->setAccessibleName(Qs(kSplashProgressText));
  layout->addWidget(progress_);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  auto* frameLayout = new QVBoxLayout(frame);
  auto* notice = new QLabel(Qs(kSplashNotice), frame);
  notice->setAccessibleName(Qs(kSplashNotice));
  frameLayout->addWidget(notice);
  layout->addWidget(frame);
  setFixedSize(420, 150);
  // The timer id is kept so that timerEvent steps the bar only for this timer.
  timer_ = startTimer(kSplashStepMs);
}

void SplashWnd::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_) progress_->StepIt();
}

bool WaitForWorker(const StartupWorker& worker, int waitMs) {
  QElapsedTimer clock;
  clock.start();
  // Each pass handles events for up to 20 ms and then sleeps 10 ms if the worker is still busy.
  // The <= test lets a pass begin exactly at waitMs. The return reads Done() once more, so a
  // worker that finished during the last sleep counts as finished.
  while (!worker.Done() && clock.elapsed() <= waitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!worker.Done()) QThread::msleep(10);
  }
  return worker.Done();
}

}  // namespace tramlet

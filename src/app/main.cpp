// tramlet: the analyser program. Start-up in the program's order: one
// instance per user, the driver files in Config/, the splash while the worker
// starts the driver's service, the bounded wait, the main frame; at the end
// the driver's service is stopped and deleted.
//
//   tramlet [--demo] [--screenshot DIR]
//     --demo             the simulated adapters (no capture rights needed)
//     --screenshot DIR   a short capture, the windows saved as PNG files in DIR, then the end
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AccessibleNames.h"
#include "app/CaptureRights.h"
#include "app/QtTranslations.h"
#include "app/Screenshots.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "common/ThisProcess.h"
#include "controls/ControlFonts.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"
#include "ui/windows/AboutDialog.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/WindowTexts.h"

namespace {

using namespace tramlet;

void ErrorBox(std::string_view text, std::string_view caption, QWidget* owner = nullptr) {
  QMessageBox box(QMessageBox::Critical, Qs(caption), Qs(text), QMessageBox::Ok, owner);
  box.setAccessibleName(Qs(caption));
  box.exec();
}

// Messages of other threads are shown by the user interface.
void QueuedErrorBox(std::string_view text, std::string_view caption) {
  const QString t = Qs(text), c = Qs(caption);
  QMetaObject::invokeMethod(qApp, [t, c] { ErrorBox(Us(t), Us(c)); }, Qt::QueuedConnection);
}

bool HasArgument(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == name) return true;
  return false;
}

QString ArgumentValue(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return QString::fromLocal8Bit(argv[i + 1]);
  return {};
}

std::string ProgramPath(const char* argv0) {
  const std::filesystem::path self = OwnProgramPath();
  return self.empty() ? std::string(argv0) : self.string();
}

}  // namespace

int main(int argc, char** argv) {
  // The windows never run as root for a user who started them through sudo:
  // refused before any window or display connection is opened.
  const std::string program = ProgramPath(argv[0]);
  if (const std::string refusal = RootRefusal(CurrentIdentity(), program); !refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return 1;
  }
  // The simulated adapters replace the real ones for this run (and for the
  // adapter report it starts).
  if (HasArgument(argc, argv, "--demo")) setenv("TRAMLET_BACKEND", "sim", 1);
  const char* backend = std::getenv("TRAMLET_BACKEND");
  if ((backend == nullptr || std::string_view(backend) != "sim") && !HasCapNetRaw())
    std::fputs(MissingRightsNote(program).c_str(), stderr);
  QApplication app(argc, argv);
  InstallAccessibleNamer(&app);
  // The standard dialogs and buttons speak the program's language.
  if (!InstallQtTranslations(app))
    std::fputs("Qt's Traditional Chinese translations (qtbase_zh_TW.qm) are not installed: "
               "standard dialogs stay in English.\n", stderr);
  QApplication::setApplicationName(QStringLiteral("Tramlet"));
  QApplication::setWindowIcon(ApplicationIcon());
  QFont font = QApplication::font();
  font.setFamilies(QStringList{font.family()} + CjkFallbackFamilies());
  QApplication::setFont(font);

  SingleInstance instance;
  const bool first = instance.Listen();
  if (!instance.Problem().isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(instance.Problem()));
  if (!first) return 0;  // the first instance comes to the front

  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (const std::string_view missing = MissingDriverFileMessage(here); !missing.empty()) {
    ErrorBox(missing, "Error !!!");
    return 0;
  }

  SetDriverMessageHandler(QueuedErrorBox);
  // A worker that outlives the wait goes on in the background; it is joined
  // when the program ends.
  StartupWorker worker(std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()),
                       QueuedErrorBox);
  int result = kStartServiceOk;
  {
    SplashWnd splash;
    splash.show();
    worker.Start();
    WaitForWorker(worker, kStartupWaitMs);
    splash.close();
    result = worker.Done() ? worker.Result() : kStartServiceOk;
  }
  if (result != kStartServiceOk) {
    ErrorBox(StartServiceReport(result), kCaptionStartup);
    return 0;
  }

  int code = 0;
  {
    MainFrame frame;
    SetDriverMessageHandler([&frame](std::string_view text, std::string_view caption) {
      frame.ShowMessage(text, caption);
    });
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &frame, &MainFrame::BringToFront);
    QObject::connect(&instance, &SingleInstance::StartRequested, &frame, &MainFrame::RemoteStart);
    QObject::connect(&instance, &SingleInstance::StopRequested, &frame, &MainFrame::RemoteStop);
    frame.showMaximized();
    if (!frame.Create()) {
      SetDriverMessageHandler(QueuedErrorBox);
      StopDriverService();
      return 1;
    }
    if (const QString dir = ArgumentValue(argc, argv, "--screenshot"); !dir.isEmpty())
      ScheduleScreenshots(frame, QDir(dir).absolutePath());
    code = QApplication::exec();
    SetDriverMessageHandler(QueuedErrorBox);
  }
  // The frame is gone: the driver's service is stopped and deleted.
  if (const int stop = StopDriverService(); stop != kStopServiceOk)
    ErrorBox(StopServiceReport(stop), kCaptionStartup);
  return code;
}

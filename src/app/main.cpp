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

#include <cstdlib>
#include <filesystem>

#include "app/Screenshots.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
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

}  // namespace

int main(int argc, char** argv) {
  // The simulated adapters replace the real ones for this run (and for the
  // adapter report it starts).
  if (HasArgument(argc, argv, "--demo")) setenv("TRAMLET_BACKEND", "sim", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tramlet"));
  QApplication::setWindowIcon(ApplicationIcon());
  QFont font = QApplication::font();
  font.setFamilies(QStringList{font.family()} + CjkFallbackFamilies());
  QApplication::setFont(font);

  SingleInstance instance;
  if (!instance.Listen()) return 0;  // the first instance comes to the front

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

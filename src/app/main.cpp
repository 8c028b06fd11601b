// tramlet: the analyser program. Start-up in the program's order: one
// instance per user, the driver files in Config/, the splash while the worker
// starts the driver's service, the bounded wait, the main frame; at the end
// the driver's service is stopped and deleted. Installed, it works in the
// user's own run directory (common/RunDirectory.h).
//
//   tramlet [--demo] [--screenshot DIR]
//     --demo             the simulated adapters (no capture rights needed)
//     --screenshot DIR   a short capture, the windows saved as PNG files in DIR, then the end
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMessageBox>

#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AccessibleNames.h"
#include "app/CaptureRights.h"
#include "app/QtTranslations.h"
#include "app/Screenshots.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "common/CaptureGroup.h"
#include "common/RunDirectory.h"
#include "common/ThisProcess.h"
#include "controls/ControlFonts.h"
#include "driver/DriverMessages.h"
#include "driver/DriverService.h"
#include "ui/windows/AboutDialog.h"
#include "ui/windows/GuiThreadCall.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/WindowTexts.h"

namespace {

using namespace tramlet;

void ErrorBox(std::string_view text, std::string_view caption, QWidget* owner = nullptr) {
  QMessageBox box(QMessageBox::Critical, Qs(caption), Qs(text), QMessageBox::Ok, owner);
  box.setAccessibleName(Qs(caption));
  box.exec();
}

// Messages before and after the main frame: the user interface's thread
// shows the box at once; another thread (the start-up worker) has it shown
// by the user interface and waits until it is closed, as it would for a box
// of its own, so its boxes come one at a time. Once the gate is closed (the
// program is ending) a message goes to standard error.
MessageSink ErrorBoxes(GuiThreadCall& gate) {
  return [&gate](std::string_view text, std::string_view caption) {
    if (QThread::currentThread() == qApp->thread()) {
      ErrorBox(text, caption);
      return;
    }
    static const std::atomic<bool> kNeverLeftOut{false};
    const QString t = Qs(text), c = Qs(caption);
    const bool shown = gate.RunAndWait(
        [t, c](const GuiThreadCall::Finish& finish) {
          ErrorBox(Us(t), Us(c));
          finish();
        },
        kNeverLeftOut);
    if (!shown) std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  };
}

// Closes the gate when it goes: declared after the worker, it goes first,
// so a worker waiting for a box is let go before it is joined. The driver's
// messages from then on go to standard error, never to the gate.
struct GateCloser {
  GuiThreadCall& gate;
  ~GateCloser() {
    SetDriverMessageHandler([](std::string_view text, std::string_view) {
      std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    });
    gate.Close();
  }
};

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
  const RunDirectoryChoice run = ChooseRunDirectory(CurrentRunDirectoryFacts());
  // The simulated adapters replace the real ones for this run (and for the
  // adapter report it starts).
  if (HasArgument(argc, argv, "--demo")) setenv("TRAMLET_BACKEND", "sim", 1);
  const char* backend = std::getenv("TRAMLET_BACKEND");
  const bool capable = HasCapNetRaw();
  if ((backend == nullptr || std::string_view(backend) != "sim") && !capable) {
    const std::string note = run.installed
                                 ? "tramlet: " + InstalledRightsNote(CurrentCaptureGroupMembership())
                                 : MissingRightsNote(program);
    std::fputs(note.c_str(), stderr);
  }
  QApplication app(argc, argv);
  InstallAccessibleNamer(&app);
  // The standard dialogs and buttons speak the program's language.
  if (!InstallQtTranslations(app))
    std::fputs(
        "Qt's Traditional Chinese translations (qtbase_zh_TW.qm) are not installed: "
        "standard dialogs stay in English.\n",
        stderr);
  QApplication::setApplicationName(QStringLiteral("Tramlet"));
  QApplication::setWindowIcon(ApplicationIcon());
  QFont font = QApplication::font();
  font.setFamilies(QStringList{font.family()} + CjkFallbackFamilies());
  QApplication::setFont(font);

  SingleInstance instance;
  const bool first = instance.Listen();
  if (!instance.Problem().isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(instance.Problem()));
  if (!first) return 0;  // the first instance comes to the front

  // Installed: made at the first start, entered at every start, so that
  // Config/, Protocol/ and temp.bpl are the user's own.
  if (const std::string problem = EnterRunDirectory(run); !problem.empty()) {
    std::fprintf(stderr, "tramlet: %s\n", problem.c_str());
    ErrorBox(problem, kCaptionStartup);
    return 1;
  }

  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (const std::string_view missing = MissingDriverFileMessage(here); !missing.empty()) {
    ErrorBox(missing, "Error !!!");
    return 0;
  }

  GuiThreadCall gate(&app);
  const MessageSink boxes = ErrorBoxes(gate);
  SetDriverMessageHandler(boxes);
  // A worker that outlives the wait goes on in the background; it is joined
  // when the program ends.
  StartupWorker worker(std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()), boxes,
                       run.installed);
  const GateCloser closeBeforeJoin{gate};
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
    // Installed, a Start that could not open an adapter for want of the
    // capability says how the group gives it.
    MainFrame* owner = nullptr;
    MainFrameOptions options;
    options.presenter = [&owner, &run, capable](const QString& text, const QString& caption) {
      const QString shown =
          Qs(WithRightsNote(Us(text), run.installed, capable,
                            run.installed ? CurrentCaptureGroupMembership() : CaptureGroupMembership{}));
      QMessageBox box(QMessageBox::Critical, caption, shown, QMessageBox::Ok, owner);
      box.setTextFormat(Qt::PlainText);
      box.setAccessibleName(caption);
      box.exec();
    };
    MainFrame frame(options);
    owner = &frame;
    SetDriverMessageHandler(
        [&frame](std::string_view text, std::string_view caption) { frame.ShowMessage(text, caption); });
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &frame, &MainFrame::BringToFront);
    QObject::connect(&instance, &SingleInstance::StartRequested, &frame, &MainFrame::RemoteStart);
    QObject::connect(&instance, &SingleInstance::StopRequested, &frame, &MainFrame::RemoteStop);
    frame.showMaximized();
    if (!frame.Create()) {
      SetDriverMessageHandler(boxes);
      StopDriverService();
      return 1;
    }
    if (const QString dir = ArgumentValue(argc, argv, "--screenshot"); !dir.isEmpty())
      ScheduleScreenshots(frame, QDir(dir).absolutePath());
    code = QApplication::exec();
    SetDriverMessageHandler(boxes);
  }
  // The frame is gone: the driver's service is stopped and deleted.
  if (const int stop = StopDriverService(); stop != kStopServiceOk)
    ErrorBox(StopServiceReport(stop), kCaptionStartup);
  return code;
}

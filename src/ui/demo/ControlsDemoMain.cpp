// tramlet-controls-demo: shows the reusable controls with sample data.
// With --screenshot FILE it saves the laid-out window as a PNG and exits, which
// also works on the offscreen platform.
#include "ControlsDemo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// Steps the start-up bar's block to the middle of its run, so the still
// picture shows a moving block rather than an empty bar.
constexpr int kScreenshotBlockSteps = 5;
constexpr int kLayoutSettleMs = 200;

bool SaveScreenshot(tramlet::demo::ControlsDemoWindow& window, const QString& file) {
  const QFileInfo info(file);
  if (!QDir().mkpath(info.absolutePath())) return false;
  return window.grab().save(info.absoluteFilePath(), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tramlet-controls-demo"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shows Tramlet's reusable controls with sample data."));
  parser.addHelpOption();
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save the window to a PNG file and exit."),
                                      QStringLiteral("FILE"));
  const QCommandLineOption folderTab(QStringLiteral("folder-tab"),
                                     QStringLiteral("Start on this capture-window tab (0 to 4)."),
                                     QStringLiteral("INDEX"), QStringLiteral("0"));
  const QCommandLineOption page(QStringLiteral("workspace-page"),
                                QStringLiteral("Start on this workspace page (0 to 2)."),
                                QStringLiteral("INDEX"), QStringLiteral("0"));
  parser.addOptions({screenshot, folderTab, page});
  parser.process(app);

  tramlet::demo::ControlsDemoWindow window(!parser.isSet(screenshot));
  window.show();
  // The frame goes in once the byte pane has its size (it scrolls the selection into view).
  const int startTab = parser.value(folderTab).toInt();
  const int startPage = parser.value(page).toInt();
  QTimer::singleShot(0, &window, [&window, startTab, startPage] {
    window.ShowSampleFrame();
    window.SelectFolderTab(startTab);
    window.SelectWorkspacePage(startPage);
  });

  if (parser.isSet(screenshot)) {
    const QString file = parser.value(screenshot);
    QTimer::singleShot(kLayoutSettleMs, &window, [&window, file] {
      window.StepMovingBlock(kScreenshotBlockSteps);
      const bool saved = SaveScreenshot(window, file);
      if (!saved) std::fprintf(stderr, "tramlet-controls-demo: cannot write %s\n", qPrintable(file));
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}

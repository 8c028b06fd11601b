/*
 * Drives a --screenshot run with timers on the main frame. After 300 ms a demonstration capture
 * starts. After captureMs the live-tail picture is saved and Stop and Display is triggered.
 * SavePictures then saves the main window, three statistics tabs and the About box, and the frame
 * closes. Each grab follows processEvents, so the selection or tab just changed is painted first.
 */
#include "app/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTimer>

#include "ui/windows/AboutDialog.h"
#include "ui/windows/CChildFrame.h"
#include "ui/windows/LiveCapture.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/PacketListModel.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

void SavePictures(MainFrame& frame, const QString& dir) {
  QDir().mkpath(dir);
  CChildFrame* child = frame.ActiveChild();
  if (child) {
    // Row 3 is chosen, or the last row when there are fewer: two rows give row 1, and an empty
    // list gives -1.
    child->SelectRow(std::min(3, child->ListModel()->rowCount() - 1));
    child->SelectDecodeLine(3);
  }
  QApplication::processEvents();
  frame.grab().save(dir + QStringLiteral("/main.png"));
  if (child) {
    const char* names[] = {"hosts", "protocols", "ports"};
    // Tabs 1 to 3 pair with names[0] to names[2]; tab 0 is selected again afterwards.
    for (int tab = 1; tab <= 3; ++tab) {
      child->SelectTab(tab);
      QApplication::processEvents();
      frame.grab().save(dir + QStringLiteral("/%1.png").arg(QLatin1String(names[tab - 1])));
    }
    child->SelectTab(0);
  }
  AboutDialog about(&frame);
  about.show();
  QApplication::processEvents();
  about.grab().save(dir + QStringLiteral("/about.png"));
  about.close();
}

}  // namespace

void ScheduleScreenshots(MainFrame& frame, const QString& dir, int captureMs) {
  QTimer::singleShot(300, &frame, [&frame, dir, captureMs] {
    // The demonstration capture runs with the live tail and is pictured
    // before it stops; the user's setting is left as it was.
    LiveCapture* live = frame.Live();
    const bool tailWas = live->TailOn();
    live->SetTailOn(true);
    frame.Action(kCmdStart)->trigger();
    live->SetTailOn(tailWas);
    // The lambda captures the frame by reference, so it relies on the frame living until the
    // second timer fires; parenting both timers to the frame ties them to it.
    QTimer::singleShot(captureMs, &frame, [&frame, dir] {
      if (CChildFrame* child = frame.ActiveChild()) child->showMaximized();
      QApplication::processEvents();
      QDir().mkpath(dir);
      frame.grab().save(dir + QStringLiteral("/live-tail.png"));
      frame.Action(kCmdStopAndDisplay)->trigger();
      SavePictures(frame, dir);
      frame.close();
    });
  });
}

}  // namespace tramlet

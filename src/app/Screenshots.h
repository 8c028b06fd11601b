// tramlet --screenshot DIR: a demonstration capture of a few seconds, then
// the main window, the statistics tabs and the About box saved as PNG files
// in DIR, and the program ends. docs/screenshots/ is made this way.
#pragma once

#include <QString>

namespace tramlet {

class MainFrame;

// Runs the capture and saves the pictures once the event loop runs; the
// application quits when they are saved.
void ScheduleScreenshots(MainFrame& frame, const QString& dir, int captureMs = 2000);

}  // namespace tramlet

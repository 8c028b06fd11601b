/*
 * Turns the facts the main frame gathers (capture state, active window, busy switch, workspace
 * bar) into each command's enabled state and check mark, and reads the capture state from the
 * capture control's flags.
 */
#include "capture/CommandState.h"

#include "capture/CaptureControl.h"

namespace tramlet {

CommandStates DeriveCommandStates(const CommandInputs& in) {
  const bool idle = in.capture == CaptureState::kIdle;
  const bool free = !in.busy;
  // Both kNone and kCapturing are left out, so Edit stays grey for the window a running capture
  // still fills.
  const bool listed = in.window == ActiveWindow::kEmpty || in.window == ActiveWindow::kRows;
  CommandStates s;
  s.start = free && idle;
  s.open = free && idle;
  s.packetGenerator = free && idle;
  s.pause = free && !idle;
  s.stopAndDisplay = free && !idle;
  s.pauseCheck = in.capture == CaptureState::kPaused;
  s.save = free && idle && in.window != ActiveWindow::kNone;
  s.edit = free && listed;
  s.find = free && in.window == ActiveWindow::kRows;
  s.setFilter = free;
  s.setPort = free;
  s.workspaceCheck = in.workspaceShown;
  s.adapterChoice = idle;
  s.keepFile = idle;
  return s;
}

CaptureState CaptureStateOf(const CaptureControl& control) {
  if (control.Flags().start) return CaptureState::kIdle;
  return control.PauseCheck() ? CaptureState::kPaused : CaptureState::kRunning;
}

}  // namespace tramlet

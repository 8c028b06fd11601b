// The availability of the main frame's commands, derived from state.
//
// Every command's enabled state and check mark follow from a few facts: what
// the capture does, which capture window is active and whether a long
// command (Stop and Display, Open, Save) holds the user-interface thread (the
// busy switch). The window gathers those facts and applies what
// DeriveCommandStates answers each time one of them may have changed; no
// command flag is kept or changed anywhere else.
#pragma once

namespace tramlet {

class CaptureControl;

enum class CaptureState {
  kIdle,     // no capture runs (Start is where one begins)
  kRunning,  // a capture runs until Stop and Display
  kPaused,   // it runs, and Pause holds back the frames
};

// The capture window the commands act on.
enum class ActiveWindow {
  kNone,       // no capture window is active
  kCapturing,  // the window the running capture fills at Stop and Display
  kEmpty,      // a window that lists no rows
  kRows,       // a window that lists rows
};

struct CommandInputs {
  CaptureState capture = CaptureState::kIdle;
  ActiveWindow window = ActiveWindow::kNone;
  bool busy = false;            // a long command runs: every command is grey
  bool workspaceShown = false;  // the workspace bar is visible
};

struct CommandStates {
  bool start = false;
  bool pause = false;
  bool pauseCheck = false;  // the check mark of Pause: the capture is paused
  bool stopAndDisplay = false;
  bool open = false;
  bool save = false;
  bool packetGenerator = false;
  bool edit = false;
  bool setFilter = false;
  bool setPort = false;
  bool find = false;            // Copy, Search and Print
  bool workspaceCheck = false;  // the check mark of the workspace command
  bool adapterChoice = false;   // the adapter combo box: the next capture's adapter
  bool keepFile = false;        // "Keep Every Frame in a File...": read at Start
  bool operator==(const CommandStates&) const = default;
};

// The rules:
// - Start, Open and Packet Generator while no capture runs (reader and send
//   thread never run together: both need the one open adapter);
// - Pause and Stop and Display while a capture runs, Pause checked while it
//   is paused;
// - Save with a window and no capture running; Edit with a window that is
//   not the one a capture still fills; Copy, Search and Print with a window
//   that lists rows;
// - Set Filter and Set Port always;
// - busy: all of these grey, until the long command has ended.
// The workspace command (always enabled) is checked while the bar is shown;
// the adapter is chosen, and "Keep Every Frame in a File..." set, while no
// capture runs (a long command leaves both as they are).
CommandStates DeriveCommandStates(const CommandInputs& in);

// The capture's state as the capture control has it after its last command
// (Start, Pause, Stop and Display): a reader that has ended on its own still
// counts as running until Stop and Display lists its frames.
CaptureState CaptureStateOf(const CaptureControl& control);

}  // namespace tramlet

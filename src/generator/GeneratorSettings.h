// The packet generator's settings, shared by its dialog and its send thread.
//
// The dialog fills them before a send; the send takes a copy of the frames,
// passes and pause when it starts (GeneratorPlan). Only the stop request
// (written by Stop) and the passes done (read by the progress display) cross
// between the threads while a send runs, and both are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/FrameBytes.h"
#include "common/Messages.h"

namespace tramlet {

class FrameTable;

inline constexpr int kGeneratorContinuous = -1;  // passes wanted: until Stop
inline constexpr int kNewFrameMinSize = 64;
inline constexpr int kNewFrameMaxSize = 1514;
inline constexpr std::int16_t kGeneratorPauseMaxMs = 32767;

// Shown (caption "警告視窗") when a write fails; the pass ends there.
inline constexpr std::string_view kPacketSendFailedMessage = "Packet Send Failed\n";

// A frame's bytes by its frame index ("No." - 1) in the window (or file) the
// generator sends from; an empty view for an index that names no frame.
using GeneratorFrameSource = std::function<FrameBytes(int frameIndex)>;
// The frames of a table, by index.
GeneratorFrameSource FramesOfTable(const FrameTable& table);

enum GeneratorMode : std::int16_t {
  kGeneratorModeList = 0,      // frames from the list ("Packet List" tab)
  kGeneratorModeNewFrame = 1,  // the new frame ("Packet new frame" tab)
};

struct GeneratorSettings {
  int passesWanted = 0;  // -1 continuous, 0 send nothing
  std::atomic<int> passesDone{0};
  bool noListFrames = true;  // opened without a window or with an empty list
  std::int16_t pauseMs = 0;  // after each pass, 0..32767
  std::atomic<bool> stopRequest{false};
  GeneratorMode mode = kGeneratorModeList;
  std::vector<std::uint8_t> newFrame;  // the new frame; its size is the new frame size

  // The list frames: the frame indices of the dialog's frame list, in list
  // order, and where their bytes are read. The frames are copied when the
  // send starts; the window may be edited or closed after.
  std::vector<int> listFrames;
  GeneratorFrameSource frames;

  // How the send thread reports a failed write when set (the sink the send
  // was started with otherwise). It is called on the send thread and returns
  // once the report is done: the dialog's message box has been closed.
  MessageSink sendFailedReport;

  // Frames in one pass: 1 for the new frame, else the rows of the frame list.
  int FramesPerPass() const;
};

// The pause of the dialog's seconds text: trunc(seconds x 1000) ms, limited
// to 0..32767 (a longer pause does not fit the setting).
std::int16_t GeneratorPauseMs(double seconds);

// The pause the dialog's field holds: a decimal number of seconds from 0 to
// 32.767 (blanks around it allowed), as trunc(seconds x 1000) ms; none for
// any other text, which the dialog marks and refuses instead of limiting it.
std::optional<std::int16_t> ParseGeneratorPause(std::string_view text);
inline constexpr std::string_view kGeneratorPauseRange = "0 - 32.767";

// What the generator dialog's controls are available from: its own state.
struct GeneratorDialogState {
  bool sending = false;
  GeneratorMode mode = kGeneratorModeList;
  bool noListFrames = true;    // GeneratorSettings::noListFrames
  bool newFrameSized = false;  // a size of 64..1514 was chosen for the new frame
  bool continuous = false;     // the "連續傳送" box is checked
};

struct GeneratorControls {
  bool send = false;
  bool stop = false;
  bool quit = false;
  bool packetSize = false;
  bool continuous = false;
  bool passes = false;
  bool pause = false;
  bool frameList = false;
  bool operator==(const GeneratorControls&) const = default;
};

// While a send runs only Stop is available. Otherwise Send sends the listed
// frames (on the "Packet List" tab, when the window had rows) or the new
// frame (on the "Packet new frame" tab, once it has a size), the size button
// works on the new frame's tab, and the passes field is unused while the
// send is continuous. The frame list is grey without list frames.
GeneratorControls DeriveGeneratorControls(const GeneratorDialogState& state);

}  // namespace tramlet

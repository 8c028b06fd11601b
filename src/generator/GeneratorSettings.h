// The packet generator's settings, shared by its dialog and its send thread.
//
// The dialog fills them before a send; the send takes a copy of the frames,
// passes and pause when it starts (GeneratorPlan). Only the stop request
// (written by Stop) and the passes done (read by the progress display) cross
// between the threads while a send runs, and both are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Messages.h"

namespace tramlet {

class FrameTable;

inline constexpr int kGeneratorContinuous = -1;  // passes wanted: until Stop
inline constexpr int kNewFrameMinSize = 64;
inline constexpr int kNewFrameMaxSize = 1514;
inline constexpr std::int16_t kGeneratorPauseMaxMs = 32767;

// Shown (caption "警告視窗") when a write fails; the pass ends there.
inline constexpr std::string_view kPacketSendFailedMessage = "Packet Send Failed\n";

enum GeneratorMode : std::int16_t {
  kGeneratorModeList = 0,      // frames from the list ("Packet List" tab)
  kGeneratorModeNewFrame = 1,  // the new frame ("Packet new frame" tab)
};

struct GeneratorSettings {
  int passesWanted = 0;           // -1 continuous, 0 send nothing
  std::atomic<int> passesDone{0};
  bool noListFrames = true;       // opened without a window or with an empty list
  std::int16_t pauseMs = 0;       // after each pass, 0..32767
  std::atomic<bool> stopRequest{false};
  GeneratorMode mode = kGeneratorModeList;
  std::vector<std::uint8_t> newFrame;  // the new frame; its size is the new frame size

  // The list frames: the source window's frame tables and the "No." texts of
  // the dialog's frame list, in list order. The frames are copied from the
  // tables when Send is pressed; the window may be edited or closed after.
  const FrameTable* source = nullptr;
  std::vector<std::string> listNumbers;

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

}  // namespace tramlet

/*
 * Adapts a frame table to the generator's by-index frame source and works out which dialog
 * controls are enabled from the dialog's own state.
 */
#include "generator/GeneratorSettings.h"

#include "frames/CapturedFrame.h"

namespace tramlet {

GeneratorFrameSource FramesOfTable(const FrameTable& table) {
  // The lambda holds a reference to the table, so the table must outlive the returned source.
  return [&table](int i) { return i >= 0 && i < table.size() ? table.Bytes(i) : FrameBytes(); };
}

GeneratorControls DeriveGeneratorControls(const GeneratorDialogState& state) {
  const bool idle = !state.sending;
  const bool listMode = state.mode == kGeneratorModeList;
  GeneratorControls c;
  c.send = idle && (listMode ? !state.noListFrames : state.newFrameSized);
  c.stop = state.sending;
  c.quit = idle;
  c.packetSize = idle && !listMode;
  c.continuous = idle;
  c.passes = idle && !state.continuous;
  c.pause = idle;
  c.frameList = !state.noListFrames;
  return c;
}

}  // namespace tramlet

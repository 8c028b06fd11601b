// Enabling from state: the main frame's commands from the capture state, the
// active window and the busy switch, and the generator dialog's controls
// from its own state. Each row is a moment the windows reach; the window
// tests check that the actions show what these give.
#include <gtest/gtest.h>

#include "capture/CommandState.h"
#include "generator/GeneratorSettings.h"

namespace tramlet {
namespace {

using C = CaptureState;
using W = ActiveWindow;

// The expected states in a short form: one letter per command, upper case
// when enabled (or checked), in the order
// start, pause, stop, open, save, generator, edit, set filter, set port, find, pause check,
// adapter choice, keep every frame in a file.
CommandStates Expect(std::string_view flags) {
  EXPECT_EQ(flags.size(), 13u);
  auto on = [&](std::size_t i) { return i < flags.size() && flags[i] >= 'A' && flags[i] <= 'Z'; };
  CommandStates s;
  s.start = on(0), s.pause = on(1), s.stopAndDisplay = on(2), s.open = on(3), s.save = on(4);
  s.packetGenerator = on(5), s.edit = on(6), s.setFilter = on(7), s.setPort = on(8), s.find = on(9);
  s.pauseCheck = on(10), s.adapterChoice = on(11), s.keepFile = on(12);
  return s;
}

TEST(CommandState, EveryCommandFollowsTheCaptureTheActiveWindowAndTheBusySwitch) {
  struct Case {
    const char* moment;
    CommandInputs in;
    const char* expected;  // s p t o v g e f r n c a k
  };
  const Case cases[] = {
      {"at creation", {C::kIdle, W::kNone, false}, "SptOvGeFRncAK"},
      {"capturing", {C::kRunning, W::kCapturing, false}, "sPTovgeFRncak"},
      {"paused", {C::kPaused, W::kCapturing, false}, "sPTovgeFRnCak"},
      {"capturing, another window active", {C::kRunning, W::kRows, false}, "sPTovgEFRNcak"},
      {"capturing, another window without rows", {C::kRunning, W::kEmpty, false}, "sPTovgEFRncak"},
      {"adapter open failed: its empty window", {C::kIdle, W::kEmpty, false}, "SptOVGEFRncAK"},
      {"after Stop and Display or Open", {C::kIdle, W::kRows, false}, "SptOVGEFRNcAK"},
      {"the last window closed", {C::kIdle, W::kNone, false}, "SptOvGeFRncAK"},
      {"Stop and Display building rows", {C::kRunning, W::kCapturing, true}, "sptovgefrncak"},
      {"Open or Save running", {C::kIdle, W::kRows, true}, "sptovgefrncAK"},
      {"busy while paused", {C::kPaused, W::kCapturing, true}, "sptovgefrnCak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    CommandStates expected = Expect(c.expected);
    EXPECT_EQ(DeriveCommandStates(c.in), expected);
  }
}

TEST(CommandState, TheWorkspaceCommandIsCheckedWhileTheBarIsShown) {
  for (const bool busy : {false, true}) {
    EXPECT_TRUE(DeriveCommandStates({C::kIdle, W::kNone, busy, true}).workspaceCheck);
    EXPECT_FALSE(DeriveCommandStates({C::kIdle, W::kNone, busy, false}).workspaceCheck);
  }
}

TEST(GeneratorControls, TheButtonsFollowTheDialogsState) {
  struct Case {
    const char* moment;
    GeneratorDialogState in;
    const char* expected;  // send stop quit size continuous passes pause list
  };
  constexpr GeneratorMode kList = kGeneratorModeList, kNew = kGeneratorModeNewFrame;
  const Case cases[] = {
      {"list tab with rows", {false, kList, false, false, false}, "SsQzCPAL"},
      {"list tab, window without rows", {false, kList, true, false, false}, "ssQzCPAl"},
      {"new frame tab, no size yet", {false, kNew, true, false, false}, "ssQZCPAl"},
      {"new frame tab, sized", {false, kNew, true, true, false}, "SsQZCPAl"},
      {"continuous", {false, kList, false, false, true}, "SsQzCpAL"},
      {"sending the list", {true, kList, false, false, false}, "sSqzcpaL"},
      {"sending the new frame continuously", {true, kNew, true, true, true}, "sSqzcpal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string_view f = c.expected;
    ASSERT_EQ(f.size(), 8u);
    auto on = [&](std::size_t i) { return f[i] >= 'A' && f[i] <= 'Z'; };
    const GeneratorControls expected{.send = on(0),
                                     .stop = on(1),
                                     .quit = on(2),
                                     .packetSize = on(3),
                                     .continuous = on(4),
                                     .passes = on(5),
                                     .pause = on(6),
                                     .frameList = on(7)};
    EXPECT_EQ(DeriveGeneratorControls(c.in), expected);
  }
}

}  // namespace
}  // namespace tramlet

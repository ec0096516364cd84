// Auxiliary screens: help and the screen blanker.
#pragma once

#include <chrono>

#include "console/console.h"
#include "state/state.h"

namespace korv {

// The pause that holds each showing of the blanker's notice: a count of
// empty passes, each standing for 1/89000 of three seconds.
inline constexpr int kBlankerPasses = 89'000;
inline constexpr std::chrono::nanoseconds kBlankerPace{33'708};

// The handler of F1: the help text, black on green, until a key that the
// keyboard poll returns; then a restart that comes back on the entry that
// was highlighted. Never returns.
[[noreturn]] void showHelp(console::Console& console, const SystemState& state);
// The same over a dialog: after the key the screen comes back as it was,
// with what was typed, and the dialog goes on.
void showHelpOverDialog(console::Console& console);

// One showing of the idle notice over what the screen shows, its pause, and
// the screen cleared black. The main loop runs it twice.
void showBlanker(console::Console& console);

}  // namespace korv

// Auxiliary screens: help and the screen blanker.
#pragma once

#include "console/console.h"
#include "state/state.h"

namespace korv {

// The handler of F1: the help text, black on green, until a key that the
// keyboard poll returns; then a restart. Never returns.
[[noreturn]] void showHelp(console::Console& console, SystemState& state);

void showBlanker(console::Console& console, SystemState& state);

}  // namespace korv

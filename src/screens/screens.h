// Auxiliary screens: help and the screen blanker.
#pragma once

#include "console/console.h"
#include "state/state.h"

namespace korv {

[[noreturn]] void showHelp(console::Console& console, SystemState& state);
void showBlanker(console::Console& console, SystemState& state);

}  // namespace korv

// Search and launch: the type-ahead search and the hand-off of the chosen
// entry to the session loop.
#pragma once

#include <string>

#include "console/console.h"
#include "state/state.h"

namespace korv {

LoopContinuation quickSearch(console::Console& console, SystemState& state, std::string keyText);
[[noreturn]] void launchSelectedEntry(console::Console& console, SystemState& state);
[[noreturn]] void exitToCommandLine(console::Console& console, const SystemState& state);
void toneSweep(console::Console& console);

}  // namespace korv

// The ways a run leaves the code it is in: operations that never return
// unwind with these to the run loop, which decides where the run goes on.
#pragma once

#include <string>

#include "console/console.h"
#include "state/state.h"

namespace korv {

// Thrown by restartProgram once the files are closed and the state cleared:
// the run loop begins a fresh run at the first step of the start-up.
struct RestartRequest {
    // Whether the run that ends had reached the main loop, for the count of
    // failed start-ups in a row, which lives outside the cleared state.
    bool reachedMainLoop = false;
};

// Thrown where the process ends (after Enter or Esc): the run loop returns
// `status`, after putting `report`, when there is one, on the report.
struct ProcessEnd {
    int status = 0;
    std::string report;
    // The entry that ran on Enter, or the one highlighted at Esc.
    int entry = 0;
};

// Ends the run and begins a fresh one: files closed, all state cleared, the
// start-up from its first step. Runs no handler on the way.
[[noreturn]] void restartProgram(console::Console& console, SystemState& state);

}  // namespace korv

// The ways a run leaves the code it is in: operations that never return
// unwind with these to the run loop, which decides where the run goes on.
#pragma once

#include <string>

#include "console/console.h"
#include "state/state.h"

namespace korv {

// Thrown by restartProgram once the files are closed: the run loop replaces
// the state with a fresh one and begins a new run at the first step of the
// start-up.
struct RestartRequest {
    // Carried into the fresh state.
    TypedAhead typedAhead = TypedAhead::Kept;
    // The entry the new run's menu comes back on (0 or 1: the first).
    int resumeEntry = 0;
    // Where the menu file changed on disk: the title of the entry to come
    // back on, wherever the new file has it; resumeEntry where it has none.
    std::string resumeTitle;
};

// Thrown where the process ends (after Enter or Esc): the run loop returns
// `status`, after putting `report`, when there is one, on the report.
struct ProcessEnd {
    int status = 0;
    std::string report;
    // The entry that ran on Enter; 0 where the process ends otherwise.
    int entry = 0;
};

// Ends the run and begins a fresh one: files closed, all state cleared (by
// the run loop), the start-up from its first step. Runs no handler on the
// way. With TypedAhead::Dropped the keys typed until the new run's menu is
// up are dropped there. The new run's menu comes back on `resumeEntry`
// where the menu file has it, or on its last entry where it has fewer.
[[noreturn]] void restartProgram(console::Console& console, TypedAhead typedAhead = TypedAhead::Kept,
                                 int resumeEntry = 0, std::string resumeTitle = {});

}  // namespace korv

// Program control: the start-up sequence, the main keyboard loop, the restart
// and the recovery from run-time failures.
#pragma once

#include "console/console.h"
#include "control/state.h"

namespace korv {

using console::Console;

// Thrown by restartProgram: the run loop begins a fresh run.
struct RestartRequest {};

// Thrown where the process ends (after Enter or Esc): the run loop returns
// `status`.
struct ProcessEnd {
    int status = 0;
};

inline constexpr long kIdleLimit = 1'600'000;
inline constexpr int kNoticePasses = 6000;

// Where a run of startUp begins.
enum class StartStep { ResetTraps = 1, CloseFiles = 2 };

// Runs the system until the process ends and returns its exit status. A
// failure that cannot be recovered from is reported on `report` (standard
// error in the program) and gives a non-zero status.
int runSystem(Console& console, std::ostream& report);

[[noreturn]] void startUp(Console& console, SystemState& state, StartStep from);
[[noreturn]] void mainLoop(Console& console, SystemState& state);
[[noreturn]] void waitForKeyThenRestart(Console& console, SystemState& state);
[[noreturn]] void restartProgram(Console& console, SystemState& state);
// Shows the fatal-error notice and pauses; the run loop then resumes the
// start-up at its second step.
void recoverFromError(Console& console, SystemState& state);

}  // namespace korv

// Program control: the start-up sequence, the main keyboard loop, the restart
// and the recovery from run-time failures.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include "console/console.h"
#include "state/flow.h"
#include "state/state.h"

namespace korv {

// The screen program, run twice at every start; the console runs it again
// when the terminal lost its picture (ConsoleSettings::screenProgram).
inline constexpr char kScreenProgram[] = "korvscrn";
inline constexpr int kNoticePasses = 6000;
// The notice stays about two seconds: 6000 passes of a third of a
// millisecond.
inline constexpr std::chrono::nanoseconds kNoticePace{333'333};
// Start-ups that fail in a row, without reaching the main loop, before the
// process gives up: with the notice on the screen for two seconds each
// time, the user has about half a minute to mend the cause (a permission, a
// missing folder) while the menu keeps trying.
inline constexpr int kFailedStartLimit = 15;
// The exit status when the system gives up after failures.
inline constexpr int kFailureStatus = 1;

// Where a run of startUp begins.
enum class StartStep { ResetTraps = 1, CloseFiles = 2 };

// Runs the system until the process ends and returns its exit status. A
// failure that cannot be recovered from is reported on `report` (standard
// error in the program) and gives a non-zero status. Exceptions that are not
// the system's own (a termination request from the terminal, a test's way
// out) pass through. The report is added to `report`; the program passes a
// string, so that it needs no C++ stream.
int runSystem(console::Console& console, std::string& report);
int runSystem(console::Console& console, std::ostream& report);

// What the menu and the session around it pass between them, so that the
// menu comes back where it was left.
struct SessionLink {
    // The entry highlighted at the first start, after entry 1; 0 for none,
    // and nothing for an entry the menu does not have.
    int resumeEntry = 0;
    // Set at the end of the process: the entry that ran on Enter, or the
    // one highlighted at Esc; 0 when the run ended otherwise.
    int endedOnEntry = 0;
    // Set at the end of the process: Enter wrote the entry's commands into
    // the hand-off file.
    bool launched = false;
};
int runSystem(console::Console& console, std::string& report, SessionLink& link);

// What the user set for the whole process, beyond the design's defaults.
struct RunSettings {
    // Polls without a key before the blanker; 0: never.
    long idleLimit = kIdleLimit;
    // The folder of the hand-off file; the menu's own when empty.
    std::string handOffFolder;
    // The cursor on the highlighted title, for a screen reader.
    bool screenReader = false;
    // A restricted menu: the menu cannot be changed, and a parameter is one
    // quoted word.
    bool restricted = false;
};
int runSystem(console::Console& console, std::string& report, SessionLink& link, const RunSettings& settings);

// The idle limit for a blanker after `minutes` of polls of `pollPace`, at
// least one poll; the design's 1,600,000 polls of 375 us are ten minutes.
long idleLimitForMinutes(double minutes, std::chrono::nanoseconds pollPace);

[[noreturn]] void startUp(console::Console& console, SystemState& state, StartStep from);
[[noreturn]] void mainLoop(console::Console& console, SystemState& state);
[[noreturn]] void waitForKeyThenRestart(console::Console& console, SystemState& state);
// Shows the fatal-error notice with the cause of the failure on the row
// below it, and pauses; the run loop then resumes the start-up at its
// second step.
void recoverFromError(console::Console& console, const std::string& cause = {});

}  // namespace korv

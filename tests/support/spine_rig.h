// A console over scripted devices with hooks into the run, for driving the
// start-up, the main loop, the restart and the recovery: the test looks at
// the program, and presses keys, from inside the run.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "state/state.h"
#include "support/scripted_devices.h"

namespace korv::testing {

// Thrown by a test's hook to end a run that would otherwise go on.
struct StopRun {};

// A recording speaker that also calls `onPlay` with every tone.
class HookedSpeaker : public RecordingSpeaker {
public:
    void play(double frequency, double ticks) override;
    std::function<void(const Tone&)> onPlay;
};

struct SpineRig : DeviceRig<ScriptedTerminal, HookedSpeaker> {
    SpineRig();

    SystemState state;

    // menu.dat with these lines, each ended by CR LF.
    void writeMenu(std::initializer_list<std::string> lines) const;
    void writeMenu(const std::vector<std::string>& lines) const;
};

// The entries of a grid of `count` entries titled "Entry 01", "Entry 02", ...
std::vector<std::string> numberedEntries(int count);


// The entry whose title the screen shows highlighted (its first character
// yellow blinking on black; titles of tests begin with a letter), 0 when
// none is, -1 when more than one is.
int highlightedEntry(const console::ScreenModel& screen);

// The tones that are the grid's clicks and the arrows' move tone.
bool isClick(const Tone& tone);
bool isMoveTone(const Tone& tone);

}  // namespace korv::testing

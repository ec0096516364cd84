// The small devices under the console core: a terminal, a speaker and a
// command runner. The real program plugs in the raw-mode terminal, ALSA and
// /bin/sh; tests plug in scripted and recording ones. The core never knows
// which it has.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "console/pc_keys.h"
#include "console/screen_model.h"

namespace korv::console {

// How many passes a counted loop makes after the one at hand, when the loop
// can say: the terminal then waits up to the loop's end in one go.
inline constexpr std::uint64_t kPassesUnknown = UINT64_MAX;
// A loop that goes on until a key comes (the help screen's, the blank
// screen's): with nothing on the screen to change, its wait lasts until then.
inline constexpr std::uint64_t kUntilKey = UINT64_MAX - 1;

class Terminal {
public:
    virtual ~Terminal() = default;

    // Sends what the core wrote since the last call: `written` lists the
    // cells written, in order, possibly more than once; the cursor and its
    // visibility are in `screen`. Called before every tone, wait, command
    // and the end of the run, so what was drawn is visible by then.
    virtual void present(const ScreenModel& screen, std::span<const CellIndex> written) = 0;

    // One key if one is waiting; never waits.
    virtual std::optional<Key> takeKey() = 0;

    // Blocks until a key may be waiting (a following takeKey can still come
    // back empty, for instance after an unknown sequence was dropped).
    virtual void waitForKey() = 0;

    // One pass of a counted loop (a poll, a pause) that stands for `step`
    // of time, with `passesLeft` more passes to come in the loop (a count,
    // kPassesUnknown or kUntilKey). The real terminal keeps a pacing clock
    // and waits now and then, as far as the loop's end or the next change
    // on the screen; a key ends such a wait at once.
    virtual void pace(std::chrono::nanoseconds step, std::uint64_t passesLeft) = 0;

    // Up to `most` passes of a counted loop that would only count, as pace()
    // counts them one by one (the first with `passesLeft` more to come, each
    // one fewer after it), counted at once; how many were. 0 when the next
    // pass must go through pace(). Called only while onlyCounting().
    virtual std::uint64_t countPasses(std::chrono::nanoseconds step, std::uint64_t passesLeft, std::uint64_t most) {
        (void)step;
        (void)passesLeft;
        (void)most;
        return 0;
    }

    // Hand the terminal to the screen program as it was found, and take it
    // back afterwards. The input side stays as the system keeps it: keys
    // typed meanwhile are not echoed, edited or turned into signals, and
    // wait for the system. After reclaim the device assumes nothing about
    // what the terminal shows.
    virtual void release() = 0;
    virtual void reclaim() = 0;

    // Whether the terminal takes and sends UTF-8 (the locale's characters).
    virtual bool takesUtf8() const { return false; }

    // True once after the terminal lost what it showed (a resize, a size too
    // small, a stop): the core has the screen program paint again and draws
    // its own cells over it.
    virtual bool takeScreenLost() { return false; }

    // A descriptor (the watch on a file) whose input ends a wait as a key
    // would; once it has, the device waits on it no more until it is given
    // again. -1: none.
    virtual void wakeOn(int fd) { (void)fd; }
    // Whether the descriptor given to wakeOn had input since it was given.
    // A device that waits on none says yes, so that it is looked at always.
    virtual bool takeWoken() { return true; }

    // Told at every step boundary; scripted keyboards release keys by it.
    virtual void noteStep(std::uint64_t step) { (void)step; }

    // True while the passes of a counted loop can only count: the device
    // would read nothing before its next wait, has seen no signal and lost
    // no screen. A poll then needs nothing of it but pace(), and its step
    // boundary is not told.
    virtual bool onlyCounting() const { return false; }

    // Real time on a clock that never goes back, for what must know how long
    // ago a key came.
    virtual std::chrono::nanoseconds now() const { return std::chrono::steady_clock::now().time_since_epoch(); }

    // A wait on that clock that no key ends: between two tries for a lock
    // another program holds.
    virtual void sleep(std::chrono::nanoseconds length) { std::this_thread::sleep_for(length); }
};

class Speaker {
public:
    virtual ~Speaker() = default;
    // Plays a tone and returns when the caller's wait is over. `ticks` are
    // clock ticks of 18.2 per second.
    virtual void play(double frequency, double ticks) = 0;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command line and waits for it; its result is not looked at.
    // Throws RuntimeFailure when the command interpreter cannot be started.
    virtual void run(const std::string& commandLine) = 0;
};

// Thrown from a device operation when a signal sent from outside (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) asks the process to end; the program restores
// the terminal and ends by that signal.
struct TerminationRequest {
    int signal = 0;
};

}  // namespace korv::console

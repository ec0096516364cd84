// The devices a user meets: the raw-mode terminal, the ALSA speaker and the
// /bin/sh command runner.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "console/devices.h"

namespace korv::console {

struct RealDevices {
    virtual ~RealDevices() = default;  // restores the terminal
    virtual Terminal& terminal() = 0;
    virtual Speaker& speaker() = 0;
    virtual CommandRunner& runner() = 0;
    // Puts the terminal back as it was found; harmless to call twice. The
    // destructor calls it too.
    virtual void restore() = 0;
};

// What a run's devices are asked to do beyond the design's defaults.
struct DeviceSettings {
    bool tonesOn = true;  // false: no sound device is opened, tones keep their lengths in silence
    // The menu's screen is drawn in part by the screen program, on standard
    // output: that must be a terminal too.
    bool drawsOnStandardOutput = false;
};

// Takes the controlling terminal into raw mode and opens the sound device
// where there is one and tones are on. Throws std::runtime_error with a
// sentence for the user when there is no terminal to draw on: none at all,
// one whose type cannot place the cursor, or (`drawsOnStandardOutput`)
// standard output that is not a terminal.
std::unique_ptr<RealDevices> openRealDevices(const DeviceSettings& settings = {});

// The factor that scales every pace, from KORVALITH_PACE (1 when unset).
double paceScaleFromEnvironment();

// Whether the tones play, from KORVALITH_TONES: "on" or "off" (also "1" or
// "0", in any case). Unset or anything else, they play, except over ssh
// (SSH_CONNECTION set), where the speaker would be the far machine's.
bool tonesFromEnvironment();

// Whether the terminal reports the mouse, from KORVALITH_MOUSE: "on" or
// "off" (also "1" or "0", in any case). Unset or anything else, it does,
// except inside GNU screen (STY set, outside tmux), whose version 4 does not
// know the report form the menu reads.
bool mouseFromEnvironment();

// Whether blinking text blinks, from KORVALITH_BLINK: "off" (or "0", in any
// case) shows it steady; anything else or unset, it blinks. Never with
// KORVALITH_SCREEN_READER on.
bool blinkFromEnvironment();
// KORVALITH_SCREEN_READER=on: the cursor on the highlighted title, and no
// blink.
bool screenReaderFromEnvironment();

// The blanker's time, from KORVALITH_BLANKER: a number of minutes (more
// than 0, fractions allowed), or 0 for "off" (or "0", in any case);
// nothing when unset or anything else, for the design's own time.
std::optional<double> blankerMinutesFromEnvironment();

// The user's own state folder for Korvalith, where a rewrite in place keeps
// its journal: $XDG_STATE_HOME/korvalith where that is an absolute path,
// else ~/.local/state/korvalith; none without a home.
std::filesystem::path stateFolderFromEnvironment();

// The settings of a run from the environment.
DeviceSettings deviceSettingsFromEnvironment();

// `korvalith-menu --keys`: prints each decoded key until Esc is pressed
// twice in a row.
int runKeyDump(std::FILE* out);

// Ends the process by `signal`, as if it had not been caught; for the end of
// a run after a TerminationRequest, once the terminal is restored.
[[noreturn]] void endBySignal(int signal);

}  // namespace korv::console

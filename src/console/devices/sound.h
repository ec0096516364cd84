// The speaker a run gets: ALSA's tones where a sound device may be there
// and tones are on, otherwise silence that keeps every tone's length.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "console/devices.h"

namespace korv::console {

// Tones that are silent and last as long as played ones would.
class SilentSpeaker : public Speaker {
public:
    void play(double frequency, double ticks) override;

    // Lasts `frames` at the speaker's rate (AlsaSpeaker::kRate).
    void playFrames(long frames);

private:
    // How soon after a silent tone the next one joins it.
    static constexpr std::chrono::milliseconds kJoin{2};
    std::chrono::steady_clock::time_point end_{};
};

// Where to look for a sound device: the root of /dev and /etc, and the
// environment (HOME, XDG_RUNTIME_DIR, ALSA_CONFIG_PATH, PULSE_SERVER).
struct SoundPlaces {
    std::string root = "/";  // ends in a slash
    std::function<const char*(const char*)> environment = [](const char* name) { return std::getenv(name); };
};

// Whether ALSA's default device may open: a playback device in /dev/snd, a
// sound server's socket (PulseAudio, PipeWire) or an ALSA configuration of
// the user's or the machine's own. Where none is there, opening would only
// load the library, read its configuration and probe 32 absent cards.
bool soundMayBeThere(const SoundPlaces& places = {});

// The run's speaker. With `tonesOn` false no sound device is opened and
// nothing of ALSA is loaded.
std::unique_ptr<Speaker> openSpeaker(bool tonesOn);

}  // namespace korv::console

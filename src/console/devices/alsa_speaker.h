// Square-wave tones through ALSA's default PCM.
#pragma once

#include <chrono>
#include <string>

#include "console/devices.h"

struct _snd_pcm;

namespace korv::console {

class AlsaSpeaker : public Speaker {
public:
    static constexpr unsigned kRate = 48000;
    static constexpr double kTicksPerSecond = 18.2;

    // Opens the PCM once; without one the tones are silent but keep their
    // durations. alsa-lib's own messages are kept off the screen.
    explicit AlsaSpeaker(const std::string& device = "default");
    ~AlsaSpeaker() override;
    AlsaSpeaker(const AlsaSpeaker&) = delete;
    AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

    // Returns once the tone is handed to the device: with a short buffer
    // that is when all but its last few milliseconds have played.
    void play(double frequency, double ticks) override;

    bool hasDevice() const { return pcm_ != nullptr; }

    // Frames a tone of `ticks` lasts.
    static long framesFor(double ticks);

private:
    // How soon after a silent tone the next one joins it.
    static constexpr std::chrono::milliseconds kJoin{2};

    void writeFrames(const short* frames, long count);
    void playSilently(long frames);

    _snd_pcm* pcm_ = nullptr;
    std::chrono::steady_clock::time_point silentEnd_{};
    double phase_ = 0;  // 0..1, carried from tone to tone so that they join without a click
};

}  // namespace korv::console

// Square-wave tones through ALSA's default PCM, with libasound loaded at run
// time.
#pragma once

#include <string>
#include <thread>

#include "console/devices.h"
#include "console/devices/sound.h"

struct _snd_pcm;

namespace korv::console {

struct AlsaLibrary;

class AlsaSpeaker : public Speaker {
public:
    static constexpr unsigned kRate = 48000;
    static constexpr double kTicksPerSecond = 18.2;

    // Loads libasound and opens the PCM once, on a thread of its own; without
    // either the tones are silent but keep their durations. alsa-lib's own
    // messages are kept off the screen.
    explicit AlsaSpeaker(const std::string& device = "default");
    ~AlsaSpeaker() override;
    AlsaSpeaker(const AlsaSpeaker&) = delete;
    AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

    // Returns once the tone is handed to the device: with a short buffer
    // that is when all but its last few milliseconds have played.
    void play(double frequency, double ticks) override;

    // Waits for the device's opening to end.
    bool hasDevice();

    // Frames a tone of `ticks` lasts.
    static long framesFor(double ticks);

private:
    void open(const std::string& device);
    void waitForDevice();
    void writeFrames(const short* frames, long count);

    std::thread opener_;  // opening the device, until the first tone or hasDevice
    const AlsaLibrary* alsa_ = nullptr;
    _snd_pcm* pcm_ = nullptr;
    SilentSpeaker silence_;
    double phase_ = 0;  // 0..1, carried from tone to tone so that they join without a click
};

}  // namespace korv::console

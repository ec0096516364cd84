#include "console/devices/alsa_speaker.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <system_error>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace korv::console {

namespace {

constexpr short kAmplitude = 8000;
constexpr unsigned kBufferMicroseconds = 20000;
constexpr unsigned kPeriodMicroseconds = 5000;

void quietHandler(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* openPcm(const std::string& device) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = AlsaSpeaker::kRate;
    unsigned bufferTime = kBufferMicroseconds;
    unsigned periodTime = kPeriodMicroseconds;
    int direction = 0;
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, 1) >= 0 &&
              snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &direction) >= 0 && rate == AlsaSpeaker::kRate &&
              snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &direction) >= 0 &&
              snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &direction) >= 0 &&
              snd_pcm_hw_params(pcm, hw) >= 0;
    if (ok) {
        // Start playing with the first frames: a lone click of 2.7 ms must
        // not sit in the buffer waiting for it to fill.
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        ok = snd_pcm_sw_params_current(pcm, sw) >= 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
             snd_pcm_sw_params(pcm, sw) >= 0;
    }
    if (!ok) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

void sleepUntil(std::chrono::steady_clock::time_point end) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
    timespec deadline{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
    // steady_clock is CLOCK_MONOTONIC in libstdc++.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

AlsaSpeaker::AlsaSpeaker(const std::string& device) {
    // alsa-lib writes its errors to standard error, over the screen.
    snd_lib_error_set_handler(quietHandler);
    // Opening the device reads ALSA's configuration and probes the cards or
    // reaches a sound server: about 1 ms on a machine without sound, more on
    // a desktop. It runs beside the first steps of the start-up (the screen
    // program's runs), and the first tone waits for it. Signals from outside
    // stay with the program's own thread; a fault in the thread still
    // reaches the handler that restores the terminal (a blocked fault signal
    // would end the process without it).
    sigset_t all, old;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        opener_ = std::thread([this, device] { pcm_ = openPcm(device); });
    } catch (const std::system_error&) {
        pcm_ = openPcm(device);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void AlsaSpeaker::waitForDevice() {
    if (opener_.joinable()) opener_.join();
}

bool AlsaSpeaker::hasDevice() {
    waitForDevice();
    return pcm_ != nullptr;
}

AlsaSpeaker::~AlsaSpeaker() {
    waitForDevice();
    if (!pcm_) return;
    snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
}

long AlsaSpeaker::framesFor(double ticks) {
    if (!(ticks > 0)) return 0;
    return std::lround(ticks / kTicksPerSecond * kRate);
}

void AlsaSpeaker::writeFrames(const short* frames, long count) {
    while (count > 0) {
        snd_pcm_sframes_t put = snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
        if (put == -EINTR) continue;
        if (put < 0) {
            // An underrun between tones, or a suspended device: start again.
            if (snd_pcm_recover(pcm_, static_cast<int>(put), 1) < 0) {
                snd_pcm_close(pcm_);
                pcm_ = nullptr;
                playSilently(count);
                return;
            }
            continue;
        }
        frames += put;
        count -= put;
    }
}

// Silent tones keep time as played ones would: one that follows the last
// within kJoin starts where that one ended, so that neither the time
// between them nor each sleep's overshoot (about 0.1 ms) adds up over the
// 60 clicks of a start.
void AlsaSpeaker::playSilently(long frames) {
    auto now = std::chrono::steady_clock::now();
    auto start = now - silentEnd_ <= kJoin ? silentEnd_ : now;
    silentEnd_ = start + std::chrono::nanoseconds(frames * 1'000'000'000LL / kRate);
    sleepUntil(silentEnd_);
}

void AlsaSpeaker::play(double frequency, double ticks) {
    long frames = framesFor(ticks);
    if (frames == 0) return;
    waitForDevice();
    if (!pcm_) {
        playSilently(frames);
        return;
    }
    // Frequencies that cannot be a wave at this rate are silence.
    bool audible = frequency > 0 && frequency < kRate / 2.0;
    double advance = audible ? frequency / kRate : 0;
    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (short& sample : samples) {
        sample = !audible ? 0 : phase_ < 0.5 ? kAmplitude : static_cast<short>(-kAmplitude);
        phase_ += advance;
        if (phase_ >= 1) phase_ -= std::floor(phase_);
    }
    writeFrames(samples.data(), frames);
}

}  // namespace korv::console

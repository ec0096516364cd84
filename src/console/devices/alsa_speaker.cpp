#include "console/devices/alsa_speaker.h"

#include <alloca.h>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <system_error>
#include <vector>

namespace korv::console {

// The part of libasound the speaker calls, looked up once the library is
// loaded. Linked at build time, libasound cost every start about 0.5 MB
// resident and its loading, where most machines that run a terminal menu
// have no sound card to open.
struct AlsaLibrary {
    decltype(&::snd_lib_error_set_handler) lib_error_set_handler;
    decltype(&::snd_pcm_open) pcm_open;
    decltype(&::snd_pcm_close) pcm_close;
    decltype(&::snd_pcm_drain) pcm_drain;
    decltype(&::snd_pcm_writei) pcm_writei;
    decltype(&::snd_pcm_recover) pcm_recover;
    decltype(&::snd_pcm_hw_params_sizeof) pcm_hw_params_sizeof;
    decltype(&::snd_pcm_hw_params_any) pcm_hw_params_any;
    decltype(&::snd_pcm_hw_params_set_rate_resample) pcm_hw_params_set_rate_resample;
    decltype(&::snd_pcm_hw_params_set_access) pcm_hw_params_set_access;
    decltype(&::snd_pcm_hw_params_set_format) pcm_hw_params_set_format;
    decltype(&::snd_pcm_hw_params_set_channels) pcm_hw_params_set_channels;
    decltype(&::snd_pcm_hw_params_set_rate_near) pcm_hw_params_set_rate_near;
    decltype(&::snd_pcm_hw_params_set_buffer_time_near) pcm_hw_params_set_buffer_time_near;
    decltype(&::snd_pcm_hw_params_set_period_time_near) pcm_hw_params_set_period_time_near;
    decltype(&::snd_pcm_hw_params) pcm_hw_params;
    decltype(&::snd_pcm_sw_params_sizeof) pcm_sw_params_sizeof;
    decltype(&::snd_pcm_sw_params_current) pcm_sw_params_current;
    decltype(&::snd_pcm_sw_params_set_start_threshold) pcm_sw_params_set_start_threshold;
    decltype(&::snd_pcm_sw_params) pcm_sw_params;
};

namespace {

constexpr short kAmplitude = 8000;
constexpr unsigned kBufferMicroseconds = 20000;
constexpr unsigned kPeriodMicroseconds = 5000;

void quietHandler(const char*, int, const char*, int, const char*, ...) {}

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loads libasound once per process and keeps it; null where it is not
// installed or lacks a function.
const AlsaLibrary* loadAlsa() {
    static const AlsaLibrary* loaded = [] () -> const AlsaLibrary* {
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static AlsaLibrary alsa;
        bool ok = lookUp(library, "snd_lib_error_set_handler", alsa.lib_error_set_handler) &&
                  lookUp(library, "snd_pcm_open", alsa.pcm_open) &&
                  lookUp(library, "snd_pcm_close", alsa.pcm_close) &&
                  lookUp(library, "snd_pcm_drain", alsa.pcm_drain) &&
                  lookUp(library, "snd_pcm_writei", alsa.pcm_writei) &&
                  lookUp(library, "snd_pcm_recover", alsa.pcm_recover) &&
                  lookUp(library, "snd_pcm_hw_params_sizeof", alsa.pcm_hw_params_sizeof) &&
                  lookUp(library, "snd_pcm_hw_params_any", alsa.pcm_hw_params_any) &&
                  lookUp(library, "snd_pcm_hw_params_set_rate_resample", alsa.pcm_hw_params_set_rate_resample) &&
                  lookUp(library, "snd_pcm_hw_params_set_access", alsa.pcm_hw_params_set_access) &&
                  lookUp(library, "snd_pcm_hw_params_set_format", alsa.pcm_hw_params_set_format) &&
                  lookUp(library, "snd_pcm_hw_params_set_channels", alsa.pcm_hw_params_set_channels) &&
                  lookUp(library, "snd_pcm_hw_params_set_rate_near", alsa.pcm_hw_params_set_rate_near) &&
                  lookUp(library, "snd_pcm_hw_params_set_buffer_time_near", alsa.pcm_hw_params_set_buffer_time_near) &&
                  lookUp(library, "snd_pcm_hw_params_set_period_time_near", alsa.pcm_hw_params_set_period_time_near) &&
                  lookUp(library, "snd_pcm_hw_params", alsa.pcm_hw_params) &&
                  lookUp(library, "snd_pcm_sw_params_sizeof", alsa.pcm_sw_params_sizeof) &&
                  lookUp(library, "snd_pcm_sw_params_current", alsa.pcm_sw_params_current) &&
                  lookUp(library, "snd_pcm_sw_params_set_start_threshold", alsa.pcm_sw_params_set_start_threshold) &&
                  lookUp(library, "snd_pcm_sw_params", alsa.pcm_sw_params);
        if (!ok) return nullptr;
        // alsa-lib writes its errors to standard error, over the screen.
        alsa.lib_error_set_handler(quietHandler);
        return &alsa;
    }();
    return loaded;
}

snd_pcm_t* openPcm(const AlsaLibrary& alsa, const std::string& device) {
    snd_pcm_t* pcm = nullptr;
    if (alsa.pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // snd_pcm_hw_params_alloca and its sw twin, through the loaded library.
    auto* hw = static_cast<snd_pcm_hw_params_t*>(alloca(alsa.pcm_hw_params_sizeof()));
    std::memset(hw, 0, alsa.pcm_hw_params_sizeof());
    unsigned rate = AlsaSpeaker::kRate;
    unsigned bufferTime = kBufferMicroseconds;
    unsigned periodTime = kPeriodMicroseconds;
    int direction = 0;
    bool ok = alsa.pcm_hw_params_any(pcm, hw) >= 0 && alsa.pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
              alsa.pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              alsa.pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
              alsa.pcm_hw_params_set_channels(pcm, hw, 1) >= 0 &&
              alsa.pcm_hw_params_set_rate_near(pcm, hw, &rate, &direction) >= 0 && rate == AlsaSpeaker::kRate &&
              alsa.pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &direction) >= 0 &&
              alsa.pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &direction) >= 0 &&
              alsa.pcm_hw_params(pcm, hw) >= 0;
    if (ok) {
        // Start playing with the first frames: a lone click of 2.7 ms must
        // not sit in the buffer waiting for it to fill.
        auto* sw = static_cast<snd_pcm_sw_params_t*>(alloca(alsa.pcm_sw_params_sizeof()));
        std::memset(sw, 0, alsa.pcm_sw_params_sizeof());
        ok = alsa.pcm_sw_params_current(pcm, sw) >= 0 && alsa.pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
             alsa.pcm_sw_params(pcm, sw) >= 0;
    }
    if (!ok) {
        alsa.pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

}  // namespace

AlsaSpeaker::AlsaSpeaker(const std::string& device) {
    // Loading the library and opening the device read ALSA's configuration
    // and probe the cards or reach a sound server: about 1 ms on a machine
    // without sound, more on a desktop. It runs beside the first steps of
    // the start-up (the screen program's runs), and the first tone waits for
    // it. Signals from outside stay with the program's own thread; a fault
    // in the thread still reaches the handler that restores the terminal (a
    // blocked fault signal would end the process without it).
    sigset_t all, old;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        opener_ = std::thread([this, device] { open(device); });
    } catch (const std::system_error&) {
        open(device);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void AlsaSpeaker::open(const std::string& device) {
    alsa_ = loadAlsa();
    if (alsa_) pcm_ = openPcm(*alsa_, device);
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
    alsa_->pcm_drain(pcm_);
    alsa_->pcm_close(pcm_);
}

long AlsaSpeaker::framesFor(double ticks) {
    if (!(ticks > 0)) return 0;
    // Rounded half up by hand, as lround would for these positive counts:
    // lround alone made the menu load libm.
    return static_cast<long>(ticks / kTicksPerSecond * kRate + 0.5);
}

void AlsaSpeaker::writeFrames(const short* frames, long count) {
    while (count > 0) {
        snd_pcm_sframes_t put = alsa_->pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
        if (put == -EINTR) continue;
        if (put < 0) {
            // An underrun between tones, or a suspended device: start again.
            if (alsa_->pcm_recover(pcm_, static_cast<int>(put), 1) < 0) {
                alsa_->pcm_close(pcm_);
                pcm_ = nullptr;
                silence_.playFrames(count);
                return;
            }
            continue;
        }
        frames += put;
        count -= put;
    }
}

void AlsaSpeaker::play(double frequency, double ticks) {
    long frames = framesFor(ticks);
    if (frames == 0) return;
    waitForDevice();
    if (!pcm_) {
        silence_.playFrames(frames);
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

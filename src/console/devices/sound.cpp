#include "console/devices/sound.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <string_view>
#include <dirent.h>
#include <unistd.h>

#include "console/devices/alsa_speaker.h"

namespace korv::console {

namespace {

void sleepUntil(std::chrono::steady_clock::time_point end) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
    timespec deadline{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
    // steady_clock is CLOCK_MONOTONIC in libstdc++.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

void SilentSpeaker::play(double, double ticks) { playFrames(AlsaSpeaker::framesFor(ticks)); }

// A silent tone that follows the last within kJoin starts where that one
// ended, so that neither the time between them nor each sleep's overshoot
// (about 0.1 ms) adds up over the 60 clicks of a start.
void SilentSpeaker::playFrames(long frames) {
    if (frames <= 0) return;
    auto now = std::chrono::steady_clock::now();
    auto start = now - end_ <= kJoin ? end_ : now;
    end_ = start + std::chrono::nanoseconds(frames * 1'000'000'000LL / AlsaSpeaker::kRate);
    sleepUntil(end_);
}

bool soundMayBeThere(const SoundPlaces& places) {
    auto variable = [&](const char* name) -> std::string {
        const char* value = places.environment(name);
        return value ? value : "";
    };
    // A configuration can name any device, a file or a server elsewhere.
    if (!variable("ALSA_CONFIG_PATH").empty() || !variable("PULSE_SERVER").empty()) return true;
    if (exists(places.root + "etc/asound.conf")) return true;
    if (std::string home = variable("HOME"); !home.empty() && exists(home + "/.asoundrc")) return true;
    if (std::string runtime = variable("XDG_RUNTIME_DIR"); !runtime.empty())
        if (exists(runtime + "/pulse/native") || exists(runtime + "/pipewire-0")) return true;
    // A card's playback devices are pcmC<card>D<device>p.
    DIR* dir = ::opendir((places.root + "dev/snd").c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.starts_with("pcmC") && name.ends_with('p')) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::unique_ptr<Speaker> openSpeaker(bool tonesOn) {
    if (!tonesOn || !soundMayBeThere()) return std::make_unique<SilentSpeaker>();
    return std::make_unique<AlsaSpeaker>();
}

}  // namespace korv::console

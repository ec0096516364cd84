// Real tones through ALSA: the default PCM pointed at a file, and the
// captured samples measured. alsa-lib reads its configuration once per
// process, and is loaded only by the speaker, so each case runs the speaker
// in a child process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/devices/alsa_speaker.h"
#include "console/devices/sound.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

struct Played {
    double frequency;
    double ticks;
};

// Runs `body` in a child whose ALSA configuration is `configuration`; the
// child's standard error comes back as text, its exit status as the result.
int inAlsaChild(const TempDir& dir, const std::string& configuration, const std::function<int()>& body,
                std::string& errors) {
    dir.write("asound.conf", configuration);
    std::string configPath = (dir.path() / "asound.conf").string();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::setenv("ALSA_CONFIG_PATH", configPath.c_str(), 1);
        ::_exit(body());
    }
    ::close(pipeFds[1]);
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<short> samplesOf(const std::string& bytes) {
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The frequency of a square wave from where it changes sign, inside
// [begin, end).
double measuredFrequency(const std::vector<short>& samples, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> crossings;
    for (std::size_t i = begin + 1; i < end; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) crossings.push_back(i);
    if (crossings.size() < 2) return 0;
    double halfPeriod = static_cast<double>(crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    return 48000.0 / (2 * halfPeriod);
}

TEST(ToneCapture, TonesComeOutAtTheirFrequenciesAndLengths) {
    TempDir dir;
    std::string out = (dir.path() / "out.raw").string();
    std::string configuration = "pcm.!default { type file slave { pcm { type null } } file \"" + out +
                                "\" format \"raw\" truncate true }\n";
    const std::vector<Played> tones = {{854, 0.05}, {1854, 0.05}, {300, 1}, {425, 1}, {550, 1}};
    std::string errors;
    int result = inAlsaChild(dir, configuration, [&] {
        console::AlsaSpeaker speaker;
        if (!speaker.hasDevice()) return 3;
        for (const Played& tone : tones) speaker.play(tone.frequency, tone.ticks);
        return 0;
    }, errors);
    ASSERT_EQ(result, 0) << "the file PCM did not open";
    EXPECT_EQ(errors, "");

    std::vector<short> samples = samplesOf(dir.read("out.raw"));
    std::size_t expectedTotal = 0;
    for (const Played& tone : tones) expectedTotal += static_cast<std::size_t>(std::lround(tone.ticks * 48000 / 18.2));
    ASSERT_EQ(samples.size(), expectedTotal);  // 132 + 132 + 3 x 2637 frames

    std::size_t begin = 0;
    for (const Played& tone : tones) {
        std::size_t frames = static_cast<std::size_t>(std::lround(tone.ticks * 48000 / 18.2));
        double measured = measuredFrequency(samples, begin, begin + frames);
        double tolerance = tone.ticks < 0.5 ? 0.03 : 0.01;
        EXPECT_NEAR(measured, tone.frequency, tone.frequency * tolerance) << tone.frequency << " Hz";
        begin += frames;
    }
    // A square wave: full amplitude, nothing in between.
    for (short sample : samples) ASSERT_TRUE(sample == 8000 || sample == -8000) << sample;
}

TEST(ToneCapture, WithoutASoundDeviceTonesAreSilentTimedAndQuiet) {
    TempDir dir;
    std::string errors;
    // A default PCM whose slave does not exist: alsa-lib complains about it
    // unless its error handler is replaced.
    int result = inAlsaChild(dir, "pcm.!default { type plug slave.pcm \"nowhere\" }\n", [] {
        console::AlsaSpeaker speaker;
        if (speaker.hasDevice()) return 3;
        auto start = std::chrono::steady_clock::now();
        speaker.play(854, 1.82);  // 100 ms
        auto took = std::chrono::steady_clock::now() - start;
        return took >= std::chrono::milliseconds(99) ? 0 : 4;
    }, errors);
    EXPECT_EQ(result, 0) << (result == 3 ? "a device opened" : "the tone did not keep its duration");
    EXPECT_EQ(errors, "") << "alsa-lib printed on standard error";
}

std::string fileConfiguration(const std::string& out) {
    return "pcm.!default { type file slave { pcm { type null } } file \"" + out +
           "\" format \"raw\" truncate true }\n";
}

bool alsaIsLoaded() {
    return TempDir::readFile("/proc/self/maps").find("libasound") != std::string::npos;
}

// The run's speaker, with tones on and off, where ALSA's default device is
// a file: on, the tones are in the file; off, nothing of ALSA is loaded, no
// device is opened and the tones last as long as played ones.
TEST(ToneCapture, TheRunsSpeakerPlaysOnlyWithTonesOn) {
    for (bool tonesOn : {true, false}) {
        SCOPED_TRACE(tonesOn ? "tones on" : "tones off");
        TempDir dir;
        std::string errors;
        int result = inAlsaChild(dir, fileConfiguration((dir.path() / "out.raw").string()), [&] {
            std::unique_ptr<console::Speaker> speaker = console::openSpeaker(tonesOn);
            auto start = std::chrono::steady_clock::now();
            for (int click = 0; click < 20; ++click) speaker->play(854, 0.05);
            speaker->play(440, 1.82);
            auto took = std::chrono::steady_clock::now() - start;
            if (alsaIsLoaded() != tonesOn) return 3;
            // 20 x 132 frames and 4800 at 48 kHz; the file device does not
            // keep time.
            return tonesOn || took >= std::chrono::microseconds(154'900) ? 0 : 4;
        }, errors);
        EXPECT_EQ(result, 0) << (result == 3 ? "libasound loaded, or not" : "the tones were cut short");
        EXPECT_EQ(errors, "");
        if (tonesOn)
            EXPECT_EQ(dir.read("out.raw").size(), (20 * 132 + 4800) * sizeof(short));
        else
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.raw")) << "a sound device was opened";
    }
}

// Where ALSA would find a device to open, and where it would not.
TEST(SoundDevice, IsLookedForWhereALSAWouldFindOne) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // under the root
        std::map<std::string, std::string> environment;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, false},
        {"a card with no playback device", {"dev/snd/controlC0", "dev/snd/pcmC0D0c", "dev/snd/timer"}, {}, false},
        {"a card's playback device", {"dev/snd/controlC0", "dev/snd/pcmC0D0p"}, {}, true},
        {"the second card's", {"dev/snd/pcmC1D3p"}, {}, true},
        {"the machine's configuration", {"etc/asound.conf"}, {}, true},
        {"the user's configuration", {"home/.asoundrc"}, {{"HOME", "home"}}, true},
        {"a home without one", {"home/.profile"}, {{"HOME", "home"}}, false},
        {"a PulseAudio server", {"run/pulse/native"}, {{"XDG_RUNTIME_DIR", "run"}}, true},
        {"a PipeWire server", {"run/pipewire-0"}, {{"XDG_RUNTIME_DIR", "run"}}, true},
        {"a runtime folder without a server", {"run/bus"}, {{"XDG_RUNTIME_DIR", "run"}}, false},
        {"a server elsewhere", {}, {{"PULSE_SERVER", "tcp:desk"}}, true},
        {"a configuration named", {}, {{"ALSA_CONFIG_PATH", "/some/alsa.conf"}}, true},
        {"an empty setting", {}, {{"ALSA_CONFIG_PATH", ""}, {"PULSE_SERVER", ""}}, false},
    };
    for (const Case& c : cases) {
        TempDir root;
        for (const std::string& file : c.files) {
            std::filesystem::create_directories((root.path() / file).parent_path());
            root.write(file, "");
        }
        std::map<std::string, std::string> environment;
        // Folders named in the environment are under the root too.
        for (const auto& [name, value] : c.environment)
            environment[name] = name == "HOME" || name == "XDG_RUNTIME_DIR" ? (root.path() / value).string() : value;
        console::SoundPlaces places{root.path().string() + "/", [&](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        }};
        EXPECT_EQ(console::soundMayBeThere(places), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace korv::testing

// Real tones through ALSA: the default PCM pointed at a file, and the
// captured samples measured. alsa-lib reads its configuration once per
// process, so each case runs the speaker in a child process of its own.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/devices/alsa_speaker.h"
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
        snd_config_update_free_global();  // in case the parent read one already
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

}  // namespace
}  // namespace korv::testing

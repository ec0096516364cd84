// The tone setting: what KORVALITH_TONES and SSH_CONNECTION make of it (and
// the display settings, KORVALITH_BLINK and KORVALITH_BLANKER, alike), and
// the real menu on a pty, which started over ssh or with tones off opens no
// sound device at all, and otherwise sends its clicks to ALSA's default
// device (here a file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "console/devices/real_devices.h"
#include "support/probe_job.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using std::chrono::milliseconds;

// Sets or removes one variable for the lifetime of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ToneSetting, OnUnlessTurnedOffOrOverSsh) {
    const char* kSsh = "10.0.0.1 50000 10.0.0.2 22";
    struct Case {
        const char* tones;  // nullptr: unset
        const char* ssh;
        bool on;
    };
    const Case cases[] = {
        {nullptr, nullptr, true},
        {nullptr, "", true},  // set but empty: no connection
        {nullptr, kSsh, false},
        {"on", kSsh, true},
        {"ON", kSsh, true},
        {"1", kSsh, true},
        {"off", nullptr, false},
        {"Off", nullptr, false},
        {"0", nullptr, false},
        {"", kSsh, false},
        {"maybe", nullptr, true},  // not a setting: the default
        {"maybe", kSsh, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("KORVALITH_TONES=") + (c.tones ? c.tones : "(unset)") +
                     " SSH_CONNECTION=" + (c.ssh ? c.ssh : "(unset)"));
        EnvironmentVariable tones("KORVALITH_TONES", c.tones);
        EnvironmentVariable ssh("SSH_CONNECTION", c.ssh);
        EXPECT_EQ(console::tonesFromEnvironment(), c.on);
        EXPECT_EQ(console::deviceSettingsFromEnvironment().tonesOn, c.on);
    }
}

// KORVALITH_BLINK and KORVALITH_BLANKER, as the user writes them.
TEST(DisplaySettings, BlinkAndBlankerAsTheUserWritesThem) {
    struct Case {
        const char* value;  // nullptr: unset
        bool blinks;
        std::optional<double> blankerMinutes;  // 0: off; nothing: the design's time
    };
    const Case cases[] = {
        {nullptr, true, std::nullopt}, {"", true, std::nullopt},     {"off", false, 0.0},
        {"OFF", false, 0.0},           {"0", false, 0.0},            {"on", true, std::nullopt},
        {"5", true, 5.0},              {"2.5", true, 2.5},           {"-1", true, std::nullopt},
        {"ten", true, std::nullopt},   {"5min", true, std::nullopt}, {"inf", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EnvironmentVariable blink("KORVALITH_BLINK", c.value);
        EnvironmentVariable blanker("KORVALITH_BLANKER", c.value);
        EXPECT_EQ(console::blinkFromEnvironment(), c.blinks);
        EXPECT_EQ(console::blankerMinutesFromEnvironment(), c.blankerMinutes);
    }
}

// For a screen reader nothing blinks, whatever KORVALITH_BLINK says.
TEST(DisplaySettings, AScreenReaderGetsASteadyHighlight) {
    struct Case {
        const char* reader;
        const char* blink;
        bool readerOn, blinks;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, true}, {"on", nullptr, true, false}, {"ON", "on", true, false},
        {"1", nullptr, true, false},     {"off", nullptr, false, true}, {"off", "off", false, false},
        {"yes", nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reader ? c.reader : "(unset)") + ", blink " + (c.blink ? c.blink : "(unset)"));
        EnvironmentVariable reader("KORVALITH_SCREEN_READER", c.reader);
        EnvironmentVariable blink("KORVALITH_BLINK", c.blink);
        EXPECT_EQ(console::screenReaderFromEnvironment(), c.readerOn);
        EXPECT_EQ(console::blinkFromEnvironment(), c.blinks);
    }
}

// The mouse reports are asked for everywhere but inside GNU screen alone,
// whose version 4 sends no report the menu reads; tmux inside screen is the
// terminal the menu talks to, and takes them. KORVALITH_MOUSE decides where
// it is on or off.
TEST(DisplaySettings, TheMouseIsOnExceptInsideGnuScreenAlone) {
    struct Case {
        const char* what;
        const char* sty;
        const char* tmux;
        const char* mouse;
        bool on;
    };
    const Case cases[] = {
        {"a plain terminal", nullptr, nullptr, nullptr, true},
        {"GNU screen", "4711.pts-0.host", nullptr, nullptr, false},
        {"tmux inside GNU screen", "4711.pts-0.host", "/tmp/tmux-0/default,99,0", nullptr, true},
        {"tmux", nullptr, "/tmp/tmux-0/default,99,0", nullptr, true},
        {"GNU screen, the mouse asked for", "4711.pts-0.host", nullptr, "on", true},
        {"GNU screen, the mouse asked for as 1", "4711.pts-0.host", nullptr, "1", true},
        {"tmux, the mouse off", nullptr, "/tmp/tmux-0/default,99,0", "OFF", false},
        {"a plain terminal, the mouse off as 0", nullptr, nullptr, "0", false},
        {"an empty STY", "", nullptr, nullptr, true},
        {"GNU screen, a setting that is neither", "4711.pts-0.host", nullptr, "maybe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentVariable sty("STY", c.sty);
        EnvironmentVariable tmux("TMUX", c.tmux);
        EnvironmentVariable mouse("KORVALITH_MOUSE", c.mouse);
        EXPECT_EQ(console::mouseFromEnvironment(), c.on);
    }
}

TEST(ToneSettingOnATerminal, OverSshOrOffTheMenuOpensNoSoundDevice) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        bool played;
    };
    const Case cases[] = {
        {"local", {"SSH_CONNECTION=", "KORVALITH_TONES="}, true},
        {"over ssh", {"SSH_CONNECTION=10.0.0.1 50000 10.0.0.2 22", "KORVALITH_TONES="}, false},
        {"over ssh, tones on", {"SSH_CONNECTION=10.0.0.1 50000 10.0.0.2 22", "KORVALITH_TONES=on"}, true},
        {"local, tones off", {"SSH_CONNECTION=", "KORVALITH_TONES=off"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("menu.dat", "Alpha,echo a\r\nBeta,echo b\r\n");
        std::string out = (dir.path() / "out.raw").string();
        dir.write("asound.conf", "pcm.!default { type file slave { pcm { type null } } file \"" + out +
                                     "\" format \"raw\" truncate true }\n");
        Pty pty(25, 80);
        const char* path = std::getenv("PATH");
        std::vector<std::string> environment = {
            "PATH=" + std::string(KORV_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin"), "TERM=xterm-256color",
            "LANG=C.UTF-8", "KORVALITH_PACE=", "ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string()};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        PtyJob job(pty, {"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec korvalith-menu"}, environment);
        ASSERT_TRUE(pty.waitFor("Beta"));
        pty.take(milliseconds(300), milliseconds(1000));  // the traps are on
        pty.type("\x1b");
        auto status = job.waitForEnd();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        if (c.played) {
            // Two clicks of 132 frames, then Esc's sweep.
            ASSERT_TRUE(std::filesystem::exists(out));
            EXPECT_GT(std::filesystem::file_size(out), 2u * 2 * 132);
        } else {
            EXPECT_FALSE(std::filesystem::exists(out)) << "a sound device was opened";
        }
    }
}

}  // namespace
}  // namespace korv::testing

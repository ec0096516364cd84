// Scripted and recording devices for driving the console core in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace korv::testing {

using console::Key;

// Thrown by the scripted keyboard when the program waits for a key that the
// script will never deliver: the test's way out of a loop without end.
struct ScriptExhausted {};

// Key constructors, in the forms the terminal decoder produces.
Key charKey(char c);
Key extendedKey(std::uint8_t code, std::uint8_t scan, std::uint8_t shift = 0);
Key keypadUp();
Key keypadDown();
Key keypadLeft();
Key keypadRight();
Key greyUp();
Key greyDown();
Key greyLeft();
Key greyRight();
Key functionKey(int n);  // F1..F10, no shift
Key insertKey(std::uint8_t shift = console::kGreyKey);
Key deleteKey(std::uint8_t shift = console::kGreyKey);

class ScriptedTerminal : public console::Terminal {
public:
    // A key that arrives once the core has reached step `step`; step 0 means
    // it is waiting from the start.
    void keyAt(std::uint64_t step, Key key);
    // Ordinary characters, one key each.
    void type(const std::string& text, std::uint64_t step = 0);
    void press(Key key) { keyAt(0, std::move(key)); }

    void present(const console::ScreenModel& screen, std::span<const console::CellIndex> written) override;
    std::optional<Key> takeKey() override;
    void waitForKey() override;
    void pace(std::chrono::nanoseconds step, std::uint64_t passesLeft) override;
    // Counts up to `passesAtOnce` passes at once while no key is scripted,
    // as the real terminal does between its waits (0: never).
    std::uint64_t countPasses(std::chrono::nanoseconds step, std::uint64_t passesLeft, std::uint64_t most) override;
    bool onlyCounting() const override { return passesAtOnce > 0 && keys_.empty() && !screenLost; }
    std::uint64_t passesAtOnce = 0;
    void release() override { ++releases; }
    void reclaim() override { ++reclaims; }
    void noteStep(std::uint64_t step) override { step_ = step; }
    bool takeScreenLost() override { return std::exchange(screenLost, false); }
    bool takesUtf8() const override { return utf8; }
    // A terminal in a UTF-8 locale; off, as the C locale is.
    bool utf8 = false;

    std::chrono::nanoseconds now() const override { return clock; }
    // A wait for a lock moves the clock on at once; `onSleep` is told.
    void sleep(std::chrono::nanoseconds length) override {
        clock += length;
        if (onSleep) onSleep();
    }
    std::function<void()> onSleep;

    bool scriptDone() const { return keys_.empty(); }

    // The device's real time: each pass of a counted loop moves it on by
    // the time the pass stands for; a test may move it too.
    std::chrono::nanoseconds clock{};

    // Passes of counted loops allowed once the script is done, before the
    // program is taken to be idle for good and ScriptExhausted is thrown.
    long idleLimit = 1000;

    // Set by a test: the terminal lost its picture (a resize, say), as the
    // next step boundary learns.
    bool screenLost = false;

    long presents = 0;
    long cellsSent = 0;
    long paces = 0;
    int releases = 0;
    int reclaims = 0;
    // Called at every pass of a counted loop, with the number of passes so
    // far; a test can look at the program from here.
    std::function<void(long)> onPace;
    // Called each time the program waits for a key (a line input, say),
    // before the next scripted key is released; it may script more.
    std::function<void()> onWait;

private:
    struct Scripted {
        std::uint64_t arrival;
        Key key;
    };
    std::deque<Scripted> keys_;
    std::uint64_t step_ = 0;
    long idlePaces_ = 0;
};

struct Tone {
    double frequency;
    double ticks;
    bool operator==(const Tone&) const = default;
};

class RecordingSpeaker : public console::Speaker {
public:
    void play(double frequency, double ticks) override { tones.push_back({frequency, ticks}); }
    std::vector<Tone> tones;
};

class RecordingRunner : public console::CommandRunner {
public:
    void run(const std::string& commandLine) override;
    std::vector<std::string> commands;
    // Runs inside run(); may throw to play a command interpreter that fails.
    std::function<void(const std::string&)> action;
};

// Files of this process may grow to `bytes` and no further while it lives: a
// write past it fails with "File too large", as a write to a full disk
// fails part way. The signal that would end the process is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t soft_ = 0;
    std::uint64_t hard_ = 0;
    void (*signal_)(int) = nullptr;
};

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    static void writeFile(const std::filesystem::path& path, const std::string& bytes);
    static std::string readFile(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
};

// A console over scripted devices, working in a fresh directory.
// The console over devices of the test's choosing, working in a fresh
// folder of its own, `dir`, or in the folder `settings` names.
template <typename TerminalDevice = ScriptedTerminal, typename SpeakerDevice = RecordingSpeaker>
struct DeviceRig {
    DeviceRig() : DeviceRig(console::ConsoleSettings{.directory = {}}) {}
    explicit DeviceRig(console::ConsoleSettings settings)
        : console(terminal, speaker, runner, inFolder(std::move(settings))) {}
    explicit DeviceRig(const std::filesystem::path& folder)
        : DeviceRig(console::ConsoleSettings{.directory = folder}) {}

    TempDir dir;
    TempDir state;  // the user's state folder, for the journal of a rewrite
    TerminalDevice terminal;
    SpeakerDevice speaker;
    RecordingRunner runner;
    console::Console console;

private:
    console::ConsoleSettings inFolder(console::ConsoleSettings settings) const {
        if (settings.directory.empty()) settings.directory = dir.path();
        if (settings.journalFolder.empty()) settings.journalFolder = state.path() / "korvalith";
        return settings;
    }
};

using Rig = DeviceRig<>;

// The console held for one call that takes a held console, as the program
// holds it: Held(rig.console) where a HeldConsole& or HeldMoves& is asked for.
class Held {
public:
    explicit Held(console::Console& console, console::HoldStart start = console::HoldStart::AfterServing)
        : hold_(console, start) {}
    operator console::HeldConsole&() { return hold_.console(); }
    operator console::HeldMoves&() { return hold_.console(); }

private:
    console::Console::TrapHold hold_;
};

// The glyphs of one screen row, columns `from` to `to`, as bytes.
std::string rowText(const console::ScreenModel& screen, int row, int from = 1, int to = console::kColumns);

}  // namespace korv::testing

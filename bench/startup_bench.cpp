// Start-up to a drawn grid of 60 entries: from the first step of the
// start-up to the main loop's first poll, with the recording speaker, so
// that the 60 clicks cost no time of their own.
//
//   BM_StartUpScripted: the scripted terminal; the system and the console
//     core alone.
//   BM_StartUpOnPty: the real raw-mode terminal on a pseudo-terminal, whose
//     output is drained by a thread; the screen program is not run.
//   BM_StartUpOnPtyWithKorvscrn: the same, with the shell running korvscrn
//     twice, as the real program does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "console/devices/shell_runner.h"
#include "console/devices/tty_terminal.h"
#include "control/control.h"
#include "support/spine_rig.h"
#include "support/virtual_terminal.h"

namespace {

using namespace korv;
using namespace korv::testing;

void writeSixtyEntries(const TempDir& dir) {
    std::string bytes;
    for (const std::string& line : numberedEntries(60)) bytes += line + "\r\n";
    dir.write("menu.dat", bytes);
}

// Passes everything on to the terminal it wraps, and ends the run at the
// first pass of a counted loop: the main loop's first poll.
class StopAtFirstPoll : public console::Terminal {
public:
    explicit StopAtFirstPoll(console::Terminal& inner) : inner_(inner) {}
    void present(const console::ScreenModel& screen, std::span<const console::CellIndex> written) override {
        inner_.present(screen, written);
    }
    std::optional<console::Key> takeKey() override { return inner_.takeKey(); }
    void waitForKey() override { inner_.waitForKey(); }
    void pace(std::chrono::nanoseconds, std::uint64_t) override { throw StopRun{}; }
    void release() override { inner_.release(); }
    void reclaim() override { inner_.reclaim(); }

private:
    console::Terminal& inner_;
};

void startUpOnce(console::Terminal& terminal, console::Speaker& speaker, console::CommandRunner& runner,
                 const TempDir& dir) {
    StopAtFirstPoll stopping(terminal);
    console::Console console(stopping, speaker, runner, console::ConsoleSettings{.directory = dir.path()});
    SystemState state;
    try {
        startUp(console, state, StartStep::ResetTraps);
    } catch (const StopRun&) {
    }
    if (state.menu.entryCount != 60) throw std::runtime_error("the menu was not loaded");
}

void BM_StartUpScripted(benchmark::State& bench) {
    TempDir dir;
    writeSixtyEntries(dir);
    for (auto _ : bench) {
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        startUpOnce(terminal, speaker, runner, dir);
        benchmark::DoNotOptimize(speaker.tones.data());
    }
}
BENCHMARK(BM_StartUpScripted)->Unit(benchmark::kMicrosecond);

void BM_StartUpOnPty(benchmark::State& bench) {
    TempDir dir;
    writeSixtyEntries(dir);
    Pty pty(25, 80);
    console::TtyOptions options;
    options.paceScale = 0;
    console::TtyTerminal terminal(pty.slave(), options);
    for (auto _ : bench) {
        RecordingSpeaker speaker;
        RecordingRunner runner;
        startUpOnce(terminal, speaker, runner, dir);
    }
    terminal.restore();
    bench.counters["bytes_per_start"] =
        benchmark::Counter(static_cast<double>(terminal.bytesWritten()) / static_cast<double>(bench.iterations()));
}
BENCHMARK(BM_StartUpOnPty)->Unit(benchmark::kMicrosecond);

void BM_StartUpOnPtyWithKorvscrn(benchmark::State& bench) {
    TempDir dir;
    writeSixtyEntries(dir);
    Pty pty(25, 80);
    // The screen program draws on standard output, which the program's
    // terminal is; here it is the pseudo-terminal for the time of the runs.
    std::fflush(stdout);
    int savedOut = ::dup(STDOUT_FILENO);
    ::dup2(pty.slave(), STDOUT_FILENO);
    std::string path = std::string(KORV_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    {
        console::TtyOptions options;
        options.paceScale = 0;
        console::TtyTerminal terminal(pty.slave(), options);
        console::ShellRunner runner;
        for (auto _ : bench) {
            RecordingSpeaker speaker;
            startUpOnce(terminal, speaker, runner, dir);
        }
        terminal.restore();
    }
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
}
BENCHMARK(BM_StartUpOnPtyWithKorvscrn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

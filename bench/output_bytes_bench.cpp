// What the raw-mode terminal costs: the bytes it writes for a highlight
// change and for a whole screen of 60 tiles, the bytes of a blink change,
// and the CPU an idle menu burns while it polls, for several pacing
// thresholds. The terminal writes on a real pty whose other side is drained.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

#include "console/console.h"
#include "console/devices/tty_terminal.h"
#include "state/state.h"
#include "screen/screen.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace {

using korv::console::ColourMode;
using korv::console::TtyOptions;
using korv::console::TtyTerminal;
using Clock = std::chrono::steady_clock;


struct Menu {
    explicit Menu(TtyOptions options)
        : pty(25, 80), terminal(pty.slave(), std::move(options)),
          console(terminal, speaker, runner, korv::console::ConsoleSettings{dir.path(), std::chrono::microseconds(375)}) {
        state.menu.entryCount = 60;
        for (int n = 1; n <= 60; ++n) state.menu.table.title(n) = "ENTRY " + std::to_string(n);
        state.highlightFg = 30;
        state.highlightBg = 0;
    }
    void drawAll() {
        console.setColour(7, 0);
        console.clearScreen();
        korv::drawMenuGrid(console, state);
        highlight(1);
        console.flush();
    }
    void highlight(int entry) {
        korv::writeTitle(console, state, entry, korv::titleRowOf(entry), korv::titleColumnOf(entry), state.highlightFg,
                         state.highlightBg);
    }
    void plain(int entry) {
        korv::writeTitle(console, state, entry, korv::titleRowOf(entry), korv::titleColumnOf(entry), korv::kPlainFg,
                         korv::kPlainBg);
    }

    korv::testing::TempDir dir;
    korv::testing::Pty pty;
    TtyTerminal terminal;
    korv::testing::RecordingSpeaker speaker;
    korv::testing::RecordingRunner runner;
    korv::console::Console console;
    korv::SystemState state;
};

TtyOptions optionsFor(ColourMode mode) {
    TtyOptions options;
    options.colours = mode;
    options.paceScale = 0;
    return options;
}

void HighlightChangeBytes(benchmark::State& state) {
    Menu menu(optionsFor(static_cast<ColourMode>(state.range(0))));
    menu.drawAll();
    int from = 1;
    std::uint64_t bytes = 0;
    long changes = 0;
    for (auto _ : state) {
        int to = from == 1 ? 2 : 1;
        auto before = menu.terminal.bytesWritten();
        menu.plain(from);
        menu.highlight(to);
        menu.console.flush();
        bytes += menu.terminal.bytesWritten() - before;
        ++changes;
        from = to;
    }
    state.counters["bytes_per_change"] = static_cast<double>(bytes) / static_cast<double>(changes);
}
BENCHMARK(HighlightChangeBytes)->Arg(static_cast<int>(ColourMode::TrueColour))->Arg(static_cast<int>(ColourMode::Ansi256))->Arg(static_cast<int>(ColourMode::Ansi16));

void FullScreenBytes(benchmark::State& state) {
    Menu menu(optionsFor(static_cast<ColourMode>(state.range(0))));
    std::uint64_t bytes = 0;
    long screens = 0;
    for (auto _ : state) {
        // After a command the terminal is assumed to show anything: every
        // cell written is sent.
        menu.terminal.release();
        menu.terminal.reclaim();
        auto before = menu.terminal.bytesWritten();
        menu.drawAll();
        bytes += menu.terminal.bytesWritten() - before;
        ++screens;
    }
    state.counters["bytes_per_screen"] = static_cast<double>(bytes) / static_cast<double>(screens);
}
BENCHMARK(FullScreenBytes)->Arg(static_cast<int>(ColourMode::TrueColour))->Arg(static_cast<int>(ColourMode::Ansi256))->Arg(static_cast<int>(ColourMode::Ansi16));

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);  // this thread: the pty's drain thread is the terminal's side
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The idle menu: polls of 375 us through the core, the highlight blinking,
// for five seconds of real time; the argument is the pacing threshold in
// milliseconds.
void IdleMenuCpu(benchmark::State& state) {
    TtyOptions options;
    options.paceThreshold = std::chrono::milliseconds(state.range(0));
    Menu menu(options);
    menu.drawAll();
    double cpu = 0, seconds = 0;
    long polls = 0;
    std::uint64_t blinkBytes = 0;
    for (auto _ : state) {
        auto bytesBefore = menu.terminal.bytesWritten();
        double cpuBefore = cpuSeconds();
        auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(5)) {
            menu.console.pollKey();
            ++polls;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += cpuSeconds() - cpuBefore;
        blinkBytes += menu.terminal.bytesWritten() - bytesBefore;
    }
    state.counters["cpu_percent"] = 100 * cpu / seconds;
    state.counters["cpu_s_per_hour"] = 3600 * cpu / seconds;
    state.counters["polls_per_s"] = static_cast<double>(polls) / seconds;
    // Four blink changes a second.
    state.counters["bytes_per_blink_change"] = static_cast<double>(blinkBytes) / (seconds * 4);
}
BENCHMARK(IdleMenuCpu)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(15)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

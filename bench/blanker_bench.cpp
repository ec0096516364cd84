// How long one showing of the blanker's notice stands, and what its pause
// costs.
//
//   BM_BlankerNotice: showBlanker on the real terminal device, in process, on
//     a pseudo-terminal of 80 x 25, with silent tones (so the time is the
//     pause's 89000 passes and the drawing); reports the seconds the notice
//     stood and the share of one core used meanwhile.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

#include "console/console.h"
#include "console/devices/tty_terminal.h"
#include "screens/screens.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace {

using namespace korv;
using namespace korv::testing;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_BlankerNotice(benchmark::State& bench) {
    Pty pty(25, 80);
    console::TtyOptions options;
    console::TtyTerminal terminal(pty.slave(), options);
    RecordingSpeaker speaker;
    RecordingRunner runner;
    TempDir dir;
    console::ConsoleSettings settings;
    settings.directory = dir.path();
    console::Console console(terminal, speaker, runner, settings);
    for (auto _ : bench) {
        double cpuBefore = cpuSeconds();
        auto start = Clock::now();
        showBlanker(console);
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        double cpu = cpuSeconds() - cpuBefore;
        bench.SetIterationTime(elapsed);
        bench.counters["notice_seconds"] = elapsed;
        bench.counters["cpu_percent"] = 100.0 * cpu / elapsed;
    }
    terminal.restore();
}
BENCHMARK(BM_BlankerNotice)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

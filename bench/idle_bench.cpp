// What an idle menu costs and how long its idle limit lasts.
//
//   BM_IdleProgramCpu: the real korvalith-menu on a pseudo-terminal of
//     80 x 25, left alone with a drawn menu of 60 entries for
//     KORV_IDLE_SECONDS (60 by default); reports the share of one core it
//     used (user and system time from /proc).
//   BM_IdleWakeups/N: the same menu idle for KORV_WAKEUP_SECONDS (10 by
//     default) under each display setting (0: as designed, 1:
//     KORVALITH_BLINK=off, 2: that and KORVALITH_BLANKER=off); reports its
//     wake-ups a second (voluntary context switches, from /proc) and the
//     bytes it wrote a second.
//   BM_IdlePolls: the main loop's keyboard poll on the real terminal device,
//     in process, for KORV_IDLE_POLLS polls (8000 by default, about three
//     seconds); reports the time of one poll and, from it, how long the
//     1600000 polls of the idle limit last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/tty_terminal.h"
#include "control/control.h"
#include "support/pty_launcher.h"
#include "support/spine_rig.h"
#include "support/virtual_terminal.h"

namespace {

using namespace korv;
using namespace korv::testing;
using Clock = std::chrono::steady_clock;

long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : fallback;
}

// User plus system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are counted from
    // its closing parenthesis.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_IdleProgramCpu(benchmark::State& bench) {
    const long seconds = environmentNumber("KORV_IDLE_SECONDS", 60);
    TempDir dir;
    std::string bytes;
    for (const std::string& line : numberedEntries(60)) bytes += line + "\r\n";
    dir.write("menu.dat", bytes);
    for (auto _ : bench) {
        Pty pty(25, 80);
        pid_t child = launchOnPty(pty.slave(), menuLaunch(dir.path()));
        if (!pty.waitFor("Entry 60")) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            bench.SkipWithError("the menu did not show its grid");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double cpuBefore = cpuSeconds(child);
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double cpuAfter = cpuSeconds(child);
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        bench.SetIterationTime(elapsed);
        bench.counters["cpu_percent"] = 100.0 * (cpuAfter - cpuBefore) / elapsed;
        bench.counters["cpu_ms"] = 1000.0 * (cpuAfter - cpuBefore);
    }
}
BENCHMARK(BM_IdleProgramCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Voluntary context switches of a process so far: each wait that slept.
long wakeups(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

void BM_IdleWakeups(benchmark::State& bench) {
    const long seconds = environmentNumber("KORV_WAKEUP_SECONDS", 10);
    const std::vector<std::vector<std::string>> settings = {
        {}, {"KORVALITH_BLINK=off"}, {"KORVALITH_BLINK=off", "KORVALITH_BLANKER=off"}};
    const auto& environment = settings.at(static_cast<std::size_t>(bench.range(0)));
    TempDir dir;
    std::string bytes;
    for (const std::string& line : numberedEntries(60)) bytes += line + "\r\n";
    dir.write("menu.dat", bytes);
    for (auto _ : bench) {
        Pty pty(25, 80);
        pid_t child = launchOnPty(pty.slave(), menuLaunch(dir.path(), environment));
        if (!pty.waitFor("Entry 60")) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            bench.SkipWithError("the menu did not show its grid");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pty.take();
        long before = wakeups(child);
        auto start = Clock::now();
        std::size_t written = 0;
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            written += pty.take().size();
        }
        long after = wakeups(child);
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        bench.SetIterationTime(elapsed);
        bench.counters["wakeups_per_s"] = static_cast<double>(after - before) / elapsed;
        bench.counters["bytes_per_s"] = static_cast<double>(written) / elapsed;
    }
}
BENCHMARK(BM_IdleWakeups)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdlePolls(benchmark::State& bench) {
    const long polls = environmentNumber("KORV_IDLE_POLLS", 8000);
    Pty pty(25, 80);
    console::TtyOptions options;
    console::TtyTerminal terminal(pty.slave(), options);
    RecordingSpeaker speaker;
    RecordingRunner runner;
    TempDir dir;
    console::ConsoleSettings settings;  // the program's own pace of a poll
    settings.directory = dir.path();
    console::Console console(terminal, speaker, runner, settings);
    for (auto _ : bench) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        auto start = Clock::now();
        for (long n = 0; n < polls; ++n) benchmark::DoNotOptimize(console.pollKey());
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ::getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                     seconds(before.ru_stime);
        bench.SetIterationTime(elapsed);
        bench.counters["us_per_poll"] = 1e6 * elapsed / static_cast<double>(polls);
        bench.counters["idle_limit_minutes"] = elapsed / static_cast<double>(polls) * static_cast<double>(kIdleLimit) / 60.0;
        bench.counters["cpu_percent"] = 100.0 * cpu / elapsed;
    }
    terminal.restore();
}
BENCHMARK(BM_IdlePolls)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

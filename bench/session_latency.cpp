// How quickly the menu answers in a real pseudo-terminal: from an arrow key's
// arrival to the last byte of the two titles it rewrites, and from Enter to
// the end of the process. The menu's output is fed into libvterm, so a press
// counts as answered when the screen really shows the highlight moved (by the
// background colours, which blinking does not change).
//
// Each benchmark reports the mean as its time and the median and 90th
// percentile over all presses as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vterm.h>

#include "screen/screen.h"
#include "support/pty_launcher.h"
#include "support/scripted_devices.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 24;
constexpr std::chrono::milliseconds kSettle{15};


void writeMenu(const fs::path& dir) {
    std::ofstream out(dir / "menu.dat", std::ios::binary);
    for (int n = 1; n <= kEntries; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "ENTRY %02d,echo entry %02d\r\n", n, n);
        out << line;
    }
}

// korvalith-menu on the slave side of a pseudo-terminal of 80 x 25, its
// output read into a virtual terminal.
class MenuInPty {
public:
    explicit MenuInPty(const fs::path& dir) {
        struct winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int slave = -1;
        if (::openpty(&fd_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        pid_ = korv::testing::launchOnPty(slave, korv::testing::menuLaunch(dir.string()));
        ::close(slave);
        vt_ = vterm_new(25, 80);
        vterm_set_utf8(vt_, 1);
        // Questions the program asks the terminal are answered.
        vterm_output_set_callback(
            vt_, [](const char* bytes, size_t length, void* self) {
                ssize_t put = ::write(static_cast<MenuInPty*>(self)->fd_, bytes, length);
                (void)put;
            },
            this);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }

    ~MenuInPty() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
        vterm_free(vt_);
    }

    void send(const std::string& bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write to the pseudo-terminal");
    }

    // Reads until `done` holds or `timeout` passes; the time at which the
    // bytes that made it hold had arrived.
    Clock::time_point readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            if (done()) return lastRead_;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) throw std::runtime_error("the menu did not show what was expected in time");
            if (!readSome(static_cast<int>(left.count()))) throw std::runtime_error("the menu ended early");
        }
    }

    // Reads everything until the process has ended; the time it ended.
    Clock::time_point readUntilEnd(std::chrono::milliseconds timeout) {
        Clock::time_point end{};
        std::thread waiter([&] {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            end = Clock::now();
        });
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && readSome(10)) {
        }
        if (Clock::now() >= deadline) ::kill(pid_, SIGKILL);
        waiter.join();
        ended_ = true;
        return end;
    }

    VTermColor background(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
        return cell.bg;
    }

    std::uint32_t glyph(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell.chars[0];
    }

private:
    // False once the slave side is closed.
    bool readSome(int timeoutMs) {
        struct pollfd ready{fd_, POLLIN, 0};
        int got = ::poll(&ready, 1, timeoutMs);
        if (got < 0 && errno == EINTR) return true;
        if (got <= 0) return true;
        char buffer[65536];
        ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) return false;
        lastRead_ = Clock::now();
        vterm_input_write(vt_, buffer, static_cast<size_t>(length));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    Clock::time_point lastRead_{};
};

bool sameColour(VTermColor a, VTermColor b) { return vterm_color_is_equal(&a, &b) != 0; }

struct Colours {
    VTermColor highlight;
    VTermColor plain;
};

// Waits for the whole grid and the highlight on entry 1.
Colours waitForMenu(MenuInPty& menu) {
    menu.readUntil(
        [&] {
            return menu.glyph(korv::titleRowOf(kEntries), korv::titleColumnOf(kEntries)) == 'E' &&
                   !sameColour(menu.background(3, 3), menu.background(4, 3));
        },
        std::chrono::seconds(10));
    return {menu.background(3, 3), menu.background(4, 3)};
}

bool shows(MenuInPty& menu, const Colours& colours, int highlighted, int plain) {
    return sameColour(menu.background(korv::titleRowOf(highlighted), korv::titleColumnOf(highlighted) + 11), colours.highlight) &&
           sameColour(menu.background(korv::titleRowOf(plain), korv::titleColumnOf(plain) + 11), colours.plain);
}

void report(benchmark::State& state, std::vector<double> micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}

double microsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Down and Up in turn: between entries 5 and 6 (one title row apart, one move
// tone), or with argument 1 between entries 12 and 13, where each press also
// changes column (two move tones).
void ArrowToRewrittenTitles(benchmark::State& state) {
    const int upper = state.range(0) == 1 ? 12 : 5;
    korv::testing::TempDir dir;
    writeMenu(dir.path());
    MenuInPty menu(dir.path());
    Colours colours = waitForMenu(menu);
    for (int entry = 1; entry < upper; ++entry) {
        menu.send("\x1b[B");
        menu.readUntil([&] { return shows(menu, colours, entry + 1, entry); }, std::chrono::seconds(5));
    }
    std::vector<double> micros;
    bool down = true;
    for (auto _ : state) {
        int from = down ? upper : upper + 1, to = down ? upper + 1 : upper;
        // The titles go out before the move tones; without a pause the next
        // press would also wait for the tones of this one.
        std::this_thread::sleep_for(kSettle);
        auto sent = Clock::now();
        menu.send(down ? "\x1b[B" : "\x1b[A");
        auto shown = menu.readUntil([&] { return shows(menu, colours, to, from); }, std::chrono::seconds(5));
        double us = microsBetween(sent, shown);
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        down = !down;
    }
    report(state, std::move(micros));
}
BENCHMARK(ArrowToRewrittenTitles)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// A fresh menu for every press: Enter on entry 1 until the process has ended.
void EnterToProcessEnd(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        korv::testing::TempDir dir;
        writeMenu(dir.path());
        MenuInPty menu(dir.path());
        waitForMenu(menu);
        std::this_thread::sleep_for(kSettle);
        auto sent = Clock::now();
        menu.send("\r");
        auto ended = menu.readUntilEnd(std::chrono::seconds(10));
        double us = microsBetween(sent, ended);
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        if (!fs::exists(dir.path() / "AUTOEXE.BAT")) state.SkipWithError("no hand-off file was written");
    }
    report(state, std::move(micros));
}
BENCHMARK(EnterToProcessEnd)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Korvalith beside `dialog --menu` and `whiptail --menu`, each with the same
// 60 titles on a pseudo-terminal of 80 x 25 with TERM=xterm-256color, in one
// run. Writes a Markdown table of the figures to the file named by its
// argument (standard output without one). Run through bench/compare, which
// builds it and installs the two peers.
//
// Every program gets the bytes a terminal would send it, in the cursor-key
// mode it asked for (dialog and whiptail switch to application mode). Its
// output is read into libvterm; a screen counts as drawn when the cells show
// it (Korvalith: the grid's last title and the highlight; the peers: their
// buttons, and then no byte for a while, since neither changes its screen
// on its own).
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "screen/screen.h"
#include "support/pty_launcher.h"
#include "support/scripted_devices.h"
#include "support/spine_rig.h"
#include "support/virtual_terminal.h"

namespace {

using namespace korv::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRows = 25, kColumns = 80;
constexpr int kEntries = 60;

long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : fallback;
}

const int kIdleSeconds = static_cast<int>(environmentNumber("KORV_COMPARE_IDLE_SECONDS", 60));
const int kPresses = static_cast<int>(environmentNumber("KORV_COMPARE_PRESSES", 200));
const int kStarts = static_cast<int>(environmentNumber("KORV_COMPARE_STARTS", 11));

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Stats {
    double median = NAN, p95 = NAN;
};

Stats statsOf(std::vector<double> values) {
    Stats stats;
    if (values.empty()) return stats;
    std::sort(values.begin(), values.end());
    stats.median = values.size() % 2 ? values[values.size() / 2]
                                     : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    stats.p95 = values[std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(values.size()))) - 1)];
    return stats;
}

// ------------------------------------------------------------ /proc

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Time on a CPU so far, in seconds: /proc/PID/schedstat counts nanoseconds,
// where the user and system times of /proc/PID/stat count 10 ms ticks (one
// tick in a minute would be 0.017%).
double cpuSeconds(pid_t pid) {
    std::istringstream fields(readWhole("/proc/" + std::to_string(pid) + "/schedstat"));
    unsigned long long onCpu = 0;
    fields >> onCpu;
    return static_cast<double>(onCpu) / 1e9;
}

// A "Name: value" line of /proc/PID/status, as a number.
long statusValue(pid_t pid, const std::string& name) {
    std::istringstream lines(readWhole("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

// Resident kilobytes by what they belong to (file name, or [heap], [stack],
// anonymous), from /proc/PID/smaps.
std::map<std::string, long> residentBreakdown(pid_t pid) {
    std::map<std::string, long> kilobytes;
    std::istringstream lines(readWhole("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line, owner;
    while (std::getline(lines, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            // address perms offset dev inode [path]
            std::istringstream fields(line);
            std::string skip, path;
            for (int n = 0; n < 5; ++n) fields >> skip;
            std::getline(fields, path);
            path.erase(0, path.find_first_not_of(' '));
            if (path.empty()) path = "anonymous";
            if (auto slash = path.rfind('/'); slash != std::string::npos && path[0] == '/') path = path.substr(slash + 1);
            owner = path;
        } else if (line.rfind("Rss:", 0) == 0) {
            kilobytes[owner] += std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return kilobytes;
}

// ------------------------------------------------------------ a program on a pty

struct Contender {
    std::string name;
    PtyLaunch launch;
    bool korvalith = false;
};

// The backgrounds of every cell: what the highlight changes and blinking
// does not.
using Backgrounds = std::vector<std::array<int, 4>>;

class Watched {
public:
    // `keyProtocol`: the pseudo-terminal answers the kitty keyboard
    // protocol's question as kitty does (its flags, 0).
    explicit Watched(const PtyLaunch& launch, bool keyProtocol = false)
        : keyProtocol_(keyProtocol), screen_(kRows, kColumns) {
        winsize size{};
        size.ws_row = kRows;
        size.ws_col = kColumns;
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        started_ = Clock::now();
        pid_ = launchOnPty(slave, launch);
        ::close(slave);
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Watched() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
        ::close(master_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    Clock::time_point started() const { return started_; }
    std::uint64_t bytes() const { return bytes_; }
    bool applicationCursorKeys() const { return applicationKeys_; }
    // The program pushed the protocol's flags: its keys come in its forms.
    bool protocolPushed() const { return protocolPushed_; }
    const VirtualScreen& screen() const { return screen_; }

    std::string key(char final) const { return std::string(applicationKeys_ ? "\x1bO" : "\x1b[") + final; }

    void send(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write to the pseudo-terminal");
    }

    // Reads what is there within `timeoutMs`; false once the program has
    // closed its side.
    bool readSome(int timeoutMs) {
        pollfd ready{master_, POLLIN, 0};
        int got = ::poll(&ready, 1, timeoutMs);
        if (got <= 0) return true;
        char buffer[65536];
        ssize_t length = ::read(master_, buffer, sizeof buffer);
        if (length <= 0) return false;
        lastRead_ = Clock::now();
        take(std::string_view(buffer, static_cast<std::size_t>(length)));
        return true;
    }

    void drainNow() {
        while (pollReady()) readSome(0);
    }

    // Reads until `done` holds; the time of the read that made it hold.
    Clock::time_point readUntil(const std::function<bool()>& done, milliseconds limit) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (done()) return lastRead_;
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) throw std::runtime_error("the screen did not show what was expected in time");
            if (!readSome(static_cast<int>(std::min<long>(left, 50)))) throw std::runtime_error("the program ended");
        }
    }

    // Reads until no byte came for `quiet`; the time of the last byte.
    Clock::time_point readUntilQuiet(milliseconds quiet) {
        for (;;) {
            auto before = lastRead_;
            readSome(static_cast<int>(quiet.count()));
            if (lastRead_ == before) return lastRead_;
        }
    }

    // Reads until the process has ended; when it ended.
    Clock::time_point readUntilEnd(milliseconds limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd fds[2] = {{pidfd_, POLLIN, 0}, {master_, POLLIN, 0}};
            ::poll(fds, 2, 20);
            if (fds[0].revents & POLLIN) {
                auto end = Clock::now();
                ::waitpid(pid_, nullptr, 0);
                ended_ = true;
                return end;
            }
            if (fds[1].revents & POLLIN) {
                char buffer[65536];
                if (::read(master_, buffer, sizeof buffer) > 0) continue;
            }
        }
        throw std::runtime_error("the program did not end in time");
    }

    Backgrounds backgrounds() const {
        Backgrounds all;
        all.reserve(kRows * kColumns);
        for (int row = 1; row <= kRows; ++row)
            for (int column = 1; column <= kColumns; ++column) {
                ShownColour bg = screen_.cell(row, column).bg;
                all.push_back({bg.rgb, bg.rgb ? (bg.red << 16 | bg.green << 8 | bg.blue) : bg.index, 0, 0});
            }
        return all;
    }

    std::string text() const {
        std::string all;
        for (int row = 1; row <= kRows; ++row) all += toUtf8(screen_.rowText(row, 1, kColumns)) + "\n";
        return all;
    }

private:
    bool pollReady() {
        pollfd ready{master_, POLLIN, 0};
        return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
    }

    void take(std::string_view bytes) {
        bytes_ += bytes.size();
        screen_.feed(bytes);
        // The cursor-key mode the program asked for: the last of DECCKM set
        // or reset in its output.
        const std::size_t before = tail_.size();
        tail_ += bytes;
        for (std::size_t at = 0; (at = tail_.find("\x1b[?1", at)) != std::string::npos; ++at) {
            if (at + 5 > tail_.size()) break;
            if (tail_[at + 4] == 'h') applicationKeys_ = true;
            if (tail_[at + 4] == 'l') applicationKeys_ = false;
        }
        // The device-attributes question, answered as every terminal does
        // (this one answers nothing else, as st): a program that asks its
        // terminal questions at the start is not measured on one that
        // never answers.
        const std::size_t from = before >= 4 ? before - 4 : 0;
        if (keyProtocol_) {
            for (std::size_t at = from; (at = tail_.find("\x1b[?u", at)) != std::string::npos; ++at) send("\x1b[?0u");
            if (tail_.find("\x1b[>1u", from) != std::string::npos) protocolPushed_ = true;
        }
        for (std::size_t at = from; (at = tail_.find("\x1b[c", at)) != std::string::npos; ++at)
            send("\x1b[?62;22c");
        if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool ended_ = false;
    Clock::time_point started_{}, lastRead_{};
    std::uint64_t bytes_ = 0;
    bool applicationKeys_ = false;
    bool keyProtocol_ = false;
    bool protocolPushed_ = false;
    std::string tail_;
    VirtualScreen screen_;
};

// The first screen is up: the time its last byte came, and the bytes so far.
struct FirstScreen {
    double millis = 0;
    std::uint64_t bytes = 0;
};

FirstScreen waitForFirstScreen(Watched& watched, const Contender& contender) {
    Clock::time_point done;
    if (contender.korvalith) {
        done = watched.readUntil(
            [&] {
                const VirtualScreen& screen = watched.screen();
                ShownColour highlight = screen.cell(3, 3).bg, plain = screen.cell(4, 3).bg;
                bool highlighted = highlight.rgb != plain.rgb || highlight.index != plain.index ||
                                   highlight.red != plain.red || highlight.green != plain.green ||
                                   highlight.blue != plain.blue;
                return screen.cell(korv::titleRowOf(kEntries), korv::titleColumnOf(kEntries)).glyph == U'E' &&
                       highlighted;
            },
            milliseconds(10000));
    } else {
        watched.readUntil([&] { return watched.text().find("Cancel") != std::string::npos; }, milliseconds(10000));
        done = watched.readUntilQuiet(milliseconds(300));
    }
    std::uint64_t bytes = watched.bytes();
    return {millisBetween(watched.started(), done), bytes};
}

// ------------------------------------------------------------ the figures

struct Figures {
    double idleCpuPercent = NAN, idleWakeups = NAN;
    Stats arrow;  // ms
    double bytesPerMove = NAN;
    double firstScreenBytes = NAN;
    Stats escToEnd, escToEndFast;  // ms; fast: ESCDELAY=25
    Stats escToEndFresh;           // ms; no hand-off file left from the run before, as the session runs it
    Stats escToEndProtocol;        // ms; the same, on a terminal with the kitty keyboard protocol
    Stats startUp;                 // ms
    double peakKilobytes = NAN;
    std::map<std::string, long> breakdown;
};

// The floor of an idle program that blinks: one that does nothing but wake
// four times a second and write what the blink writes (26 bytes), run
// beside the others as `compare_menus --idle-floor`.
[[noreturn]] void idleFloor() {
    const std::string shown = "\x1b[3;3HENTRY\x1b[3;9H01\x1b[3;15H", hidden = "\x1b[3;3H     \x1b[3;9H  \x1b[3;15H";
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (bool blink = false;; blink = !blink) {
        timespec quarter{0, 250'000'000};
        ::ppoll(&input, 1, &quarter, nullptr);
        const std::string& bytes = blink ? hidden : shown;
        if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) std::_Exit(1);
    }
}

// CPU and wake-ups of `floor` over the same idle time; `floor` is run beside
// the contenders and measured as the last of `figures`.
void measureIdle(std::vector<Contender>& contenders, std::vector<Figures>& figures, const PtyLaunch& floor,
                 Figures& floorFigures) {
    std::vector<std::unique_ptr<Watched>> running;
    for (const Contender& contender : contenders) {
        running.push_back(std::make_unique<Watched>(contender.launch));
        waitForFirstScreen(*running.back(), contender);
    }
    running.push_back(std::make_unique<Watched>(floor));
    // Each program has drawn; what follows is its idle life. Its output is
    // read all along, so that nothing waits on a full pty.
    auto settle = Clock::now() + milliseconds(500);
    while (Clock::now() < settle)
        for (auto& watched : running) watched->readSome(5);
    std::vector<double> cpuBefore, switchesBefore;
    for (auto& watched : running) {
        cpuBefore.push_back(cpuSeconds(watched->pid()));
        switchesBefore.push_back(static_cast<double>(statusValue(watched->pid(), "voluntary_ctxt_switches")));
    }
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(kIdleSeconds);
    std::vector<pollfd> fds;
    for (auto& watched : running) fds.push_back({watched->master(), POLLIN, 0});
    while (Clock::now() < end) {
        ::poll(fds.data(), fds.size(), 100);
        for (std::size_t n = 0; n < running.size(); ++n)
            if (fds[n].revents & POLLIN) running[n]->readSome(0);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::size_t n = 0; n < running.size(); ++n) {
        double cpu = cpuSeconds(running[n]->pid()) - cpuBefore[n];
        double switches = static_cast<double>(statusValue(running[n]->pid(), "voluntary_ctxt_switches")) - switchesBefore[n];
        Figures& measured = n < figures.size() ? figures[n] : floorFigures;
        measured.idleCpuPercent = 100.0 * cpu / seconds;
        measured.idleWakeups = switches / seconds;
    }
}

void measureArrows(const Contender& contender, Figures& figures) {
    Watched watched(contender.launch);
    waitForFirstScreen(watched, contender);
    Backgrounds first = watched.backgrounds();
    // The screen after one Down: the backgrounds change and then stay.
    watched.send(watched.key('B'));
    watched.readUntil([&] { return watched.backgrounds() != first; }, milliseconds(5000));
    for (;;) {
        Backgrounds now = watched.backgrounds();
        auto until = Clock::now() + milliseconds(200);
        while (Clock::now() < until) watched.readSome(10);
        if (watched.backgrounds() == now) break;
    }
    Backgrounds second = watched.backgrounds();
    std::vector<double> millis, bytes;
    bool up = true;
    for (int press = 0; press < kPresses; ++press) {
        // Whatever the last press left to come (Korvalith's move tone comes
        // after its titles) is in before the next one.
        std::this_thread::sleep_for(milliseconds(40));
        watched.drainNow();
        const Backgrounds& expected = up ? first : second;
        std::uint64_t before = watched.bytes();
        auto sent = Clock::now();
        watched.send(watched.key(up ? 'A' : 'B'));
        auto shown = watched.readUntil([&] { return watched.backgrounds() == expected; }, milliseconds(5000));
        millis.push_back(millisBetween(sent, shown));
        bytes.push_back(static_cast<double>(watched.bytes() - before));
        up = !up;
    }
    figures.arrow = statsOf(millis);
    figures.bytesPerMove = statsOf(bytes).median;
}

void measureStarts(const Contender& contender, Figures& figures) {
    std::vector<double> startMillis, escMillis, escFastMillis, escFreshMillis, firstBytes, peaks;
    // Korvalith's second round starts as the session starts it, without the
    // hand-off file of the run before: replacing it costs the Esc the
    // release of the old file's blocks, 1 to 3 ms on a busy ext4.
    for (int fast = 0; fast <= 1; ++fast) {
        PtyLaunch launch = contender.launch;
        if (fast && !contender.korvalith) launch.environment.push_back("ESCDELAY=25");
        for (int run = 0; run < kStarts; ++run) {
            if (fast && contender.korvalith) {
                std::error_code ignored;
                std::filesystem::remove(std::filesystem::path(launch.directory) / "autoexe.bat", ignored);
            }
            Watched watched(launch);
            FirstScreen screen = waitForFirstScreen(watched, contender);
            if (!fast) {
                startMillis.push_back(screen.millis);
                firstBytes.push_back(static_cast<double>(screen.bytes));
            }
            // Settled, as a user would find it.
            auto until = Clock::now() + milliseconds(100);
            while (Clock::now() < until) watched.readSome(10);
            peaks.push_back(static_cast<double>(statusValue(watched.pid(), "VmHWM")));
            if (run == 0 && !fast) figures.breakdown = residentBreakdown(watched.pid());
            watched.drainNow();
            auto sent = Clock::now();
            watched.send("\x1b");
            auto ended = watched.readUntilEnd(milliseconds(10000));
            (!fast ? escMillis : contender.korvalith ? escFreshMillis : escFastMillis)
                .push_back(millisBetween(sent, ended));
        }
    }
    figures.startUp = statsOf(startMillis);
    figures.firstScreenBytes = statsOf(firstBytes).median;
    figures.escToEnd = statsOf(escMillis);
    figures.escToEndFast = statsOf(escFastMillis);
    figures.escToEndFresh = statsOf(escFreshMillis);
    figures.peakKilobytes = statsOf(peaks).median;
}

// Esc on a terminal that speaks the kitty keyboard protocol, as the session
// runs the menu: the menu pushes the protocol's flag once the terminal has
// answered, and Esc then comes as \E[27u, whole, with nothing to wait for.
void measureProtocolEsc(const Contender& contender, Figures& figures) {
    std::vector<double> millis;
    for (int run = 0; run < kStarts; ++run) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(contender.launch.directory) / "autoexe.bat", ignored);
        Watched watched(contender.launch, true);
        waitForFirstScreen(watched, contender);
        auto until = Clock::now() + milliseconds(100);
        while (Clock::now() < until) watched.readSome(10);
        if (!watched.protocolPushed()) throw std::runtime_error("the menu did not push the keyboard protocol's flag");
        watched.drainNow();
        auto sent = Clock::now();
        watched.send("\x1b[27u");
        millis.push_back(millisBetween(sent, watched.readUntilEnd(milliseconds(10000))));
    }
    figures.escToEndProtocol = statsOf(millis);
}

// Wake-ups per second of a screen that only waits for a key: the help screen
// (F1) or, with the idle time shortened, the blank screen after the blanker.
double quietScreenWakeups(const Contender& korvalith, bool blank) {
    PtyLaunch launch = korvalith.launch;
    // 1,600,000 polls at 1/200 of their pace: the blanker after 3 s.
    if (blank) launch.environment.push_back("KORVALITH_PACE=0.005");
    Watched watched(launch);
    waitForFirstScreen(watched, korvalith);
    if (blank) {
        watched.readUntil([&] { return watched.text().find("BLANKING SCREEN") != std::string::npos; },
                          milliseconds(20000));
        // Twice shown, then black for good.
        watched.readUntil(
            [&] {
                std::string text = watched.text();
                return text.find_first_not_of(" \n") == std::string::npos;
            },
            milliseconds(20000));
        watched.readUntil([&] { return watched.text().find("BLANKING SCREEN") != std::string::npos; },
                          milliseconds(20000));
        watched.readUntil([&] { return watched.text().find_first_not_of(" \n") == std::string::npos; },
                          milliseconds(20000));
    } else {
        watched.send("\x1bOP");
        watched.readUntil([&] { return watched.text().find("HELP File") != std::string::npos; }, milliseconds(5000));
    }
    auto settle = Clock::now() + milliseconds(500);
    while (Clock::now() < settle) watched.readSome(10);
    double before = static_cast<double>(statusValue(watched.pid(), "voluntary_ctxt_switches"));
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(std::min(kIdleSeconds, 10));
    while (Clock::now() < end) watched.readSome(50);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return (static_cast<double>(statusValue(watched.pid(), "voluntary_ctxt_switches")) - before) / seconds;
}

// The floor of a key's round trip: the kernel echoing one byte on a pty.
Stats measureEchoFloor() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    std::vector<double> millis;
    for (int n = 0; n < kPresses; ++n) {
        std::this_thread::sleep_for(milliseconds(5));
        auto sent = Clock::now();
        if (::write(master, "a", 1) != 1) break;
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) break;
        auto echoed = Clock::now();
        char buffer[64];
        ssize_t got = ::read(master, buffer, sizeof buffer);
        (void)got;
        millis.push_back(millisBetween(sent, echoed));
    }
    // The typed bytes sit in the line buffer until a line ends.
    tcflush(slave, TCIFLUSH);
    ::close(slave);
    ::close(master);
    return statsOf(millis);
}

// The own start-up cost: the same program with a speaker that does not wait.
// Korvalith's own start-up, and the peers' starts in turn with it, 2 x
// kStarts + 1 of each: a start of one program, then one of the next, so
// that all three meet the machine as it is at that moment. The peers are
// ended by the harness once drawn.
struct OwnStarts {
    Stats korvalith, dialog, whiptail;
};

OwnStarts measureOwnStart(const Contender& quiet, const Contender& dialog, const Contender& whiptail) {
    std::vector<double> own, dialogMillis, whiptailMillis;
    for (int run = 0; run < 2 * kStarts + 1; ++run) {
        {
            Watched watched(quiet.launch);
            own.push_back(waitForFirstScreen(watched, quiet).millis);
            watched.send("\x1b");
            watched.readUntilEnd(milliseconds(10000));
        }
        for (auto [peer, millis] : {std::pair{&dialog, &dialogMillis}, std::pair{&whiptail, &whiptailMillis}}) {
            Watched watched(peer->launch);
            millis->push_back(waitForFirstScreen(watched, *peer).millis);
        }
    }
    return {statsOf(own), statsOf(dialogMillis), statsOf(whiptailMillis)};
}

// The floor of a start-up: the harness's own fork and exec of a static
// program that writes one byte.
Stats measureStartFloor(const std::string& directory) {
    std::vector<double> millis;
    for (int run = 0; run < kStarts; ++run) {
        Watched watched(PtyLaunch{{std::string(KORV_BIN_DIR) + "/korv_start_floor"}, directory, {}});
        auto first = watched.readUntil([&] { return watched.bytes() > 0; }, milliseconds(5000));
        millis.push_back(millisBetween(watched.started(), first));
    }
    return statsOf(millis);
}

// The floor of Esc's own part: from the key to the end of a program that
// only writes the same hand-off file over the one there, and ends.
Stats measureEscFloor(const std::string& directory) {
    std::vector<double> millis;
    for (int run = 0; run < kStarts; ++run) {
        Watched watched(PtyLaunch{{std::string(KORV_BIN_DIR) + "/korv_esc_floor"}, directory, {}});
        watched.readUntil([&] { return watched.bytes() > 0; }, milliseconds(5000));
        auto until = Clock::now() + milliseconds(100);
        while (Clock::now() < until) watched.readSome(10);
        auto sent = Clock::now();
        watched.send("\x1b");
        millis.push_back(millisBetween(sent, watched.readUntilEnd(milliseconds(10000))));
    }
    return statsOf(millis);
}

// ------------------------------------------------------------ the table

std::string number(double value, int decimals) {
    if (std::isnan(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Thousands apart, for the byte counts.
    std::string out = text;
    std::size_t point = out.find('.');
    std::size_t digitsEnd = point == std::string::npos ? out.size() : point;
    for (std::size_t at = digitsEnd; at > 3 && std::isdigit(static_cast<unsigned char>(out[at - 4])); at -= 3)
        out.insert(at - 3, ",");
    return out;
}

std::string firstLine(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "";
    char line[256] = "";
    if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
    ::pclose(pipe);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string machine() {
    std::string model;
    std::istringstream cpu(readWhole("/proc/cpuinfo"));
    std::string line;
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname name{};
    ::uname(&name);
    std::string debian = readWhole("/etc/debian_version");
    while (!debian.empty() && debian.back() == '\n') debian.pop_back();
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::ostringstream out;
    out << model << ", " << ::sysconf(_SC_NPROCESSORS_ONLN) << " cores, Linux " << name.release << ", Debian "
        << debian << "; load average " << number(load[0], 1) << " at the start";
    return out.str();
}

struct Row {
    std::string figure;
    double korvalith, dialog, whiptail;
    int decimals;
    std::string floor, goal;
    std::optional<bool> met;
    std::string korvalithText = {};  // in place of the number, when set
    std::string dialogText = {}, whiptailText = {};
};

void writeTable(std::ostream& out, const std::vector<Row>& rows) {
    out << "| figure | Korvalith | dialog | whiptail | Korvalith / best peer | floor | goal | met |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        double best = std::min(row.dialog, row.whiptail);
        std::string ratio = "-";
        if (!std::isnan(row.korvalith) && best > 0) ratio = number(row.korvalith / best, 2);
        auto cell = [&](const std::string& text, double value) { return text.empty() ? number(value, row.decimals) : text; };
        out << "| " << row.figure << " | " << cell(row.korvalithText, row.korvalith) << " | "
            << cell(row.dialogText, row.dialog) << " | " << cell(row.whiptailText, row.whiptail) << " | " << ratio
            << " | " << (row.floor.empty() ? "-" : row.floor) << " | " << row.goal << " | "
            << (!row.met ? "-" : *row.met ? "yes" : "**no**") << " |\n";
    }
}

}  // namespace

// The run on three cores of its own, the machine's last three (where it has
// more than three), so that the programs measured and the harness do not
// move between cores or meet the rest of the machine's work there; the
// cores named in KORV_COMPARE_CPUS ("4,5,6") instead, none when it is empty.
std::string pinToOwnCores() {
    std::vector<int> cores;
    if (const char* named = std::getenv("KORV_COMPARE_CPUS")) {
        std::istringstream list(named);
        for (std::string core; std::getline(list, core, ',');)
            if (!core.empty()) cores.push_back(std::stoi(core));
    } else {
        long count = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (count > 3)
            for (long core = count - 3; core < count; ++core) cores.push_back(static_cast<int>(core));
    }
    if (cores.empty()) return "not pinned";
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) CPU_SET(core, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return "not pinned";
    std::string named;
    for (int core : cores) named += (named.empty() ? "" : ",") + std::to_string(core);
    return "pinned to cores " + named;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--idle-floor") idleFloor();
    std::signal(SIGPIPE, SIG_IGN);
    const std::string pinned = pinToOwnCores();
    TempDir dir;
    std::string menu;
    std::vector<std::string> items;
    for (const std::string& line : numberedEntries(kEntries)) {
        menu += line + "\r\n";
        std::string title = line.substr(0, line.find(','));
        items.push_back(title);
    }
    dir.write("menu.dat", menu);

    std::vector<std::string> peerEnvironment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=", "ESCDELAY=",
                                                "NCURSES_NO_UTF8_ACS="};
    PtyLaunch dialog{{"dialog", "--no-tags", "--menu", "Choose an entry", "0", "0", "0"}, dir.path(), peerEnvironment};
    PtyLaunch whiptail{{"whiptail", "--notags", "--menu", "Choose an entry", "25", "80", "17"}, dir.path(),
                       peerEnvironment};
    for (int n = 0; n < kEntries; ++n) {
        std::string tag = std::to_string(n + 1);
        for (PtyLaunch* peer : {&dialog, &whiptail}) {
            peer->argv.push_back(tag);
            peer->argv.push_back(items[static_cast<std::size_t>(n)]);
        }
    }
    std::vector<Contender> contenders = {
        // As the peers: TERM alone says what the terminal takes.
        {"Korvalith", menuLaunch(dir.path(), {"COLORTERM="}), true},
        {"dialog", dialog, false},
        {"whiptail", whiptail, false},
    };
    // The same with the exact VGA colours, which it sends where the terminal
    // says it takes 24-bit colour.
    Contender exact{"Korvalith, exact colours", menuLaunch(dir.path(), {"COLORTERM=truecolor"}), true};
    Contender quiet{"Korvalith, tones not waited for", menuLaunch(dir.path(), {"COLORTERM="}, "korvalith-menu-quiet"), true};
    std::vector<Figures> figures(contenders.size());

    std::string startMachine = machine();
    auto began = Clock::now();
    std::cerr << "idle, " << kIdleSeconds << " s, all three at once\n";
    PtyLaunch floorLaunch{{"/proc/self/exe", "--idle-floor"}, dir.path().string(), {}};
    floorLaunch.argv[0] = std::filesystem::read_symlink("/proc/self/exe").string();
    Figures floorFigures;
    measureIdle(contenders, figures, floorLaunch, floorFigures);
    std::cerr << "echo floor\n";
    Stats floor = measureEchoFloor();
    for (std::size_t n = 0; n < contenders.size(); ++n) {
        std::cerr << contenders[n].name << ": " << kPresses << " arrow presses\n";
        measureArrows(contenders[n], figures[n]);
        std::cerr << contenders[n].name << ": " << kStarts << " starts and Esc\n";
        measureStarts(contenders[n], figures[n]);
    }
    std::cerr << "Korvalith: " << kStarts << " Esc on a terminal with the kitty keyboard protocol\n";
    measureProtocolEsc(contenders[0], figures[0]);
    std::cerr << "own start-up cost\n";
    OwnStarts ownStart = measureOwnStart(quiet, contenders[1], contenders[2]);
    std::cerr << "the floors of a start and of Esc's own part\n";
    Stats startFloor = measureStartFloor(dir.path());
    Stats escFloor = measureEscFloor(dir.path());
    std::cerr << "Korvalith in the 16 ANSI colours, as whiptail draws\n";
    Contender ansi{"Korvalith, 16 colours", menuLaunch(dir.path(), {"COLORTERM=", "TERM=xterm"}), true};
    Figures ansiFigures;
    measureArrows(ansi, ansiFigures);
    std::cerr << "Korvalith on the help screen and the blank screen\n";
    double helpWakeups = quietScreenWakeups(contenders[0], false);
    double blankWakeups = quietScreenWakeups(contenders[0], true);
    std::cerr << "Korvalith with the exact colours\n";
    Figures exactFigures;
    measureArrows(exact, exactFigures);
    FirstScreen exactScreen;
    {
        Watched watched(exact.launch);
        exactScreen = waitForFirstScreen(watched, exact);
    }

    const Figures& k = figures[0];
    const Figures& d = figures[1];
    const Figures& w = figures[2];
    // What the design prescribes in Korvalith's times: the 60 clicks of 0.05
    // clock ticks each while the grid is drawn; on Esc the 50 ms wait that
    // tells a lone Esc from a key's sequence, and the sweep of three tones
    // of one tick each.
    constexpr double kTickMillis = 1000.0 / 18.2;
    constexpr double kClicksMillis = 60 * 0.05 * kTickMillis;
    constexpr double kEscDesignedMillis = 50 + 3 * kTickMillis;
    double escOwn = k.escToEnd.median - kEscDesignedMillis;
    double bestPeerIdleCpu = std::min(d.idleCpuPercent, w.idleCpuPercent);
    (void)bestPeerIdleCpu;

    std::vector<Row> rows;
    rows.push_back({"idle CPU over " + std::to_string(kIdleSeconds) + " s, % of one core", k.idleCpuPercent,
                    d.idleCpuPercent, w.idleCpuPercent, 3, number(floorFigures.idleCpuPercent, 3),
                    "within 1.2 x of the floor", k.idleCpuPercent <= 1.2 * floorFigures.idleCpuPercent});
    rows.push_back({"idle wake-ups per second (voluntary context switches)", k.idleWakeups, d.idleWakeups,
                    w.idleWakeups, 2, "", "at most 4 (one per blink change)", k.idleWakeups <= 4.05});
    rows.push_back({"the same on the help screen (nothing blinks)", helpWakeups, NAN, NAN, 2, "", "none",
                    helpWakeups < 0.05});
    rows.push_back({"the same on the blank screen after the blanker", blankWakeups, NAN, NAN, 2, "", "none",
                    blankWakeups < 0.05});
    rows.push_back({"arrow to last byte, median, ms", k.arrow.median, d.arrow.median, w.arrow.median, 3,
                    number(floor.median, 3), "within 1.5 x of the floor", k.arrow.median <= 1.5 * floor.median});
    rows.push_back({"arrow to last byte, 95th percentile, ms", k.arrow.p95, d.arrow.p95, w.arrow.p95, 3,
                    number(floor.p95, 3), "", std::nullopt});
    rows.push_back({"bytes for one highlight move, median", k.bytesPerMove, d.bytesPerMove, w.bytesPerMove, 0, "",
                    "", std::nullopt});
    rows.push_back({"the same, Korvalith with the exact colours (COLORTERM=truecolor)", exactFigures.bytesPerMove,
                    d.bytesPerMove, w.bytesPerMove, 0, "", "no more than 73", exactFigures.bytesPerMove <= 73});
    rows.push_back({"the same, Korvalith in the 16 ANSI colours (TERM=xterm), whiptail's depth", ansiFigures.bytesPerMove,
                    d.bytesPerMove, w.bytesPerMove, 0, "", "no more than whiptail's",
                    ansiFigures.bytesPerMove <= w.bytesPerMove});
    rows.push_back({"Esc to the end of the process, median, ms (peers at their default)", k.escToEnd.median,
                    d.escToEnd.median, w.escToEnd.median, 1, "", "", std::nullopt});
    rows.push_back({"Esc to the end of the process, median, ms (peers at ESCDELAY=25)", k.escToEnd.median,
                    d.escToEndFast.median, w.escToEndFast.median, 1, "", "", std::nullopt});
    Row own{"Esc to the end, Korvalith's own part beside the designed " + number(kEscDesignedMillis, 1) +
                " ms (50 ms Esc wait, three-tone sweep), ms",
            escOwn, NAN, NAN, 2, number(escFloor.median, 2), "under 1", escOwn < 1};
    rows.push_back(own);
    double escFreshOwn = k.escToEndFresh.median - kEscDesignedMillis;
    rows.push_back({"the same as the session runs the menu (the hand-off file of the run before removed), ms",
                    escFreshOwn, NAN, NAN, 2, "", "under 1", escFreshOwn < 1});
    // With the protocol there is no wait to tell Esc from a sequence: the
    // designed part is the sweep alone.
    constexpr double kSweepMillis = 3 * kTickMillis;
    rows.push_back({"Esc to the end of the process on a terminal with the kitty keyboard protocol (Esc as \\E[27u; "
                    "peers have no such form), median, ms",
                    k.escToEndProtocol.median, d.escToEnd.median, w.escToEnd.median, 1, "",
                    "the sweep (" + number(kSweepMillis, 1) + " ms) and no wait",
                    k.escToEndProtocol.median < kSweepMillis + 10});
    rows.push_back({"the same, Korvalith's own part beside the designed sweep, ms",
                    k.escToEndProtocol.median - kSweepMillis, NAN, NAN, 2, number(escFloor.median, 2), "", std::nullopt});
    rows.push_back({"first complete screen, bytes", k.firstScreenBytes, d.firstScreenBytes, w.firstScreenBytes, 0,
                    "", "under 2 x dialog", k.firstScreenBytes < 2 * d.firstScreenBytes});
    rows.push_back({"the same, Korvalith with the exact colours", static_cast<double>(exactScreen.bytes),
                    d.firstScreenBytes, w.firstScreenBytes, 0, "", "under 2 x dialog",
                    static_cast<double>(exactScreen.bytes) < 2 * d.firstScreenBytes});
    rows.push_back({"start of the process to its first complete screen, median, ms", k.startUp.median,
                    d.startUp.median, w.startUp.median, 1, "",
                    "(designed clicks: " + number(kClicksMillis, 1) + " ms)", std::nullopt});
    rows.push_back({"the same, Korvalith with a speaker that does not wait (own start-up cost), each start in turn "
                    "with one of each peer, " + std::to_string(2 * kStarts + 1) + " each, ms",
                    ownStart.korvalith.median, ownStart.dialog.median, ownStart.whiptail.median, 1,
                    number(startFloor.median, 1), "no more than dialog",
                    ownStart.korvalith.median <= ownStart.dialog.median});
    rows.push_back({"peak resident memory (VmHWM), MB", k.peakKilobytes / 1024, d.peakKilobytes / 1024,
                    w.peakKilobytes / 1024, 2, "", "no more than dialog", k.peakKilobytes <= d.peakKilobytes});

    std::ofstream file;
    if (argc > 1) file.open(argv[1]);
    std::ostream& out = argc > 1 ? static_cast<std::ostream&>(file) : std::cout;
    out << "# Korvalith beside dialog and whiptail\n\n";
    out << "Measured by `bench/compare` on " << startMachine << "; " << firstLine("date -u '+%Y-%m-%d %H:%M UTC'")
        << "; dialog " << firstLine("dialog --version 2>&1 | sed 's/^Version: //'") << ", "
        << firstLine("whiptail --version 2>&1") << ". Each program shows the same " << kEntries
        << " titles on a pseudo-terminal of 80 x 25, TERM=xterm-256color (COLORTERM unset, so Korvalith uses 256 "
           "colours; the rows marked exact colours set COLORTERM=truecolor); medians over " << kPresses
        << " arrow presses and " << kStarts << " starts; the run " << pinned
        << "; the pseudo-terminal answers the device-attributes question as a terminal does; the whole run took "
        << number(std::chrono::duration<double>(Clock::now() - began).count() / 60, 1) << " minutes.\n\n";
    writeTable(out, rows);
    out << "\nKorvalith's resident memory by what holds it (kB, /proc/PID/smaps, the drawn menu):\n\n";
    out << "| mapping | kB |\n|---|---|\n";
    std::vector<std::pair<long, std::string>> owners;
    long total = 0;
    for (const auto& [owner, kilobytes] : k.breakdown) {
        owners.push_back({kilobytes, owner});
        total += kilobytes;
    }
    std::sort(owners.rbegin(), owners.rend());
    for (const auto& [kilobytes, owner] : owners)
        if (kilobytes >= 40) out << "| " << owner << " | " << kilobytes << " |\n";
    out << "| all | " << total << " |\n";
    out << "\nThe same for dialog: ";
    std::vector<std::pair<long, std::string>> peerOwners;
    for (const auto& [owner, kilobytes] : d.breakdown) peerOwners.push_back({kilobytes, owner});
    std::sort(peerOwners.rbegin(), peerOwners.rend());
    for (std::size_t n = 0; n < std::min<std::size_t>(6, peerOwners.size()); ++n)
        out << (n ? ", " : "") << peerOwners[n].second << " " << peerOwners[n].first;
    out << " kB.\n";
    return 0;
}

#include "console/devices/terminal_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace korv::console::signals {

namespace {

std::atomic<bool> installed{false};
int wakePipe[2] = {-1, -1};
std::atomic<int> termination{0};
std::atomic<unsigned> count{0};
std::atomic<bool> resized{false};
std::atomic<bool> stopRequested{false};
std::atomic<bool> continued{false};

// What a crash restores: the terminal, its modes as found and the bytes
// that undo the set-up. Two of them: the program fills the one not in use
// and then switches, so that a crash while an answer of the terminal
// changes the undo still finds one whole.
struct Restore {
    int fd = -1;
    termios modes{};
    char bytes[1024];
    std::size_t length = 0;
};
Restore restores[2];
std::atomic<int> activeRestore{-1};

void wake() {
    if (wakePipe[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    }
}

void restoreNow() {
    int active = activeRestore.load();
    if (active < 0) return;
    const Restore& restore = restores[active];
    [[maybe_unused]] ssize_t ignored = ::write(restore.fd, restore.bytes, restore.length);
    ::tcsetattr(restore.fd, TCSANOW, &restore.modes);
}

void dieBy(int signal) {
    int saved = errno;
    restoreNow();
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    errno = saved;
}

void onTermination(int signal) {
    int saved = errno;
    int none = 0;
    if (!termination.compare_exchange_strong(none, signal)) {
        // A second request while the first waits for the program: the
        // program is not getting there, so end now.
        dieBy(signal);
        return;
    }
    count.fetch_add(1);
    wake();
    errno = saved;
}

void onCrash(int signal) { dieBy(signal); }

// Whether SIGTSTP was ignored when the program started.
bool stopIgnored = false;
// The session loop that started the program (0: none), which catches
// SIGTSTP while the menu runs, so that the shell takes the terminal only
// once the menu has handed it back: the menu stops it then, while it is
// still the parent (never a process that took over an orphan).
pid_t sessionParent = 0;

void onOther(int signal) {
    int saved = errno;
    if (signal == SIGWINCH) resized = true;
    if (signal == SIGTSTP) stopRequested = true;
    if (signal == SIGCONT) continued = true;
    count.fetch_add(1);
    wake();
    errno = saved;
}

void handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void install() {
    if (installed.exchange(true)) return;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) handle(signal, onTermination, SA_RESTART);
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) handle(signal, onCrash, SA_RESETHAND | SA_NODEFER);
    for (int signal : {SIGWINCH, SIGCONT}) handle(signal, onOther, SA_RESTART);
    // A stop that was ignored when the program started stays ignored, as a
    // shell leaves it: a restricted session ignores it so that nothing it
    // runs can be stopped out to a shell.
    struct sigaction found{};
    stopIgnored = ::sigaction(SIGTSTP, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
    const char* session = std::getenv("KORVALITH_SESSION");
    if (session && std::to_string(::getppid()) == session) sessionParent = ::getppid();
    if (!stopIgnored) handle(SIGTSTP, onOther, SA_RESTART);
}

int wakeFd() { return wakePipe[0]; }

void drainWake() {
    if (wakePipe[0] < 0) return;
    char buffer[64];
    while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

int terminationSignal() { return termination.load(std::memory_order_relaxed); }

unsigned generation() { return count.load(std::memory_order_relaxed); }

bool takeResize() { return resized.exchange(false); }
bool takeStop() { return stopRequested.exchange(false); }
bool takeContinue() { return continued.exchange(false); }

void stopSelf() {
    // Where stops are ignored nothing stops: a command stopped by other
    // means is let go on.
    if (stopIgnored) return;
    handle(SIGTSTP, SIG_DFL, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // The whole process group stops, as it would for Ctrl+Z typed at a
    // terminal that does not read it as a key: a stop sent to the menu alone
    // would leave a parent in its job (the session loop, a pipeline) waiting
    // in the foreground, and the shell would never take the terminal back.
    // The session loop does not stop at SIGTSTP while the menu runs (the
    // shell, which knows only the loop, would take the terminal back before
    // the menu had handed it over): it is stopped here, now that it has been.
    if (sessionParent != 0 && ::getppid() == sessionParent) ::kill(sessionParent, SIGSTOP);
    ::kill(0, SIGTSTP);
    // Here once continued.
    handle(SIGTSTP, onOther, SA_RESTART);
    continued = false;
}

TerminalWritesAllowed::TerminalWritesAllowed() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminalWritesAllowed::~TerminalWritesAllowed() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void armRestore(int fd, const termios& found, std::string_view bytes) {
    int next = activeRestore.load() == 0 ? 1 : 0;
    Restore& restore = restores[next];
    restore.fd = fd;
    restore.modes = found;
    restore.length = std::min(bytes.size(), sizeof restore.bytes);
    std::memcpy(restore.bytes, bytes.data(), restore.length);
    activeRestore = next;
}

void disarmRestore() { activeRestore = -1; }

}  // namespace korv::console::signals

#include "console/devices/terminal_setup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "console/devices/terminal_signals.h"

namespace korv::console {

namespace {

// xterm's save and restore of private modes (XTSAVE, XTRESTORE): the
// user's own settings of the modes set after it come back at the end, not
// switched off. Terminals without it ignore both, and the explicit resets
// undone before the restore stand there.
TerminalChange savedModes(std::string_view modes) {
    return {"\x1b[?" + std::string(modes) + "s", "\x1b[?" + std::string(modes) + "r"};
}

// Alt+letter as Esc and the letter (xterm's metaSendsEscape), not as a
// character with the high bit set.
const TerminalChange kAltSendsEsc{"\x1b[?1036h", "\x1b[?1036l"};

void addKeypad(std::vector<TerminalChange>& changes, const TerminalDescription& terminal) {
    // st sends Insert and Delete as \E[4h and \E[P until the keypad is in
    // application mode.
    if (!terminal.keypadOn.empty()) changes.push_back({terminal.keypadOn, terminal.keypadOff});
}

}  // namespace

const TerminalChange kMouseReports{"\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l"};

std::vector<TerminalChange> screenChanges(const TerminalDescription& terminal, bool mouseReports) {
    std::vector<TerminalChange> changes = {
        savedModes("1;7;1036"),
        // What a screen program may leave that would put the menu's cells
        // elsewhere or in other glyphs: insert mode, a scroll region, origin
        // mode, another character set. They are the terminal's defaults
        // again at every set-up, and nothing is left to undo.
        {"\x1b[4l\x1b[r\x1b[?6l\x1b(B\x0f", ""},
        {"", "\x1b[0m"},    // the terminal's own colours, attributes reset
        {"", "\x1b[?25h"},  // the cursor shown, which the screen may hide
        {"\x1b[?7l", "\x1b[?7h"},
        kAltSendsEsc,
    };
    addKeypad(changes, terminal);
    // A blinking underline, as the text screen shows its cursor; 0 is the
    // shape the user set. Only where terminfo has Ss: the Linux console
    // would print the q.
    if (terminal.cursorShape) changes.push_back({"\x1b[3 q", "\x1b[0 q"});
    if (mouseReports) changes.push_back(kMouseReports);
    return changes;
}

std::vector<TerminalChange> keyChanges(const TerminalDescription& terminal, bool mouseReports) {
    std::vector<TerminalChange> changes = {savedModes("1;1036"), kAltSendsEsc};
    addKeypad(changes, terminal);
    if (mouseReports) changes.push_back(kMouseReports);
    return changes;
}

RawMode::RawMode(int fd, std::vector<TerminalChange> changes, OutputProcessing output, std::string_view noTerminal)
    : fd_(fd) {
    if (::tcgetattr(fd_, &found_) != 0) {
        int error = errno;
        throw std::runtime_error(std::string(noTerminal) + ": " + std::strerror(error));
    }
    raw_ = found_;
    raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    if (output == OutputProcessing::Off) {
        raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw_.c_cflag |= CS8;
    }
    // Reads return at once with what is there: the devices wait with poll,
    // never in read.
    raw_.c_cc[VMIN] = 0;
    raw_.c_cc[VTIME] = 0;
    for (const TerminalChange& change : changes) setUp_ += change.setUp;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) undo_ += change->undo;
}

void RawMode::arm() {
    signals::armRestore(fd_, found_, undo_ + crashTail_);
}

void RawMode::setCrashTail(std::string_view tail) {
    crashTail_ = tail;
    if (entered_) arm();
    if (handedOver_) signals::armRestore(fd_, found_, crashTail_);
}

void RawMode::enter() {
    if (entered_) return;
    handedOver_ = false;
    arm();
    ::tcsetattr(fd_, TCSADRAIN, &raw_);
    entered_ = true;
    writeToTerminal(fd_, setUp_);
}

void RawMode::reassert() {
    if (!entered_) return;
    ::tcsetattr(fd_, TCSADRAIN, &raw_);
    writeToTerminal(fd_, setUp_);
}

void RawMode::leave(std::string_view before, std::string_view after) {
    if (handedOver_) {
        ::tcsetattr(fd_, TCSADRAIN, &found_);
        signals::disarmRestore();
        handedOver_ = false;
    }
    if (!entered_) return;
    std::string bytes(before);
    bytes += undo_;
    bytes += after;
    writeToTerminal(fd_, bytes);
    ::tcsetattr(fd_, TCSADRAIN, &found_);
    signals::disarmRestore();
    entered_ = false;
}

void RawMode::handOver(std::string_view before) {
    if (!entered_) return;
    std::string bytes(before);
    bytes += undo_;
    writeToTerminal(fd_, bytes);
    termios modes = found_;
    modes.c_iflag = raw_.c_iflag;
    modes.c_lflag = raw_.c_lflag;
    // A crash meanwhile still puts the input side back; the undo is written.
    signals::armRestore(fd_, found_, crashTail_);
    ::tcsetattr(fd_, TCSADRAIN, &modes);
    entered_ = false;
    handedOver_ = true;
}

bool writeToTerminal(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

Woken waitForInput(int fd, std::chrono::nanoseconds timeout) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {signals::wakeFd(), POLLIN, 0}};
    nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    timespec limit{};
    if (timeout >= std::chrono::nanoseconds::zero()) {
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    }
    int ready = ::ppoll(fds, count, timeout >= std::chrono::nanoseconds::zero() ? &limit : nullptr, nullptr);
    if (ready < 0) return errno == EINTR ? Woken::Signal : Woken::Timeout;
    if (ready == 0) return Woken::Timeout;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Woken::HangUp;
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // Emptied here, or every later wait would end at once.
        signals::drainWake();
        return Woken::Signal;
    }
    return Woken::Input;
}

}  // namespace korv::console

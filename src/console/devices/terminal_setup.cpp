#include "console/devices/terminal_setup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/devices/terminal_signals.h"
#include "console/write_all.h"

namespace korv::console {

namespace {

// xterm's save and restore of private modes (XTSAVE, XTRESTORE): the
// user's own settings of the modes set after it come back at the end, not
// switched off. Terminals without it ignore both, and the explicit resets
// undone before the restore stand there.
TerminalChange savedModes(std::string_view modes) {
    return {"\x1b[?" + std::string(modes) + "s", "\x1b[?" + std::string(modes) + "r"};
}

// The questions go only where the entry has Ss, a terminal that reads
// xterm's private controls: the Linux console would print the final bytes
// of the question. Elsewhere the undo is the reset alone, as where nothing
// answers.
bool asksItsState(const TerminalDescription& terminal) { return terminal.cursorShape; }

// 1036 as DECRPM reported it: set (1, or 3 for permanently) or reset (2, 4).
std::optional<std::string> altSendsEscAsReported(const TerminalAnswer& answer) {
    if (answer.kind != TerminalAnswer::Kind::PrivateMode || answer.mode != 1036) return std::nullopt;
    if (answer.value == 1 || answer.value == 3) return "\x1b[?1036h";
    if (answer.value == 2 || answer.value == 4) return "\x1b[?1036l";
    return std::nullopt;  // a mode the terminal does not know
}

// Alt+letter as Esc and the letter (xterm's metaSendsEscape), not as a
// character with the high bit set. VTE ignores XTSAVE and XTRESTORE, so
// the reset alone would leave a user's Alt sending bare letters in the shell:
// the terminal is asked, and its answer is what the undo sets.
TerminalChange altSendsEsc(const TerminalDescription& terminal) {
    TerminalChange change{"\x1b[?1036h", "\x1b[?1036l"};
    if (asksItsState(terminal)) {
        change.query = "\x1b[?1036$p";
        change.undoFor = altSendsEscAsReported;
    }
    return change;
}

std::optional<std::string> cursorShapeAsReported(const TerminalAnswer& answer) {
    if (answer.kind != TerminalAnswer::Kind::CursorShape || answer.value < 0) return std::nullopt;
    return "\x1b[" + std::to_string(answer.value) + " q";
}

// A blinking underline, as the text screen shows its cursor, once DECRQSS
// has said what the shape was; undone, that shape. Where the terminal does
// not say (st, konsole, alacritty, tmux and GNU screen answer no DECRQSS),
// neither the entry's reset (Se) nor DECSCUSR 0 would put back a shape the
// user chose: the cursor keeps its own.
TerminalChange cursorShape() {
    TerminalChange change{"\x1b[3 q", ""};
    change.query = "\x1bP$q q\x1b\\";
    change.undoFor = cursorShapeAsReported;
    change.waitsForAnswer = true;
    return change;
}

// The kitty keyboard protocol (kitty, foot, WezTerm, ghostty, recent
// alacritty): its flags are asked for (\E[?u) where the entry says the
// terminal reads xterm's private controls or has the protocol (kitty's
// fullkbd). Where it answers, "disambiguate" (1) is pushed onto the
// terminal's stack of flags, and popped at every undo; elsewhere nothing is
// sent, and DA1's answer says that none is coming.
std::optional<std::string> keyProtocolAsReported(const TerminalAnswer& answer) {
    if (answer.kind != TerminalAnswer::Kind::KeyboardFlags) return std::nullopt;
    return "\x1b[<u";
}

bool mayHaveKeyProtocol(const TerminalDescription& terminal) { return terminal.cursorShape || terminal.fullKeyboard; }

TerminalChange keyProtocol() {
    TerminalChange change{"\x1b[>1u", ""};
    change.query = "\x1b[?u";
    change.undoFor = keyProtocolAsReported;
    change.waitsForAnswer = true;
    change.again = "\x1b[<u\x1b[>1u";
    return change;
}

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
        altSendsEsc(terminal),
    };
    addKeypad(changes, terminal);
    // Only where terminfo has Ss: the Linux console would print the q.
    if (terminal.cursorShape) changes.push_back(cursorShape());
    if (mayHaveKeyProtocol(terminal)) changes.push_back(keyProtocol());
    if (mouseReports) changes.push_back(kMouseReports);
    return changes;
}

std::vector<TerminalChange> keyChanges(const TerminalDescription& terminal, bool mouseReports) {
    std::vector<TerminalChange> changes = {savedModes("1;1036"), altSendsEsc(terminal)};
    addKeypad(changes, terminal);
    if (mayHaveKeyProtocol(terminal)) changes.push_back(keyProtocol());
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
    changes_ = std::move(changes);
    answered_.assign(changes_.size(), false);
    for (const TerminalChange& change : changes_) queries_ += change.query;
    // DA1 last: its answer says that no other is still coming.
    if (!queries_.empty()) queries_ += "\x1b[c";
    makeSetUp();
    makeUndo();
}

void RawMode::makeSetUp() {
    setUp_.clear();
    again_.clear();
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (changes_[i].waitsForAnswer && !answered_[i]) continue;
        setUp_ += changes_[i].setUp;
        again_ += changes_[i].again.empty() ? changes_[i].setUp : changes_[i].again;
    }
}

void RawMode::makeUndo() {
    undo_.clear();
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) undo_ += change->undo;
}

bool RawMode::takeAnswer(const TerminalAnswer& answer) {
    if (answer.kind == TerminalAnswer::Kind::DeviceAttributes) {
        // A change still waiting for its answer gets none now: not made.
        bool first = !lastAnswered_;
        lastAnswered_ = true;
        return first;
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        if (answered_[i] || !changes_[i].undoFor) continue;
        // Past DA1 the answer came too late: the change was not made.
        if (changes_[i].waitsForAnswer && lastAnswered_) continue;
        std::optional<std::string> undo = changes_[i].undoFor(answer);
        if (!undo) continue;
        changes_[i].undo = std::move(*undo);
        answered_[i] = true;
        if (changes_[i].waitsForAnswer) {
            makeSetUp();
            if (entered_) writeToTerminal(fd_, changes_[i].setUp);
        }
        makeUndo();
        // A crash from now on puts back what the terminal reported too.
        if (entered_) arm();
        return true;
    }
    return false;
}

std::vector<TerminalAnswer> takeAnswers(RawMode& mode, KeyDecoder& decoder) {
    std::vector<TerminalAnswer> answers = decoder.takeAnswers();
    for (const TerminalAnswer& answer : answers)
        if (mode.takeAnswer(answer) && answer.kind == TerminalAnswer::Kind::KeyboardFlags) decoder.setProtocol(true);
    return answers;
}

void RawMode::arm() {
    signals::armRestore(fd_, found_, undo_ + crashTail_);
    publishUndo(undo_);
}

void RawMode::publishUndoTo(std::string path) {
    undoFile_ = std::move(path);
    if (entered_) publishUndo(undo_);
}

// Never waits (a FIFO with no reader, a device) and never follows a link.
void RawMode::publishUndo(std::string_view bytes) {
    if (undoFile_.empty()) return;
    int file = ::open(undoFile_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) return;
    struct stat info{};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(file);
        undoFile_.clear();
        return;
    }
    if (::ftruncate(file, 0) == 0) writeAll(file, bytes);
    ::close(file);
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
    // The questions once, in the same write just before the changes, so
    // that the answers describe the terminal as the user had it. Nothing
    // waits for them: they come in with the keys.
    if (!asked_) {
        asked_ = true;
        writeToTerminal(fd_, queries_ + setUp_);
        return;
    }
    writeToTerminal(fd_, setUp_);
}

void RawMode::reassert() {
    if (!entered_) return;
    ::tcsetattr(fd_, TCSADRAIN, &raw_);
    writeToTerminal(fd_, again_);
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
    publishUndo({});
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
    publishUndo({});
}

bool writeToTerminal(int fd, std::string_view bytes) {
    return writeAll(fd, bytes) == bytes.size();
}

namespace {

// ppoll for `timeout` (negative: no timeout).
int pollFor(pollfd* fds, nfds_t count, std::chrono::nanoseconds timeout) {
    timespec limit{};
    if (timeout >= std::chrono::nanoseconds::zero()) {
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    }
    return ::ppoll(fds, count, timeout >= std::chrono::nanoseconds::zero() ? &limit : nullptr, nullptr);
}

}  // namespace

Woken waitForInput(int fd, std::chrono::nanoseconds timeout, int alsoFd, bool* alsoReady) {
    // The terminal, the signals' wake-up (where there is one) and `alsoFd`.
    pollfd fds[3] = {{fd, POLLIN, 0}, {signals::wakeFd(), POLLIN, 0}, {alsoFd, POLLIN, 0}};
    nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    if (alsoFd >= 0) {
        if (count == 1) fds[1] = fds[2];
        ++count;
    }
    pollfd& also = fds[count - 1];
    int ready = pollFor(fds, count, timeout);
    if (ready < 0) return errno == EINTR ? Woken::Signal : Woken::Timeout;
    if (ready == 0) return Woken::Timeout;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Woken::HangUp;
    if (fds[1].fd == signals::wakeFd() && fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
        // Emptied here, or every later wait would end at once.
        signals::drainWake();
        return Woken::Signal;
    }
    if (alsoFd >= 0 && also.revents != 0 && alsoReady) *alsoReady = true;
    return Woken::Input;
}

InputWait::InputWait(int fd) : fd_(fd) {
    set_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (set_ < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd_;
    if (::epoll_ctl(set_, EPOLL_CTL_ADD, fd_, &event) != 0) {
        ::close(set_);
        set_ = -1;
    }
}

InputWait::~InputWait() {
    if (set_ >= 0) ::close(set_);
}

void InputWait::drop(int fd) {
    if (set_ >= 0 && fd >= 0) ::epoll_ctl(set_, EPOLL_CTL_DEL, fd, nullptr);
}

void InputWait::alsoOn(int fd) {
    if (also_ >= 0 && also_ != fd) drop(also_);
    also_ = fd;
    if (set_ < 0 || fd < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // A descriptor closed since it was given left the set with its file.
    if (::epoll_ctl(set_, EPOLL_CTL_MOD, fd, &event) != 0 && ::epoll_ctl(set_, EPOLL_CTL_ADD, fd, &event) != 0)
        also_ = -1;
}

Woken InputWait::wait(std::chrono::nanoseconds timeout, bool* alsoReady) {
    if (set_ < 0) return waitForInput(fd_, timeout, also_, alsoReady);
    if (signals::wakeFd() != wake_) {
        drop(wake_);
        wake_ = -1;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = signals::wakeFd();
        if (event.data.fd >= 0 && ::epoll_ctl(set_, EPOLL_CTL_ADD, event.data.fd, &event) == 0) wake_ = event.data.fd;
        // A wake-up the set cannot hold is waited on as before.
        if (event.data.fd >= 0 && wake_ < 0) return waitForInput(fd_, timeout, also_, alsoReady);
    }
    pollfd set{set_, POLLIN, 0};
    int ready = pollFor(&set, 1, timeout);
    if (ready < 0) return errno == EINTR ? Woken::Signal : Woken::Timeout;
    if (ready == 0) return Woken::Timeout;
    epoll_event events[3];
    int count = ::epoll_wait(set_, events, 3, 0);
    bool hungUp = false, signal = false, also = false;
    for (int n = 0; n < count; ++n) {
        if (events[n].data.fd == fd_ && (events[n].events & (EPOLLHUP | EPOLLERR))) hungUp = true;
        if (events[n].data.fd == wake_ && wake_ >= 0) signal = true;
        if (events[n].data.fd == also_ && also_ >= 0) also = true;
    }
    // In the order waitForInput answers in.
    if (hungUp) return Woken::HangUp;
    if (signal) {
        signals::drainWake();
        return Woken::Signal;
    }
    if (also && alsoReady) *alsoReady = true;
    return Woken::Input;
}

}  // namespace korv::console

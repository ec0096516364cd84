#include "console/devices/terminal_setup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "console/devices/terminal_signals.h"

namespace korv::console {

std::vector<TerminalChange> screenChanges() {
    return {
        {"", "\x1b[0m"},          // the pen back to the terminal's own colours
        {"", "\x1b[?25h"},        // the cursor, which the screen may hide
        {"\x1b[?7l", "\x1b[?7h"},
        {"\x1b[?1036h", "\x1b[?1036l"},
    };
}

std::vector<TerminalChange> keyChanges() {
    return {
        {"\x1b[?1036h", "\x1b[?1036l"},
    };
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
}

void RawMode::enter() {
    if (entered_) return;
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
    if (!entered_) return;
    std::string bytes(before);
    bytes += undo_;
    bytes += after;
    writeToTerminal(fd_, bytes);
    ::tcsetattr(fd_, TCSADRAIN, &found_);
    signals::disarmRestore();
    entered_ = false;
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
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        signals::requestTermination(SIGHUP);
        return Woken::Signal;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // Emptied here, or every later wait would end at once.
        signals::drainWake();
        return Woken::Signal;
    }
    return Woken::Input;
}

}  // namespace korv::console

// `korvalith-menu --keys`: shows what the decoder makes of each key, for a
// terminal that sends something unexpected.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "console/key_decoder.h"
#include "console/locale.h"
#include "console/devices/real_devices.h"
#include "console/devices/terminal_setup.h"
#include "console/devices/terminal_signals.h"
#include "console/devices/tty_terminal.h"

namespace korv::console {

namespace {

std::string hexBytes(std::string_view bytes) {
    std::string text;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", c);
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}

// A column `width` wide; a longer text (a terminal's answer, a dropped
// sequence of seven bytes or more) keeps one blank before the next column.
std::string padded(std::string text, std::size_t width) {
    text.append(text.size() < width ? width - text.size() : 1, ' ');
    return text;
}

std::chrono::nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

}  // namespace

int runKeyDump(std::FILE* out) {
    signals::install();
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("Korvalith needs a terminal to read keys from, and it has none: ") +
                                 std::strerror(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    // Raw mode for reading keys only: output keeps its line ends.
    const char* term = std::getenv("TERM");
    RawMode raw(fd, keyChanges(describeTerminal(term ? term : ""), mouseFromEnvironment()), OutputProcessing::Kept, "Korvalith needs a terminal to read keys from");
    raw.enter();
    KeyDecoder decoder(localeIsUtf8());
    auto say = [out](const std::string& text) { std::fputs(text.c_str(), out); };
    say("Press keys to see how they arrive; Esc twice in a row ends.\n"
        "bytes received     key string  scan  shift  name\n");
    std::fflush(out);
    bool lastWasEsc = false;
    for (;;) {
        if (int signal = signals::terminationSignal()) throw TerminationRequest{signal};
        auto now = steadyNow();
        std::chrono::nanoseconds timeout{-1};
        if (auto deadline = decoder.deadline()) timeout = std::max(std::chrono::nanoseconds::zero(), *deadline - now);
        Woken woken = waitForInput(fd, timeout);
        // The terminal is gone: the dump ends as a hang-up ends it.
        if (woken == Woken::HangUp) throw TerminationRequest{SIGHUP};
        signals::drainWake();
        if (woken == Woken::Input) {
            char buffer[256];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)), steadyNow());
        }
        now = steadyNow();
        while (auto key = decoder.next(now)) {
            char numbers[32];
            std::snprintf(numbers, sizeof numbers, "%4u   %02x   ", key->scan, key->shift);
            say(padded(hexBytes(decoder.lastBytes()), 19) + padded(hexBytes(key->text), 12) + numbers + keyName(*key) +
                "\n");
            bool isEsc = key->text == "\x1b";
            if (isEsc && lastWasEsc) {
                std::fflush(out);
                return 0;
            }
            lastWasEsc = isEsc;
        }
        for (const std::string& dropped : decoder.takeDropped()) {
            say(padded(hexBytes(dropped), 19) + "(not a key: dropped)\n");
            lastWasEsc = false;
        }
        // What the terminal said it had before the set-up: the end puts it
        // back, as the menu's does.
        for (const TerminalAnswer& answer : takeAnswers(raw, decoder)) {
            say(padded(hexBytes(answer.bytes), 19) + "(the terminal's answer, not a key)\n");
        }
        std::fflush(out);
    }
}

}  // namespace korv::console

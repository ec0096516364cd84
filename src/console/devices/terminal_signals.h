// Signals from outside, for the terminal device. The handlers only record
// what came (and wake a waiting device through a pipe); the device acts on it
// at its next operation. Crash signals are the exception: they put the
// terminal back with async-signal-safe calls and end the process at once.
#pragma once

#include <signal.h>

#include <string_view>
#include <termios.h>

namespace korv::console::signals {

// Installs the handlers; harmless to call again.
void install();

// The read end of the pipe the handlers write to, or -1 before install().
int wakeFd();
void drainWake();

// SIGTERM, SIGHUP, SIGINT or SIGQUIT that asked the process to end, or 0.
// It stays set: every later device operation sees it.
int terminationSignal();

// Counts every recorded signal; a device compares it with the count it saw
// last to learn cheaply whether anything came.
unsigned generation();

bool takeResize();
bool takeStop();
bool takeContinue();

// Stops the process and its job as SIGTSTP would and returns once it is
// continued.
void stopSelf();

// While one lives, SIGTTOU is blocked: writes and mode changes reach the
// terminal even when this program is no longer in its foreground. A stop
// from outside reaches every process of the job; the shell takes the
// terminal back as soon as the job's first process stops, which may be
// before this program has put the terminal back. Without the block its
// restore would stop it by SIGTTOU, and the continue of `fg` would then
// find it at its own stop, stopped again where the shell does not see it.
class TerminalWritesAllowed {
public:
    TerminalWritesAllowed();
    ~TerminalWritesAllowed();
    TerminalWritesAllowed(const TerminalWritesAllowed&) = delete;
    TerminalWritesAllowed& operator=(const TerminalWritesAllowed&) = delete;

private:
    sigset_t previous_;
};

// The terminal a crash or a second termination signal puts back: its
// descriptor, the modes it had when the program found it, and the bytes
// that undo what the program set up (copied; at most 1024).
void armRestore(int fd, const termios& found, std::string_view bytes);
void disarmRestore();

}  // namespace korv::console::signals

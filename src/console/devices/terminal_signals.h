// Signals from outside, for the terminal device. The handlers only record
// what came (and wake a waiting device through a pipe); the device acts on it
// at its next operation. Crash signals are the exception: they put the
// terminal back with async-signal-safe calls and end the process at once.
#pragma once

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
// For the device itself, when the terminal hangs up under it.
void requestTermination(int signal);

// Counts every recorded signal; a device compares it with the count it saw
// last to learn cheaply whether anything came.
unsigned generation();

bool takeResize();
bool takeStop();
bool takeContinue();

// Stops the process as SIGTSTP would and returns once it is continued.
void stopSelf();

// The terminal a crash or a second termination signal puts back: its
// descriptor, the modes it had when the program found it, and the bytes
// that undo what the program set up (copied; at most 1024).
void armRestore(int fd, const termios& found, std::string_view bytes);
void disarmRestore();

}  // namespace korv::console::signals

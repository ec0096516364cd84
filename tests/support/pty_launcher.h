// Starts a program on the slave side of a pseudo-terminal as a terminal
// emulator would: in a session of its own, with the pty as its controlling
// terminal and as standard input, output and error.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korv::testing {

struct PtyLaunch {
    // argv[0] is a path, or a name looked up in PATH (after `environment`).
    std::vector<std::string> argv;
    // Where the program starts; empty: where the caller is.
    std::string directory;
    // NAME=value assignments over the inherited environment; "NAME=" alone
    // removes NAME.
    std::vector<std::string> environment;
};

// In a child process: makes `slave` standard input, output and error, moves
// to the directory, sets the environment and executes. Never returns; the
// child ends with 127 when the program cannot be started.
[[noreturn]] void execOnPty(int slave, const PtyLaunch& launch);

// Forks a child that leads a new session on `slave` and runs `launch`; its
// pid. Descriptors marked close-on-exec (the master side) do not reach the
// program.
pid_t launchOnPty(int slave, const PtyLaunch& launch);

#ifdef KORV_BIN_DIR
// korvalith-menu (or another program of the build, by `program`) in
// `directory`, as a user starts it in a colour terminal: TERM
// xterm-256color with 24-bit colour, a UTF-8 locale, the build's programs first on PATH.
inline PtyLaunch menuLaunch(const std::string& directory, std::vector<std::string> environment = {},
                            const std::string& program = "korvalith-menu") {
    const char* path = std::getenv("PATH");
    std::vector<std::string> assignments = {
        "PATH=" + std::string(KORV_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin"),
        "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "LC_ALL=", "KORVALITH_PACE="};
    assignments.insert(assignments.end(), environment.begin(), environment.end());
    return PtyLaunch{{std::string(KORV_BIN_DIR) + "/" + program}, directory, std::move(assignments)};
}
#endif

}  // namespace korv::testing

#include "console/devices/shell_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/terminal_signals.h"

namespace korv::console {

namespace {

// Words the shell takes itself, never from PATH.
constexpr std::string_view kShellWords[] = {
    "!", "{", "}", "[[", "case", "do", "done", "elif", "else", "esac", "fi", "for", "function", "if", "in",
    "select", "then", "time", "until", "while", ".", ":", "alias", "bg", "break", "cd", "command", "continue",
    "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "jobs", "local", "read",
    "readonly", "return", "set", "shift", "times", "trap", "true", "type", "ulimit", "umask", "unalias",
    "unset", "wait", "source"};

bool isShellWord(std::string_view word) {
    for (auto w : kShellWords)
        if (w == word) return true;
    return false;
}

bool isPlainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+' || c == '/' || c == ',' || c == '@' || c == '%';
}

bool isExecutableFile(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> ShellRunner::plainFirstWord(const std::string& commandLine) {
    std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = start;
    while (end < commandLine.size() && isPlainCharacter(commandLine[end])) ++end;
    // The word must end at a blank or the end of the line; anything else
    // (quotes, $, =, ;, redirections) is for the shell to read.
    if (end == start) return std::nullopt;
    if (end < commandLine.size() && commandLine[end] != ' ' && commandLine[end] != '\t') return std::nullopt;
    std::string word = commandLine.substr(start, end - start);
    if (isShellWord(word)) return std::nullopt;
    return word;
}

bool ShellRunner::programExists(const std::string& word) {
    if (word.find('/') != std::string::npos) return isExecutableFile(word);
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
        if (directory.empty()) directory = ".";
        if (isExecutableFile(directory + "/" + word)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

namespace {

// The command gets the signals as a fresh process would: every handler and
// ignored signal back to its default, none blocked.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

void ShellRunner::run(const std::string& commandLine) {
    auto word = plainFirstWord(commandLine);
    if (word && !programExists(*word)) return;
    // A line that is only a program's name needs no shell: starting the
    // shell as well cost about 1.5 ms of every start-up's two runs of the
    // screen program.
    bool nameAlone = word && commandLine.find_first_not_of(" \t", commandLine.find(*word) + word->size()) ==
                                 std::string::npos;

    struct sigaction ignore{}, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    struct Restore {
        struct sigaction& interrupt;
        struct sigaction& quit;
        ~Restore() {
            ::sigaction(SIGINT, &interrupt, nullptr);
            ::sigaction(SIGQUIT, &quit, nullptr);
        }
    } restore{oldInt, oldQuit};

    // posix_spawn shares the memory until the exec instead of copying this
    // process's page tables as fork does, and reports a failed exec itself.
    SpawnAttributes spawn;
    pid_t child = -1;
    int error = -1;
    if (nameAlone) {
        char* argv[] = {word->data(), nullptr};
        error = ::posix_spawnp(&child, word->c_str(), nullptr, &spawn.attributes, argv, environ);
        // A program that cannot be executed (no permission, no #! line) goes
        // to the shell, which runs it or says why, as it always did.
    }
    if (error != 0) {
        const char* argv[] = {shell_.c_str(), "-c", commandLine.c_str(), nullptr};
        error = ::posix_spawn(&child, shell_.c_str(), nullptr, &spawn.attributes, const_cast<char* const*>(argv),
                              environ);
    }
    if (error != 0) throw RuntimeFailure(FailureCause::StartCommand, "runCommand", shell_, std::strerror(error));

    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(child, &status, WUNTRACED);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) break;
        if (WIFSTOPPED(status)) {
            // The command was stopped from the terminal: stop with it, as a
            // shell's job would, and let it go on when this program does.
            signals::stopSelf();
            signals::takeStop();  // the same stop, seen by this program too
            ::kill(child, SIGCONT);
            continue;
        }
        break;
    }
}

}  // namespace korv::console

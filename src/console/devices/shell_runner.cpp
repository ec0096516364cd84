#include "console/devices/shell_runner.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/terminal_signals.h"

namespace korv::console {

namespace {

// Words the shell takes itself, never from PATH.
constexpr std::array<std::string_view, 50> kShellWords = {
    "!", "{", "}", "[[", "case", "do", "done", "elif", "else", "esac", "fi", "for", "function", "if", "in",
    "select", "then", "time", "until", "while", ".", ":", "alias", "bg", "break", "cd", "command", "continue",
    "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "jobs", "local", "read",
    "readonly", "return", "set", "shift", "times", "trap", "true", "type", "ulimit", "umask"};
constexpr std::array<std::string_view, 4> kMoreShellWords = {"unalias", "unset", "wait", "source"};

bool isShellWord(std::string_view word) {
    for (auto w : kShellWords)
        if (w == word) return true;
    for (auto w : kMoreShellWords)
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

void ShellRunner::run(const std::string& commandLine) {
    if (auto word = plainFirstWord(commandLine); word && !programExists(*word)) return;

    // The child tells an exec failure back through this pipe; a successful
    // exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw RuntimeFailure("runCommand", shell_, std::strerror(errno));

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

    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw RuntimeFailure("runCommand", shell_, std::strerror(error));
    }
    if (child == 0) {
        // The command gets the signals as a fresh process would.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fallback, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close(report[0]);
        const char* argv[] = {shell_.c_str(), "-c", commandLine.c_str(), nullptr};
        ::execv(shell_.c_str(), const_cast<char* const*>(argv));
        int error = errno;
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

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
    if (got == static_cast<ssize_t>(sizeof error)) throw RuntimeFailure("runCommand", shell_, std::strerror(error));
}

}  // namespace korv::console

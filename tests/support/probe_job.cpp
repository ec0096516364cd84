/*
 * Puts two processes on the pty: a session leader and, under it, the job, which runs the program
 * in the foreground group. The leader writes the job's pid to a pipe, then one record for each
 * change that waitpid reports: a kind byte followed by the raw wait status. PtyJob reads these
 * records on the test's side, and the leader exits after the record 'X'.
 */
#include "support/probe_job.h"

#include "support/pty_launcher.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korv::testing {

namespace {

void writeAll(int fd, const void* data, std::size_t size) {
    [[maybe_unused]] ssize_t ignored = ::write(fd, data, size);
}

// A new group starts in the background, where tcsetpgrp would raise SIGTTOU and stop the job, so
// the signal is ignored for that call. It goes back to its default because an ignored signal stays
// ignored across exec.
[[noreturn]] void runJob(int slave, const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // crashes on purpose leave no core files
    execOnPty(slave, PtyLaunch{argv, "", environment});
}

}  // namespace

PtyJob::PtyJob(Pty& pty, const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int report[2];
    if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
    int slave = pty.slave();
    leader_ = ::fork();
    if (leader_ < 0) throw std::runtime_error("fork failed");
    if (leader_ == 0) {
        ::close(report[0]);
        ::close(pty.master());
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        // Both sides of this fork call setpgid, so the group exists whichever runs first.
        pid_t job = ::fork();
        if (job == 0) {
            ::close(report[1]);
            runJob(slave, argv, environment);
        }
        ::setpgid(job, job);
        writeAll(report[1], &job, sizeof job);
        for (;;) {
            int status = 0;
            if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) ::_exit(1);
            char kind = WIFSTOPPED(status) ? 'S' : WIFCONTINUED(status) ? 'C' : 'X';
            writeAll(report[1], &kind, 1);
            writeAll(report[1], &status, sizeof status);
            if (kind == 'X') ::_exit(0);
        }
    }
    ::close(report[1]);
    events_ = report[0];
    if (::read(events_, &job_, sizeof job_) != sizeof job_) throw std::runtime_error("the job did not start");
}

PtyJob::~PtyJob() {
    // SIGKILL ends a stopped job too. The leader then sees the end and exits, which the waitpid
    // below depends on.
    if (!ended_) ::kill(job_, SIGKILL);
    ::waitpid(leader_, nullptr, 0);
    ::close(events_);
}

std::optional<PtyJob::Event> PtyJob::next(std::chrono::milliseconds limit) {
    pollfd fd{events_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Event event{};
    if (::read(events_, &event.kind, 1) != 1) return std::nullopt;
    if (::read(events_, &event.status, sizeof event.status) != sizeof event.status) return std::nullopt;
    if (event.kind == 'X') ended_ = true;
    return event;
}

std::optional<int> PtyJob::waitForEnd(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Stops and continues use up the same limit: with 5000 ms, a stop after 1200 leaves 3800
        // for the next event.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        auto event = next(left);
        if (!event) return std::nullopt;
        if (event->kind == 'X') return event->status;
    }
    return std::nullopt;
}

}  // namespace korv::testing

// Runs a program as the job of a session on a pty, as a shell with job
// control would: the session leader waits for it and reports when it stops,
// continues and ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/virtual_terminal.h"

namespace korv::testing {

#ifdef KORV_BIN_DIR
// The program the tests run on the real devices.
inline std::string probeProgram() { return std::string(KORV_BIN_DIR) + "/korv_tty_probe"; }
#endif

class PtyJob {
public:
    struct Event {
        char kind;       // 'S' stopped, 'C' continued, 'X' ended
        int status = 0;  // the wait status, when ended
    };

    PtyJob(Pty& pty, const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~PtyJob();
    PtyJob(const PtyJob&) = delete;
    PtyJob& operator=(const PtyJob&) = delete;

    pid_t pid() const { return job_; }
    // The next thing that happened to the job, within `limit`.
    std::optional<Event> next(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Waits for the end, skipping stops and continues.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    pid_t leader_ = -1;
    pid_t job_ = -1;
    int events_ = -1;
    bool ended_ = false;
};

}  // namespace korv::testing

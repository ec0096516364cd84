// korvalith-menu with a speaker that returns at once: what a start costs
// beside the tones the design asks for. The sound device is opened all the
// same, since opening it is part of every start. For benchmarks only.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/alsa_speaker.h"
#include "console/devices/real_devices.h"
#include "console/devices/shell_runner.h"
#include "console/devices/terminal_signals.h"
#include "console/devices/tty_terminal.h"
#include "control/control.h"

namespace {

class QuietSpeaker : public korv::console::Speaker {
public:
    void play(double, double) override {}
};

}  // namespace

int main() {
    using namespace korv::console;
    signals::install();
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return korv::kFailureStatus;
    TtyOptions options = ttyOptionsFromEnvironment();
    options.ownsFd = true;
    TtyTerminal terminal(fd, options);
    AlsaSpeaker sound;
    QuietSpeaker speaker;
    ShellRunner runner;
    std::string report;
    int status = korv::kFailureStatus;
    try {
        Console console(terminal, speaker, runner, ConsoleSettings{"."});
        status = korv::runSystem(console, report);
    } catch (const TerminationRequest& request) {
        terminal.restore();
        endBySignal(request.signal);
    }
    terminal.restore();
    std::fputs(report.c_str(), stderr);
    return status;
}

// korvalith-menu with a speaker that returns at once: what a start costs
// beside the tones the design asks for. The sound device is opened as the
// real program opens it (where one may be there), since opening it is part
// of every start. For benchmarks only.
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/alsa_speaker.h"
#include "console/devices/real_devices.h"
#include "console/devices/sound.h"
#include "console/devices/shell_runner.h"
#include "console/devices/terminal_signals.h"
#include "console/devices/tty_terminal.h"
#include "control/control.h"

namespace {

// Waits for the sound device's opening at the first tone, as the real
// speaker does, and plays nothing.
class QuietSpeaker : public korv::console::Speaker {
public:
    explicit QuietSpeaker(korv::console::Speaker& sound) : sound_(dynamic_cast<korv::console::AlsaSpeaker*>(&sound)) {}
    void play(double, double) override {
        if (sound_) sound_->hasDevice();
    }

private:
    korv::console::AlsaSpeaker* sound_;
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
    std::unique_ptr<Speaker> sound = openSpeaker(tonesFromEnvironment());
    QuietSpeaker speaker(*sound);
    ShellRunner runner;
    std::string report;
    int status = korv::kFailureStatus;
    try {
        Console console(terminal, speaker, runner, ConsoleSettings{.directory = ".", .screenProgram = korv::kScreenProgram});
        status = korv::runSystem(console, report);
    } catch (const TerminationRequest& request) {
        terminal.restore();
        endBySignal(request.signal);
    }
    terminal.restore();
    std::fputs(report.c_str(), stderr);
    return status;
}

/*
 * Opens the controlling terminal, refuses it with a sentence for the user if the menu cannot be
 * drawn there, and otherwise builds one object that holds the terminal, the speaker and the
 * command runner. The environment is read through small functions that fall back to a default when
 * a variable is unset or unusable, so a mistyped setting does not stop a run. Tones, mouse,
 * blinking and the screen reader share one on/off parser. A run that a signal ends finishes by
 * raising that signal again, once the terminal is restored.
 */
#include "console/devices/real_devices.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "console/locale.h"
#include "console/terminal_description.h"
#include "console/devices/sound.h"
#include "console/devices/shell_runner.h"
#include "console/devices/terminal_signals.h"
#include "console/devices/tty_terminal.h"

namespace korv::console {

namespace {

class Devices : public RealDevices {
public:
    Devices(int fd, TtyOptions options, const DeviceSettings& settings)
        : terminal_(fd, std::move(options)), speaker_(openSpeaker(settings.tonesOn)) {}
    // Runs before the members are destroyed, so the terminal is put back before the speaker is
    // torn down.
    ~Devices() override { restore(); }
    Terminal& terminal() override { return terminal_; }
    Speaker& speaker() override { return *speaker_; }
    CommandRunner& runner() override { return runner_; }
    void restore() override { terminal_.restore(); }

private:
    TtyTerminal terminal_;
    std::unique_ptr<Speaker> speaker_;
    ShellRunner runner_;
};

}  // namespace

TtyOptions ttyOptionsFromEnvironment() {
    TtyOptions options;
    options.utf8 = localeIsUtf8();
    const char* term = std::getenv("TERM");
    options.terminal = describeTerminal(term ? term : "");
    // Needs options.terminal, so the description has to be filled in first.
    options.colours = colourModeFromEnvironment(options.terminal);
    options.paceScale = paceScaleFromEnvironment();
    options.mouse = mouseFromEnvironment();
    options.blink = blinkFromEnvironment();
    if (const char* undo = std::getenv("KORVALITH_UNDO_FILE")) options.undoFile = undo;
    return options;
}

std::unique_ptr<RealDevices> openRealDevices(const DeviceSettings& settings) {
    signals::install();
    // /dev/tty is reached even when the standard streams are redirected, and O_CLOEXEC keeps the
    // descriptor out of the commands run later.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("Korvalith needs a terminal to draw on, and it has none: ") +
                                 std::strerror(errno));
    TtyOptions options = ttyOptionsFromEnvironment();
    options.ownsFd = true;
    std::string refusal;
    if (const char* term = std::getenv("TERM"))
        refusal = whyTerminalCannotDraw(term, options.terminal);
    if (refusal.empty() && settings.drawsOnStandardOutput && !::isatty(STDOUT_FILENO))
        refusal = "standard output must be the terminal the menu draws on";
    // No Devices object has taken the descriptor yet, so it is closed here before the throw.
    if (!refusal.empty()) {
        ::close(fd);
        throw std::runtime_error(refusal);
    }
    return std::make_unique<Devices>(fd, std::move(options), settings);
}

double paceScaleFromEnvironment() {
    const char* text = std::getenv("KORVALITH_PACE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    // The whole text must be a number: "1.5" gives 1.5, while "1.5x" leaves end at the x and gives
    // 1.0. "inf" parses but is not finite, so it gives 1.0 too; 0 is accepted.
    double value = std::strtod(text, &end);
    // A value that is not a number, or a negative one, is not a pace.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) return 1.0;
    return value;
}

namespace {

// An on/off setting: "on", "off", "1" or "0", in any case; nothing for
// anything else or unset.
std::optional<bool> onOffSetting(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text) return std::nullopt;
    if (::strcasecmp(text, "on") == 0 || std::strcmp(text, "1") == 0) return true;
    if (::strcasecmp(text, "off") == 0 || std::strcmp(text, "0") == 0) return false;
    return std::nullopt;
}

// A variable that is set but empty counts as unset.
bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

bool tonesFromEnvironment() { return onOffSetting("KORVALITH_TONES").value_or(!isSet("SSH_CONNECTION")); }

bool mouseFromEnvironment() {
    // An explicit setting wins. Otherwise STY alone gives false, and STY together with TMUX gives
    // true.
    return onOffSetting("KORVALITH_MOUSE").value_or(!(isSet("STY") && !isSet("TMUX")));
}

bool screenReaderFromEnvironment() { return onOffSetting("KORVALITH_SCREEN_READER").value_or(false); }

// A screen reader reads what stands still: with it, nothing blinks.
bool blinkFromEnvironment() { return !screenReaderFromEnvironment() && onOffSetting("KORVALITH_BLINK").value_or(true); }

std::filesystem::path stateFolderFromEnvironment() {
    // A relative or empty XDG_STATE_HOME is passed over and HOME is tried next.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::filesystem::path(state) / "korvalith";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local/state/korvalith";
    return {};
}

std::optional<double> blankerMinutesFromEnvironment() {
    const char* text = std::getenv("KORVALITH_BLANKER");
    if (!text || !*text) return std::nullopt;
    // True only for "off" or "0"; an empty optional does not equal false. "1" therefore goes on to
    // strtod and means one minute, while "on" fails there and gives nothing, as does "0.0".
    if (onOffSetting("KORVALITH_BLANKER") == false) return 0.0;
    char* end = nullptr;
    double minutes = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(minutes) || minutes <= 0) return std::nullopt;
    return minutes;
}

DeviceSettings deviceSettingsFromEnvironment() {
    DeviceSettings settings;
    settings.tonesOn = tonesFromEnvironment();
    return settings;
}

[[noreturn]] void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    // A blocked signal would stay pending after raise, so it is unblocked first. If its default
    // action does not end the process, the exit status reports it the way a shell does: 143 for
    // SIGTERM (15).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace korv::console

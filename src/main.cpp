// korvalith-menu: the launcher itself, on the real terminal. It shows the
// menu of menu.dat in the current directory and ends after writing the
// hand-off file that the session loop (korvalith) runs.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/devices/real_devices.h"
#include "control/control.h"

namespace {

constexpr char kUsageLine[] =
    "usage: korvalith-menu [--select N] [--entry-file FILE] | --keys | --help | --version\n";

constexpr char kDescription[] =
    "\n"
    "Shows the menu of menu.dat in the current directory as a grid of tiles\n"
    "and ends when an entry is chosen. The arrow keys, Home, End, Page Up and\n"
    "Page Down move the highlight, letters and digits find a title, Enter\n"
    "writes the entry's commands into the hand-off file AUTOEXE.BAT and ends,\n"
    "Esc writes one that only shows a hint and ends, F1 shows help, Insert\n"
    "and Delete add and remove entries. The menu runs no program itself:\n"
    "start it through korvalith, which runs the hand-off file and brings the\n"
    "menu back.\n"
    "\n"
    "Options:\n"
    "  --select N          highlight entry N once the menu is drawn (the\n"
    "                      session passes the entry that ran last)\n"
    "  --entry-file FILE   write into FILE, as the menu ends on Enter or Esc,\n"
    "                      the number of the entry that ran or was highlighted\n"
    "  --keys     show each key as the menu receives it (Esc twice ends)\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  KORVALITH_PACE  a factor on every paced wait: unset is 1, 0 never\n"
    "                  waits, 0.1 shows the blanker after one minute\n"
    "  KORVALITH_MOUSE off leaves the mouse to the terminal (for selecting\n"
    "                  text); unset, a click highlights or runs a tile\n"
    "  KORVALITH_TONES off plays no tones and opens no sound device, on\n"
    "                  plays them; unset, they play except over ssh\n"
    "                  (SSH_CONNECTION set)\n"
    "  TERM, COLORTERM the colours: 24-bit (the exact VGA colours) where\n"
    "                  COLORTERM is truecolor or 24bit or terminfo has RGB\n"
    "                  or Tc, the nearest of 256 where terminfo has 256 or\n"
    "                  more, otherwise the 16 ANSI colours; inside GNU\n"
    "                  screen COLORTERM is not believed\n"
    "\n"
    "Files:\n"
    "  menu.dat        the menu, one entry per line (created empty if missing)\n"
    "  AUTOEXE.BAT     the hand-off file, written on Enter and Esc\n"
    "\n"
    "Exit status: 0 once the hand-off file is written, 1 when the menu could\n"
    "not start (no terminal, or 15 failed starts in a row) or Esc could not\n"
    "write its file, 2 for a wrong option. See korvalith-menu(1) and\n"
    "menu.dat(5).\n";

constexpr int kUsageStatus = 2;

// The messages go out through stdio: the C++ standard streams would set up
// their locale at every start, about 600 kB resident that the menu never
// uses otherwise.
void say(std::FILE* to, const std::string& text) { std::fputs(text.c_str(), to); }

int runKeys() {
    try {
        int status = korv::console::runKeyDump(stdout);
        std::fflush(stdout);
        return status;
    } catch (const korv::console::TerminationRequest& request) {
        std::fflush(stdout);
        korv::console::endBySignal(request.signal);
    } catch (const std::exception& error) {
        say(stderr, std::string("korvalith-menu: ") + error.what() + "\n");
    }
    return korv::kFailureStatus;
}

// Where the session wants the menu: the entry to highlight, and the file
// that takes the entry it ended on.
struct SessionOptions {
    int selectEntry = 0;
    const char* entryFile = nullptr;
};

// The number of the entry the menu ended on, for the session. Nothing is
// lost when it cannot be written: the menu then comes back on entry 1.
void writeEntryFile(const char* name, int entry) {
    if (!name || entry < 1) return;
    if (std::FILE* file = std::fopen(name, "w")) {
        std::fprintf(file, "%d\n", entry);
        std::fclose(file);
    }
}

int runMenu(const SessionOptions& options) {
    std::unique_ptr<korv::console::RealDevices> devices;
    try {
        devices = korv::console::openRealDevices(korv::console::deviceSettingsFromEnvironment());
    } catch (const std::exception& error) {
        say(stderr, std::string("korvalith-menu: ") + error.what() + "\n");
        return korv::kFailureStatus;
    }
    try {
        korv::console::Console console(devices->terminal(), devices->speaker(), devices->runner(),
                                       korv::console::ConsoleSettings{.directory = ".", .screenProgram = korv::kScreenProgram});
        std::string report;
        korv::SessionLink link{.resumeEntry = options.selectEntry, .endedOnEntry = 0};
        int status = korv::runSystem(console, report, link);
        // The report goes out only once the terminal is back in the mode it
        // was found in, so that it reads as plain lines where the shell
        // goes on.
        devices->restore();
        writeEntryFile(options.entryFile, link.endedOnEntry);
        say(stderr, report);
        return status;
    } catch (const korv::console::TerminationRequest& request) {
        devices->restore();
        korv::console::endBySignal(request.signal);
    } catch (const std::exception& error) {
        devices->restore();
        say(stderr, std::string("korvalith-menu: an internal error ended the menu: ") + error.what() + "\n");
    } catch (...) {
        devices->restore();
        say(stderr, "korvalith-menu: an internal error ended the menu.\n");
    }
    return korv::kFailureStatus;
}

// An entry number of the menu: 1 to 60, in digits.
bool parseEntryNumber(const std::string& text, int& entry) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    entry = std::stoi(text);
    return entry >= 1 && entry <= korv::kMaxEntries;
}

int usageError(const std::string& problem) {
    say(stderr, "korvalith-menu: " + problem + "\n" + kUsageLine);
    return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        std::string option = argv[1];
        if (option == "--help" || option == "-h") {
            say(stdout, std::string(kUsageLine) + kDescription);
            return 0;
        }
        if (option == "--version") {
            say(stdout, std::string("korvalith-menu ") + KORVALITH_VERSION + "\n");
            return 0;
        }
        if (option == "--keys") return runKeys();
    }
    SessionOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--select" || option == "--entry-file") {
            if (i + 1 >= argc) return usageError(option + " needs a value");
            std::string value = argv[++i];
            if (option == "--entry-file") {
                if (value.empty()) return usageError("--entry-file needs a file name");
                options.entryFile = argv[i];
            } else if (!parseEntryNumber(value, options.selectEntry)) {
                return usageError("--select needs an entry number from 1 to 60, not " + value);
            }
        } else if (option == "--help" || option == "-h" || option == "--version" || option == "--keys") {
            return usageError(option + " is an option of its own");
        } else {
            return usageError("unknown option " + option);
        }
    }
    return runMenu(options);
}

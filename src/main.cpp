// korvalith-menu: the launcher itself, on the real terminal. It shows the
// menu of menu.dat in the current directory and ends after writing the
// hand-off file that the session loop (korvalith) runs.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/devices/real_devices.h"
#include "control/control.h"

namespace {

constexpr char kUsageLine[] = "usage: korvalith-menu [--help | --version | --keys]\n";

constexpr char kDescription[] =
    "\n"
    "Shows the menu of menu.dat in the current directory as a grid of tiles\n"
    "and ends when an entry is chosen. The arrow keys move the highlight,\n"
    "letters and digits find a title, Enter writes the entry's commands into\n"
    "the hand-off file AUTOEXE.BAT and ends, Esc writes one that only shows a\n"
    "hint and ends, F1 shows help, Insert and Delete add and remove entries.\n"
    "The menu runs no program itself: start it through korvalith, which runs\n"
    "the hand-off file and brings the menu back.\n"
    "\n"
    "Options:\n"
    "  --keys     show each key as the menu receives it (Esc twice ends)\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  KORVALITH_PACE  a factor on every paced wait: unset is 1, 0 never\n"
    "                  waits, 0.1 shows the blanker after one minute\n"
    "  TERM            linux, vt* and dumb get the 16 ANSI colours, every\n"
    "                  other terminal the exact VGA colours\n"
    "\n"
    "Files:\n"
    "  menu.dat        the menu, one entry per line (created empty if missing)\n"
    "  AUTOEXE.BAT     the hand-off file, written on Enter and Esc\n"
    "\n"
    "Exit status: 0 once the hand-off file is written, 1 when the menu could\n"
    "not start (no terminal, or 15 failed starts in a row), 2 for a wrong\n"
    "option. See korvalith-menu(1) and menu.dat(5).\n";

constexpr int kUsageStatus = 2;

int runKeys() {
    try {
        return korv::console::runKeyDump(std::cout);
    } catch (const korv::console::TerminationRequest& request) {
        korv::console::endBySignal(request.signal);
    } catch (const std::exception& error) {
        std::cerr << "korvalith-menu: " << error.what() << "\n";
    }
    return korv::kFailureStatus;
}

int runMenu() {
    std::unique_ptr<korv::console::RealDevices> devices;
    try {
        devices = korv::console::openRealDevices();
    } catch (const std::exception& error) {
        std::cerr << "korvalith-menu: " << error.what() << "\n";
        return korv::kFailureStatus;
    }
    try {
        korv::console::Console console(devices->terminal(), devices->speaker(), devices->runner(),
                                       korv::console::ConsoleSettings{"."});
        std::ostringstream report;
        int status = korv::runSystem(console, report);
        // The report goes out only once the terminal is back in the mode it
        // was found in, so that it reads as plain lines where the shell
        // goes on.
        devices->restore();
        std::cerr << report.str();
        return status;
    } catch (const korv::console::TerminationRequest& request) {
        devices->restore();
        korv::console::endBySignal(request.signal);
    } catch (const std::exception& error) {
        devices->restore();
        std::cerr << "korvalith-menu: an internal error ended the menu: " << error.what() << "\n";
    } catch (...) {
        devices->restore();
        std::cerr << "korvalith-menu: an internal error ended the menu.\n";
    }
    return korv::kFailureStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << kUsageLine;
        return kUsageStatus;
    }
    if (argc == 2) {
        std::string option = argv[1];
        if (option == "--help" || option == "-h") {
            std::cout << kUsageLine << kDescription;
            return 0;
        }
        if (option == "--version") {
            std::cout << "korvalith-menu " << KORVALITH_VERSION << "\n";
            return 0;
        }
        if (option == "--keys") return runKeys();
        std::cerr << "korvalith-menu: unknown option " << option << "\n" << kUsageLine;
        return kUsageStatus;
    }
    return runMenu();
}

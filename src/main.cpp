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

constexpr char kUsage[] =
    "usage: korvalith-menu [--help | --version | --keys]\n"
    "\n"
    "Shows the menu of menu.dat in the current directory as a grid of tiles.\n"
    "The arrow keys move the highlight, typed letters find a title, Enter\n"
    "writes the entry's commands into AUTOEXE.BAT and ends, Esc ends; F1 shows\n"
    "help, Insert and Delete edit the menu. Run it through korvalith, which\n"
    "runs the hand-off file and brings the menu back.\n"
    "\n"
    "  --keys     show each key as the menu receives it (Esc twice ends)\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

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
        std::cerr << "usage: korvalith-menu [--help | --version | --keys]\n";
        return kUsageStatus;
    }
    if (argc == 2) {
        std::string option = argv[1];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--version") {
            std::cout << "korvalith-menu " << KORVALITH_VERSION << "\n";
            return 0;
        }
        if (option == "--keys") return runKeys();
        std::cerr << "korvalith-menu: unknown option " << option << "\n"
                  << "usage: korvalith-menu [--help | --version | --keys]\n";
        return kUsageStatus;
    }
    return runMenu();
}

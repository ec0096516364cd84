// korvscrn: paints the backdrop the menu is drawn on. The menu runs it
// through the shell while the terminal is handed back (cooked mode) and
// draws its tiles over the result without clearing the screen.
//
// The drawing covers the terminal's top-left 80 x 25 cells, or what fits: a
// title bar on row 1, a blue backdrop under the grid (rows 3..16) and the
// dialogs (rows 8..23), and a bar of key hints on row 25 where the terminal
// has one below row 24. It changes no terminal mode, writes nothing but the
// drawing, in one write, and never makes the terminal scroll.
#include <cerrno>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/colours.h"
#include "console/locale.h"
#include "console/terminal_description.h"
#include "console/write_all.h"
#include "korvscrn/backdrop.h"

namespace {

using korv::korvscrn::Size;

constexpr char kUsageLine[] = "usage: korvscrn [--help | --version]\n";

constexpr char kDescription[] =
    "\n"
    "Paints the backdrop that korvalith-menu draws its tiles on: a title bar\n"
    "with the current folder, a blue backdrop and a bar of key hints, over\n"
    "the top-left 80 x 25 cells of the terminal or what fits of them. The\n"
    "menu runs it at every start; it changes no terminal mode and never makes\n"
    "the terminal scroll.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  TERM, COLORTERM  the colours: 24-bit (the exact VGA colours) where\n"
    "                   COLORTERM is truecolor or 24bit or terminfo has RGB\n"
    "                   or Tc, the nearest of 256 where terminfo has 256 or\n"
    "                   more, otherwise the 16 ANSI colours; inside GNU\n"
    "                   screen COLORTERM is not believed\n"
    "  HOME             shown as ~ in the folder on the title bar\n"
    "\n"
    "Exit status: 0 when the backdrop was written, 1 when standard output\n"
    "could not take it, 2 for a wrong option. See korvscrn(1).\n";

constexpr int kUsageStatus = 2;

// A terminal that does not tell its size is taken to be 80 x 25.
Size terminalSize() {
    Size size;
    winsize window{};
    for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
        if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
            size.rows = window.ws_row;
            size.columns = window.ws_col;
            break;
        }
    return size;
}

// The folder whose menu.dat is shown, with the home folder as ~.
std::string folderName() {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return {};
    std::string folder = buffer;
    const char* home = std::getenv("HOME");
    std::string_view homeView = home ? home : "";
    if (homeView.size() > 1 && folder.compare(0, homeView.size(), homeView) == 0 &&
        (folder.size() == homeView.size() || folder[homeView.size()] == '/'))
        folder = "~" + folder.substr(homeView.size());
    return folder;
}

bool writeAll(int fd, const std::string& bytes) { return korv::console::writeAll(fd, bytes) == bytes.size(); }

int usageError() {
    writeAll(STDERR_FILENO, kUsageLine);
    return kUsageStatus;
}

enum Option : int { kHelp = 1000, kVersion };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    // getopt_long reports a wrong option under argv[0]: the program's own
    // name, not the path it was started by.
    char programName[] = "korvscrn";
    if (argc > 0) argv[0] = programName;
    bool help = false, version = false;
    for (int got; (got = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1;) {
        if (got == 'h' || got == kHelp)
            help = true;
        else if (got == kVersion)
            version = true;
        else
            return usageError();  // getopt_long has said what was wrong
    }
    if (optind < argc) {
        writeAll(STDERR_FILENO, std::string("korvscrn: unexpected argument ") + argv[optind] + "\n");
        return usageError();
    }
    if (help) return writeAll(STDOUT_FILENO, std::string(kUsageLine) + kDescription) ? 0 : 1;
    if (version) return writeAll(STDOUT_FILENO, std::string("korvscrn ") + KORVALITH_VERSION + "\n") ? 0 : 1;
    const char* term = std::getenv("TERM");
    const korv::console::TerminalDescription terminal = korv::console::describeTerminal(term ? term : "");
    std::string bytes = korv::korvscrn::paintBackdrop(korv::console::colourModeFromEnvironment(terminal),
                                                      terminalSize(), folderName(), korv::console::localeIsUtf8(),
                                                      nullptr, terminal.erasesInBackground);
    return writeAll(STDOUT_FILENO, bytes) ? 0 : 1;
}

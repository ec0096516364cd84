// korvalith-menu: the launcher itself, on the real terminal. It shows the
// menu of menu.dat in the current directory and ends after writing the
// hand-off file that the session loop (korvalith) runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/devices/real_devices.h"
#include "control/control.h"

namespace {

constexpr char kUsageLine[] =
    "usage: korvalith-menu [--select N] [--entry-file FILE] [--hand-off-folder DIR] [--restricted] |\n"
    "       --keys | --help | --version\n";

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
    "  --hand-off-folder DIR\n"
    "                      write the hand-off file into DIR, a folder of your\n"
    "                      own that no one else may write (the session's\n"
    "                      private folder), not into the menu's folder\n"
    "  --restricted        the menu of a shared account: Insert and Delete\n"
    "                      change nothing, and the text typed for a title\n"
    "                      with a hyphen is handed off as one quoted word\n"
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
    "  KORVALITH_BLINK off shows the highlight steady\n"
    "  KORVALITH_SCREEN_READER on: the cursor stands on the highlighted title\n"
    "                  and nothing blinks, for a screen reader\n"
    "  KORVALITH_BLANKER off: no blanker; a number: the minutes before it\n"
    "                  (unset: ten)\n"
    "  TERM, COLORTERM the terminal's type, which must place the cursor, and\n"
    "                  the colours: 24-bit (the exact VGA colours) where\n"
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
    "not start (no terminal it can draw on, or 15 failed starts in a row) or\n"
    "Esc could not write its file, 2 for a wrong option. See\n"
    "korvalith-menu(1) and menu.dat(5).\n";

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
    std::string handOffFolder;
    bool restricted = false;
};

// Why the folder `name` may not take the hand-off file, whose commands the
// session runs: it must be a folder of the user's own that no other user
// may write; nothing when it may.
std::optional<std::string> handOffFolderRefusal(const char* name) {
    struct stat info{};
    if (::stat(name, &info) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return std::string("is not a folder");
    if (info.st_uid != ::geteuid()) return std::string("belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return std::string("may be written by other users");
    return std::nullopt;
}

// Why `info`, the file the entry file names, may not take the entry: it
// must be a regular file of the user's own, not the menu; nothing when it
// may.
std::optional<std::string> entryFileRefusal(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "is a symbolic link";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    if (info.st_uid != ::geteuid()) return "is not yours";
    // The menu is menu.dat here, by any spelling.
    std::optional<std::string> refusal;
    if (DIR* folder = ::opendir(".")) {
        while (const dirent* entry = ::readdir(folder)) {
            struct stat menu{};
            if (::strcasecmp(entry->d_name, "menu.dat") == 0 && ::stat(entry->d_name, &menu) == 0 &&
                menu.st_dev == info.st_dev && menu.st_ino == info.st_ino)
                refusal = "is the menu";
        }
        ::closedir(folder);
    }
    return refusal;
}

// The same for the name, before the menu runs: a name that does not exist
// yet is made at the end.
std::optional<std::string> entryFileRefusal(const char* name) {
    struct stat info{};
    if (::lstat(name, &info) != 0) return errno == ENOENT ? std::nullopt : std::optional(std::string(std::strerror(errno)));
    return entryFileRefusal(info);
}

// The number of the entry the menu ended on, for the session. Nothing is
// lost when it cannot be written: the menu then comes back on entry 1. It
// is opened without following a link and without waiting (a FIFO nobody
// reads), and written only where it is still a file that may take it.
void writeEntryFile(const char* name, int entry) {
    if (!name || entry < 1) return;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && !entryFileRefusal(info) && ::ftruncate(fd, 0) == 0) {
        const std::string text = std::to_string(entry) + "\n";
        [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
    }
    ::close(fd);
}

int runMenu(const SessionOptions& options) {
    std::unique_ptr<korv::console::RealDevices> devices;
    try {
        korv::console::DeviceSettings settings = korv::console::deviceSettingsFromEnvironment();
        settings.drawsOnStandardOutput = true;
        devices = korv::console::openRealDevices(settings);
    } catch (const std::exception& error) {
        say(stderr, std::string("korvalith-menu: ") + error.what() + "\n");
        return korv::kFailureStatus;
    }
    try {
        const korv::console::ConsoleSettings consoleSettings{
            .directory = ".",
            .screenProgram = korv::kScreenProgram,
            .journalFolder = korv::console::stateFolderFromEnvironment()};
        korv::console::Console console(devices->terminal(), devices->speaker(), devices->runner(), consoleSettings);
        std::string report;
        korv::SessionLink link{.resumeEntry = options.selectEntry};
        korv::RunSettings settings;
        settings.handOffFolder = options.handOffFolder;
        settings.screenReader = korv::console::screenReaderFromEnvironment();
        settings.restricted = options.restricted;
        if (auto minutes = korv::console::blankerMinutesFromEnvironment())
            settings.idleLimit = *minutes == 0 ? 0 : korv::idleLimitForMinutes(*minutes, consoleSettings.pollPace);
        int status = korv::runSystem(console, report, link, settings);
        // The report goes out only once the terminal is back in the mode it
        // was found in, so that it reads as plain lines where the shell
        // goes on.
        devices->restore();
        writeEntryFile(options.entryFile, link.endedOnEntry);
        say(stderr, report);
        // Without the session nothing runs the hand-off file: the user is
        // told where the commands went.
        if (status == 0 && link.launched && !options.entryFile)
            say(stderr, "korvalith-menu: the entry's commands are in AUTOEXE.BAT here; korvalith, the session, runs them "
                        "and brings the menu back\n");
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
    if (!problem.empty()) say(stderr, "korvalith-menu: " + problem + "\n");
    say(stderr, kUsageLine);
    return kUsageStatus;
}

// Text for the user on standard output, ending the program: 0 once it is
// all written, 1 when standard output could not take it (a full disk, a
// closed pipe).
int answer(const std::string& text) {
    say(stdout, text);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : korv::kFailureStatus;
}

enum Option : int { kSelect = 1000, kEntryFile, kHandOffFolder, kRestricted, kKeys, kHelp, kVersion };

constexpr option kLongOptions[] = {
    {"select", required_argument, nullptr, kSelect},
    {"entry-file", required_argument, nullptr, kEntryFile},
    {"hand-off-folder", required_argument, nullptr, kHandOffFolder},
    {"restricted", no_argument, nullptr, kRestricted},
    {"keys", no_argument, nullptr, kKeys},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    // getopt_long names the program by argv[0] in what it reports (an
    // unknown or ambiguous option, a missing value): by its own name, not
    // the path it was started by.
    char programName[] = "korvalith-menu";
    if (argc > 0) argv[0] = programName;
    SessionOptions options;
    bool keys = false, help = false, version = false, sessionOption = false;
    for (int got; (got = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1;) {
        switch (got) {
        case kSelect:
            if (!parseEntryNumber(optarg, options.selectEntry))
                return usageError(std::string("--select needs an entry number from 1 to 60, not ") + optarg);
            sessionOption = true;
            break;
        case kEntryFile:
            if (!*optarg) return usageError("--entry-file needs a file name");
            if (auto why = entryFileRefusal(optarg))
                return usageError(std::string("--entry-file must name a file of your own other than the menu: ") + optarg +
                                  " " + *why);
            options.entryFile = optarg;
            sessionOption = true;
            break;
        case kHandOffFolder:
            if (!*optarg) return usageError("--hand-off-folder needs a folder");
            if (auto why = handOffFolderRefusal(optarg))
                return usageError(std::string("--hand-off-folder must name a folder of your own that only you may "
                                              "write: ") + optarg + " " + *why);
            options.handOffFolder = std::filesystem::absolute(optarg).lexically_normal().string();
            sessionOption = true;
            break;
        case kRestricted:
            options.restricted = true;
            sessionOption = true;
            break;
        case kKeys: keys = true; break;
        case 'h':
        case kHelp: help = true; break;
        case kVersion: version = true; break;
        default: return usageError("");  // getopt_long has said what was wrong
        }
    }
    if (optind < argc) return usageError(std::string("unexpected argument ") + argv[optind]);
    if (help) return answer(std::string(kUsageLine) + kDescription);
    if (version) return answer(std::string("korvalith-menu ") + KORVALITH_VERSION + "\n");
    if (keys) return sessionOption ? usageError("--keys is an option of its own") : runKeys();
    return runMenu(options);
}

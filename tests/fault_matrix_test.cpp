// The faults a real user meets, one row each, against the real program in a
// pty read back by libvterm: files that are not what the menu expects, a
// full file system, a folder that goes away, a screen program that
// misbehaves, signals, a terminal that shrinks, and keyboard input that is
// too much or not keys at all. For each: what the user sees, how the
// program ends, that the terminal comes back as it was found, and that no
// byte of menu.dat is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/probe_job.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kMenu = "Alpha,echo a\r\nBeta,echo b\r\nGamma,echo c\r\n";
const std::string kNotice = "FATAL ERROR! Please check file locations and paths for possible errors..";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

termios modesOf(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return modes;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Rights do not stop the superuser: rows about them run the program as
// nobody when the tests run as root.
bool asRoot() { return ::geteuid() == 0; }

// Gives a row's file to another user; a row whose file stayed the
// superuser's would try another case than it names.
void giveTo(const fs::path& path, uid_t owner, gid_t group) {
    if (::chown(path.c_str(), owner, group) != 0) ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
}

// A small file system of its own that is full, in a mount namespace of the
// program's own; the tests need no rights for it, where the kernel lets a
// user have a namespace.
bool fullFileSystemsWork() {
    static const bool works = std::system("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp' "
                                          ">/dev/null 2>&1") == 0;
    return works;
}

std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Options {
    bool asNobody = false;     // run the program as nobody when root
    bool fullDisk = false;     // the folder is a full file system of its own
    std::string screenProgram; // the body of a stand-in korvscrn; "none": no korvscrn
    bool session = false;      // the session loop around the menu
    std::string groups;        // as nobody: the groups nobody is a member of ("100"), none when empty
    std::string folderName = "menu folder";
    fs::path folder;           // the folder of another run, for a second menu on its menu.dat
    fs::path stateFolder;      // XDG_STATE_HOME; the run's own when empty
    std::string under;         // a command the menu runs under ("strace ..."), none when empty
    std::vector<std::string> environment;  // more of the program's environment ("NAME=value")
};

Options nobody() {
    Options options;
    options.asNobody = true;
    return options;
}
Options onAFullDisk() {
    Options options;
    options.fullDisk = true;
    return options;
}
Options withScreenProgram(std::string body) {
    Options options;
    options.screenProgram = std::move(body);
    return options;
}
Options inASession() {
    Options options;
    options.session = true;
    return options;
}

// One run of the program in a fresh folder with the three-entry menu (or
// what the row puts there).
class Run {
public:
    explicit Run(const std::function<void(const fs::path&)>& prepare = {}, Options options = {})
        : pty(25, 80), vt(25, 80), found_(modesOf(pty.slave())) {
        if (options.folder.empty()) {
            dir_ = home_.path() / options.folderName;
            fs::create_directories(dir_);
            if (options.asNobody && asRoot())
                for (const fs::path& p : {home_.path(), dir_, side()}) fs::permissions(p, fs::perms::all);
            writeAll(dir_ / "menu.dat", kMenu);
        } else {
            dir_ = options.folder;
            if (options.asNobody && asRoot())
                for (const fs::path& p : {home_.path(), side()}) fs::permissions(p, fs::perms::all);
        }
        if (prepare) prepare(dir_);
        start(options);
    }

    const fs::path& dir() const { return dir_; }
    const fs::path& side() const { return side_.path(); }
    pid_t pid() const { return job->pid(); }

    // Feeds the output byte by byte until `shown` holds of the screen, so
    // that a screen that stands for a moment is still seen; false when
    // `limit` passes first.
    bool until(const std::function<bool(const VirtualScreen&)>& shown, milliseconds limit = milliseconds(10'000)) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            while (fed_ < pending_.size()) {
                vt.feed(std::string_view(pending_).substr(fed_++, 1));
                if (shown(vt)) return true;
            }
            if (Clock::now() > deadline) return false;
            pending_ = pty.take(milliseconds(1), milliseconds(20));
            output_ += pending_;
            fed_ = 0;
            // A screen that stands with nothing more coming (no blink) is
            // looked at as it stands.
            if (pending_.empty() && shown(vt)) return true;
        }
    }
    bool showsText(int row, const std::string& text, milliseconds limit = milliseconds(10'000)) {
        return until([&](const VirtualScreen& v) { return rowText(v, row).find(text) != std::string::npos; }, limit);
    }
    bool menuShown(milliseconds limit = milliseconds(10'000)) {
        return until([](const VirtualScreen& v) { return cells(v, 4, 3, 6) == "Beta" && cells(v, 5, 3, 7) == "Gamma"; },
                     limit);
    }
    // The menu drawn and its trapped keys switched on, which follows the
    // first highlight within a moment.
    bool menuReady() {
        bool ready = until([](const VirtualScreen& v) {
            return cells(v, 4, 3, 6) == "Beta" && cells(v, 5, 3, 7) == "Gamma" && !highlightedAt(v, 4, 3) &&
                   highlightedAt(v, 3, 3);
        });
        std::this_thread::sleep_for(milliseconds(200));
        return ready;
    }
    static bool highlightedAt(const VirtualScreen& v, int row, int column) {
        const ShownColour& bg = v.cell(row, column).bg;
        return bg.rgb && bg.red == 0 && bg.green == 0 && bg.blue == 0;
    }
    // The notice with its cause below it; the file's name in either case,
    // as the loader may name menu.dat by either spelling.
    bool noticeShown(const std::string& cause, milliseconds limit = milliseconds(10'000)) {
        return until(
            [&](const VirtualScreen& v) {
                return rowText(v, 1).starts_with(kNotice) && lower(rowText(v, 2)).find(lower(cause)) != std::string::npos;
            },
            limit);
    }
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // The wait status once the program has ended, the output read to its end.
    std::optional<int> end(milliseconds limit = milliseconds(20'000)) {
        auto status = job->waitForEnd(limit);
        until([](const VirtualScreen&) { return false; }, milliseconds(50));
        return status;
    }
    bool endsWith(int exitStatus, milliseconds limit = milliseconds(20'000)) {
        auto status = end(limit);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == exitStatus;
    }
    bool endsBy(int signal, milliseconds limit = milliseconds(20'000)) {
        auto status = end(limit);
        // Through the shell that reports it as 128 + the signal.
        return status && ((WIFSIGNALED(*status) && WTERMSIG(*status) == signal) ||
                          (WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal));
    }
    bool terminalAsFound() { return sameModes(modesOf(pty.slave()), found_); }
    // Every byte the run has written to the terminal so far.
    const std::string& output() const { return output_; }
    // Bytes typed on the terminal that no program has read.
    int unread() const {
        int waiting = -1;
        ::ioctl(pty.slave(), FIONREAD, &waiting);
        return waiting;
    }
    std::string report() const { return readAll(side() / "report"); }
    // The user's state folder, where a rewrite in place keeps its journal.
    const fs::path& stateFolder() const { return stateFolder_; }
    // menu.dat as it is now: in a full file system of its own, as the run
    // left it when it ended.
    std::string menuFile() const { return fullDisk_ ? readAll(side() / "menu.dat") : readAll(dir_ / "menu.dat"); }

    // The menu program itself, inside the shell that started it.
    pid_t menuPid() const {
        for (int tries = 0; tries < 200; ++tries) {
            for (const auto& entry : fs::directory_iterator("/proc")) {
                std::string name = entry.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::string comm = readAll(entry.path() / "comm");
                if (comm != "korvalith-menu\n") continue;
                std::string stat = readAll(entry.path() / "stat");
                // Of this run: in the session of the run's shell.
                std::istringstream fields(stat.substr(stat.rfind(')') + 2));
                std::string state;
                long ppid = 0, group = 0, session = 0;
                fields >> state >> ppid >> group >> session;
                if (session == ::getsid(job->pid())) return static_cast<pid_t>(std::stol(name));
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return -1;
    }

    static std::string rowText(const VirtualScreen& v, int row) { return toUtf8(v.rowText(row, 1, 80)); }
    static std::string cells(const VirtualScreen& v, int row, int from, int to) {
        return toUtf8(v.rowText(row, from, to));
    }
    std::string screen() const {
        std::string all = "the screen:\n";
        for (int row = 1; row <= 25; ++row) all += rowText(vt, row) + "\n";
        return all;
    }

    Pty pty;
    VirtualScreen vt;
    std::unique_ptr<PtyJob> job;

private:
    void start(const Options& options) {
        fullDisk_ = options.fullDisk;
        fs::path bin = KORV_BIN_DIR;
        if (options.asNobody && asRoot()) bin = programsForNobody();
        std::string path = bin.string() + ":/usr/bin:/bin";
        if (!options.screenProgram.empty()) {
            fs::path stand = side() / "stand-in";
            fs::create_directories(stand);
            if (options.screenProgram != "none") {
                writeAll(stand / "korvscrn", "#!/bin/sh\n" + options.screenProgram + "\n");
                fs::permissions(stand / "korvscrn", fs::perms::all);
            }
            path = stand.string() + ":/usr/bin:/bin";
        }
        std::string program = options.session ? shellWord((bin / "korvalith").string()) + " ."
                                              : options.under + " " + shellWord((bin / "korvalith-menu").string());
        stateFolder_ = options.stateFolder.empty() ? side() / "state" : options.stateFolder;
        std::string report = shellWord((side() / "report").string());
        std::string script;
        if (options.fullDisk) {
            // The menu is copied in before the file system is filled, and
            // copied out when the run ends.
            std::string saved = shellWord((side() / "menu.dat").string());
            script = "cp " + shellWord((dir_ / "menu.dat").string()) + " " + saved +
                     " && mount -t tmpfs -o size=64k tmpfs " + shellWord(dir_.string()) + " && cd " +
                     shellWord(dir_.string()) + " && cp " + saved +
                     " menu.dat && (cat /dev/zero > filler) 2>/dev/null; " + program + " 2>" + report +
                     "; s=$?; cp menu.dat " + saved + "; exit $s";
            script = "exec unshare -rm sh -c " + shellWord(script);
        } else {
            script = "cd " + shellWord(dir_.string()) + " && " + (options.session ? "" : "exec ") + program + " 2>" + report;
        }
        std::vector<std::string> argv = {"/bin/sh", "-c", script};
        if (options.asNobody && asRoot()) {
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                       options.groups.empty() ? "--clear-groups" : "--groups=" + options.groups});
        }
        std::vector<std::string> environment = {"PATH=" + path, "TERM=xterm-256color",
                                                "COLORTERM=truecolor", "LANG=C.UTF-8",
                                                "KORVALITH_PACE=0.05", "SHELL=/bin/sh", "ENV=",
                                                "XDG_STATE_HOME=" + stateFolder_.string()};
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        job = std::make_unique<PtyJob>(pty, argv, environment);
    }

    // The build's folder may lie where only its owner can reach it (a
    // checkout in a private temporary folder): nobody runs copies of the
    // programs, kept in the row's own open folder.
    fs::path programsForNobody() {
        fs::path bin = home_.path() / "programs";
        fs::create_directories(bin);
        for (const char* name : {"korvalith", "korvalith-menu", "korvscrn"})
            fs::copy_file(fs::path(KORV_BIN_DIR) / name, bin / name, fs::copy_options::overwrite_existing);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        return bin;
    }

    TempDir home_;
    TempDir side_;
    fs::path dir_;
    fs::path stateFolder_;
    bool fullDisk_ = false;
    std::size_t fed_ = 0;
    std::string pending_;
    std::string output_;
    termios found_;
};

// ------------------------------------------------------------------ the table

struct Fault {
    const char* name;
    std::function<void()> run;  // the row, with its own expectations
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) { return out << fault.name; }

const std::string kGreyInsert = "\x1b[2~", kGreyDelete = "\x1b[3~", kDown = "\x1b[B";

// The rows that end with the report after the fifteen tries: the notice
// with its cause, status 1, the terminal as found, the cause on the report.
void endsAfterTheTries(Run& run, const std::string& cause) {
    EXPECT_TRUE(run.noticeShown(cause)) << run.screen();
    EXPECT_TRUE(run.endsWith(1)) << run.screen();
    EXPECT_TRUE(run.terminalAsFound());
    EXPECT_NE(run.report().find("Korvalith could not start: "), std::string::npos) << run.report();
    EXPECT_NE(Run::lower(run.report()).find(Run::lower(cause)), std::string::npos) << run.report();
}

// Enter fails and the menu comes back; Esc then ends it with the cause.
void enterRecoversEscLeaves(Run& run, const std::string& cause) {
    ASSERT_TRUE(run.menuShown()) << run.screen();
    run.pty.type("\r");
    EXPECT_TRUE(run.noticeShown(cause)) << run.screen();
    EXPECT_TRUE(run.menuShown()) << "the menu did not come back; " << run.screen();
    run.pty.type("\x1b");
    EXPECT_TRUE(run.endsWith(1)) << run.screen();
    EXPECT_TRUE(run.terminalAsFound());
    EXPECT_NE(run.report().find("Korvalith ended without its hand-off file: "), std::string::npos) << run.report();
    EXPECT_EQ(run.menuFile(), kMenu);
}

// The menu shows, Esc ends it with status 0 and its hand-off file.
void showsAndLeaves(Run& run, milliseconds limit = milliseconds(10'000)) {
    ASSERT_TRUE(run.menuShown(limit)) << run.screen();
    run.pty.type("\x1b");
    EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
    EXPECT_TRUE(run.terminalAsFound());
    EXPECT_EQ(readAll(run.dir() / "autoexe.bat"), "cls\r\necho Type X to return to Main Menu\r\n");
    EXPECT_EQ(run.menuFile(), kMenu);
}

// The processor time a process has used so far, user and system.
std::chrono::duration<double> cpuTime(pid_t pid) {
    std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // utime and stime are fields 14 and 15; the first after the name is 3.
    for (int n = 3; n < 14; ++n) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::duration<double>(static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The number of entries whose tile shows the highlight (black behind the
// title, where plain titles have light grey).
int highlighted(const VirtualScreen& vt, int entries) {
    int count = 0;
    for (int n = 1; n <= entries; ++n) {
        int row = 3 + (n - 1) % 12, column = 3 + 16 * ((n - 1) / 12);
        const ShownColour& bg = vt.cell(row, column).bg;
        if (bg.rgb && bg.red == 0 && bg.green == 0 && bg.blue == 0) ++count;
    }
    return count;
}

std::string numberedMenu(int entries) {
    std::string bytes;
    for (int n = 1; n <= entries; ++n) bytes += "Entry " + std::to_string(n) + ",echo " + std::to_string(n) + "\r\n";
    return bytes;
}


// ------------------------------------------------------------------ edits

// The title shown at entry n's place, without the blanks that fill it.
std::string titleAt(const VirtualScreen& v, int n) {
    int row = 3 + (n - 1) % 12, column = 3 + 16 * ((n - 1) / 12);
    std::string title = Run::cells(v, row, column, column + 11);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return title;
}

// The grid shows these titles, in order, and nothing after them.
// ... with entry `highlighted` highlighted (0: any of them).
bool gridShows(Run& run, const std::vector<std::string>& titles, int highlighted = 1) {
    return run.until([&](const VirtualScreen& v) {
        for (std::size_t n = 1; n <= titles.size(); ++n)
            if (titleAt(v, static_cast<int>(n)) != titles[n - 1]) return false;
        // The place after the last shows no title, only the edge of a tile.
        std::string after = titleAt(v, static_cast<int>(titles.size()) + 1);
        if (std::any_of(after.begin(), after.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            return false;
        if (highlighted != 0) return Run::highlightedAt(v, 3 + (highlighted - 1) % 12, 3 + 16 * ((highlighted - 1) / 12));
        for (int n = 1; n <= static_cast<int>(titles.size()); ++n)
            if (Run::highlightedAt(v, 3 + (n - 1) % 12, 3 + 16 * ((n - 1) / 12))) return true;
        return false;
    });
}

// Opens the delete dialog on the highlighted entry and types "y", short of
// the Enter that writes the menu.
void askToDelete(Run& run) {
    run.pty.type(kGreyDelete);
    ASSERT_TRUE(run.showsText(18, "Delete Menu Entry:")) << run.screen();
    run.pty.type("y");
    ASSERT_TRUE(run.showsText(20, "<Y/N>? y")) << run.screen();
}

// Fills in the insert dialog before the highlighted entry (a title, one
// command, no return marker), short of the last Enter.
void askToInsert(Run& run, const std::string& title, const std::string& command) {
    run.pty.type(kGreyInsert);
    ASSERT_TRUE(run.showsText(18, "Insert Menu Entry prior to:")) << run.screen();
    run.pty.type("y\r");
    ASSERT_TRUE(run.showsText(9, "Title? ")) << run.screen();
    run.pty.type(title + "\r");
    ASSERT_TRUE(run.showsText(11, "Next Command? ")) << run.screen();
    run.pty.type(command + "\r");
    ASSERT_TRUE(run.showsText(12, "Next Command? ")) << run.screen();
    run.pty.type("\r");
    ASSERT_TRUE(run.showsText(15, "done <Y/n>? ")) << run.screen();
    run.pty.type("n");
    ASSERT_TRUE(run.showsText(15, "done <Y/n>? n")) << run.screen();
}

// The line an inserted entry is written as.
std::string insertedLine(std::string title, const std::string& command) {
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    title.resize(12, ' ');
    return title + "," + command + "\r\n";
}

// Deletes Alpha, the entry highlighted at the start, and ends with Esc: the
// menu shows Beta and Gamma, the terminal as found. Esc ends with status 0,
// or 1 where its own hand-off file cannot be written.
void deleteAlphaAndLeave(Run& run, int status = 0) {
    ASSERT_TRUE(run.menuReady()) << run.screen();
    askToDelete(run);
    run.pty.type("\r");
    EXPECT_TRUE(gridShows(run, {"Beta", "Gamma"})) << run.screen();
    run.pty.type("\x1b");
    EXPECT_TRUE(run.endsWith(status)) << run.screen() << run.report();
    EXPECT_TRUE(run.terminalAsFound());
}

const std::string kAlphaDeleted = "Beta,echo b\r\nGamma,echo c\r\n";

struct stat statOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::string attribute(const fs::path& path, const char* name) {
    char value[512];
    ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(size));
}


// Recorded answers to the start-up's questions (the alternate-screen
// setting, the cursor's shape by DECRQSS, DA1): xterm with a steady bar,
// st (DA1 alone), and a terminal that answers nothing.
struct RecordedTerminal {
    const char* what;
    std::string answers;
    std::string shapeUndo;  // what puts its cursor back, where it said
};
const RecordedTerminal kRecordedTerminals[] = {
    {"xterm", "\x1b[?1036;2$y\x1bP1$r6 q\x1b\\\x1b[?64;1;2;6;22c", "\x1b[6 q"},
    {"st, DA1 alone", "\x1b[?62;22c", ""},
    {"a terminal that never answers", "", ""},
};

// The cursor shapes (DECSCUSR) the run has written, in order.
std::vector<std::string> shapesWritten(const std::string& output) {
    std::vector<std::string> shapes;
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 1))
        if (at + 5 < output.size() + 1 && output.compare(at + 3, 2, " q") == 0 && output[at + 2] >= '0' &&
            output[at + 2] <= '6')
            shapes.push_back(output.substr(at, 5));
    return shapes;
}

// Whether the run has asked the terminal its start-up questions.
bool asked(Run& run) {
    return run.until([&](const VirtualScreen&) { return run.output().find("\x1b[c") != std::string::npos; });
}

// The cursor as the terminal had it: changed only where it said what it
// was, and then put back as it said.
void cursorShapeAsReported(const RecordedTerminal& t, const std::string& output) {
    std::vector<std::string> shapes = shapesWritten(output);
    if (t.shapeUndo.empty()) {
        EXPECT_TRUE(shapes.empty()) << ::testing::PrintToString(shapes);
    } else if (!shapes.empty()) {
        EXPECT_EQ(shapes.back(), t.shapeUndo) << ::testing::PrintToString(shapes);
    }
}

const Fault kFaults[] = {
    // ---------------------------------------------------------- menu.dat
    {"menu.dat is a directory",
     [] {
         Run run([](const fs::path& d) {
             fs::remove(d / "menu.dat");
             fs::create_directory(d / "menu.dat");
         });
         endsAfterTheTries(run, "could not be opened: Is a directory");
         EXPECT_TRUE(fs::is_directory(run.dir() / "menu.dat"));
     }},
    {"menu.dat is unreadable",
     [] {
         Run run([](const fs::path& d) { fs::permissions(d / "menu.dat", fs::perms::none); }, nobody());
         endsAfterTheTries(run, "could not be opened: Permission denied");
         fs::permissions(run.dir() / "menu.dat", fs::perms::owner_read);
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"menu.dat is a broken symbolic link",
     [] {
         Run run([](const fs::path& d) {
             fs::remove(d / "menu.dat");
             fs::create_symlink(d / "elsewhere" / "menu.dat", d / "menu.dat");
         });
         endsAfterTheTries(run, "could not be opened: No such file or directory");
         EXPECT_FALSE(fs::exists(run.dir() / "elsewhere")) << "something was created where the link points";
     }},
    {"menu.dat is a FIFO, and SIGTERM during the notices",
     [] {
         Run run([](const fs::path& d) {
             fs::remove(d / "menu.dat");
             ::mkfifo((d / "menu.dat").c_str(), 0600);
         });
         EXPECT_TRUE(run.noticeShown("menu.dat is not a regular file: it is a FIFO")) << run.screen();
         ::kill(run.pid(), SIGTERM);
         EXPECT_TRUE(run.endsBy(SIGTERM, milliseconds(5000))) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
     }},
    {"menu.dat is read-only",
     [] {
         Run run([](const fs::path& d) { fs::permissions(d / "menu.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
                 nobody());
         showsAndLeaves(run);
     }},

    // ---------------------------------------------------------- the hand-off file
    {"AUTOEXE.BAT is a directory",
     [] {
         Run run([](const fs::path& d) { fs::create_directory(d / "AUTOEXE.BAT"); });
         enterRecoversEscLeaves(run, "AUTOEXE.BAT could not be opened: Is a directory");
     }},
    {"AUTOEXE.BAT is read-only",
     [] {
         Run run(
             [](const fs::path& d) {
                 writeAll(d / "AUTOEXE.BAT", "echo old\r\n");
                 fs::permissions(d / "AUTOEXE.BAT", fs::perms::owner_read | fs::perms::others_read);
             },
             nobody());
         enterRecoversEscLeaves(run, "AUTOEXE.BAT could not be opened: Permission denied");
         EXPECT_EQ(readAll(run.dir() / "AUTOEXE.BAT"), "echo old\r\n");
     }},
    {"the folder is read-only",
     [] {
         Run run([](const fs::path& d) { fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec); },
                 nobody());
         enterRecoversEscLeaves(run, "could not be opened: Permission denied");
         fs::permissions(run.dir(), fs::perms::owner_all);
     }},
    {"menu.dat and AUTOEXE.BAT on a full file system",
     [] {
         if (!fullFileSystemsWork()) GTEST_SKIP() << "no mount namespace for a full file system here";
         Run run({}, onAFullDisk());
         enterRecoversEscLeaves(run, "AUTOEXE.BAT could not be written: No space left on device");
     }},
    {"the working folder is removed while the menu runs",
     [] {
         Run run;
         ASSERT_TRUE(run.menuShown()) << run.screen();
         fs::remove_all(run.dir());
         run.pty.type("\r");
         std::string cause = "the folder " + run.dir().string() + " has been removed";
         EXPECT_TRUE(run.noticeShown(cause)) << run.screen();
         EXPECT_TRUE(run.endsWith(1)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_NE(run.report().find(cause), std::string::npos) << run.report();
     }},

    // ---------------------------------------------------------- the screen program
    {"korvscrn is missing", [] {
         Run run({}, withScreenProgram("none"));
         showsAndLeaves(run);
     }},
    {"korvscrn fails", [] {
         Run run({}, withScreenProgram("echo 'korvscrn: broken' >&2; exit 3"));
         showsAndLeaves(run);
     }},
    {"korvscrn hangs for two seconds", [] {
         Run run({}, withScreenProgram("sleep 2"));
         showsAndLeaves(run, milliseconds(20'000));
     }},
    {"korvscrn prints 100 KB of escape sequences", [] {
         // Insert mode, a scroll region, the line-drawing character set,
         // origin mode, a moved cursor and colours, over and over.
         Run run({}, withScreenProgram("i=0; while [ $i -lt 1000 ]; do printf '\\033[4h\\033[5;10r\\033(0\\016\\033[?6h"
                                       "\\033[3;7H\\033[1;5;7;31;44mqqqxxx\\033[2J\\033[?25l\\033[?7l\\033[?1h\\033=%s' "
                                       "'lqqqqqqqqqqqqqqqqk'; i=$((i+1)); done"));
         ASSERT_TRUE(run.menuReady()) << run.screen();
         // Each title stands where it belongs, in its colours.
         EXPECT_EQ(Run::cells(run.vt, 4, 3, 14), "Beta        ");
         EXPECT_EQ(Run::cells(run.vt, 5, 3, 14), "Gamma       ");
         EXPECT_EQ(highlighted(run.vt, 3), 1) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},

    // ---------------------------------------------------------- signals
    {"SIGHUP in a dialog", [] {
         Run run;
         ASSERT_TRUE(run.menuReady()) << run.screen();
         run.pty.type(kGreyInsert);
         ASSERT_TRUE(run.showsText(18, "Insert Menu Entry prior to:")) << run.screen();
         ::kill(run.pid(), SIGHUP);
         EXPECT_TRUE(run.endsBy(SIGHUP, milliseconds(5000))) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"SIGTSTP and SIGCONT", [] {
         Run run;
         ASSERT_TRUE(run.menuReady()) << run.screen();
         ::kill(run.pid(), SIGTSTP);
         auto stopped = run.job->next();
         ASSERT_TRUE(stopped);
         EXPECT_EQ(stopped->kind, 'S');
         EXPECT_TRUE(run.terminalAsFound()) << "the terminal stayed raw while stopped";
         ::kill(run.pid(), SIGCONT);
         // Idle again, not spinning: an idle menu takes a few per cent of a
         // core, a spinning one all of it.
         std::this_thread::sleep_for(milliseconds(200));
         auto before = cpuTime(run.pid());
         std::this_thread::sleep_for(milliseconds(2000));
         EXPECT_LT((cpuTime(run.pid()) - before).count(), 1.0) << "the menu spins after SIGCONT";
         run.pty.type(kDown);
         // The highlight moved: the menu serves keys again.
         EXPECT_TRUE(run.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 4, 3); })) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"a recorded terminal answering late, DA1 alone or never, and the menu in a session ended by a signal", [] {
         // SIGTERM and SIGHUP 5 ms after the questions, before the
         // answers; SIGKILL once the menu is shown, when the session must
         // put back what the menu set up.
         for (const RecordedTerminal& t : kRecordedTerminals)
             for (int signal : {SIGTERM, SIGHUP, SIGKILL}) {
                 SCOPED_TRACE(std::string(t.what) + ", " + strsignal(signal));
                 Run run({}, inASession());
                 ASSERT_TRUE(asked(run)) << run.screen();
                 pid_t menu = run.menuPid();
                 ASSERT_GT(menu, 0);
                 if (signal == SIGKILL) {
                     run.pty.type(t.answers);
                     ASSERT_TRUE(run.menuReady()) << run.screen();
                     ::kill(menu, signal);
                 } else {
                     // The answers come late: once the way out has begun,
                     // or 50 ms after the signal, whichever is first.
                     std::this_thread::sleep_for(milliseconds(5));
                     ::kill(menu, signal);
                     run.until([&](const VirtualScreen&) { return run.output().find("\x1b[?1;7;1036r") != std::string::npos; },
                               milliseconds(50));
                     run.pty.type(t.answers);
                 }
                 EXPECT_TRUE(run.endsWith(128 + signal)) << run.screen() << run.report();
                 EXPECT_TRUE(run.terminalAsFound());
                 // Nothing of the answers is left for the shell to read.
                 EXPECT_EQ(run.unread(), 0);
                 cursorShapeAsReported(t, run.output());
                 if (!t.shapeUndo.empty() && signal == SIGKILL) {
                     EXPECT_FALSE(shapesWritten(run.output()).empty()) << "the shape was never set";
                 }
                 EXPECT_NE(run.report().find("the menu was ended by signal " + std::to_string(signal)),
                           std::string::npos)
                     << run.report();
                 EXPECT_EQ(run.menuFile(), kMenu);
             }
     }},
    {"a stop in each dialog, on a terminal that answers and one that never does", [] {
         struct Dialog {
             const char* what;
             std::string open;       // the keys that open it and what is typed there
             int row;                // where the typed text shows
             std::string shown;
             std::string finish;     // the keys that end it
         };
         const Dialog dialogs[] = {
             {"Insert, a title half typed", kGreyInsert + "y\rma", 9, "Title? ma", "il\rmutt\r\rn\r"},
             {"Delete, answered", kGreyDelete + "y", 20, "<Y/N>? y", "\r"},
             {"help", "\x1bOP", 2, "Korvalith HELP File", " "},
             {"the parameter prompt, half typed", kDown + kDown + kDown + "\rfo", 1, "grep -n? fo", "o\r"},
         };
         for (const RecordedTerminal& t : {kRecordedTerminals[0], kRecordedTerminals[2]})
             for (const Dialog& d : dialogs) {
                 SCOPED_TRACE(std::string(t.what) + ", " + d.what);
                 Run run([](const fs::path& dir) { writeAll(dir / "menu.dat", kMenu + "Find-Text,grep -n\r\n"); });
                 ASSERT_TRUE(asked(run)) << run.screen();
                 if (!t.answers.empty()) run.pty.type(t.answers);
                 ASSERT_TRUE(run.menuReady()) << run.screen();
                 run.pty.type(d.open);
                 ASSERT_TRUE(run.showsText(d.row, d.shown)) << run.screen();
                 std::this_thread::sleep_for(milliseconds(100));
                 ::kill(run.pid(), SIGTSTP);
                 auto stopped = run.job->next();
                 ASSERT_TRUE(stopped && stopped->kind == 'S');
                 run.until([](const VirtualScreen&) { return false; }, milliseconds(50));
                 EXPECT_TRUE(run.terminalAsFound()) << "the terminal stayed raw while stopped";
                 cursorShapeAsReported(t, run.output());
                 // Back as it was, with what was typed, and keys work.
                 run.vt.feed("\x1b[H\x1b[2J");
                 ::kill(run.pid(), SIGCONT);
                 EXPECT_TRUE(run.showsText(d.row, d.shown)) << run.screen();
                 std::this_thread::sleep_for(milliseconds(100));
                 run.pty.type(d.finish);
                 if (d.row == 1) {
                     EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
                     EXPECT_NE(readAll(run.dir() / "AUTOEXE.BAT").find("grep -n foo"), std::string::npos)
                         << readAll(run.dir() / "AUTOEXE.BAT");
                 } else {
                     EXPECT_TRUE(run.menuShown()) << run.screen();
                     std::this_thread::sleep_for(milliseconds(300));
                     run.pty.type("\x1b");
                     EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
                 }
                 EXPECT_TRUE(run.terminalAsFound());
                 cursorShapeAsReported(t, run.output());
                 std::string expected = kMenu + "Find-Text,grep -n\r\n";
                 if (d.row == 9) expected = insertedLine("mail", "mutt") + expected;
                 if (d.row == 20) expected = expected.substr(expected.find("\r\n") + 2);
                 EXPECT_EQ(run.menuFile(), expected);
             }
     }},
    {"the terminal shrinks below 80 x 24 and grows again", [] {
         Run run;
         ASSERT_TRUE(run.menuShown()) << run.screen();
         run.pty.resize(20, 70);
         run.vt.resize(20, 70);
         ::kill(-run.pid(), SIGWINCH);
         EXPECT_TRUE(run.until([](const VirtualScreen& v) {
             return toUtf8(v.rowText(1, 1, 70)).find("Korvalith needs a terminal of at least 80 x 24") != std::string::npos ||
                    toUtf8(v.rowText(2, 1, 70)).find("80 x 24") != std::string::npos;
         })) << run.screen();
         run.pty.resize(25, 80);
         run.vt.resize(25, 80);
         ::kill(-run.pid(), SIGWINCH);
         EXPECT_TRUE(run.menuShown()) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"the menu killed with SIGKILL inside a session", [] {
         Run run({}, inASession());
         ASSERT_TRUE(run.menuShown()) << run.screen();
         pid_t menu = run.menuPid();
         ASSERT_GT(menu, 0);
         ::kill(menu, SIGKILL);
         EXPECT_TRUE(run.endsWith(128 + SIGKILL)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound()) << "the session left the terminal raw";
         EXPECT_TRUE(run.vt.cursorVisible);
         // The killed menu left autowrap off: the session turns it on again,
         // and a long line wraps.
         run.vt.feed("\x1b[1;79HABC");
         EXPECT_EQ(run.vt.cell(2, 1).glyph, U'C');
         EXPECT_NE(run.report().find("korvalith: the menu was ended by signal 9; the session ends"), std::string::npos)
             << run.report();
         EXPECT_EQ(run.menuFile(), kMenu);
     }},

    // ---------------------------------------------------------- rewrites of menu.dat
    {"SIGTERM during a rewrite", [] {
         // Lines after the 60th make the rewrite long enough to be caught.
         std::string before = numberedMenu(60);
         for (int line = 61; line <= 200'000; ++line) before += "kept line " + std::to_string(line) + "\r\n";
         Run run([&](const fs::path& d) { writeAll(d / "menu.dat", before); });
         ASSERT_TRUE(run.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 3, 3) && Run::cells(v, 4, 3, 9) == "Entry 2"; }))
             << run.screen();
         std::this_thread::sleep_for(milliseconds(200));
         run.pty.type(kGreyDelete);
         ASSERT_TRUE(run.showsText(18, "Delete Menu Entry:")) << run.screen();
         run.pty.type("y\r");
         ASSERT_TRUE(run.showsText(18, "Updating your Menu.dat file")) << run.screen();
         ::kill(run.pid(), SIGTERM);
         EXPECT_TRUE(run.endsBy(SIGTERM)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         // The file is whole: as it was, or with entry 1's line deleted.
         std::string after = before.substr(before.find("\r\n") + 2);
         std::string now = run.menuFile();
         EXPECT_TRUE(now == before || now == after) << now.size() << " bytes, of " << before.size();
         for (const auto& entry : fs::directory_iterator(run.dir())) {
             std::string name = entry.path().filename().string();
             EXPECT_TRUE(name == "menu.dat" || name == "menu.dat~") << "left behind: " << name;
         }
     }},
    {"menu.dat changed by another program before a rewrite: the edit is made on it", [] {
         Run run;
         ASSERT_TRUE(run.menuReady()) << run.screen();
         run.pty.type(kGreyDelete);
         ASSERT_TRUE(run.showsText(18, "Delete Menu Entry:")) << run.screen();
         const std::string changed = kMenu + "Delta,echo d\r\n";
         writeAll(run.dir() / "menu.dat", changed);
         run.pty.type("y\r");
         // The delete is made on the file as the other program left it, and
         // the menu shows the outcome: Alpha gone, Delta kept.
         EXPECT_TRUE(run.until([](const VirtualScreen& v) {
             return Run::cells(v, 3, 3, 6) == "Beta" && Run::cells(v, 5, 3, 7) == "Delta" && Run::highlightedAt(v, 3, 3);
         })) << run.screen();
         EXPECT_EQ(Run::rowText(run.vt, 1).find("FATAL ERROR"), std::string::npos);
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), "Beta,echo b\r\nGamma,echo c\r\nDelta,echo d\r\n");
     }},
    {"a re-applied delete: the line changed elsewhere, or among equal lines", [] {
         // The file changes while the dialog is open: the delete acts on
         // the highlighted line as the file has it now, or says why not.
         struct Case {
             const char* name;
             std::string before;  // menu.dat at the start
             int downs;           // the entry highlighted, less one
             std::string changed;  // written while the dialog is open
             std::string after;   // menu.dat at the end
             bool refused;
         };
         const Case cases[] = {
             {"the line changed", kMenu, 0, "Alpha,echo A2\r\nBeta,echo b\r\nGamma,echo c\r\n",
              "Alpha,echo A2\r\nBeta,echo b\r\nGamma,echo c\r\n", true},
             {"the line removed", kMenu, 0, "Beta,echo b\r\nGamma,echo c\r\n", "Beta,echo b\r\nGamma,echo c\r\n", true},
             {"the second of equal lines, two added on top", "A,a\r\nB,b\r\nA,a\r\nC,c\r\n", 2,
              "X,x\r\nY,y\r\nA,a\r\nB,b\r\nA,a\r\nC,c\r\n", "X,x\r\nY,y\r\nA,a\r\nB,b\r\nC,c\r\n", false},
             {"code 26 at the end", "A,a\r\nB,b\r\n\x1a", 0, "A,a\r\nB,b\r\nC,c\r\n\x1a", "B,b\r\nC,c\r\n\x1a",
              false},
         };
         // The menu drawn, its first entry highlighted, the clicks over.
         auto menuUp = [](Run& run) {
             bool up = run.until([](const VirtualScreen& v) {
                 return Run::rowText(v, 1).find("Korvalith") != std::string::npos && Run::highlightedAt(v, 3, 3);
             });
             std::this_thread::sleep_for(milliseconds(300));
             return up;
         };
         for (const Case& c : cases) {
             SCOPED_TRACE(c.name);
             Run run([&](const fs::path& d) { writeAll(d / "menu.dat", c.before); });
             ASSERT_TRUE(menuUp(run)) << run.screen();
             for (int n = 1; n <= c.downs; ++n) {
                 run.pty.type(kDown);
                 ASSERT_TRUE(run.until([&](const VirtualScreen& v) { return Run::highlightedAt(v, 3 + n, 3); }))
                     << run.screen();
             }
             // The moves served before the dialog opens.
             std::this_thread::sleep_for(milliseconds(400));
             askToDelete(run);
             writeAll(run.dir() / "menu.dat", c.changed);
             run.pty.type("\r");
             if (c.refused) {
                 // The cause is broken between words after its first row.
                 EXPECT_TRUE(run.noticeShown("could not be written: another program changed or removed the entry"))
                     << run.screen();
                 EXPECT_TRUE(run.until([](const VirtualScreen& v) {
                     return Run::rowText(v, 3).find("nothing was deleted") != std::string::npos;
                 })) << run.screen();
                 ASSERT_TRUE(run.until([](const VirtualScreen& v) { return !Run::rowText(v, 1).starts_with(kNotice); }))
                     << run.screen();
             }
             std::this_thread::sleep_for(milliseconds(500));
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
             EXPECT_EQ(run.menuFile(), c.after);
         }
     }},
    {"a menu every user may write, and another user's run by the superuser", [] {
         // Enter runs nothing from a menu others may have changed, and says
         // why; Esc still ends it.
         struct Case {
             const char* name;
             mode_t mode;
             uid_t owner;
             std::string why;
         };
         const Case cases[] = {
             {"every user may write it", 0666, 0, "every user may write it"},
             {"another user's, run by the superuser", 0644, 65534, "another user owns it"},
         };
         for (const Case& c : cases) {
             SCOPED_TRACE(c.name);
             if (c.owner != 0 && !asRoot()) continue;
             Run run([&](const fs::path& d) {
                 ::chmod((d / "menu.dat").c_str(), c.mode);
                 if (c.owner != 0) giveTo(d / "menu.dat", c.owner, c.owner);
             });
             ASSERT_TRUE(run.menuReady()) << run.screen();
             run.pty.type("\r");
             EXPECT_TRUE(run.noticeShown("menu.dat's commands are not run: " + c.why)) << run.screen();
             EXPECT_FALSE(fs::exists(run.dir() / "AUTOEXE.BAT"));
             ASSERT_TRUE(run.menuShown()) << run.screen();
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
             EXPECT_EQ(run.menuFile(), kMenu);
         }
     }},
    {"menu.dat on a full file system during a rewrite", [] {
         if (!fullFileSystemsWork()) GTEST_SKIP() << "no mount namespace for a full file system here";
         Run run({}, onAFullDisk());
         ASSERT_TRUE(run.menuReady()) << run.screen();
         run.pty.type(kGreyDelete);
         ASSERT_TRUE(run.showsText(18, "Delete Menu Entry:")) << run.screen();
         run.pty.type("y\r");
         EXPECT_TRUE(run.noticeShown("menu.dat could not be written: No space left on device")) << run.screen();
         // The menu as the file still holds it: all three entries, back once
         // the notice is gone and entry 1 is highlighted (keys typed before
         // that were typed for the dialog, and are dropped). The notice's
         // frame sends its top rows first: the old menu still shows below.
         EXPECT_TRUE(run.until([](const VirtualScreen& v) {
             return !Run::rowText(v, 1).starts_with(kNotice) && Run::cells(v, 3, 3, 7) == "Alpha" &&
                    Run::cells(v, 5, 3, 7) == "Gamma" && Run::highlightedAt(v, 3, 3);
         })) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(1)) << run.screen();  // Esc's own file does not fit either
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},


    // ---------------------------------------------------------- the write rule
    {"a writable menu.dat in a folder that may not be written", [] {
         // Written in place with no backup: the journal in the state folder
         // holds the old version, or the user is told that nothing did.
         struct Case {
             const char* stateFolder;
             const char* journalNote;
         };
         for (const Case& c : {Case{"", nullptr},
                               Case{"/dev/null/state", "menu.dat was written in place with no copy of its old "
                                                       "version: Not a directory"}}) {
             SCOPED_TRACE(c.stateFolder);
             Options options = nobody();
             options.stateFolder = c.stateFolder;
             Run run(
                 [](const fs::path& d) {
                     if (asRoot()) giveTo(d / "menu.dat", 65534, 65534);
                     fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
                 },
                 options);
             // The hand-off file of Esc cannot be made there either.
             deleteAlphaAndLeave(run, 1);
             fs::permissions(run.dir(), fs::perms::owner_all);
             EXPECT_EQ(run.menuFile(), kAlphaDeleted);
             EXPECT_FALSE(fs::exists(run.dir() / "menu.dat~"));
             // The backup, not menu.dat, is named for what was skipped.
             EXPECT_NE(run.report().find("menu.dat~ was not kept: Permission denied"), std::string::npos)
                 << run.report();
             EXPECT_EQ(run.report().find("menu.dat could"), std::string::npos) << run.report();
             if (c.journalNote) {
                 EXPECT_NE(run.report().find(c.journalNote), std::string::npos) << run.report();
             } else {
                 EXPECT_EQ(run.report().find("written in place"), std::string::npos) << run.report();
             }
         }
     }},
    {"menu.dat with a second hard link", [] {
         Run run([](const fs::path& d) { fs::create_hard_link(d / "menu.dat", d / "second.dat"); });
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         EXPECT_EQ(readAll(run.dir() / "second.dat"), kAlphaDeleted);
         EXPECT_EQ(statOf(run.dir() / "menu.dat").st_nlink, 2u);
         EXPECT_EQ(readAll(run.dir() / "menu.dat~"), kMenu);
     }},
    {"another user's menu.dat edited by a member of its group", [] {
         if (!asRoot()) GTEST_SKIP() << "giving files to other users needs the superuser";
         Options options = nobody();
         options.groups = "100";
         Run run(
             [](const fs::path& d) {
                 giveTo(d / "menu.dat", 1, 100);  // daemon, users
                 ::chmod((d / "menu.dat").c_str(), 0664);
             },
             options);
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         struct stat info = statOf(run.dir() / "menu.dat");
         EXPECT_EQ(info.st_uid, 1u);
         EXPECT_EQ(info.st_gid, 100u);
         EXPECT_EQ(info.st_mode & 07777, 0664u);
     }},
    {"menu.dat with an ACL and a user extended attribute", [] {
         std::string acl;
         Run run([&](const fs::path& d) {
             fs::path file = d / "menu.dat";
             ::setxattr(file.c_str(), "user.korvalith", "kept", 4, 0);
             if (std::system(("setfacl -m u:nobody:rw,g::r " + shellWord(file.string()) + " 2>/dev/null").c_str()) == 0)
                 acl = attribute(file, "system.posix_acl_access");
         });
         if (attribute(run.dir() / "menu.dat", "user.korvalith") != "kept") {
             run.pty.type("\x1b");
             GTEST_SKIP() << "no user extended attributes on this file system";
         }
         mode_t mode = statOf(run.dir() / "menu.dat").st_mode;
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         EXPECT_EQ(attribute(run.dir() / "menu.dat", "user.korvalith"), "kept");
         EXPECT_EQ(statOf(run.dir() / "menu.dat").st_mode, mode);
         if (acl.empty()) GTEST_SKIP() << "no ACLs here (setfacl is in Debian's acl)";
         EXPECT_EQ(attribute(run.dir() / "menu.dat", "system.posix_acl_access"), acl);
     }},

    {"a folder whose default ACL lets another user write new files: an insert", [] {
         // The new version takes nothing of what the folder gives new
         // files: the rights, ACL and group stay exactly the old file's.
         bool set = false;
         Run run([&](const fs::path& d) {
             ::chmod((d / "menu.dat").c_str(), 02640);
             set = std::system(("setfacl -d -m u:nobody:rwx,g::rwx,m::rwx " + shellWord(d.string()) +
                                " 2>/dev/null").c_str()) == 0;
         });
         if (!set) {
             run.pty.type("\x1b");
             GTEST_SKIP() << "no ACLs here (setfacl is in Debian's acl)";
         }
         struct stat before = statOf(run.dir() / "menu.dat");
         ASSERT_TRUE(run.menuReady()) << run.screen();
         askToInsert(run, "mail", "mutt");
         run.pty.type("\r");
         ASSERT_TRUE(gridShows(run, {"MAIL", "Alpha", "Beta", "Gamma"})) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
         EXPECT_EQ(run.menuFile(), insertedLine("mail", "mutt") + kMenu);
         struct stat after = statOf(run.dir() / "menu.dat");
         EXPECT_EQ(after.st_mode, before.st_mode);
         EXPECT_EQ(after.st_uid, before.st_uid);
         EXPECT_EQ(after.st_gid, before.st_gid);
         EXPECT_EQ(attribute(run.dir() / "menu.dat", "system.posix_acl_access"), "none");
         EXPECT_EQ(run.report(), "");
     }},

    {"a Delete written in place with no backup, killed before the cut to length", [] {
         if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace (Debian's strace) stops it there";
         Options options;
         // SIGKILL at the cut to length: the new version's bytes are in,
         // the old file's tail still after them.
         options.under = "strace -f -qq -o /dev/null -P \"$PWD/menu.dat\" -e trace=ftruncate -e inject=ftruncate:signal=KILL";
         Run run(
             [](const fs::path& d) {
                 fs::create_hard_link(d / "menu.dat", d / "second.dat");
                 fs::create_directory(d / "menu.dat~");
             },
             options);
         ASSERT_TRUE(run.menuReady()) << run.screen();
         askToDelete(run);
         run.pty.type("\r");
         ASSERT_TRUE(run.endsBy(SIGKILL)) << run.screen();
         ASSERT_EQ(run.menuFile(), kAlphaDeleted + kMenu.substr(kAlphaDeleted.size())) << "not killed where it tears";
         // The next start finishes the rewrite from its journal.
         Options again;
         again.folder = run.dir();
         again.stateFolder = run.stateFolder();
         Run next({}, again);
         EXPECT_TRUE(gridShows(next, {"Beta", "Gamma"})) << next.screen();
         EXPECT_EQ(next.menuFile(), kAlphaDeleted);
         EXPECT_EQ(readAll(run.dir() / "second.dat"), kAlphaDeleted);
         EXPECT_TRUE(fs::is_empty(run.stateFolder() / "korvalith")) << "the journal outlived the mend";
         next.pty.type("\x1b");
         EXPECT_TRUE(next.endsWith(0)) << next.screen();
         EXPECT_TRUE(next.terminalAsFound());
     }},
    {"menu.dat locked by a user who may only read it, shared and exclusive", [] {
         if (!asRoot()) GTEST_SKIP() << "a lock of another user's needs the superuser to take";
         for (int kind : {LOCK_SH, LOCK_EX}) {
             SCOPED_TRACE(kind == LOCK_SH ? "shared" : "exclusive");
             pid_t reader = -1;
             struct Reaper {
                 pid_t& pid;
                 ~Reaper() {
                     if (pid <= 0) return;
                     ::kill(pid, SIGKILL);
                     ::waitpid(pid, nullptr, 0);
                 }
             } reaper{reader};
             Run run([&](const fs::path& d) {
                 ::chmod((d / "menu.dat").c_str(), 0644);
                 // nobody locks the file open for reading, and keeps it.
                 int fd = ::open((d / "menu.dat").c_str(), O_RDONLY | O_CLOEXEC);
                 int ready[2];
                 if (fd < 0 || ::pipe(ready) != 0) return;
                 reader = ::fork();
                 if (reader == 0) {
                     if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(fd, kind) != 0) ::_exit(1);
                     (void)!::write(ready[1], "l", 1);
                     ::sleep(60);
                     ::_exit(0);
                 }
                 char got = 0;
                 ::close(ready[1]);
                 (void)!::read(ready[0], &got, 1);
                 ::close(ready[0]);
                 ::close(fd);
             });
             ASSERT_GT(reader, 0);
             auto start = Clock::now();
             ASSERT_TRUE(run.menuReady()) << run.screen();
             auto shown = Clock::now();
             askToInsert(run, "mail", "mutt");
             run.pty.type("\r");
             auto asked = Clock::now();
             EXPECT_TRUE(gridShows(run, {"MAIL", "Alpha", "Beta", "Gamma"})) << run.screen();
             auto inserted = Clock::now();
             askToDelete(run);
             run.pty.type("\r");
             auto askedDelete = Clock::now();
             EXPECT_TRUE(gridShows(run, {"Alpha", "Beta", "Gamma"})) << run.screen();
             auto deleted = Clock::now();
             auto ms = [](auto length) { return std::chrono::duration_cast<milliseconds>(length).count(); };
             std::cout << "start " << ms(shown - start) << " ms, insert " << ms(inserted - asked) << " ms, delete "
                       << ms(deleted - askedDelete) << " ms\n";
             EXPECT_EQ(run.menuFile(), kMenu);
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
             EXPECT_TRUE(run.terminalAsFound());
         }
     }},

    {"an append-only folder (chattr +a): an insert and a delete, twice", [] {
         // A file can be made there, none renamed over or removed: each
         // rewrite goes in place, and leaves nothing of its own behind.
         struct Flag {
             fs::path folder;
             ~Flag() {
                 if (!folder.empty()) (void)!std::system(("chattr -a " + shellWord(folder.string()) + " 2>/dev/null").c_str());
             }
         } flag;
         bool set = false;
         Run run([&](const fs::path& d) {
             set = std::system(("chattr +a " + shellWord(d.string()) + " 2>/dev/null").c_str()) == 0;
             if (set) flag.folder = d;
         });
         if (!set) {
             run.pty.type("\x1b");
             GTEST_SKIP() << "chattr +a needs the superuser and a file system that has the flag";
         }
         ASSERT_TRUE(run.menuReady()) << run.screen();
         for (int round = 1; round <= 2; ++round) {
             SCOPED_TRACE(round);
             askToInsert(run, "mail", "mutt");
             run.pty.type("\r");
             ASSERT_TRUE(gridShows(run, {"MAIL", "Alpha", "Beta", "Gamma"})) << run.screen();
             EXPECT_EQ(run.menuFile(), insertedLine("mail", "mutt") + kMenu);
             askToDelete(run);
             run.pty.type("\r");
             ASSERT_TRUE(gridShows(run, {"Alpha", "Beta", "Gamma"})) << run.screen();
             EXPECT_EQ(run.menuFile(), kMenu);
             EXPECT_EQ(readAll(run.dir() / "menu.dat~"), insertedLine("mail", "mutt") + kMenu);
         }
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
         EXPECT_TRUE(run.terminalAsFound());
         std::vector<std::string> names;
         for (const auto& entry : fs::directory_iterator(run.dir())) names.push_back(entry.path().filename().string());
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<std::string>{"autoexe.bat", "menu.dat", "menu.dat~"}));
         EXPECT_EQ(run.report(), "");
     }},

    {"menu.dat changed by another program while the menu shows it", [] {
         // With Beta highlighted, another program changes the file; the
         // grid shows it as it is now, on Beta wherever it is, and Enter
         // runs what the file holds.
         struct Change {
             const char* name;
             std::function<void(const fs::path&)> change;
             std::vector<std::string> shown;
             int highlighted;
             std::string handOff;  // what Enter then writes
         };
         const std::string betaRuns = "CLS\r\necho b\r\necho Type X to Return to Main Menu\r\n";
         const Change changes[] = {
             {"a title added", [](const fs::path& m) { writeAll(m, kMenu + "Delta,echo d\r\n"); },
              {"Alpha", "Beta", "Gamma", "Delta"}, 2, betaRuns},
             {"a command changed",
              [](const fs::path& m) { writeAll(m, "Alpha,echo a\r\nBeta,echo changed\r\nGamma,echo c\r\n"); },
              {"Alpha", "Beta", "Gamma"}, 2, "CLS\r\necho changed\r\necho Type X to Return to Main Menu\r\n"},
             {"the entry before removed", [](const fs::path& m) { writeAll(m, "Beta,echo b\r\nGamma,echo c\r\n"); },
              {"Beta", "Gamma"}, 1, betaRuns},
             {"replaced by rename, as editors save",
              [](const fs::path& m) {
                  writeAll(m.string() + ".new", "Zeta,echo z\r\n" + kMenu);
                  fs::rename(m.string() + ".new", m);
              },
              {"Zeta", "Alpha", "Beta", "Gamma"}, 3, betaRuns},
             {"removed: the grid keeps what it shows", [](const fs::path& m) { fs::remove(m); },
              {"Alpha", "Beta", "Gamma"}, 2, betaRuns},
         };
         // The menu idle, idle with nothing to wake it (no blink, no
         // blanker), and Enter at once.
         struct Mode {
             const char* what;
             bool enterAtOnce;
             std::vector<std::string> environment;
         };
         const Mode modes[] = {{"the menu idle", false, {}},
                               {"the menu idle, no blink, no blanker", false,
                                {"KORVALITH_BLINK=off", "KORVALITH_BLANKER=off"}},
                               {"Enter at once", true, {}}};
         for (const Mode& mode : modes) {
             const bool enterAtOnce = mode.enterAtOnce;
             for (const Change& c : changes) {
                 SCOPED_TRACE(std::string(c.name) + ", " + mode.what);
                 Options options;
                 options.environment = mode.environment;
                 Run run({}, options);
                 ASSERT_TRUE(run.menuReady()) << run.screen();
                 run.pty.type(kDown);
                 ASSERT_TRUE(gridShows(run, {"Alpha", "Beta", "Gamma"}, 2)) << run.screen();
                 c.change(run.dir() / "menu.dat");
                 if (!enterAtOnce) {
                     EXPECT_TRUE(gridShows(run, c.shown, c.highlighted)) << run.screen();
                 }
                 // Enter runs nothing the file no longer holds: before the
                 // menu has followed it, the menu shows the file first, and
                 // a second Enter runs it.
                 run.pty.type("\r");
                 if (!run.until([&](const VirtualScreen&) { return fs::exists(run.dir() / "AUTOEXE.BAT"); },
                                milliseconds(1500))) {
                     EXPECT_TRUE(gridShows(run, c.shown, c.highlighted)) << run.screen();
                     run.pty.type("\r");
                 }
                 EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
                 EXPECT_EQ(readAll(run.dir() / "AUTOEXE.BAT"), c.handOff);
                 EXPECT_TRUE(run.terminalAsFound());
             }
         }
     }},

    // ---------------------------------------------------------- the backup
    {"menu.dat~ is a folder", [] {
         Run run([](const fs::path& d) { fs::create_directory(d / "menu.dat~"); });
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         EXPECT_TRUE(fs::is_directory(run.dir() / "menu.dat~"));
         EXPECT_NE(run.report().find("menu.dat~ was not kept: it is a folder"), std::string::npos) << run.report();
     }},
    {"menu.dat~ is a symbolic link to a file elsewhere", [] {
         Run run;
         // Made after the start, so that the row's own side folder exists.
         fs::path elsewhere = run.side() / "elsewhere";
         writeAll(elsewhere, "precious\r\n");
         fs::create_symlink(elsewhere, run.dir() / "menu.dat~");
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         EXPECT_EQ(readAll(elsewhere), "precious\r\n");
         EXPECT_TRUE(fs::is_symlink(run.dir() / "menu.dat~"));
         EXPECT_NE(run.report().find("menu.dat~ was not kept: it is a symbolic link"), std::string::npos) << run.report();
     }},
    {"menu.dat~ is a file the user may not replace", [] {
         if (!asRoot()) GTEST_SKIP() << "a file of another user needs the superuser to make";
         Run run(
             [](const fs::path& d) {
                 giveTo(d / "menu.dat", 65534, 65534);
                 writeAll(d / "menu.dat~", "root's\r\n");
                 ::chmod((d / "menu.dat~").c_str(), 0644);
                 ::chmod(d.c_str(), 01777);
             },
             nobody());
         deleteAlphaAndLeave(run);
         EXPECT_EQ(run.menuFile(), kAlphaDeleted);
         EXPECT_EQ(readAll(run.dir() / "menu.dat~"), "root's\r\n");
         EXPECT_EQ(statOf(run.dir() / "menu.dat~").st_uid, 0u);
     }},

    // ---------------------------------------------------------- the dialogs
    {"a tenth command typed 0.1, 0.3 and 1 s after the ninth Enter", [] {
         for (int delay : {100, 300, 1000}) {
             SCOPED_TRACE(delay);
             Run run;
             ASSERT_TRUE(run.menuReady()) << run.screen();
             run.pty.type(kGreyInsert);
             ASSERT_TRUE(run.showsText(18, "Insert Menu Entry prior to:")) << run.screen();
             run.pty.type("y\r");
             ASSERT_TRUE(run.showsText(9, "Title? ")) << run.screen();
             run.pty.type("ten\r");
             std::string line = "TEN         ";
             for (int field = 2; field <= 10; ++field) {
                 ASSERT_TRUE(run.showsText(9 + field, "Next Command? ")) << run.screen();
                 run.pty.type("c" + std::to_string(field - 1) + "\r");
                 line += ",c" + std::to_string(field - 1);
             }
             std::this_thread::sleep_for(milliseconds(delay));
             run.pty.type("echo c10\r");
             ASSERT_TRUE(gridShows(run, {"TEN", "Alpha", "Beta", "Gamma"})) << run.screen();
             EXPECT_EQ(run.menuFile(), line + "\r\n" + kMenu);
             // Nothing reached the menu: no entry ran.
             std::this_thread::sleep_for(milliseconds(300));
             EXPECT_FALSE(fs::exists(run.dir() / "AUTOEXE.BAT"));
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen();
         }
     }},

    // ---------------------------------------------------------- two menus on one file
    {"two menus each inserting", [] {
         Run a;
         Options second;
         second.folder = a.dir();
         Run b({}, second);
         ASSERT_TRUE(a.menuReady()) << a.screen();
         ASSERT_TRUE(b.menuReady()) << b.screen();
         askToInsert(a, "one", "echo 1");
         a.pty.type("\r");
         ASSERT_TRUE(gridShows(a, {"ONE", "Alpha", "Beta", "Gamma"})) << a.screen();
         // The second menu follows the file, on the entry it showed.
         ASSERT_TRUE(gridShows(b, {"ONE", "Alpha", "Beta", "Gamma"}, 2)) << b.screen();
         b.pty.type(kDown + kDown);
         ASSERT_TRUE(b.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 6, 3); })) << b.screen();
         askToInsert(b, "two", "echo 2");
         b.pty.type("\r");
         // Back on the new entry, where it went in the file as it is now.
         EXPECT_TRUE(gridShows(b, {"ONE", "Alpha", "Beta", "TWO", "Gamma"}, 4)) << b.screen();
         EXPECT_EQ(a.menuFile(), insertedLine("one", "echo 1") + "Alpha,echo a\r\nBeta,echo b\r\n" +
                                     insertedLine("two", "echo 2") + "Gamma,echo c\r\n");
         for (Run* run : {&a, &b}) {
             run->pty.type("\x1b");
             EXPECT_TRUE(run->endsWith(0)) << run->screen();
         }
     }},
    {"two menus each deleting a different entry", [] {
         Run a;
         Options second;
         second.folder = a.dir();
         Run b({}, second);
         ASSERT_TRUE(a.menuReady()) << a.screen();
         ASSERT_TRUE(b.menuReady()) << b.screen();
         askToDelete(a);
         a.pty.type("\r");
         ASSERT_TRUE(gridShows(a, {"Beta", "Gamma"})) << a.screen();
         // The second menu follows the file: its entry gone, the one now
         // in its place.
         ASSERT_TRUE(gridShows(b, {"Beta", "Gamma"}, 1)) << b.screen();
         b.pty.type(kDown);
         ASSERT_TRUE(b.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 4, 3); })) << b.screen();
         askToDelete(b);
         b.pty.type("\r");
         EXPECT_TRUE(gridShows(b, {"Beta"})) << b.screen();
         EXPECT_EQ(a.menuFile(), "Beta,echo b\r\n");
         for (Run* run : {&a, &b}) {
             run->pty.type("\x1b");
             EXPECT_TRUE(run->endsWith(0)) << run->screen();
         }
     }},
    {"one menu inserting while the other deletes", [] {
         Run a;
         Options second;
         second.folder = a.dir();
         Run b({}, second);
         ASSERT_TRUE(a.menuReady()) << a.screen();
         ASSERT_TRUE(b.menuReady()) << b.screen();
         // The insert's dialog stands open while the other menu deletes.
         a.pty.type(kDown);
         ASSERT_TRUE(a.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 4, 3); })) << a.screen();
         askToInsert(a, "one", "echo 1");
         askToDelete(b);
         b.pty.type("\r");
         ASSERT_TRUE(gridShows(b, {"Beta", "Gamma"})) << b.screen();
         a.pty.type("\r");
         EXPECT_TRUE(gridShows(a, {"ONE", "Beta", "Gamma"})) << a.screen();
         EXPECT_EQ(a.menuFile(), insertedLine("one", "echo 1") + "Beta,echo b\r\nGamma,echo c\r\n");
         for (Run* run : {&a, &b}) {
             run->pty.type("\x1b");
             EXPECT_TRUE(run->endsWith(0)) << run->screen();
         }
     }},
    {"two menus saving at the same moment, round after round", [] {
         // Each round the first menu deletes the first entry and the second
         // the last one, the two answers sent one right after the other.
         constexpr int kEntries = 16, kRounds = 6;
         Run a([](const fs::path& d) { writeAll(d / "menu.dat", numberedMenu(kEntries)); });
         Options second;
         second.folder = a.dir();
         Run b({}, second);
         auto shows = [](Run& run, int first, int last) {
             std::vector<std::string> titles;
             for (int n = first; n <= last; ++n) titles.push_back("Entry " + std::to_string(n));
             return gridShows(run, titles, 0);
         };
         ASSERT_TRUE(shows(a, 1, kEntries)) << a.screen();
         ASSERT_TRUE(shows(b, 1, kEntries)) << b.screen();
         for (int round = 0; round < kRounds; ++round) {
             SCOPED_TRACE(round);
             int first = 1 + round, last = kEntries - round;
             askToDelete(a);
             b.pty.type("\x1b[F");  // End: the last entry
             int place = last - first + 1;
             int row = 3 + (place - 1) % 12, column = 3 + 16 * ((place - 1) / 12);
             ASSERT_TRUE(b.until([&](const VirtualScreen& v) { return Run::highlightedAt(v, row, column); })) << b.screen();
             askToDelete(b);
             a.pty.type("\r");
             b.pty.type("\r");
             std::string expected;
             for (int n = first + 1; n <= last - 1; ++n) expected += "Entry " + std::to_string(n) + ",echo " + std::to_string(n) + "\r\n";
             auto deadline = Clock::now() + milliseconds(10'000);
             while (a.menuFile() != expected && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
             ASSERT_EQ(a.menuFile(), expected);
             // Whichever wrote first shows the file as it wrote it: help, and
             // the key that ends it, read the file again.
             for (Run* run : {&a, &b}) {
                 ASSERT_TRUE(shows(*run, first + 1, last - 1) || shows(*run, first, last - 1) ||
                             shows(*run, first + 1, last))
                     << run->screen();
                 std::this_thread::sleep_for(milliseconds(200));
                 run->pty.type("\x1bOP");
                 ASSERT_TRUE(run->showsText(2, "Korvalith HELP File")) << run->screen();
                 run->pty.type(" ");
                 ASSERT_TRUE(shows(*run, first + 1, last - 1)) << run->screen();
             }
             std::this_thread::sleep_for(milliseconds(200));
         }
         for (Run* run : {&a, &b}) {
             run->pty.type("\x1b");
             EXPECT_TRUE(run->endsWith(0)) << run->screen();
         }
     }},

    // ---------------------------------------------------------- which file is written
    {"a link swapped in by another user in a sticky folder", [] {
         if (!asRoot()) GTEST_SKIP() << "the superuser's menu in another user's folder needs the superuser";
         Run run([](const fs::path& d) {
             giveTo(d / "menu.dat", 65534, 65534);
             ::chmod(d.c_str(), 01777);
         });
         ASSERT_TRUE(run.menuReady()) << run.screen();
         fs::path target = run.side() / "precious";
         writeAll(target, "precious\r\n");
         // The file's owner swaps a link to a file of the superuser's in.
         fs::remove(run.dir() / "menu.dat");
         fs::create_symlink(target, run.dir() / "menu.dat");
         ASSERT_EQ(::lchown((run.dir() / "menu.dat").c_str(), 65534, 65534), 0);
         askToDelete(run);
         run.pty.type("\r");
         EXPECT_TRUE(run.noticeShown("menu.dat could not be written: it is no longer the file that was read")) << run.screen();
         // Nor is the link followed at the next start.
         EXPECT_TRUE(run.noticeShown("could not be opened: Permission denied")) << run.screen();
         EXPECT_TRUE(run.endsWith(1)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(readAll(target), "precious\r\n");
         EXPECT_FALSE(fs::exists(run.side() / "precious~"));
         EXPECT_TRUE(fs::is_symlink(run.dir() / "menu.dat"));
     }},
    {"a folder named with a newline beside a file of its first line", [] {
         Options options = inASession();
         options.folderName = "AUTOEXE.BAT\nsecond line";
         const std::string decoy = "echo DECOY > decoy-ran\r\n";
         Run run([&](const fs::path& d) { writeAll(d.parent_path() / "AUTOEXE.BAT", decoy); }, options);
         ASSERT_TRUE(run.menuReady()) << run.screen();
         run.pty.type("\r");
         // The entry's hand-off file runs, and leaves the session's prompt.
         ASSERT_TRUE(run.until([](const VirtualScreen& v) {
             for (int row = 1; row <= 25; ++row)
                 if (Run::rowText(v, row).starts_with("Type X to Return")) return true;
             return false;
         })) << run.screen();
         run.pty.type("exit\r");
         EXPECT_TRUE(run.endsWith(0)) << run.screen() << run.report();
         EXPECT_EQ(readAll(run.dir().parent_path() / "AUTOEXE.BAT"), decoy);
         EXPECT_FALSE(fs::exists(run.dir().parent_path() / "decoy-ran"));
         EXPECT_FALSE(fs::exists(run.dir() / "decoy-ran"));
         EXPECT_EQ(run.menuFile(), kMenu);
     }},

    // ---------------------------------------------------------- keyboard input
    {"10,000 characters pasted into the menu, then Esc", [] {
         Run run;
         ASSERT_TRUE(run.menuShown()) << run.screen();
         run.pty.type(std::string(10'000, 'b'));
         std::this_thread::sleep_for(milliseconds(500));
         run.pty.type("\x1b");
         // Without a bound every key would be searched, with its tones, for
         // half an hour.
         EXPECT_TRUE(run.endsWith(0, milliseconds(30'000))) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"10,000 characters pasted at a prompt", [] {
         Run run([](const fs::path& d) { writeAll(d / "menu.dat", "Run-it,echo\r\n"); });
         ASSERT_TRUE(run.showsText(3, "Run-it")) << run.screen();
         run.pty.type("\r");
         ASSERT_TRUE(run.showsText(1, "echo? ")) << run.screen();
         run.pty.type(std::string(10'000, 'p') + "\r");
         EXPECT_TRUE(run.endsWith(0, milliseconds(30'000))) << run.screen();
         EXPECT_EQ(readAll(run.dir() / "AUTOEXE.BAT"),
                   "CLS\r\necho " + std::string(255, 'p') + "\r\necho Type X to Return to Main Menu\r\n");
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), "Run-it,echo\r\n");
     }},
    {"invalid UTF-8 and control characters in the menu", [] {
         Run run;
         ASSERT_TRUE(run.menuShown()) << run.screen();
         run.pty.type("\xff\xfe\xc3\x28\x01\x02\x7f\x80\x03\x1a\x1c");
         run.pty.type("g");  // still searching: Gamma
         EXPECT_TRUE(run.until([](const VirtualScreen& v) { return highlighted(v, 3) == 1 && v.cell(5, 3).bg.red == 0 && v.cell(5, 3).bg.rgb; }))
             << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), kMenu);
     }},
    {"escape sequences typed at a prompt", [] {
         Run run([](const fs::path& d) { writeAll(d / "menu.dat", "Run-it,echo\r\n"); });
         ASSERT_TRUE(run.showsText(3, "Run-it")) << run.screen();
         run.pty.type("\r");
         ASSERT_TRUE(run.showsText(1, "echo? ")) << run.screen();
         // An unknown sequence, Shift+F5, an arrow: none of them is text.
         run.pty.type("a\x1b[99~b\x1b[15;2~c\x1b[Ad\r");
         EXPECT_TRUE(run.endsWith(0)) << run.screen();
         EXPECT_EQ(readAll(run.dir() / "AUTOEXE.BAT"), "CLS\r\necho abcd\r\necho Type X to Return to Main Menu\r\n");
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), "Run-it,echo\r\n");
     }},
    {"5, 15 and 50 arrows in one write", [] {
         // Each press is one move, up to the fifteen keys the buffer holds.
         for (int presses : {5, 15, 50}) {
             SCOPED_TRACE(presses);
             Run run([](const fs::path& d) { writeAll(d / "menu.dat", numberedMenu(60)); });
             ASSERT_TRUE(run.until([](const VirtualScreen& v) { return Run::highlightedAt(v, 3, 3) && Run::cells(v, 4, 3, 9) == "Entry 2"; }))
                 << run.screen();
             std::this_thread::sleep_for(milliseconds(200));
             std::string downs;
             for (int i = 0; i < presses; ++i) downs += kDown;
             run.pty.type(downs);
             int target = 1 + std::min(presses, 15);
             int row = 3 + (target - 1) % 12, column = 3 + 16 * ((target - 1) / 12);
             EXPECT_TRUE(run.until([&](const VirtualScreen& v) { return Run::highlightedAt(v, row, column); })) << run.screen();
             run.until([](const VirtualScreen&) { return false; }, milliseconds(1000));
             EXPECT_EQ(highlighted(run.vt, 60), 1) << run.screen();
             int at = 0;
             for (int n = 1; n <= 60; ++n)
                 if (Run::highlightedAt(run.vt, 3 + (n - 1) % 12, 3 + 16 * ((n - 1) / 12))) at = n;
             EXPECT_EQ(at, target);
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen();
             EXPECT_EQ(run.menuFile(), numberedMenu(60));
         }
     }},
    {"Down, Down and Delete or Insert in one write", [] {
         // The dialog asks about the entry the two moves reach, and the
         // screen highlights that entry while it asks.
         for (const std::string& key : {kGreyDelete, kGreyInsert}) {
             SCOPED_TRACE(key == kGreyDelete ? "Delete" : "Insert");
             Run run;
             ASSERT_TRUE(run.menuReady()) << run.screen();
             run.pty.type(kDown + kDown + key);
             EXPECT_TRUE(run.until([](const VirtualScreen& v) {
                 return Run::rowText(v, 19).find("Gamma") != std::string::npos && Run::highlightedAt(v, 5, 3) &&
                        !Run::highlightedAt(v, 3, 3) && !Run::highlightedAt(v, 4, 3);
             })) << run.screen();
             // Esc on the empty answer leaves the dialog: the menu comes back
             // on that entry.
             std::this_thread::sleep_for(milliseconds(300));
             run.pty.type("\x1b");
             EXPECT_TRUE(run.until([](const VirtualScreen& v) {
                 return Run::rowText(v, 18).find("Menu Entry") == std::string::npos;
             })) << run.screen();
             EXPECT_TRUE(gridShows(run, {"Alpha", "Beta", "Gamma"}, 3)) << run.screen();
             // Keys typed before the menu is back are dropped with the dialog's.
             std::this_thread::sleep_for(milliseconds(300));
             run.pty.type("\x1b");
             EXPECT_TRUE(run.endsWith(0)) << run.screen();
             EXPECT_EQ(run.menuFile(), kMenu);
         }
     }},
    {"a storm of 5,000 arrows", [] {
         Run run([](const fs::path& d) { writeAll(d / "menu.dat", numberedMenu(60)); });
         ASSERT_TRUE(run.showsText(4, "Entry 2")) << run.screen();
         std::string storm;
         for (int i = 0; i < 5000; ++i) storm += i % 2 ? "\x1b[B" : "\x1b[C";
         run.pty.type(storm);
         // What the storm left once the menu has kept up with it.
         run.until([](const VirtualScreen&) { return false; }, milliseconds(3000));
         EXPECT_EQ(highlighted(run.vt, 60), 1) << run.screen();
         run.pty.type("\x1b");
         EXPECT_TRUE(run.endsWith(0, milliseconds(30'000))) << run.screen();
         EXPECT_TRUE(run.terminalAsFound());
         EXPECT_EQ(run.menuFile(), numberedMenu(60));
     }},
};

class FaultMatrix : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultMatrix, NoCrashNoSpinTheTerminalBackNothingLost) { GetParam().run(); }

std::string rowName(const ::testing::TestParamInfo<Fault>& info) {
    std::string name;
    for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kFaults), rowName);

}  // namespace
}  // namespace korv::testing

#include "console/console.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korv::console {

namespace {

std::string describe(const std::string& operation, const std::string& fileName, const std::string& systemError) {
    std::string text = operation;
    if (!fileName.empty()) text += " \"" + fileName + "\"";
    if (!systemError.empty()) text += ": " + systemError;
    return text;
}

[[noreturn]] void failPosition(const char* operation, int row, int column) {
    throw RuntimeFailure(operation, "",
                         "position " + std::to_string(row) + ", " + std::to_string(column) + " is off the screen");
}

// The scan codes of F1..F10, of the four keypad arrows (Up, Left, Right,
// Down) and of Home, End, Page Up and Page Down, which the built-in trap keys
// 1..10, 11..14 and 26..29 stand for.
constexpr std::uint8_t kFunctionScan1 = 59;
constexpr std::uint8_t kArrowScans[4] = {72, 75, 77, 80};
constexpr int kFirstPageKey = 26;
constexpr std::uint8_t kPageScans[4] = {71, 79, 73, 81};

// The beep of a full keyboard buffer: short and high, unlike every tone of
// the menu.
constexpr double kFullBufferBeepHz = 1760;
constexpr double kFullBufferBeepTicks = 0.5;

bool isMoveScan(std::uint8_t scan) {
    for (auto s : kArrowScans)
        if (s == scan) return true;
    for (auto s : kPageScans)
        if (s == scan) return true;
    return false;
}

}  // namespace

namespace {

// The cause of a failure reported by the name of its operation.
struct OperationCause {
    std::string_view operation;
    FailureCause cause;
};
constexpr OperationCause kOperationCauses[] = {
    {"openFile", FailureCause::OpenFile},       {"readFileLine", FailureCause::ReadFile},
    {"atEndOfFile", FailureCause::ReadFile},    {"writeFileLine", FailureCause::WriteFile},
    {"closeAllFiles", FailureCause::WriteFile}, {"runCommand", FailureCause::StartCommand},
};

FailureCause causeOf(std::string_view operation) {
    for (const auto& entry : kOperationCauses)
        if (entry.operation == operation) return entry.cause;
    return FailureCause::Operation;
}

// The sentence of each cause; %s is the file (or the folder, or the
// operation), as the user would type it.
struct CauseSentence {
    FailureCause cause;
    const char* before;
    const char* after;
};
constexpr CauseSentence kCauseSentences[] = {
    {FailureCause::OpenFile, "", " could not be opened"},
    {FailureCause::ReadFile, "", " could not be read"},
    {FailureCause::WriteFile, "", " could not be written"},
    {FailureCause::NotRegularFile, "", " is not a regular file"},
    {FailureCause::FolderGone, "the folder ", " has been removed"},
    {FailureCause::StartCommand, "the command interpreter ", " could not be started"},
    {FailureCause::Operation, "", " failed"},
};

constexpr bool everyCauseHasOneSentence() {
    constexpr FailureCause all[] = {FailureCause::OpenFile,     FailureCause::ReadFile,   FailureCause::WriteFile,
                                    FailureCause::NotRegularFile, FailureCause::FolderGone, FailureCause::StartCommand,
                                    FailureCause::Operation};
    for (FailureCause cause : all) {
        int found = 0;
        for (const auto& entry : kCauseSentences) found += entry.cause == cause;
        if (found != 1) return false;
    }
    return std::size(kCauseSentences) == std::size(all);
}
static_assert(everyCauseHasOneSentence());

// A name as the user sees it in the folder: the drive prefix is the
// system's own way of naming it.
std::string shownName(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return name.substr(2);
    return name;
}

}  // namespace

RuntimeFailure::RuntimeFailure(FailureCause cause, std::string operation, std::string fileName,
                               std::string systemError)
    : std::runtime_error(describe(operation, fileName, systemError)),
      cause_(cause),
      operation_(std::move(operation)),
      fileName_(std::move(fileName)),
      systemError_(std::move(systemError)) {}

RuntimeFailure::RuntimeFailure(std::string operation, std::string fileName, std::string systemError)
    : RuntimeFailure(causeOf(operation), operation, std::move(fileName), std::move(systemError)) {}

std::string failureSentence(const RuntimeFailure& failure) {
    std::string subject = shownName(failure.fileName());
    if (failure.cause() == FailureCause::Operation) subject = failure.operation();
    if (subject.empty()) subject = "a file";
    std::string sentence;
    for (const auto& entry : kCauseSentences)
        if (entry.cause == failure.cause()) sentence = entry.before + subject + entry.after;
    if (!failure.systemError().empty()) sentence += ": " + failure.systemError();
    return sentence;
}

Console::Console(Terminal& terminal, Speaker& speaker, CommandRunner& runner, ConsoleSettings settings)
    : terminal_(terminal),
      speaker_(speaker),
      runner_(runner),
      settings_(std::move(settings)),
      folder_(std::filesystem::absolute(settings_.directory).lexically_normal()) {
    if (!folder_.has_filename() && folder_.has_parent_path() && folder_ != folder_.root_path())
        folder_ = folder_.parent_path();
}

// ---------------------------------------------------------------- steps

void Console::stepBoundary() {
    ++step_;
    terminal_.noteStep(step_);
    if (terminal_.takeScreenLost()) redrawLostScreen();
    takeOneKey();
    serviceKeyTraps();
}

// Everything the terminal has joins the keys that wait, up to the bound;
// what does not fit is dropped, with one short beep for the keys dropped
// together (a paste of thousands would otherwise be searched key by key for
// half an hour, with Esc queued behind it).
void Console::takeArrivals() {
    bool dropped = false;
    while (auto key = terminal_.takeKey()) {
        if (buffer_.size() + arrivals_.size() < kKeyBufferSize)
            arrivals_.push_back(std::move(*key));
        else
            dropped = true;
    }
    if (dropped) speaker_.play(kFullBufferBeepHz, kFullBufferBeepTicks);
}

// Keys are served one per boundary, in the order they came, so that presses
// that arrived in one read stay separate presses of their keys.
void Console::takeOneKey() {
    takeArrivals();
    if (arrivals_.empty()) return;
    int trap = trapNumberFor(arrivals_.front());
    // An arrow pressed again before its last press was served waits, with
    // the keys behind it, as a press of its own: each press is one move.
    if (trap != 0 && traps_[trap].remembered && isMoveTrap(trap)) return;
    std::optional<Key> key = std::move(arrivals_.front());
    arrivals_.pop_front();
    if (trap != 0)
        rememberTrap(trap);
    else
        buffer_.push_back(std::move(*key));
}

int Console::trapNumberFor(const Key& key) const {
    if (key.text.size() != 2 || key.text[0] != '\0') return 0;
    for (int n = 1; n <= kTrapKeyCount; ++n) {
        const Trap& trap = traps_[n];
        if (!trap.enabled) continue;
        bool matches = false;
        if (n <= 10)
            matches = key.scan == kFunctionScan1 + (n - 1);
        else if (n <= 14)
            matches = key.scan == kArrowScans[n - 11] && !(key.shift & kGreyKey);
        else if (n >= kFirstPageKey)
            matches = key.scan == kPageScans[n - kFirstPageKey];
        else
            matches = trap.defined && key.scan == trap.scanCode && key.shift == trap.shiftState;
        if (matches) return n;
    }
    return 0;
}

bool Console::isMoveTrap(int n) const {
    if ((n >= 11 && n <= 14) || n >= kFirstPageKey) return true;
    return n >= 15 && traps_[n].defined && isMoveScan(traps_[n].scanCode);
}

bool Console::held(int n) const {
    return traps_[n].running > 0 || (moveHandlersRunning_ > 0 && isMoveTrap(n));
}

void Console::rememberTrap(int keyNumber) {
    traps_[keyNumber].remembered = true;
    anyRemembered_ = true;
}

void Console::serviceKeyTraps() {
    // Most boundaries have no press to serve: the idle menu passes one 2,667
    // times a second.
    if (trapHolds_ > 0 || !anyRemembered_) return;
    anyRemembered_ = false;
    for (int n = 1; n <= kTrapKeyCount; ++n) {
        Trap& trap = traps_[n];
        if (!trap.remembered) continue;
        if (!trap.enabled || !trap.handler || held(n)) {
            anyRemembered_ = true;  // served at a later boundary
            continue;
        }
        trap.remembered = false;
        // The guard releases the key however the handler ends: a restart or
        // a failure unwinds through here.
        struct Running {
            Trap& trap;
            int& arrows;
            bool arrow;
            Running(Trap& t, int& a, bool isArrow) : trap(t), arrows(a), arrow(isArrow) {
                ++trap.running;
                if (arrow) ++arrows;
            }
            ~Running() {
                --trap.running;
                if (arrow) --arrows;
            }
        } running(trap, moveHandlersRunning_, isMoveTrap(n));
        TrapHandler handler = trap.handler;  // the handler may rebind its own key
        handler();
    }
}

void Console::holdKeyTraps(bool held) {
    stepBoundary();
    if (held)
        ++trapHolds_;
    else if (trapHolds_ > 0)
        --trapHolds_;
}

Console::TrapHold::TrapHold(Console& console, bool serveFirst) : console_(console) {
    if (serveFirst) {
        console_.holdKeyTraps(true);
    } else {
        ++console_.trapHolds_;
        console_.stepBoundary();
    }
}

Console::TrapHold::~TrapHold() {
    if (console_.trapHolds_ > 0) --console_.trapHolds_;
}

// The traps go before the step's boundary, so that a press remembered from
// the run before runs no handler.
void Console::resetKeyTraps() {
    for (auto& trap : traps_) {
        int running = trap.running;
        trap = Trap{};
        trap.running = running;
    }
    stepBoundary();
}

void Console::defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode) {
    stepBoundary();
    if (keyNumber < 15 || keyNumber > kLastUserKey)
        throw RuntimeFailure("defineTrapKey", "", "key number " + std::to_string(keyNumber) + " is not a user key");
    Trap& trap = traps_[keyNumber];
    trap.defined = true;
    trap.shiftState = shiftState;
    trap.scanCode = scanCode;
}

void Console::trapKey(int keyNumber, TrapHandler handler) {
    stepBoundary();
    if (keyNumber < 1 || keyNumber > kTrapKeyCount)
        throw RuntimeFailure("trapKey", "", "key number " + std::to_string(keyNumber) + " does not exist");
    traps_[keyNumber].handler = std::move(handler);
}

void Console::enableKeyTrap(int keyNumber) {
    stepBoundary();
    if (keyNumber < 1 || keyNumber > kTrapKeyCount)
        throw RuntimeFailure("enableKeyTrap", "", "key number " + std::to_string(keyNumber) + " does not exist");
    traps_[keyNumber].enabled = true;
}

void Console::countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft) {
    stepBoundary();
    flush();
    terminal_.pace(pace, passesLeft);
}

void Console::flush() {
    if (written_.empty() && !cursorDirty_) return;
    terminal_.present(screen_, written_);
    written_.clear();
    cursorDirty_ = false;
}

// ---------------------------------------------------------------- screen

void Console::markWritten(int row, int column) {
    CellIndex index = (row - 1) * kColumns + (column - 1);
    written_.push_back(index);
    ownCells_.set(static_cast<std::size_t>(index));
}

// The terminal lost what it showed (a resize, a terminal too small, a stop):
// the screen program paints its backdrop again, and every cell written since
// it last ran is drawn over it.
void Console::redrawLostScreen() {
    std::bitset<kRows * kColumns> own = ownCells_;
    if (!screenProgram_.empty()) {
        terminal_.release();
        struct Reclaim {
            Terminal& terminal;
            ~Reclaim() { terminal.reclaim(); }
        } reclaim{terminal_};
        runner_.run(screenProgram_);
    }
    ownCells_ = own;
    for (CellIndex index = 0; index < kRows * kColumns; ++index)
        if (own[static_cast<std::size_t>(index)]) written_.push_back(index);
    cursorDirty_ = true;
    flush();
}

void Console::clearScreen() {
    stepBoundary();
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            screen_.at(row, column) = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
            markWritten(row, column);
        }
    screen_.cursorRow = 1;
    screen_.cursorColumn = 1;
    cursorDirty_ = true;
}

void Console::moveCursor(int row, int column) {
    stepBoundary();
    if (row < 1 || row > kRows || column < 1 || column > kColumns) failPosition("moveCursor", row, column);
    screen_.cursorRow = row;
    screen_.cursorColumn = column;
    cursorDirty_ = true;
}

void Console::moveCursor(int row, int column, bool cursorVisible) {
    moveCursor(row, column);
    screen_.cursorVisible = cursorVisible;
}

void Console::setColour(int fg, int bg) {
    stepBoundary();
    if (fg < 0 || fg > 31 || bg < 0 || bg > 7)
        throw RuntimeFailure("setColour", "",
                             "colour " + std::to_string(fg) + " on " + std::to_string(bg) + " does not exist");
    fg_ = fg;
    bg_ = bg;
}

void Console::scrollUp() {
    for (int row = 1; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) screen_.at(row, column) = screen_.at(row + 1, column);
    for (int column = 1; column <= kColumns; ++column)
        screen_.at(kRows, column) = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) markWritten(row, column);
}

// Text that passes column 80 goes on at column 1 of the next row; the wrap is
// made when the next character arrives, so the cursor may rest at column 81.
void Console::putGlyph(std::uint8_t glyph) {
    if (screen_.cursorColumn > kColumns) newLine();
    screen_.at(screen_.cursorRow, screen_.cursorColumn) =
        Cell{glyph, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    markWritten(screen_.cursorRow, screen_.cursorColumn);
    ++screen_.cursorColumn;
    cursorDirty_ = true;
}

void Console::newLine() {
    screen_.cursorColumn = 1;
    if (screen_.cursorRow == kRows)
        scrollUp();
    else
        ++screen_.cursorRow;
    cursorDirty_ = true;
}

void Console::writeText(const std::string& text) {
    stepBoundary();
    for (unsigned char c : text) putGlyph(c);
}

void Console::writeLine(const std::string& text) {
    stepBoundary();
    for (unsigned char c : text) putGlyph(c);
    newLine();
}

// ---------------------------------------------------------------- keyboard

std::optional<Key> Console::nextKey(bool wait) {
    for (;;) {
        if (!buffer_.empty()) {
            Key key = std::move(buffer_.front());
            buffer_.pop_front();
            return key;
        }
        std::optional<Key> key;
        if (!arrivals_.empty()) {
            key = std::move(arrivals_.front());
            arrivals_.pop_front();
        } else {
            // Keys read here go straight to the reader: the buffer is being
            // emptied as fast as they come.
            key = terminal_.takeKey();
        }
        if (key) {
            int trap = trapNumberFor(*key);
            if (trap == 0) return key;
            if (!wait && traps_[trap].remembered && isMoveTrap(trap)) {
                arrivals_.push_front(std::move(*key));  // a press of its own, as at a boundary
                return std::nullopt;
            }
            // Inside a step no handler runs; the press waits for the boundary.
            rememberTrap(trap);
            if (!wait) return std::nullopt;
            continue;
        }
        if (!wait) return std::nullopt;
        flush();
        terminal_.waitForKey();
    }
}

std::string Console::pollKey() { return pollKey(kPassesUnknown); }

std::string Console::pollKey(std::uint64_t pollsLeft) {
    stepBoundary();
    auto key = nextKey(false);
    flush();
    // A key ends a loop that waits for one: no wait is left to bank.
    terminal_.pace(settings_.pollPace, key && pollsLeft == kUntilKey ? kPassesUnknown : pollsLeft);
    return key ? key->text : std::string();
}

// Reads one echoed line up to Enter; the cursor ends at column 1 of the next
// row.
std::string Console::echoLine() {
    constexpr std::size_t kLongestLine = 255;
    constexpr char kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
    std::string line;
    std::vector<std::pair<int, int>> positions;  // where each character was echoed
    auto erase = [&] {
        auto [row, column] = positions.back();
        positions.pop_back();
        line.pop_back();
        screen_.cursorRow = row;
        screen_.cursorColumn = column;
        putGlyph(' ');
        screen_.cursorRow = row;
        screen_.cursorColumn = column;
    };
    for (;;) {
        auto key = nextKey(true);
        if (!key || key->text.size() != 1) continue;  // extended keys do nothing here
        char c = key->text[0];
        if (c == kEnter) break;
        if (c == kBackspace) {
            if (!line.empty()) erase();
        } else if (c == kEsc) {
            while (!line.empty()) erase();
        } else if ((static_cast<unsigned char>(c) >= 32 || c == kTab) && line.size() < kLongestLine) {
            // A Tab is a blank, in the answer as on the screen, so that the
            // answer is what the user saw (and a trailing one is dropped).
            if (c == kTab) c = ' ';
            if (screen_.cursorColumn > kColumns) {
                // Wrapping on the last row scrolls what was typed up a row.
                bool scrolls = screen_.cursorRow == kRows;
                newLine();
                if (scrolls)
                    for (auto& p : positions) --p.first;
            }
            positions.emplace_back(screen_.cursorRow, screen_.cursorColumn);
            putGlyph(static_cast<std::uint8_t>(c));
            line += c;
        }
        flush();
    }
    newLine();
    flush();
    return line;
}

namespace {

// The answer to a line input, or nothing when the line must be typed again.
std::optional<std::string> parseAnswer(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::string(rest.substr(1));
        if (rest.find_first_not_of(" \t", close + 1) != std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(1, close - 1));
    }
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    std::size_t end = rest.find_last_not_of(' ');
    return std::string(rest.substr(0, end + 1));
}

}  // namespace

std::string Console::readLine(const std::string& prompt) {
    stepBoundary();
    for (;;) {
        for (unsigned char c : prompt + "? ") putGlyph(c);
        flush();
        auto answer = parseAnswer(echoLine());
        if (answer) return *answer;
        for (unsigned char c : std::string("Redo from start")) putGlyph(c);
        newLine();
    }
}

// ---------------------------------------------------------------- tones

void Console::tone(double frequency, double ticks) {
    stepBoundary();
    flush();
    speaker_.play(frequency, ticks);
}

// ---------------------------------------------------------------- files

namespace {

std::string errorText(int error) { return std::strerror(error); }

std::string kindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    return "it is not a file";
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerCase(a[i]) != lowerCase(b[i])) return false;
    return true;
}

// A failure of a file operation; errno as it was when the call failed.
struct FileError {
    int error;
};

[[noreturn]] void fileError() { throw FileError{errno}; }

// The file a name stands for once every symbolic link on the way is
// followed; a link whose target is missing stands for that target.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) fileError();
        target.resize(static_cast<std::size_t>(length));
        if (target.empty() || target[0] != '/') {
            std::size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    errno = ELOOP;
    fileError();
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole file, or nothing when it is not there.
FileSnapshot snapshotOf(const std::string& path) {
    // Without waiting, should a FIFO have taken the file's place.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        fileError();
    }
    FileSnapshot snapshot{true, {}};
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            throw FileError{error};
        }
        if (got == 0) break;
        snapshot.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return snapshot;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fileError();
        done += static_cast<std::size_t>(put);
    }
}

// Temporary files are named for the process that writes them: "." and the
// name of the file they replace, ".", the process id, "-" and a count.
std::string temporaryName(const std::string& target, unsigned attempt) {
    return folderOf(target) + "/." + baseNameOf(target) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(attempt);
}

// A run killed between naming its file and the rename leaves that file
// behind; whichever rewrite of the same file comes next removes it, once
// the process it is named for has ended.
void removeLeftovers(const std::string& target) {
    const std::string prefix = "." + baseNameOf(target) + ".";
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos)
            continue;
        long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// A new, empty file beside `target` that no other program can mistake for
// it. Where the file system allows, it has no name until it is put in
// place, so a run killed half-way leaves nothing behind; elsewhere it is
// named at once and `temporary` holds that name.
int createTemporary(const std::string& target, std::string& temporary) {
    temporary.clear();
    int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fileError();
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = temporaryName(target, attempt);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary = name;
            return fd;
        }
        if (errno != EEXIST || attempt > 1000) fileError();
    }
}

// Gives an unnamed temporary file a name of its own beside `target`.
void nameTemporary(int fd, const std::string& target, std::string& temporary) {
    if (!temporary.empty()) return;
    std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = temporaryName(target, attempt);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary = name;
            return;
        }
        if (errno != EEXIST || attempt > 1000) fileError();
    }
}

// Flushes the written file and renames it over `target`, with the mode and
// owner of the file it replaces (`info`, when there was one).
void commitTemporary(int fd, std::string& temporary, const std::string& target, const struct stat* info,
                     bool durable = true) {
    if (info) {
        if (::fchmod(fd, info->st_mode & 07777) != 0) fileError();
        // Only the superuser may give a file away; for anyone else the new
        // file is theirs, as the old one was.
        if ((info->st_uid != ::geteuid() || info->st_gid != ::getegid()) && ::fchown(fd, info->st_uid, info->st_gid) != 0 &&
            errno != EPERM)
            fileError();
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fileError();
    }
    if (durable && ::fsync(fd) != 0) fileError();
    nameTemporary(fd, target, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fileError();
    temporary.clear();
    removeLeftovers(target);
    if (!durable) return;
    // The rename itself reaches the disk with the folder.
    int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void removeTemporary(int fd, const std::string& temporary) {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

// `bytes` as the whole of `path`, put in place in the same way.
void replaceWhole(const std::string& path, const std::string& bytes, const struct stat* info) {
    std::string temporary;
    int fd = createTemporary(path, temporary);
    try {
        writeAll(fd, bytes);
        commitTemporary(fd, temporary, path, info);
    } catch (const FileError&) {
        removeTemporary(fd, temporary);
        throw;
    }
    ::close(fd);
}

}  // namespace

// A drive prefix ("C:") names the working directory; a name matches the
// existing files whose names differ only in case, and every operation on
// the name picks the same one of them.
std::filesystem::path Console::resolveFileName(const std::string& name) const {
    std::string bare = name;
    if (bare.size() >= 2 && bare[1] == ':' && std::isalpha(static_cast<unsigned char>(bare[0]))) bare.erase(0, 2);
    std::filesystem::path path = settings_.directory / bare;
    if (bare.find('/') != std::string::npos) return path;
    std::string lower = bare;
    for (char& c : lower) c = lowerCase(c);
    std::string chosen;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(settings_.directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (!equalIgnoringCase(candidate, bare)) continue;
        if (candidate == lower) return it->path();
        if (chosen.empty() || candidate < chosen) chosen = candidate;
    }
    return chosen.empty() ? path : settings_.directory / chosen;
}

// A working folder that has been removed still opens as ".", but holds no
// file and takes none.
bool Console::folderGone() const {
    struct stat info{};
    return ::stat(settings_.directory.c_str(), &info) != 0 || info.st_nlink == 0;
}

bool Console::fileExists(const std::string& name) {
    stepBoundary();
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(resolveFileName(name), error));
}

void Console::openFile(const std::string& name, FileMode mode) { openFile(name, mode, ReplaceOptions{}); }

void Console::openFile(const std::string& name, FileMode mode, const ReplaceOptions& options) {
    stepBoundary();
    if (file_.open) throw RuntimeFailure("openFile", name, "another file is already open");
    std::string path = resolveFileName(name).string();
    // A FIFO, a device or a socket could block the open or a read, or never
    // end: they are refused before they are opened, and opened without
    // waiting in case one takes the file's place in between.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw RuntimeFailure(FailureCause::NotRegularFile, "openFile", name, kindOfFile(info.st_mode));
    // A file that is missing because its folder was removed is the folder's
    // fault.
    auto failOpen = [&](int error) {
        if (error == ENOENT && folderGone())
            throw RuntimeFailure(FailureCause::FolderGone, "openFile", folder_.string(), "");
        throw RuntimeFailure("openFile", name, errorText(error));
    };
    if (mode == FileMode::Write) {
        std::string target;
        try {
            target = followLinks(path);
            if (::stat(target.c_str(), &info) != 0) {
                if (errno != ENOENT) fileError();
                info.st_mode = 0;
            }
        } catch (const FileError& failure) {
            failOpen(failure.error);
        }
        if (S_ISDIR(info.st_mode)) throw RuntimeFailure("openFile", name, errorText(EISDIR));
        if (info.st_mode == 0 || S_ISREG(info.st_mode)) {
            // The file itself must be writable: its mode or a read-only file
            // system protect it, whatever the folder allows.
            if (info.st_mode != 0) {
                int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (probe < 0) throw RuntimeFailure("openFile", name, errorText(errno));
                ::close(probe);
            }
            std::string temporary;
            int fd = -1;
            try {
                fd = createTemporary(target, temporary);
            } catch (const FileError& failure) {
                failOpen(failure.error);
            }
            file_ = OpenFile{};
            file_.open = true;
            file_.mode = mode;
            file_.name = name;
            file_.fd = fd;
            file_.replacing = true;
            file_.target = target;
            file_.temporary = temporary;
            file_.options = options;
            return;
        }
    }
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) failOpen(errno);
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw RuntimeFailure("openFile", name, errorText(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw RuntimeFailure(FailureCause::NotRegularFile, "openFile", name, kindOfFile(info.st_mode));
    }
    std::string data;
    FileSnapshot snapshot;
    if (mode == FileMode::Read) {
        char chunk[65536];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                int error = errno;
                ::close(fd);
                throw RuntimeFailure("openFile", name, errorText(error));
            }
            if (got == 0) break;
            data.append(chunk, static_cast<std::size_t>(got));
        }
        snapshot = FileSnapshot{true, data};
        // Code 26 marks the end of a text file: nothing from it on is read.
        if (auto end = data.find('\x1a'); end != std::string::npos) data.resize(end);
        ::close(fd);
        fd = -1;
    }
    file_ = OpenFile{};
    file_.open = true;
    file_.mode = mode;
    file_.name = name;
    file_.fd = fd;
    file_.data = std::move(data);
    file_.snapshot = std::move(snapshot);
}

const FileSnapshot& Console::snapshotOfOpenFile() const {
    if (!file_.open || file_.mode != FileMode::Read)
        throw RuntimeFailure("snapshotOfOpenFile", file_.name, "no file is open for reading");
    return file_.snapshot;
}

void Console::ensureFileOpen(const char* operation, FileMode mode) {
    bool fits = file_.open && (mode == FileMode::Read ? file_.mode == FileMode::Read : file_.mode != FileMode::Read);
    if (!fits) throw RuntimeFailure(operation, file_.name, "no file is open for this");
}

bool Console::atEndOfFile() {
    stepBoundary();
    ensureFileOpen("atEndOfFile", FileMode::Read);
    return file_.position >= file_.data.size();
}

std::string Console::readFileLine() { return readTextLine().text; }

TextLine Console::readTextLine() {
    stepBoundary();
    ensureFileOpen("readFileLine", FileMode::Read);
    if (file_.position >= file_.data.size()) throw RuntimeFailure("readFileLine", file_.name, "input past end of file");
    return takeTextLine(file_.data, file_.position);
}

// A file being replaced that fails is dropped: the file it names stays as
// it was.
void Console::discardFile() {
    if (file_.replacing)
        removeTemporary(file_.fd, file_.temporary);
    else if (file_.fd >= 0)
        ::close(file_.fd);
    file_ = OpenFile{};
}

void Console::writeOut(const char* operation) {
    try {
        writeAll(file_.fd, file_.data);
    } catch (const FileError& failure) {
        std::string name = file_.name;
        discardFile();
        throw RuntimeFailure(operation, name, errorText(failure.error));
    }
    file_.data.clear();
}

void Console::writeFileLine(const std::string& text) { writeFileBytes(text + "\r\n"); }

void Console::writeFileBytes(const std::string& bytes) {
    stepBoundary();
    ensureFileOpen("writeFileLine", FileMode::Write);
    file_.data += bytes;
    if (file_.data.size() >= 65536) writeOut("writeFileLine");
}

namespace {

constexpr char kChangedElsewhere[] = "it was changed by another program since it was read";

}  // namespace

void Console::putInPlace() {
    std::string name = file_.name;
    try {
        struct stat info{};
        bool existed = ::stat(file_.target.c_str(), &info) == 0;
        if (!existed && errno != ENOENT) fileError();
        const ReplaceOptions& options = file_.options;
        if (options.unchangedSince || options.keepBackup) {
            FileSnapshot now = snapshotOf(file_.target);
            if (options.unchangedSince && now != *options.unchangedSince) {
                discardFile();
                throw RuntimeFailure("closeAllFiles", name, kChangedElsewhere);
            }
            if (options.keepBackup && now.exists) replaceWhole(file_.target + "~", now.bytes, &info);
        }
        commitTemporary(file_.fd, file_.temporary, file_.target, existed ? &info : nullptr, options.durable);
    } catch (const FileError& failure) {
        discardFile();
        throw RuntimeFailure("closeAllFiles", name, errorText(failure.error));
    }
    ::close(file_.fd);
    file_ = OpenFile{};
}

void Console::closeAllFiles() {
    stepBoundary();
    if (!file_.open) return;
    if (file_.fd >= 0) writeOut("closeAllFiles");
    if (file_.replacing) {
        putInPlace();
        return;
    }
    std::string name = file_.name;
    int fd = file_.fd;
    file_ = OpenFile{};
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw RuntimeFailure("closeAllFiles", name, errorText(errno));
}

// A file still being written when the console goes (the process ends by a
// signal, say) is not put in place: it may be half written.
Console::~Console() {
    if (file_.open) discardFile();
}

// ---------------------------------------------------------------- commands

void Console::runCommand(const std::string& commandLine) {
    stepBoundary();
    flush();
    terminal_.release();
    // What the command draws is its own: the cells written before are not
    // given again after a loss of the screen.
    screenProgram_ = commandLine;
    ownCells_.reset();
    struct Reclaim {
        Terminal& terminal;
        ~Reclaim() { terminal.reclaim(); }
    } reclaim{terminal_};
    runner_.run(commandLine);
}

}  // namespace korv::console

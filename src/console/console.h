// The console layer: the text screen, keyboard, key traps, tones, text files
// and command interpreter that the system is written against, as one core
// over small devices (devices.h).
//
// Every operation of the class is one step of the program. Each begins at a
// step boundary, where one waiting key is taken from the terminal and the
// handlers of remembered trapped keys run. Nothing in the layer reports a
// failure itself: every failure is thrown as RuntimeFailure.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/devices.h"
#include "console/text_lines.h"

namespace korv::console {

// What a run-time failure is about, as a closed set; each has one sentence
// (failureSentence).
enum class FailureCause {
    OpenFile,        // a file could not be opened or created
    ReadFile,        // an open file could not be read
    WriteFile,       // an open file could not be written or closed
    NotRegularFile,  // a FIFO, device or socket where a file was expected
    FolderGone,      // the working folder has been removed
    StartCommand,    // the command interpreter could not be started
    Operation,       // an operation was asked for something it cannot do
};

// A run-time failure of a console operation, with its cause.
class RuntimeFailure : public std::runtime_error {
public:
    RuntimeFailure(FailureCause cause, std::string operation, std::string fileName, std::string systemError);
    // The cause follows from the operation: openFile, readFileLine and
    // atEndOfFile, writeFileLine and closeAllFiles, runCommand; any other
    // operation is an Operation failure.
    RuntimeFailure(std::string operation, std::string fileName, std::string systemError);

    FailureCause cause() const { return cause_; }
    const std::string& operation() const { return operation_; }
    // The file as the caller named it; for FolderGone, the folder.
    const std::string& fileName() const { return fileName_; }
    const std::string& systemError() const { return systemError_; }

private:
    FailureCause cause_;
    std::string operation_;
    std::string fileName_;
    std::string systemError_;
};

// The failure as one sentence for a user, without a full stop:
// "AUTOEXE.BAT could not be written: Is a directory".
std::string failureSentence(const RuntimeFailure& failure);

enum class FileMode { Read, Write, Append };

// What a file held when it was read: its bytes, or that it was not there.
struct FileSnapshot {
    bool exists = false;
    std::string bytes;
    bool operator==(const FileSnapshot&) const = default;
};

// A file opened for writing is written beside the one it names and put in
// its place, whole, when it is closed. These say when, and what is kept.
struct ReplaceOptions {
    // Put in place only while the file is still as it was read; a change by
    // another program since then makes the close fail and keeps that change.
    std::optional<FileSnapshot> unchangedSince;
    // Keep the version replaced beside it, under its name with "~" added.
    bool keepBackup = false;
    // Flushed to disk, and the rename with it, before the close returns. A
    // file that is read back at once and lives only until the next run (the
    // hand-off file) can do without: the two flushes are a large part of
    // the time from Esc to the end of the process.
    bool durable = true;
};

using TrapHandler = std::function<void()>;

// Key numbers 1..10 are F1..F10, 11..14 the keypad arrows (Up, Left, Right,
// Down), 15..25 user keys, 26..29 Home, End, Page Up and Page Down. The
// arrows and the four keys after them are built in and trapped in any shift
// state, from the keypad or the grey block alike.
inline constexpr int kTrapKeyCount = 29;  // key numbers 1..29
inline constexpr int kLastUserKey = 25;
// Keys that can wait for the program, as in the PC's keyboard buffer; a key
// that arrives when they are all taken is dropped with a short beep.
inline constexpr std::size_t kKeyBufferSize = 15;

struct ConsoleSettings {
    // The directory that plain file names and the drive prefix "C:" name.
    std::filesystem::path directory = ".";
    // The time one keyboard poll stands for (see Terminal::pace).
    std::chrono::nanoseconds pollPace{375'000};
};

class Console {
public:
    Console(Terminal& terminal, Speaker& speaker, CommandRunner& runner, ConsoleSettings settings = {});
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Screen.
    void clearScreen();
    void moveCursor(int row, int column);
    void moveCursor(int row, int column, bool cursorVisible);
    void setColour(int fg, int bg);
    void writeText(const std::string& text);
    void writeLine(const std::string& text);

    // Keyboard.
    std::string pollKey();
    // The same, as one poll of a loop that makes `pollsLeft` more polls
    // (kUntilKey: until a key comes), so that the terminal can wait longer
    // at a time.
    std::string pollKey(std::uint64_t pollsLeft);
    std::string readLine(const std::string& prompt);

    // Key traps.
    void resetKeyTraps();
    void defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode);
    void trapKey(int keyNumber, TrapHandler handler);
    void enableKeyTrap(int keyNumber);
    void serviceKeyTraps();
    // While held, presses of trapped keys are remembered but no handler runs.
    // Holds nest: each hold is ended by one release.
    void holdKeyTraps(bool held);

    // Holds the key traps for its lifetime; the presses it kept back are
    // served at the first step boundary after it. Its start is a step whose
    // boundary serves what is waiting, unless `serveFirst` is false: then a
    // hold that follows the end of another leaves no gap for a handler. Its
    // end is not a step, so an unwind passes through it safely.
    class TrapHold {
    public:
        explicit TrapHold(Console& console, bool serveFirst = true);
        ~TrapHold();
        TrapHold(const TrapHold&) = delete;
        TrapHold& operator=(const TrapHold&) = delete;

    private:
        Console& console_;
    };

    // Tones.
    void tone(double frequency, double ticks);

    // Text files, one open at a time. Names ignore case: of several files
    // whose names differ only in case, the one in small letters is meant,
    // or else the first in byte order (MENU.DAT before Menu.dat).
    //
    // A file opened for writing is written under a temporary name beside the
    // file it names (beside the target of a symbolic link) and, when it is
    // closed, flushed to disk and renamed over that file with its permissions
    // and owner, so the file is always the old version or the new one, whole.
    // A file the user may not write is never replaced, even where the folder
    // would allow the rename. Devices and other files that are not regular
    // files are written in place.
    void openFile(const std::string& name, FileMode mode);
    void openFile(const std::string& name, FileMode mode, const ReplaceOptions& options);
    // The bytes of the file open for reading, as they are on disk.
    const FileSnapshot& snapshotOfOpenFile() const;
    // The next line's text (text_lines.h says where lines end).
    std::string readFileLine();
    // The same line with its bytes as they stand in the file.
    TextLine readTextLine();
    bool atEndOfFile();
    void writeFileLine(const std::string& text);
    // Bytes as they are, with no line end added.
    void writeFileBytes(const std::string& bytes);
    void closeAllFiles();
    bool fileExists(const std::string& name);

    // Command interpreter.
    void runCommand(const std::string& commandLine);

    // One pass of a counted loop that stands for `pace` of time.
    void countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft = kPassesUnknown);

    // Sends everything drawn so far to the terminal.
    void flush();

    // Read access for the program and its tests.
    const ScreenModel& screen() const { return screen_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    std::uint64_t stepCount() const { return step_; }
    std::filesystem::path resolveFileName(const std::string& name) const;

private:
    struct Trap {
        bool defined = false;  // user keys 15..25 only
        std::uint8_t shiftState = 0;
        std::uint8_t scanCode = 0;
        bool enabled = false;
        TrapHandler handler;
        bool remembered = false;
        int running = 0;  // nesting depth of its handler
    };

    void stepBoundary();
    void takeArrivals();
    void takeOneKey();
    int trapNumberFor(const Key& key) const;
    // The arrows and the keys that move like them, held together.
    bool isMoveTrap(int keyNumber) const;
    void rememberTrap(int keyNumber);
    bool held(int keyNumber) const;
    std::optional<Key> nextKey(bool wait);

    void putGlyph(std::uint8_t glyph);
    void newLine();
    void scrollUp();
    void markWritten(int row, int column);
    void redrawLostScreen();
    std::string echoLine();

    bool folderGone() const;
    void ensureFileOpen(const char* operation, FileMode mode);
    void writeOut(const char* operation);
    void putInPlace();
    void discardFile();

    Terminal& terminal_;
    Speaker& speaker_;
    CommandRunner& runner_;
    ConsoleSettings settings_;
    std::filesystem::path folder_;  // the working folder, as failures name it

    ScreenModel screen_;
    int fg_ = 7;
    int bg_ = 0;
    std::vector<CellIndex> written_;
    bool cursorDirty_ = true;
    // The cells written since the screen program last ran, and its command
    // line: what a terminal that lost its picture is given again.
    std::bitset<kRows * kColumns> ownCells_;
    std::string screenProgram_;

    // Keys that wait: those taken from the terminal and not yet served, and
    // the ordinary keys served to the buffer, together at most
    // kKeyBufferSize.
    std::deque<Key> arrivals_;
    std::deque<Key> buffer_;
    std::array<Trap, kTrapKeyCount + 1> traps_{};
    int moveHandlersRunning_ = 0;
    int trapHolds_ = 0;
    bool anyRemembered_ = false;  // some trap has a press to serve
    std::uint64_t step_ = 0;

    struct OpenFile {
        bool open = false;
        FileMode mode = FileMode::Read;
        std::string name;  // as the caller gave it, for failure reports
        int fd = -1;
        std::string data;  // read: the whole file; write: bytes not yet written
        std::size_t position = 0;
        FileSnapshot snapshot;  // read: the bytes on disk
        // Write: the file put in place at the close, and how.
        bool replacing = false;
        std::string target;
        std::string temporary;  // its name until the close, empty while unnamed
        ReplaceOptions options;
    } file_;
};

}  // namespace korv::console

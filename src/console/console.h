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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/devices.h"
#include "console/text_lines.h"
#include "console/failure.h"
#include "console/file_replacement.h"
#include "console/key_traps.h"
#include "console/line_input.h"

namespace korv::console {

enum class FileMode { Read, Write, Append };

struct ConsoleSettings {
    // The directory that plain file names and the drive prefix "C:" name.
    std::filesystem::path directory = ".";
    // The time one keyboard poll stands for (see Terminal::pace).
    std::chrono::nanoseconds pollPace{375'000};
    // The command that paints the backdrop again when the terminal lost its
    // picture; none when empty.
    std::string screenProgram{};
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
    // Text of the menu (titles, command lines) while the text is UTF-8: each
    // character beyond ASCII in its cells, every other byte as writeText
    // writes it. Otherwise the same as writeText.
    void writeMenuText(const std::string& text);

    // Whether the menu's text is UTF-8: its characters are shown as they are
    // and what is typed at a prompt or for the search comes as the bytes the
    // terminal sent. Only where the terminal takes UTF-8.
    void setTextUtf8(bool utf8);
    bool textUtf8() const { return textUtf8_; }
    bool terminalTakesUtf8() const { return terminal_.takesUtf8(); }

    // Keyboard.
    std::string pollKey();
    // The same, as one poll of a loop that makes `pollsLeft` more polls
    // (kUntilKey: until a key comes), so that the terminal can wait longer
    // at a time.
    std::string pollKey(std::uint64_t pollsLeft);
    // Polls that would each find nothing, made at once: up to `most` polls,
    // the first with `pollsLeft` more to come and each one fewer after it
    // (kUntilKey: until a key comes), as many as the terminal can count
    // without a look at the keyboard; how many were made. 0 when the next
    // poll has something to find or must wait: pollKey makes it.
    std::uint64_t pollNothing(std::uint64_t pollsLeft, std::uint64_t most);
    // What the mouse did, when the last poll took a mouse report instead of
    // a key (the poll then returned ""). Only the poll that took it sees it:
    // the next poll forgets it, and line input passes reports by.
    const std::optional<MouseReport>& mouseReport() const { return mouseReport_; }
    std::string readLine(const std::string& prompt, AnswerRule rule = AnswerRule::Plain);
    // Drops every key that waits, in the buffer and at the terminal, and
    // every trapped press not yet served, with the short beep of a full
    // buffer when there was one: keys typed for something that has ended
    // do not go on to what comes next.
    void dropWaitingKeys();
    // Whether an Esc waits among the keys typed and not yet taken: the one
    // key the user has to say "stop" while nothing reads keys.
    bool escWaiting();

    // Key traps.
    void resetKeyTraps();
    void defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode);
    void trapKey(int keyNumber, TrapHandler handler);
    void enableKeyTrap(int keyNumber);
    void serviceKeyTraps();

    // Holds the key traps for its lifetime: presses of trapped keys are
    // remembered but no handler runs, and those it kept back are served at
    // the first step boundary after it. Holds nest. Its start is a step (see
    // HoldStart); its end is not, so an unwind passes through it safely.
    class TrapHold {
    public:
        TrapHold(Console& console, HoldStart start);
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
    // A file opened for writing is a FileReplacement with `options`, put in
    // place when it is closed; FIFOs, devices and sockets are refused. A
    // file read is read under a shared lock, so a rewrite of it by another
    // menu is never seen half done.
    void openFile(const std::string& name, FileMode mode);
    void openFile(const std::string& name, FileMode mode, const ReplaceOptions& options);
    // The bytes of the file open for reading, as they are on disk; of a file
    // open for writing, the file it replaces as it is now, under its lock.
    const FileSnapshot& snapshotOfOpenFile() const;
    // Which file the file open for reading is.
    const FileIdentity& identityOfOpenFile() const;
    // What the file layer could not do and did not need to (a backup it
    // skipped), one sentence each, without repeats, since the console was
    // made or the notes were last taken.
    std::vector<std::string> takeFileNotes();
    // The next line's text (text_lines.h says where lines end).
    std::string readFileLine();
    // The same line with its bytes as they stand in the file.
    TextLine readTextLine();
    bool atEndOfFile();
    void writeFileLine(const std::string& text);
    // Bytes as they are, with no line end added.
    void writeFileBytes(const std::string& bytes);
    void closeAllFiles();
    // Closes the file open for writing without putting it in place: the
    // file it names stays as it is.
    void dropFile();
    bool fileExists(const std::string& name);

    // Command interpreter.
    void runCommand(const std::string& commandLine);

    // One pass of a counted loop that stands for `pace` of time.
    void countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft = kPassesUnknown);

    // Real time, from the terminal's clock; not a step.
    std::chrono::nanoseconds now() const { return terminal_.now(); }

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
    // Each hold is ended by one release.
    void holdKeyTraps(bool held);
    void takeArrivals();
    void takeOneKey();
    int trapNumberFor(const Key& key) const;
    // The arrows and the keys that move like them, held together.
    bool isMoveTrap(int keyNumber) const;
    // A press of a move trap is remembered and its handler can run.
    bool moveWaiting() const;
    // Nothing waits to be found, served or drawn, and the terminal only counts.
    bool pollFindsNothing() const;
    void rememberTrap(int keyNumber);
    bool held(int keyNumber) const;
    std::optional<Key> nextKey(bool wait);

    void putGlyph(std::uint8_t glyph);
    void putCharacter(char32_t character, int columns);
    void clearWideAt(int row, int column);
    void newLine();
    void scrollUp();
    void markWritten(int row, int column);
    void redrawLostScreen();
    std::string echoLine();

    bool folderGone() const;
    [[noreturn]] void failOpen(const std::string& name, int error) const;
    void ensureFileOpen(const char* operation, FileMode mode, FailureCause cause);
    void writeOut(const char* operation);
    void discardFile();

    Terminal& terminal_;
    Speaker& speaker_;
    CommandRunner& runner_;
    ConsoleSettings settings_;
    std::filesystem::path folder_;  // the working folder, as failures name it

    ScreenModel screen_;
    int fg_ = kLightGrey;
    int bg_ = kBlack;
    std::vector<CellIndex> written_;
    bool cursorDirty_ = true;
    // The cells written since a command last ran: what a terminal that lost
    // its picture is given again over the screen program's backdrop.
    std::bitset<kRows * kColumns> ownCells_;

    // Keys that wait: those taken from the terminal and not yet served, and
    // the ordinary keys served to the buffer, together at most
    // kKeyBufferSize.
    std::deque<Key> arrivals_;
    std::deque<Key> buffer_;
    std::optional<MouseReport> mouseReport_;
    bool textUtf8_ = false;
    std::array<Trap, kTrapKeyCount + 1> traps_{};
    int moveHandlersRunning_ = 0;
    int trapHolds_ = 0;
    bool anyRemembered_ = false;  // some trap has a press to serve
    std::uint64_t step_ = 0;

    struct OpenFile {
        bool open = false;
        FileMode mode = FileMode::Read;
        std::string name;  // as the caller gave it, for failure reports
        int fd = -1;       // append: the file itself
        std::string data;  // read: the whole file; write: bytes not yet written
        std::size_t position = 0;
        FileSnapshot snapshot;  // read: the bytes on disk
        FileIdentity identity;  // read: the file they were read from
        // Write: the new version, put in place at the close, and how.
        std::unique_ptr<FileReplacement> replacement;
    } file_;
    std::vector<std::string> fileNotes_;
};

}  // namespace korv::console

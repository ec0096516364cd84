// The console: the text screen, keyboard, key traps, tones, text files and
// command interpreter that the system is written against, over small
// devices (devices.h). Each job is an object of its own (text_screen.h,
// keyboard.h, line_input.h, text_files.h, tones.h, commands.h); the
// console owns them and the step boundary between them.
//
// Every operation of the console is one step of the program. Each begins at
// a step boundary, where a screen the terminal lost is drawn again, one
// waiting key is taken from the terminal and the handlers of remembered
// trapped keys run. Nothing in the layer reports a failure itself: every
// failure is thrown as RuntimeFailure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/careful_write.h"
#include "console/commands.h"
#include "console/devices.h"
#include "console/failure.h"
#include "console/file_replacement.h"
#include "console/file_watch.h"
#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/pc_keys.h"
#include "console/text_files.h"
#include "console/text_lines.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace korv::console {

struct ConsoleSettings {
    // The directory that plain file names and the drive prefix "C:" name.
    std::filesystem::path directory = ".";
    // The time one keyboard poll stands for (see Terminal::pace).
    std::chrono::nanoseconds pollPace{375'000};
    // The command that paints the backdrop again when the terminal lost its
    // picture; none when empty.
    std::string screenProgram{};
    // Where a rewrite in place keeps the journal that lets the next run
    // finish it after a kill (rewrite_journal.h); none when empty.
    std::filesystem::path journalFolder{};
};

class HeldMoves;
class HeldConsole;

// How a hold of the key traps begins (Console::TrapHold).
enum class HoldStart {
    // At a step boundary of its own, which serves the presses waiting.
    AfterServing,
    // Held before its first boundary: a hold that follows the end of another
    // leaves no gap for a handler.
    WithoutGap,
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
    // The screen as it was when `model` was taken (screen()), with the
    // colours in force then.
    void restoreScreen(const ScreenModel& model, int fg, int bg);

    // Whether the menu's text is UTF-8 (the menu file is, an ASCII-only one
    // too): its characters are shown as they are and what is typed at a
    // prompt or for the search comes as the bytes the terminal sent. Only
    // where the terminal takes UTF-8; otherwise every byte is a
    // code-page-437 character. The one place the system keeps this.
    void setTextUtf8(bool utf8) { screen_.setTextUtf8(utf8 && terminal_.takesUtf8()); }
    bool textUtf8() const { return screen_.textUtf8(); }
    bool terminalTakesUtf8() const { return terminal_.takesUtf8(); }

    // Keyboard. One poll, without waiting: what it found (pc_keys.h).
    Input poll();
    // The same, as one poll of a loop that makes `pollsLeft` more polls
    // (kUntilKey: until a key comes), so that the terminal can wait longer
    // at a time.
    Input poll(std::uint64_t pollsLeft);
    // The key text of a poll; a mouse report is passed by.
    std::string pollKey() { return poll().text; }
    std::string pollKey(std::uint64_t pollsLeft) { return poll(pollsLeft).text; }
    // Polls that would each find nothing, made at once: up to `most` polls,
    // the first with `pollsLeft` more to come and each one fewer after it
    // (kUntilKey: until a key comes), as many as the terminal can count
    // without a look at the keyboard; how many were made. 0 when the next
    // poll has something to find or must wait: poll makes it.
    std::uint64_t pollNothing(std::uint64_t pollsLeft, std::uint64_t most);
    std::string readLine(const std::string& prompt, AnswerRule rule = AnswerRule::Plain);
    // The same, where Esc on an empty line leaves the question: nothing.
    // Esc with text typed clears the text, as it does in readLine. A line
    // that is no answer is asked for again on its own row: "Redo from
    // start" stands where it was typed until the next key.
    std::optional<std::string> readAnswer(const std::string& prompt, AnswerRule rule = AnswerRule::Plain);
    // Drops every key that waits, in the buffer and at the terminal, and
    // every trapped press not yet served, with the short beep of a full
    // buffer when there was one: keys typed for something that has ended
    // do not go on to what comes next.
    void dropWaitingKeys();
    // Whether an Esc waits among the keys typed and not yet taken: the one
    // key the user has to say "stop" while nothing reads keys. Not a step.
    bool escWaiting() { return keyboard_.escWaiting(); }

    // Key traps (key numbers: pc_keys.h, trap::).
    void resetKeyTraps();
    void defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode);
    void trapKey(int keyNumber, TrapHandler handler);
    // A handler for a key that moves like the arrows (Keyboard::isMoveTrap,
    // defined first if it is a user key): while it runs no other move key's
    // handler does, which the console it is given says. Fails for a key
    // that does not move.
    void trapMoveKey(int keyNumber, std::function<void(HeldMoves&)> handler);
    void enableKeyTrap(int keyNumber);

    // Holds the key traps for its lifetime: presses of trapped keys are
    // remembered but no handler runs, and those it kept back are served at
    // the first step boundary after it. Holds nest. Its start is a step (see
    // HoldStart); its end is not, so an unwind passes through it safely.
    // What must not be interrupted takes the console it holds.
    class TrapHold;

    // Tones.
    void tone(double frequency, double ticks);

    // Text files (text_files.h).
    void openFile(const std::string& name, FileMode mode);
    void openFile(const std::string& name, FileMode mode, const ReplaceOptions& options);
    const FileSnapshot& snapshotOfOpenFile() const { return files_.snapshotOfOpenFile(); }
    const FileIdentity& identityOfOpenFile() const { return files_.identityOfOpenFile(); }
    std::vector<std::string> takeFileNotes() { return files_.takeFileNotes(); }
    // The next line's text (text_lines.h says where lines end).
    std::string readFileLine() { return readTextLine().text; }
    // The same line with its bytes as they stand in the file.
    TextLine readTextLine();
    bool atEndOfFile();
    void writeFileLine(const std::string& text) { writeFileBytes(text + "\r\n"); }
    // Bytes as they are, with no line end added.
    void writeFileBytes(const std::string& bytes);
    void closeAllFiles();
    // Closes the file open for writing without putting it in place: the
    // file it names stays as it is.
    void dropFile();
    bool fileExists(const std::string& name);
    // Not a step (text_files.h).
    std::optional<std::string> whyNotTrusted(const std::string& name) const { return files_.whyNotTrusted(name); }
    std::optional<std::string> whyNotWritable(const std::string& name) const { return files_.whyNotWritable(name); }
    // Watches the file `name` for changes on disk from now on (file_watch.h).
    void watchFile(const std::string& name);
    // Whether the file watched may have changed since watchFile(). Looked
    // at only once the terminal's wait saw the watch's descriptor ready, so
    // that the idle menu makes no system call for it.
    bool watchedFileChanged();
    // Follows the file no more: on the way out, well before the process ends.
    void stopWatchingFile();
    // The file `name` as it is on disk now, read whole without a lock and
    // through a link only where a read may follow it (followLinks); missing,
    // or not to be read, it is not there.
    FileSnapshot fileOnDisk(const std::string& name) const;
    std::filesystem::path resolveFileName(const std::string& name) const { return files_.resolveFileName(name); }

    // Command interpreter.
    void runCommand(const std::string& commandLine);

    // One pass of a counted loop that stands for `pace` of time.
    void countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft = kPassesUnknown);

    // Real time, from the terminal's clock; not a step.
    std::chrono::nanoseconds now() const { return terminal_.now(); }

    // Sends everything drawn so far to the terminal.
    void flush() { screen_.sendTo(terminal_); }

    // Read access for the program and its tests.
    const ScreenModel& screen() const { return screen_.model(); }
    int foreground() const { return screen_.foreground(); }
    int background() const { return screen_.background(); }
    std::uint64_t stepCount() const { return step_; }

private:
    // The terminal's clock, which lock waits read.
    class TerminalClock : public WaitClock {
    public:
        explicit TerminalClock(Terminal& terminal) : terminal_(terminal) {}
        std::chrono::nanoseconds now() const override { return terminal_.now(); }
        void pause(std::chrono::nanoseconds length) const override { terminal_.sleep(length); }

    private:
        Terminal& terminal_;
    };

    void stepBoundary();
    void redrawLostScreen();
    Key waitForLineKey();
    // Nothing waits to be found, served or drawn, and the terminal only counts.
    bool pollFindsNothing() const;

    Terminal& terminal_;
    ConsoleSettings settings_;
    TerminalClock clock_;
    TextScreen screen_;
    Tones tones_;
    Keyboard keyboard_;
    TextFiles files_;
    FileWatch watch_;
    Commands commands_;
    std::uint64_t step_ = 0;
};

// The console while no handler of a key that moves the highlight can run
// between its steps: what moves the highlight outside such a handler takes
// it, so that two moves never interleave on half-updated selection values.
// A move key's handler is given one; a TrapHold gives one.
class HeldMoves {
public:
    HeldMoves(const HeldMoves&) = delete;
    HeldMoves& operator=(const HeldMoves&) = delete;
    Console& console() const { return console_; }
    Console* operator->() const { return &console_; }

private:
    friend class Console;
    friend class HeldConsole;
    explicit HeldMoves(Console& console) : console_(console) {}
    Console& console_;
};

// The console while no handler at all can run between its steps (no
// restart, no other key's work): given only by a TrapHold.
class HeldConsole : public HeldMoves {
private:
    friend class Console::TrapHold;
    explicit HeldConsole(Console& console) : HeldMoves(console) {}
};

class Console::TrapHold {
public:
    TrapHold(Console& console, HoldStart start);
    ~TrapHold();
    TrapHold(const TrapHold&) = delete;
    TrapHold& operator=(const TrapHold&) = delete;

    // The console it holds.
    HeldConsole& console() { return held_; }

private:
    HeldConsole held_;
};

}  // namespace korv::console

// Every change the program makes to a terminal, each beside its undo: the
// raw modes, and the escape sequences that set the terminal up. The program,
// the signal restore and the key dump all take the terminal through here, so
// that nothing is set up that is not put back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

#include "console/key_decoder.h"
#include "console/terminal_description.h"

namespace korv::console {

// One change by escape sequences, and the bytes that undo it.
struct TerminalChange {
    std::string setUp;
    std::string undo;
    // A question whose answer tells what the terminal had before the change
    // (empty: none), and the undo that puts back what an answer reports:
    // nothing when the answer is about something else or says nothing, and
    // `undo` stands.
    std::string query{};
    std::optional<std::string> (*undoFor)(const TerminalAnswer& answer) = nullptr;
    // The set-up goes out only once the answer has said what it changes:
    // until then, and where no answer comes, the change is not made, and
    // nothing is undone.
    bool waitsForAnswer = false;
    // Written in place of the set-up when it is made again over itself
    // (after a stop the program did not see): a change kept on a stack of
    // the terminal's is taken off first, so that one undo still puts back
    // what was there. Empty: the set-up.
    std::string again{};
};

// The changes for drawing the screen on `terminal`: autowrap off, so that
// writing column 80 never scrolls; Alt sent as an Esc prefix; the keypad in
// application mode; a text screen's blinking underline cursor; where the
// terminal answers for it, the kitty keyboard protocol's "disambiguate"
// flag, which sends Esc as a sequence of its own that needs no wait. Undone, the
// pen and cursor are the terminal's own again and its private modes as the
// user had them: Alt and the cursor shape as the terminal said it had them,
// where it answered. With `mouseReports`, presses, releases and the wheel
// are reported too, in xterm's SGR form, until the undo.
std::vector<TerminalChange> screenChanges(const TerminalDescription& terminal, bool mouseReports = false);

// The changes for reading keys only, as the key dump does: the keys (and the
// mouse reports) arrive as they do while the screen is drawn.
std::vector<TerminalChange> keyChanges(const TerminalDescription& terminal, bool mouseReports = false);

// Mouse reports on: button presses and releases and the wheel (mode 1000)
// in the SGR form (1006), which has no limit on the cell and cannot be
// mistaken for keys; off again at the undo. Terminals without 1006 (GNU
// screen 4) would send the old X10 form, whose bytes read as keys.
extern const TerminalChange kMouseReports;

// What raw mode keeps of the terminal's output processing.
enum class OutputProcessing {
    Off,   // bytes go out as written: the screen's own cursor moves
    Kept,  // line ends as the terminal had them: printed text
};

// A terminal taken into raw mode with a list of changes, and put back as it
// was found. The undo bytes are made in reverse order of the set-up, again
// for each answer taken, and handed to the signal restore, which writes them
// from a handler.
class RawMode {
public:
    // Reads the terminal's modes; throws std::runtime_error with
    // `noTerminal` and the cause when `fd` is not a terminal.
    RawMode(int fd, std::vector<TerminalChange> changes, OutputProcessing output, std::string_view noTerminal);
    ~RawMode() { leave(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // The raw modes, then each set-up in order, after the changes'
    // questions the first time. Harmless when entered.
    void enter();
    // The raw modes and the set-up once more, when something else may have
    // changed them (a continue after a stop from outside).
    void reassert();
    // Each undo in reverse order, between `before` and `after`, in one
    // write; then the modes as found. Harmless when not entered.
    void leave(std::string_view before = {}, std::string_view after = {});
    // Each undo in reverse order after `before`, as leave does, and the
    // modes as found on the output side only: the input side stays as raw
    // mode keeps it (no echo, no line editing, no signals from keys), so
    // keys typed while another program draws wait, in order, for this one.
    // enter() takes it back; leave() puts the input side back too.
    void handOver(std::string_view before = {});
    // Bytes a crash or a second termination signal writes after the undo
    // (where the shell's prompt goes).
    void setCrashTail(std::string_view tail);
    // An answer of the terminal read from its input: the undo of the change
    // that asked puts back what it reports. Only the first answer to each
    // question counts: it describes the terminal before the first set-up.
    // False when no change takes it.
    bool takeAnswer(const TerminalAnswer& answer);

    bool entered() const { return entered_; }
    bool handedOver() const { return handedOver_; }
    const termios& found() const { return found_; }
    const std::string& undoBytes() const { return undo_; }
    // A file kept holding the bytes that put the terminal back while the
    // changes are in force, and nothing once they are undone: what a
    // program that watches this one (the session) writes after it is killed,
    // which no handler here can serve. Only a regular file of this user's
    // own is written; anything else is left alone, and the file with it.
    void publishUndoTo(std::string path);
    const std::string& queryBytes() const { return queries_; }
    // The questions were asked and the answer to the last, DA1, has not
    // come: answers may still be on their way.
    bool awaitingAnswers() const { return asked_ && !queries_.empty() && !lastAnswered_; }

private:
    void arm();
    void makeUndo();

    int fd_;
    termios found_{};
    termios raw_{};
    std::vector<TerminalChange> changes_;
    std::vector<bool> answered_;
    std::string queries_;
    bool asked_ = false;
    bool lastAnswered_ = false;
    void makeSetUp();
    std::string setUp_;
    std::string again_;
    std::string undo_;
    std::string crashTail_;
    std::string undoFile_;
    void publishUndo(std::string_view bytes);
    bool entered_ = false;
    bool handedOver_ = false;
};

// The answers `decoder` has read, each taken by the change of `mode` that
// asked; once the kitty keyboard protocol's flag has been pushed, the
// decoder reads the protocol's forms. The answers, for a caller that shows
// them.
std::vector<TerminalAnswer> takeAnswers(RawMode& mode, KeyDecoder& decoder);

// Writes all of `bytes`, through interruptions; false when the terminal did
// not take them.
bool writeToTerminal(int fd, std::string_view bytes);

// What ended a wait for input.
enum class Woken {
    Input,
    Signal,
    Timeout,
    HangUp,  // the terminal hung up or failed: it has nothing more to give
};

// Waits until `fd` has input, a signal was recorded, the terminal hung up,
// or `timeout` passed (negative: no timeout); or, where `alsoFd` is one,
// until it has input, which sets `alsoReady` and ends the wait as Input.
Woken waitForInput(int fd, std::chrono::nanoseconds timeout, int alsoFd = -1, bool* alsoReady = nullptr);

// The same waits for a terminal that is waited on all the time: the
// terminal, the signals' wake-up and the one more descriptor are kept in an
// epoll set from wait to wait, and a wait polls the set alone, where
// waitForInput has the kernel take up and put down all three every time.
// Where there is no such set (the terminal is not a descriptor epoll
// takes), waitForInput does the waiting.
class InputWait {
public:
    explicit InputWait(int fd);
    ~InputWait();
    InputWait(const InputWait&) = delete;
    InputWait& operator=(const InputWait&) = delete;

    // `fd` is waited on beside the terminal from now on; -1: none. Given
    // again after the descriptor was closed and opened anew, it is the new
    // one that counts.
    void alsoOn(int fd);
    // As waitForInput(fd, timeout, the descriptor given, alsoReady).
    Woken wait(std::chrono::nanoseconds timeout, bool* alsoReady);

private:
    void drop(int fd);

    int fd_;
    int set_ = -1;
    int wake_ = -1;  // the signals' wake-up, once it is in the set
    int also_ = -1;
};

}  // namespace korv::console

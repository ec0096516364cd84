// The raw-mode terminal: draws the core's cells on a real terminal and reads
// its keys.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <termios.h>
#include <utility>

#include "console/colours.h"
#include "console/devices.h"
#include "console/key_decoder.h"
#include "console/pacer.h"
#include "console/screen_output.h"
#include "console/terminal_description.h"
#include "console/devices/terminal_setup.h"

namespace korv::console {

struct TtyOptions {
    bool utf8 = true;  // the locale's characters are UTF-8
    ColourMode colours = ColourMode::TrueColour;
    // The terminal's keypad and cursor capabilities.
    TerminalDescription terminal;
    double paceScale = 1.0;
    // Mouse reports on while the menu has the terminal.
    bool mouse = false;
    // Blinking text is shown and hidden in turn; false: always shown, and
    // nothing wakes the terminal for it.
    bool blink = true;
    // Where the bytes that put the terminal back are kept for the session
    // (KORVALITH_UNDO_FILE); none when empty.
    std::string undoFile;
    std::chrono::nanoseconds paceThreshold = Pacer::kDefaultThreshold;
    // Real time for pacing, blinking and the Esc timeout; steady_clock when
    // empty. Tests move it by hand.
    std::function<std::chrono::nanoseconds()> clock;
    // The terminal's write(2); the system call when empty. Tests make it
    // fail or fall short.
    std::function<long(int fd, const char* bytes, std::size_t size)> write;
    // Close the descriptor at the end.
    bool ownsFd = false;
};

// The options for the controlling terminal: the locale's characters, the
// terminal's description and colours, KORVALITH_PACE, KORVALITH_MOUSE and
// KORVALITH_BLINK.
TtyOptions ttyOptionsFromEnvironment();

class TtyTerminal : public Terminal {
public:
    // Blinking text is shown and hidden in turn, changing this often.
    static constexpr std::chrono::milliseconds kBlinkPhase{250};
    // Between waits, the terminal is read when this much time has passed.
    static constexpr std::chrono::milliseconds kReadInterval{1};

    // Takes `fd`, a terminal that is read and written, into raw mode. Throws
    // std::runtime_error when it is not a terminal.
    TtyTerminal(int fd, TtyOptions options);
    ~TtyTerminal() override;
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    void present(const ScreenModel& screen, std::span<const CellIndex> written) override;
    std::optional<Key> takeKey() override;
    void waitForKey() override;
    void pace(std::chrono::nanoseconds step, std::uint64_t passesLeft) override;
    std::uint64_t countPasses(std::chrono::nanoseconds step, std::uint64_t passesLeft, std::uint64_t most) override;
    void release() override;
    void reclaim() override;
    bool takeScreenLost() override;
    void wakeOn(int fd) override {
        wait_.alsoOn(fd);
        woken_ = false;
    }
    bool takeWoken() override { return std::exchange(woken_, false); }
    bool takesUtf8() const override;
    bool onlyCounting() const override;

    std::chrono::nanoseconds now() const override;

    // Puts the terminal back as it was found; harmless to call twice.
    void restore();

    std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
    void enterRaw();
    void awaitAnswers();
    void leaveRaw(bool interrupted, bool handOver = false);
    std::string belowDrawnRows() const;
    void forget();
    void querySize();
    bool usable() const;
    int drawnRows() const;

    bool nothingSinceLastLook() const;
    void serviceSignals();
    // The signal that ends the program: one sent from outside, or SIGHUP for
    // a terminal that hung up under it; 0 while none.
    int endingSignal() const;
    // waitForInput on the terminal; a hang-up is kept and served as a
    // signal is.
    Woken waitForTerminal(std::chrono::nanoseconds timeout);
    void ensureUsableSize();
    bool screenLostBySignal();
    void showSizeMessage();

    void readInput(std::chrono::nanoseconds now);
    void decodeReady(std::chrono::nanoseconds now);
    std::chrono::nanoseconds untilNextEvent(std::chrono::nanoseconds now) const;
    void updateBlink(std::chrono::nanoseconds now);
    void waitForPass();
    void keyArrived();
    bool escDue(std::chrono::nanoseconds now);

    OutputFormat format() const;
    FrameWriter frame() const { return FrameWriter(view_, format()); }
    void drawCell(FrameWriter& frame, int index) const;
    template <class Show>
    void drawCells(FrameWriter& frame, const std::bitset<kRows * kColumns>& cells, Show show) const;
    void placeCursor(FrameWriter& frame) const;
    void send(const FrameWriter& frame);
    // send() for a blink change, which leaves the screen as it was at the
    // last change to the same phase.
    void sendBlinkChange(const FrameWriter& frame);
    bool writeAll(std::string_view bytes);

    int fd_;
    TtyOptions options_;
    RawMode mode_;
    int rows_ = kRows;
    int columns_ = kColumns;
    unsigned signalsSeen_ = 0;
    // A read or a write gave EIO, or a wait found the terminal hung up:
    // there is no terminal left to go on with.
    bool hungUp_ = false;
    // The terminal's waits, and the descriptor waited on beside it until it
    // has input.
    InputWait wait_{fd_};
    bool woken_ = false;

    // The cells the core has written, and what the terminal shows.
    Cell model_[kRows * kColumns];
    std::bitset<kRows * kColumns> everWritten_;
    std::bitset<kRows * kColumns> blinking_;  // the written cells whose glyph blinks
    TerminalView view_;
    // A write failed or fell short: every cell written is drawn again.
    bool repaintAll_ = false;
    // The terminal lost its picture since the core last asked.
    bool screenLost_ = false;
    bool blinkShown_ = true;
    // Counts every change to what the terminal shows or is to show (a
    // frame sent, the picture forgotten, the model or the size changed),
    // blink changes aside.
    std::uint64_t changes_ = 0;
    // The last blink change to each phase (index: shown), kept while it may
    // be sent again as it stands: between blink changes of an idle screen
    // the terminal goes back and forth between the same two states, so the
    // change to a phase is the same bytes every time.
    struct BlinkChange {
        std::optional<FrameWriter> frame;
        std::uint64_t changes = 0;  // changes_ when it was drawn
        // The pen and cursor it started from.
        int cursorRow = -1, cursorColumn = -1, cursorVisible = -1, penFg = -1, penBg = -1;
        bool startedFrom(const TerminalView& view) const {
            return cursorRow == view.cursorRow && cursorColumn == view.cursorColumn &&
                   cursorVisible == view.cursorVisible && penFg == view.penFg && penBg == view.penBg;
        }
    };
    BlinkChange blinkChanges_[2];
    // The last blink change sent: its phase, and changes_ then.
    bool lastBlinkShown_ = true;
    std::uint64_t lastBlinkChanges_ = ~std::uint64_t{0};
    int wantedRow_ = 1, wantedColumn_ = 1;  // the model's cursor
    bool wantedVisible_ = true;

    std::uint64_t bytesWritten_ = 0;

    KeyDecoder decoder_;
    std::deque<Key> ready_;
    bool inputWaiting_ = false;
    // The last device call was a pass that only counted: nothing to read.
    bool counting_ = false;
    std::chrono::nanoseconds lastRead_{};
    Pacer pacer_;
};

}  // namespace korv::console

#include "console/devices/tty_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/message_lines.h"
#include "console/write_all.h"
#include "console/devices/terminal_signals.h"

namespace korv::console {

namespace {

using std::chrono::nanoseconds;

constexpr int kMinimumRows = 24;

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

}  // namespace

TtyTerminal::TtyTerminal(int fd, TtyOptions options) try
    : fd_(fd), options_(std::move(options)),
      mode_(fd, screenChanges(options_.terminal, options_.mouse), OutputProcessing::Off, "Korvalith needs a terminal to draw on"),
      decoder_(options_.utf8), pacer_(options_.paceScale, options_.paceThreshold) {
    signalsSeen_ = signals::generation();
    // The Esc timeout, the pacing clock's waits and the tones end when they
    // are due, not when the kernel finds it convenient: a 20 ms sleep ended
    // 117 to 119 us late (median) with the default timer slack of 50 us, 50
    // to 63 us with a slack of 1 us.
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    if (!options_.undoFile.empty()) mode_.publishUndoTo(options_.undoFile);
    enterRaw();
    querySize();
    // The menu draws on the normal screen, in its top-left 80 x 25 cells; on
    // a larger terminal the rest would still show what an earlier command
    // printed beside and below the menu. So the whole terminal is cleared,
    // in its own colours, before anything is drawn.
    writeAll("\x1b[0m\x1b[H\x1b[2J");
} catch (...) {
    if (options.ownsFd) ::close(fd);
}

TtyTerminal::~TtyTerminal() {
    restore();
    if (options_.ownsFd) ::close(fd_);
}

nanoseconds TtyTerminal::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::steady_clock::now().time_since_epoch();
}

// ------------------------------------------------------------ modes

void TtyTerminal::enterRaw() {
    mode_.enter();
    forget();
}

// The answers to the start-up's questions still on their way at a way out
// would land in the input of what reads the terminal next, and the shell
// would print them: they are waited for briefly, and read here.
void TtyTerminal::awaitAnswers() {
    constexpr nanoseconds kAnswerPatience = std::chrono::milliseconds(100);
    const nanoseconds deadline = now() + kAnswerPatience;
    while (mode_.awaitingAnswers()) {
        const nanoseconds left = deadline - now();
        if (left <= nanoseconds::zero()) break;
        Woken woken = waitForInput(fd_, left);
        if (woken == Woken::Timeout || woken == Woken::HangUp) break;
        if (woken != Woken::Input) continue;
        readInput(now());
        decodeReady(now());
        if (hungUp_) break;
    }
}

void TtyTerminal::leaveRaw(bool interrupted, bool handOver) {
    // Answers that come while a command has the terminal (the screen
    // program, which reads nothing) are read once it is taken back.
    if (!handOver) awaitAnswers();
    // Blinking text stays on the screen shown, not hidden, and what the
    // menu left in the text screen's default colours is left in the
    // terminal's own.
    blinkShown_ = true;
    if (usable()) {
        FrameWriter own = frame();
        drawCells(own, everWritten_, [this](int index) { return handOverShown(model_[index]); });
        send(own);
    }
    std::string bytes;
    // The core's cursor, so that what runs next starts where the system
    // left off.
    if (!interrupted && wantedRow_ >= 1) {
        int row = std::min(wantedRow_, std::max(1, rows_)) - 1;
        int column = std::min(wantedColumn_, kColumns) - 1;
        if (view_.cursorRow != row || view_.cursorColumn != column) {
            bytes += "\x1b[";
            appendNumber(bytes, row + 1);
            bytes += ';';
            appendNumber(bytes, column + 1);
            bytes += 'H';
        }
    }
    if (handOver)
        mode_.handOver(bytes);
    else  // ended from outside: the shell's prompt goes below the drawn rows
        mode_.leave(bytes, interrupted ? belowDrawnRows() : std::string());
    forget();
}

std::string TtyTerminal::belowDrawnRows() const {
    std::string bytes = "\x1b[";
    appendNumber(bytes, drawnRows());
    bytes += ";1H\r\n";
    return bytes;
}

void TtyTerminal::restore() {
    if (!mode_.entered()) {
        mode_.leave();  // the input side too, when a command had the terminal
        return;
    }
    leaveRaw(endingSignal() != 0);
}

void TtyTerminal::release() {
    counting_ = false;
    pacer_.interrupt();
    if (!mode_.entered()) return;
    leaveRaw(false, true);
}

void TtyTerminal::reclaim() {
    if (mode_.entered()) return;
    // What the menu wrote before is the other program's now: it is neither
    // blinked nor drawn again unless the menu writes it anew.
    everWritten_.reset();
    blinking_.reset();
    ++changes_;
    enterRaw();
    querySize();
}

bool TtyTerminal::takesUtf8() const { return options_.utf8; }

bool TtyTerminal::takeScreenLost() { return std::exchange(screenLost_, false); }

void TtyTerminal::forget() {
    view_.forget();
    ++changes_;
}

void TtyTerminal::querySize() {
    ++changes_;
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        rows_ = kRows;  // a terminal that does not say is taken to fit
        columns_ = kColumns;
    }
    mode_.setCrashTail(belowDrawnRows());
}

bool TtyTerminal::usable() const { return rows_ >= kMinimumRows && columns_ >= kColumns; }

int TtyTerminal::drawnRows() const { return std::min(rows_, kRows); }

// ------------------------------------------------------------ signals, size

// No signal came since the last look, the terminal has not hung up and the
// screen fits: the checks of serviceSignals and ensureUsableSize would find
// nothing to do.
bool TtyTerminal::nothingSinceLastLook() const {
    return signals::generation() == signalsSeen_ && !hungUp_ && usable();
}

bool TtyTerminal::onlyCounting() const {
    return counting_ && !inputWaiting_ && ready_.empty() && !screenLost_ && nothingSinceLastLook();
}

int TtyTerminal::endingSignal() const {
    if (int signal = signals::terminationSignal()) return signal;
    return hungUp_ ? SIGHUP : 0;
}

Woken TtyTerminal::waitForTerminal(nanoseconds timeout) {
    bool alsoReady = false;
    Woken woken = wait_.wait(timeout, &alsoReady);
    if (alsoReady) {
        // Reported once; waited on again once it is given again.
        woken_ = true;
        wait_.alsoOn(-1);
    }
    if (woken != Woken::HangUp) return woken;
    hungUp_ = true;
    return Woken::Signal;
}

void TtyTerminal::serviceSignals() {
    // The count is read before the ending is looked at: a request that comes
    // after the look moves the count on, and the next look sees it.
    unsigned generation = signals::generation();
    if (int signal = endingSignal()) throw TerminationRequest{signal};
    if (generation == signalsSeen_) return;
    signalsSeen_ = generation;
    signals::drainWake();
    if (signals::takeStop()) {
        // Stopped from outside: the terminal goes back to the shell as it
        // was found, and comes back to raw mode on continue.
        if (mode_.entered()) {
            {
                signals::TerminalWritesAllowed allowed;
                // The shell's lines go below the drawn rows, not over the grid.
                leaveRaw(true);
            }
            signals::stopSelf();
            enterRaw();
            // The shell drew meanwhile.
            screenLost_ = true;
        } else {
            signals::stopSelf();
        }
        querySize();
    }
    if (signals::takeContinue() && mode_.entered()) {
        // Continued after a stop this program did not see coming: the shell
        // may have set its own modes meanwhile.
        mode_.reassert();
        forget();
        querySize();
        screenLost_ = true;
    }
    if (signals::takeResize()) {
        querySize();
        forget();
        screenLost_ = true;
    }
    generation = signals::generation();
    if (int signal = endingSignal()) throw TerminationRequest{signal};
    signalsSeen_ = generation;
}

// The message is broken between words to the terminal's width, one line a
// row from the top, as many rows as it has; autowrap stays off, so nothing
// wraps or scrolls.
void TtyTerminal::showSizeMessage() {
    std::string message = "Korvalith needs a terminal of at least 80 x 24; this one is " + std::to_string(columns_) +
                          " x " + std::to_string(rows_);
    std::string bytes = "\x1b[0m\x1b[H\x1b[2J";
    std::vector<std::string> lines = breakAtBlanks(message, static_cast<std::size_t>(std::max(columns_, 1)));
    for (int row = 1; row <= rows_ && row <= static_cast<int>(lines.size()); ++row) {
        bytes += "\x1b[";
        appendNumber(bytes, row);
        bytes += ";1H" + lines[static_cast<std::size_t>(row - 1)];
    }
    writeAll(bytes);
    forget();
}

// A terminal too small to hold the screen shows a message until it is made
// larger; then the screen is lost, and the core has it drawn again.
void TtyTerminal::ensureUsableSize() {
    if (usable() || !mode_.entered()) return;
    int shownRows = -1, shownColumns = -1;
    while (!usable()) {
        if (rows_ != shownRows || columns_ != shownColumns) {
            showSizeMessage();
            shownRows = rows_;
            shownColumns = columns_;
        }
        // Keys typed at the message are not for the system; the terminal's
        // answers among them still count.
        Woken woken = waitForTerminal(std::chrono::seconds(1));
        if (woken == Woken::Input) {
            nanoseconds time = now();
            readInput(time);
            decodeReady(time);
            decoder_.clear();
            ready_.clear();
        }
        serviceSignals();
        querySize();
    }
    // The core has the whole screen drawn again.
    FrameWriter cleared = frame();
    cleared.append("\x1b[0m\x1b[2J");
    send(cleared);
    forget();
    screenLost_ = true;
}

// ------------------------------------------------------------ output

OutputFormat TtyTerminal::format() const {
    return OutputFormat{.rows = rows_,
                        .columns = columns_,
                        .colours = options_.colours,
                        .utf8 = options_.utf8,
                        .erase = options_.terminal.erasesInBackground,
                        .columnAddress = options_.terminal.columnAddress,
                        .lineFeedDown = options_.terminal.lineFeedDown};
}

void TtyTerminal::drawCell(FrameWriter& frame, int index) const {
    frame.drawCell(index, model_[index], blinkShown_);
}

void TtyTerminal::placeCursor(FrameWriter& frame) const {
    frame.placeCursor(wantedRow_, wantedColumn_, wantedVisible_);
}

// False when the terminal did not take every byte.
bool TtyTerminal::writeAll(std::string_view bytes) {
    std::size_t put = console::writeAll(fd_, bytes, options_.write);
    bytesWritten_ += put;
    if (put == bytes.size()) return true;
    // The terminal is gone: the program has nowhere to go on.
    if (errno == EIO) hungUp_ = true;
    return false;
}

// What the frame draws counts as shown only once the terminal has taken all
// of it; after a failed or short write nothing on the terminal is known, and
// the next frame draws every cell again.
void TtyTerminal::send(const FrameWriter& frame) {
    ++changes_;
    if (frame.bytes().empty()) return;
    if (writeAll(frame.bytes())) {
        frame.applyTo(view_);
    } else {
        view_.forget();
        repaintAll_ = true;
    }
}

void TtyTerminal::sendBlinkChange(const FrameWriter& frame) {
    const std::uint64_t before = changes_;
    send(frame);
    // Only a change that was taken whole leaves a known picture behind.
    changes_ = repaintAll_ ? before + 1 : before;
    lastBlinkShown_ = blinkShown_;
    lastBlinkChanges_ = changes_;
}

void TtyTerminal::present(const ScreenModel& screen, std::span<const CellIndex> written) {
    ++changes_;
    serviceSignals();
    ensureUsableSize();
    // The cells to draw, in screen order, each once.
    std::bitset<kRows * kColumns> cells;
    for (CellIndex index : written) {
        if (index < 0 || index >= kRows * kColumns) continue;
        model_[index] = screen.cells[index / kColumns][index % kColumns];
        everWritten_[index] = true;
        // Only a glyph that shows can blink; a blinking blank changes nothing.
        blinking_[index] = options_.blink && model_[index].fg >= 16 &&
                           (model_[index].character != 0 || !isBlankGlyph(model_[index].glyph));
        cells[index] = true;
    }
    if (repaintAll_) {
        repaintAll_ = false;
        cells |= everWritten_;
    }
    // The screen changed: its blinking may have too.
    counting_ = false;
    pacer_.interrupt();
    wantedRow_ = screen.cursorRow;
    wantedColumn_ = screen.cursorColumn;
    wantedVisible_ = screen.cursorVisible;
    FrameWriter next = frame();
    if (!wantedVisible_) placeCursor(next);  // hidden before drawing
    drawCells(next, cells, [this](int index) { return shownFor(model_[index], blinkShown_); });
    placeCursor(next);
    send(next);
}

// The cells marked, in screen order, each as `show` gives it; a run of the
// same blank along a row (a cleared screen, the space around a title) is
// erased in one go.
template <class Show>
void TtyTerminal::drawCells(FrameWriter& frame, const std::bitset<kRows * kColumns>& cells, Show show) const {
    constexpr std::size_t kCells = kRows * kColumns;
    for (std::size_t index = cells._Find_first(); index < kCells;) {
        TerminalView::Shown wanted = show(static_cast<int>(index));
        if (isErasable(wanted)) {
            std::size_t end = index + 1;
            while (end < kCells && cells[end] && end / kColumns == index / kColumns &&
                   show(static_cast<int>(end)) == wanted)
                ++end;
            if (end - index > 1) {
                // Where the cursor goes next: the next cell drawn, or the
                // core's cursor once the frame is drawn.
                std::optional<std::pair<int, int>> next;
                if (std::size_t after = cells._Find_next(end - 1); after < kCells)
                    next = {static_cast<int>(after / kColumns), static_cast<int>(after % kColumns)};
                else if (wantedVisible_)
                    next = {std::min(wantedRow_, drawnRows()) - 1, std::min(wantedColumn_, kColumns) - 1};
                frame.drawBlankRun(static_cast<int>(index), static_cast<int>(end - index), wanted, next);
                index = cells._Find_next(end - 1);
                continue;
            }
        }
        frame.drawShown(static_cast<int>(index), wanted);
        index = cells._Find_next(index);
    }
}

// Blinking cells are shown and hidden in turn while the device waits.
void TtyTerminal::updateBlink(nanoseconds now) {
    bool shown = !options_.blink || (now / kBlinkPhase) % 2 == 0;
    if (shown == blinkShown_) return;
    blinkShown_ = shown;
    if (!blinking_.any() || !mode_.entered() || !usable()) return;
    // Right after a change to the other phase, with nothing else since, the
    // terminal shows what it showed before the last change to this phase:
    // the same bytes bring the same picture, and are not worked out again.
    const bool fromOtherPhase = lastBlinkChanges_ == changes_ && lastBlinkShown_ != shown;
    BlinkChange& change = blinkChanges_[shown ? 1 : 0];
    if (fromOtherPhase && change.frame && change.changes == changes_ && change.startedFrom(view_)) {
        sendBlinkChange(*change.frame);
        return;
    }
    FrameWriter next = frame();
    for (std::size_t index = blinking_._Find_first(); index < blinking_.size(); index = blinking_._Find_next(index))
        drawCell(next, static_cast<int>(index));
    if (!next.bytes().empty()) placeCursor(next);
    change.frame.reset();
    if (fromOtherPhase) {
        change.changes = changes_;
        change.cursorRow = view_.cursorRow;
        change.cursorColumn = view_.cursorColumn;
        change.cursorVisible = view_.cursorVisible;
        change.penFg = view_.penFg;
        change.penBg = view_.penBg;
        change.frame.emplace(next);
    }
    sendBlinkChange(next);
}

// ------------------------------------------------------------ input

void TtyTerminal::readInput(nanoseconds now) {
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EIO) hungUp_ = true;
        if (got <= 0) break;
        decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), now);
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
    }
    lastRead_ = now;
    inputWaiting_ = false;
}

void TtyTerminal::decodeReady(nanoseconds now) {
    while (auto key = decoder_.next(now)) ready_.push_back(std::move(*key));
    takeAnswers(mode_, decoder_);
}

// A signal ended a wait. A stop, a continue or a resize loses what the
// terminal showed, and a size too small shows its message at once: then the
// wait ends, so that the core draws its screen again at once (a dialog, a
// prompt with what was typed, the help screen), not after the next key.
bool TtyTerminal::screenLostBySignal() {
    serviceSignals();
    ensureUsableSize();
    return screenLost_;
}

// Time to the next thing a wait must end for: the Esc timeout, or the next
// blink change when something blinks. Negative: nothing.
nanoseconds TtyTerminal::untilNextEvent(nanoseconds now) const {
    nanoseconds until{-1};
    if (auto deadline = decoder_.deadline()) until = std::max(nanoseconds::zero(), *deadline - now);
    if (blinking_.any()) {
        nanoseconds change = (now / kBlinkPhase + 1) * kBlinkPhase - now;
        if (until < nanoseconds::zero() || change < until) until = change;
    }
    return until;
}

std::optional<Key> TtyTerminal::takeKey() {
    // Between passes that only count, nothing new can be known without a
    // system call: the next wait sees a key the moment it comes. The idle
    // menu asks twice a poll, 2,667 polls a second.
    if (counting_ && !inputWaiting_ && ready_.empty() && nothingSinceLastLook()) return std::nullopt;
    serviceSignals();
    ensureUsableSize();
    if (ready_.empty() && !(counting_ && !inputWaiting_)) {
        nanoseconds time = now();
        // Reading on every poll would cost a system call each time; keys
        // still come in at the next step boundary after a millisecond.
        if (inputWaiting_ || time - lastRead_ >= kReadInterval) readInput(time);
        decodeReady(time);
    }
    if (ready_.empty()) return std::nullopt;
    Key key = std::move(ready_.front());
    ready_.pop_front();
    return key;
}

void TtyTerminal::waitForKey() {
    serviceSignals();
    ensureUsableSize();
    counting_ = false;
    pacer_.interrupt();
    if (screenLost_) return;
    for (;;) {
        nanoseconds time = now();
        updateBlink(time);
        readInput(time);
        decodeReady(time);
        if (!ready_.empty()) return;
        Woken woken = waitForTerminal(untilNextEvent(time));
        if (woken == Woken::Input) {
            inputWaiting_ = true;
            return;
        }
        if (woken == Woken::Signal && screenLostBySignal()) return;
        decodeReady(now());
        if (!ready_.empty()) return;
    }
}

void TtyTerminal::pace(nanoseconds step, std::uint64_t passesLeft) {
    if (!nothingSinceLastLook()) {
        serviceSignals();
        ensureUsableSize();
    }
    if (pacer_.count(step, passesLeft)) {
        // Unpaced (scale 0) nothing ever waits, so keys are read as they
        // would be between passes that do not count.
        counting_ = pacer_.scale() != 0;
        return;
    }
    waitForPass();
}

std::uint64_t TtyTerminal::countPasses(nanoseconds step, std::uint64_t passesLeft, std::uint64_t most) {
    return pacer_.countMany(step, passesLeft, most);
}

// A pass that crossed the pacing clock's horizon waits for real time.
void TtyTerminal::waitForPass() {
    nanoseconds time = now();
    nanoseconds until = pacer_.waitUntil(time);
    // A pass that does not wait still looks for a key once, as a wait
    // would have.
    if (time >= until && waitForTerminal(nanoseconds::zero()) == Woken::Input) return keyArrived();
    // Up to the horizon this pass crossed; blink changes on the way are
    // drawn as they come.
    while (time < until) {
        updateBlink(time);
        nanoseconds end = until;
        nanoseconds event = untilNextEvent(time);
        if (event >= nanoseconds::zero() && time + event < end) end = time + event;
        Woken woken = waitForTerminal(end - time);
        if (woken == Woken::Input) return keyArrived();
        if (woken == Woken::Signal && screenLostBySignal()) return keyArrived();
        time = now();
        if (escDue(time)) return keyArrived();
    }
    for (;;) {
        updateBlink(time);
        if (escDue(time)) return keyArrived();
        // The next horizon is the next thing the core has to see: the end
        // of the Esc wait, or its loop's end (a second ahead at most). Blink
        // changes are no business of the core's: the wait up to the horizon
        // draws them as they come, and the idle menu's wake-ups go no
        // further than here. Where something blinks, the horizon falls on
        // the fourth change from now, so that it costs no wake-up of its own.
        nanoseconds next = Pacer::kNever;
        if (const std::optional<nanoseconds> deadline = decoder_.deadline()) next = std::max(time, *deadline);
        if (blinking_.any()) next = std::min<nanoseconds>(next, (time / kBlinkPhase + 4) * kBlinkPhase);
        if (pacer_.plan(time, next) != Pacer::kNever) break;
        // The loop ends only by a key: wait for it, drawing the blink
        // changes on the way.
        Woken woken = waitForTerminal(untilNextEvent(time));
        if (woken == Woken::Input) return keyArrived();
        if (woken == Woken::Signal && screenLostBySignal()) return keyArrived();
        time = now();
    }
    // Nothing came during the wait: as good as a read that found nothing.
    lastRead_ = time;
    counting_ = true;
}

// A key (or the end of the Esc wait, or a lost screen) ended a wait: the
// next poll reads it, and the pass after it looks at the clock again.
void TtyTerminal::keyArrived() {
    inputWaiting_ = true;
    counting_ = false;
    pacer_.interrupt();
}

// A lone Esc's wait is over: the decoder gives it out now.
bool TtyTerminal::escDue(nanoseconds time) {
    if (!decoder_.deadline() || *decoder_.deadline() > time) return false;
    decodeReady(time);
    return true;
}

}  // namespace korv::console

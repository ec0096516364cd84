#include "console/console.h"

namespace korv::console {

Console::Console(Terminal& terminal, Speaker& speaker, CommandRunner& runner, ConsoleSettings settings)
    : terminal_(terminal),
      settings_(std::move(settings)),
      clock_(terminal),
      tones_(speaker),
      keyboard_(terminal, tones_),
      files_(settings_.directory, clock_, settings_.journalFolder),
      commands_(terminal, runner, settings_.screenProgram) {}

// The watch's descriptor goes with the console: the terminal waits on it no more.
Console::~Console() { terminal_.wakeOn(-1); }

// ------------------------------------------------------------ the step

void Console::stepBoundary() {
    ++step_;
    terminal_.noteStep(step_);
    if (terminal_.takeScreenLost()) redrawLostScreen();
    keyboard_.takeOneKey();
    keyboard_.serveTraps();
}

// The terminal lost what it showed (a resize, a terminal too small, a stop):
// the screen program paints its backdrop again, and every cell written since
// a command last ran is drawn over it.
void Console::redrawLostScreen() {
    commands_.paintBackdrop();
    screen_.resendOwnCells();
    flush();
}

// ------------------------------------------------------------ screen

void Console::clearScreen() {
    stepBoundary();
    screen_.clear();
}

void Console::moveCursor(int row, int column) {
    stepBoundary();
    screen_.moveCursor(row, column);
}

void Console::moveCursor(int row, int column, bool cursorVisible) {
    moveCursor(row, column);
    screen_.showCursor(cursorVisible);
}

void Console::setColour(int fg, int bg) {
    stepBoundary();
    screen_.setColour(fg, bg);
}

void Console::writeText(const std::string& text) {
    stepBoundary();
    screen_.writeText(text);
}

void Console::writeLine(const std::string& text) {
    stepBoundary();
    screen_.writeLine(text);
}

void Console::writeMenuText(const std::string& text) {
    stepBoundary();
    screen_.writeMenuText(text);
}

void Console::restoreScreen(const ScreenModel& model, int fg, int bg) {
    stepBoundary();
    screen_.restore(model, fg, bg);
}

// ------------------------------------------------------------ keyboard

bool Console::pollFindsNothing() const {
    return terminal_.onlyCounting() && keyboard_.quiet() && !screen_.changed();
}

std::uint64_t Console::pollNothing(std::uint64_t pollsLeft, std::uint64_t most) {
    if (!pollFindsNothing()) return 0;
    std::uint64_t polls = terminal_.countPasses(settings_.pollPace, pollsLeft, most);
    step_ += polls;
    return polls;
}

Input Console::poll() { return poll(kPassesUnknown); }

Input Console::poll(std::uint64_t pollsLeft) {
    // Most polls of an idle menu find nothing anywhere (2,667 a second):
    // with no key waiting, no press to serve, nothing to draw and a device
    // that only counts, the boundary and the poll come to counting the pass.
    if (pollFindsNothing()) {
        ++step_;
        terminal_.pace(settings_.pollPace, pollsLeft);
        return {};
    }
    stepBoundary();
    std::optional<Key> key = keyboard_.take(Keyboard::Reader::Poll);
    flush();
    // A key ends a loop that waits for one: no wait is left to bank.
    terminal_.pace(settings_.pollPace, key && pollsLeft == kUntilKey ? kPassesUnknown : pollsLeft);
    if (!key) return {};
    if (key->mouse) return Input{{}, key->mouse};
    // A character beyond ASCII is searched for as the menu's text holds it.
    if (screen_.textUtf8() && !key->utf8.empty()) return Input{key->utf8, {}};
    return Input{key->text, {}};
}

// A line input waits inside one step: a screen lost meanwhile is drawn
// again here, what was typed so far with it. Mouse reports are passed by.
Key Console::waitForLineKey() {
    for (;;) {
        if (std::optional<Key> key = keyboard_.take(Keyboard::Reader::LineInput)) {
            if (!key->mouse) return *key;
            continue;
        }
        flush();
        terminal_.waitForKey();
        if (terminal_.takeScreenLost()) redrawLostScreen();
    }
}

std::string Console::readLine(const std::string& prompt, AnswerRule rule) {
    stepBoundary();
    LineInput input(screen_, [this] { return waitForLineKey(); }, [this] { flush(); });
    return input.read(prompt, rule);
}

std::optional<std::string> Console::readAnswer(const std::string& prompt, AnswerRule rule) {
    stepBoundary();
    LineInput input(screen_, [this] { return waitForLineKey(); }, [this] { flush(); });
    return input.readOrLeave(prompt, rule);
}

void Console::dropWaitingKeys() {
    stepBoundary();
    keyboard_.dropWaiting();
}

// ------------------------------------------------------------ key traps

// The traps go before the step's boundary, so that a press remembered from
// the run before runs no handler.
void Console::resetKeyTraps() {
    keyboard_.resetTraps();
    stepBoundary();
}

void Console::defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode) {
    stepBoundary();
    keyboard_.defineTrap(keyNumber, shiftState, scanCode);
}

void Console::trapKey(int keyNumber, TrapHandler handler) {
    stepBoundary();
    keyboard_.bindTrap(keyNumber, std::move(handler));
}

void Console::trapMoveKey(int keyNumber, std::function<void(HeldMoves&)> handler) {
    stepBoundary();
    if (keyNumber >= 1 && keyNumber <= trap::kCount && !keyboard_.isMoveTrap(keyNumber))
        throw RuntimeFailure(FailureCause::Operation, "trapKey", "",
                             "key number " + std::to_string(keyNumber) + " does not move the highlight");
    keyboard_.bindTrap(keyNumber, [this, handler = std::move(handler)] {
        HeldMoves held(*this);
        handler(held);
    });
}

void Console::enableKeyTrap(int keyNumber) {
    stepBoundary();
    keyboard_.enableTrap(keyNumber);
}

Console::TrapHold::TrapHold(Console& console, HoldStart start) : held_(console) {
    if (start == HoldStart::AfterServing) {
        console.stepBoundary();
        console.keyboard_.hold();
    } else {
        console.keyboard_.hold();
        console.stepBoundary();
    }
}

Console::TrapHold::~TrapHold() { held_.console().keyboard_.release(); }

void Console::countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft) {
    stepBoundary();
    flush();
    terminal_.pace(pace, passesLeft);
}

// ------------------------------------------------------------ tones

void Console::tone(double frequency, double ticks) {
    stepBoundary();
    flush();
    tones_.play(frequency, ticks);
}

// ------------------------------------------------------------ text files

void Console::openFile(const std::string& name, FileMode mode) { openFile(name, mode, ReplaceOptions{}); }

void Console::openFile(const std::string& name, FileMode mode, const ReplaceOptions& options) {
    stepBoundary();
    files_.openFile(name, mode, options);
}

TextLine Console::readTextLine() {
    stepBoundary();
    return files_.readTextLine();
}

bool Console::atEndOfFile() {
    stepBoundary();
    return files_.atEndOfFile();
}

void Console::writeFileBytes(const std::string& bytes) {
    stepBoundary();
    files_.writeFileBytes(bytes);
}

void Console::closeAllFiles() {
    stepBoundary();
    files_.closeAllFiles();
}

void Console::dropFile() {
    stepBoundary();
    files_.dropFile();
}

bool Console::fileExists(const std::string& name) {
    stepBoundary();
    return files_.fileExists(name);
}

void Console::watchFile(const std::string& name) {
    watch_.watch(std::filesystem::absolute(resolveFileName(name)));
    terminal_.wakeOn(watch_.descriptor());
}

void Console::stopWatchingFile() {
    watch_.stop();
    terminal_.wakeOn(-1);
}

bool Console::watchedFileChanged() {
    if (watch_.descriptor() >= 0 && !terminal_.takeWoken()) return watch_.knownChanged();
    bool changed = watch_.changed();
    terminal_.wakeOn(watch_.descriptor());
    return changed;
}

FileSnapshot Console::fileOnDisk(const std::string& name) const {
    try {
        // Through a link only where the menu itself would read through it.
        return snapshotOf(followLinks(resolveFileName(name).string()));
    } catch (const FileError&) {
        return {};
    }
}

// ------------------------------------------------------------ commands

void Console::runCommand(const std::string& commandLine) {
    stepBoundary();
    flush();
    // What the command draws is its own: the cells written before are not
    // given again after a loss of the screen.
    screen_.forgetOwnCells();
    commands_.run(commandLine);
}

}  // namespace korv::console

#include "control/control.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/message_lines.h"
#include "editing/editing.h"
#include "launch/launch.h"
#include "menu/menu.h"
#include "screen/screen.h"
#include "screens/screens.h"

namespace korv {

namespace {

using console::Console;
using console::RuntimeFailure;

constexpr char kNotice[] = "FATAL ERROR! Please check file locations and paths for possible errors..";
constexpr int kHighlightFg = console::kYellow + console::kBlink;
constexpr int kHighlightBg = console::kBlack;
constexpr std::size_t kCauseRows = 3;
constexpr char kEnter[] = "\r";
constexpr char kEsc[] = "\x1b";

namespace trap = console::trap;
namespace scan = console::scan;

constexpr std::uint8_t kNoShift = 0;
constexpr std::uint8_t kGreyBlock = console::kGreyKey;

using Handler = void (*)(Console&, SystemState&);
using MoveHandler = void (*)(console::HeldMoves&, SystemState&);

// The trapped keys: the thirteen of the PC menu, then Home, End, Page Up and
// Page Down. F1, the keypad arrows and the four after them are built into
// the console; 16..23 are defined here by shift state and scan code. A key
// that moves the highlight has a move handler, every other key a handler.
struct TrapKey {
    int keyNumber;
    bool userDefined;
    std::uint8_t shiftState;
    std::uint8_t scanCode;
    Handler handler;
    MoveHandler move;
};

constexpr TrapKey kTrapKeys[] = {
    {trap::kF1, false, 0, 0, [](Console& console, SystemState& state) {
         if (state.dialogOpen)
             showHelpOverDialog(console);
         else
             showHelp(console, state);
     }, nullptr},
    {trap::kKeypadUp, false, 0, 0, nullptr, moveSelectionUp},
    {trap::kKeypadLeft, false, 0, 0, nullptr, moveSelectionLeft},
    {trap::kKeypadRight, false, 0, 0, nullptr, moveSelectionRight},
    {trap::kKeypadDown, false, 0, 0, nullptr, moveSelectionDown},
    {16, true, kGreyBlock, scan::kUp, nullptr, moveSelectionUp},
    {17, true, kGreyBlock, scan::kLeft, nullptr, moveSelectionLeft},
    {18, true, kGreyBlock, scan::kRight, nullptr, moveSelectionRight},
    {19, true, kGreyBlock, scan::kDown, nullptr, moveSelectionDown},
    {20, true, kNoShift, scan::kInsert, insertEntry, nullptr},
    {21, true, kNoShift, scan::kDelete, deleteEntry, nullptr},
    {22, true, kGreyBlock, scan::kInsert, insertEntry, nullptr},
    {23, true, kGreyBlock, scan::kDelete, deleteEntry, nullptr},
    {trap::kHome, false, 0, 0, nullptr, moveSelectionHome},
    {trap::kEnd, false, 0, 0, nullptr, moveSelectionEnd},
    {trap::kPageUp, false, 0, 0, nullptr, moveSelectionPageUp},
    {trap::kPageDown, false, 0, 0, nullptr, moveSelectionPageDown},
};

// The orders in which the keys are defined, bound and switched on.
constexpr int kDefineOrder[] = {16, 17, 18, 19, 20, 21, 22, 23};
constexpr int kBindOrder[] = {trap::kF1, trap::kKeypadDown, trap::kKeypadUp, trap::kKeypadRight, trap::kKeypadLeft,
                              19, 16, 18, 17, 20, 21, 22, 23,
                              trap::kHome, trap::kEnd, trap::kPageUp, trap::kPageDown};
constexpr int kEnableOrder[] = {trap::kF1, trap::kKeypadDown, trap::kKeypadUp, trap::kKeypadRight, trap::kKeypadLeft,
                                16, 17, 18, 19, 20, 21, 22, 23,
                                trap::kHome, trap::kEnd, trap::kPageUp, trap::kPageDown};

// The table's keys in one of those orders, looked up while compiling: a key
// number missing from the table, or a user key in the define order that is
// not user-defined there, is not a constant and stops the build.
template <std::size_t N>
consteval std::array<TrapKey, N> keysInOrder(const int (&order)[N], bool userDefinedOnly) {
    std::array<TrapKey, N> keys{};
    for (std::size_t i = 0; i < N; ++i) {
        bool found = false;
        for (const TrapKey& key : kTrapKeys)
            if (key.keyNumber == order[i] && (key.userDefined || !userDefinedOnly)) {
                keys[i] = key;
                found = true;
            }
        if (!found) throw "a key number of the order is not in the trap key table";
    }
    return keys;
}

constexpr auto kKeysToDefine = keysInOrder(kDefineOrder, true);
constexpr auto kKeysToBind = keysInOrder(kBindOrder, false);
constexpr auto kKeysToEnable = keysInOrder(kEnableOrder, false);

// A restart assigns a fresh state to the one the handlers were bound to, so
// the references they hold stay valid for the run that follows.
void bindTrapKeys(Console& console, SystemState& state) {
    for (const TrapKey& key : kKeysToDefine) console.defineTrapKey(key.keyNumber, key.shiftState, key.scanCode);
    // A trapped key is a key press too: the user is not idle.
    for (const TrapKey& key : kKeysToBind) {
        if (MoveHandler move = key.move) {
            console.trapMoveKey(key.keyNumber, [&state, move](console::HeldMoves& held) {
                state.idleCount = 0;
                move(held, state);
            });
        } else {
            Handler handler = key.handler;
            console.trapKey(key.keyNumber, [&console, &state, handler] {
                state.idleCount = 0;
                handler(console, state);
            });
        }
    }
}

void enableTrapKeys(Console& console) {
    for (const TrapKey& key : kKeysToEnable) console.enableKeyTrap(key.keyNumber);
}

// Before the system gives up, the screen is left as the hand-off leaves it:
// light grey on black and cleared, so that the report stands on its own.
// Trapped keys are held first; a handler served at that first boundary may
// still take the run elsewhere, which the run loop handles like any other.
void clearForReport(Console& console) {
    Console::TrapHold hold(console, console::HoldStart::AfterServing);
    console.setColour(console::kLightGrey, console::kBlack);
    console.clearScreen();
    console.flush();
}

}  // namespace

int runSystem(Console& console, std::ostream& report) {
    std::string text;
    int status = runSystem(console, text);
    report << text;
    return status;
}

namespace {

// What the file layer skipped on the way (a backup it could not keep) is
// told at the end, after the terminal is back, so the menu's screens stay
// as designed.
void reportFileNotes(Console& console, std::string& report) {
    for (const std::string& note : console.takeFileNotes()) report += note + ".\n";
}

}  // namespace

int runSystem(Console& console, std::string& report) {
    SessionLink link;
    return runSystem(console, report, link);
}

int runSystem(Console& console, std::string& report, SessionLink& link) {
    return runSystem(console, report, link, RunSettings{});
}

long idleLimitForMinutes(double minutes, std::chrono::nanoseconds pollPace) {
    double polls = minutes * 60e9 / static_cast<double>(pollPace.count());
    // A week of polls at most: no count can overflow on the way.
    polls = std::min(polls, 7 * 24 * 60 * 60e9 / static_cast<double>(pollPace.count()));
    return std::max(1L, static_cast<long>(polls + 0.5));
}

namespace {

// The settings of the process, which every run gets afresh.
void applySettings(SystemState& state, const RunSettings& settings) {
    state.idleLimit = settings.idleLimit;
    state.handOffFolder = settings.handOffFolder;
    state.screenReader = settings.screenReader;
    state.restricted = settings.restricted;
}

// For a screen reader: the cursor shown on the first character of the
// highlighted title, where the move or search that highlighted it has just
// written it. No handler runs between the look and the move.
void cursorOnHighlight(Console& console, const SystemState& state) {
    Console::TrapHold hold(console, console::HoldStart::AfterServing);
    if (state.selectedIndex < 1) return;
    const console::ScreenModel& screen = console.screen();
    if (screen.cursorRow == state.selectedRow && screen.cursorColumn == state.selectedColumn && screen.cursorVisible)
        return;
    console.moveCursor(state.selectedRow, state.selectedColumn, true);
}

}  // namespace

int runSystem(Console& console, std::string& report, SessionLink& link, const RunSettings& settings) {
    SystemState state;
    state.resumeEntry = link.resumeEntry;
    applySettings(state, settings);
    StartStep from = StartStep::ResetTraps;
    // Failed start-ups since the main loop was last reached; kept out of the
    // state, which a restart replaces.
    int failedStarts = 0;
    std::string lastCause;
    bool endedByEsc = false;
    enum class Next { StartUp, Recover, GiveUp } next = Next::StartUp;
    for (;;) {
        try {
            switch (next) {
            case Next::GiveUp:
                clearForReport(console);
                report += "Korvalith could not start: " + lastCause + ".\n";
                if (endedByEsc)
                    report += "Esc ended it after " + std::to_string(failedStarts) + " tries in a row.\n";
                else if (failedStarts > 1)
                    report += "It tried " + std::to_string(failedStarts) + " times in a row and gave up.\n";
                reportFileNotes(console, report);
                return kFailureStatus;
            case Next::Recover:
                // A cause that stays brings the notice back until the limit:
                // an Esc typed meanwhile, which no main loop will read while
                // the start-up keeps failing, ends the run at once.
                if (failedStarts > 1 && console.escWaiting()) {
                    endedByEsc = true;
                    next = Next::GiveUp;
                    continue;
                }
                next = Next::StartUp;
                recoverFromError(console, lastCause);
                from = StartStep::CloseFiles;
                break;
            case Next::StartUp:
                break;
            }
            startUp(console, state, from);
        } catch (const RestartRequest& restart) {
            if (state.reachedMainLoop) failedStarts = 0;
            // The one place the state is cleared: the new run begins with
            // nothing of the old one.
            state = SystemState{};
            applySettings(state, settings);
            state.typedAhead = restart.typedAhead;
            state.resumeEntry = restart.resumeEntry;
            state.resumeTitle = restart.resumeTitle;
            from = StartStep::ResetTraps;
            next = Next::StartUp;
        } catch (const RuntimeFailure& failure) {
            if (state.reachedMainLoop) failedStarts = 0;
            state.reachedMainLoop = false;
            ++failedStarts;
            lastCause = console::failureSentence(failure);
            // Before the handler is installed a failure ends the run at once.
            bool handled = state.failureHandlerInstalled && failedStarts < kFailedStartLimit;
            next = handled ? Next::Recover : Next::GiveUp;
        } catch (const ProcessEnd& end) {
            console.flush();
            if (!end.report.empty()) report += end.report + "\n";
            reportFileNotes(console, report);
            // Esc leaves the menu where the highlight is.
            link.endedOnEntry = end.entry != 0 ? end.entry : state.selectedIndex;
            link.launched = end.entry != 0;
            return end.status;
        }
    }
}

void startUp(Console& console, SystemState& state, StartStep from) {
    if (from == StartStep::ResetTraps) console.resetKeyTraps();
    console.closeAllFiles();
    console.runCommand(kScreenProgram);
    state.failureHandlerInstalled = true;
    state.highlightFg = kHighlightFg;
    state.highlightBg = kHighlightBg;
    console.runCommand(kScreenProgram);
    bindTrapKeys(console, state);
    loadMenuFile(console, state.menu);
    drawMenuGrid(console, state);
    // Titles as the grid leaves them, filled to their width.
    if (!state.resumeTitle.empty()) {
        for (int entry = 1; entry <= state.menu.entryCount; ++entry)
            if (state.menu.table.title(entry) == state.resumeTitle) {
                state.resumeEntry = entry;
                break;
            }
        state.resumeTitle.clear();
    }
    {
        Console::TrapHold hold(console, console::HoldStart::WithoutGap);
        // A recovery keeps the state: the menu comes back where it was.
        if (from == StartStep::CloseFiles) state.resumeEntry = state.selectedIndex;
        selectFirstEntry(hold.console(), state);
    }
    // The menu comes back where the user was, once: where the session left
    // it, where a restart asked (after help, the blanker, an edit), where a
    // recovery found it. After a recovery the traps are on: they are held
    // for the move.
    if (state.resumeEntry > 1 && state.resumeEntry <= state.menu.entryCount) {
        Console::TrapHold hold(console, console::HoldStart::AfterServing);
        selectEntry(hold.console(), state, state.resumeEntry, false);
    }
    state.resumeEntry = 0;
    // After an edit the menu is back only now: what was typed meanwhile
    // (a tenth command after the ninth, say) was meant for the dialog, and
    // would search and launch here.
    if (state.typedAhead == TypedAhead::Dropped) {
        console.dropWaitingKeys();
        state.typedAhead = TypedAhead::Kept;
    }
    enableTrapKeys(console);
    state.reachedMainLoop = true;
    mainLoop(console, state);
}

void mainLoop(Console& console, SystemState& state) {
    for (;;) {
        // Loop start.
        state.searchText.clear();
        state.idleCount = 0;
        bool pollAgain = true;
        while (pollAgain) {
            if (state.screenReader) cursorOnHighlight(console, state);
            // Poll point.
            // The polls still to come before the blanker, so that an idle
            // wait can last up to it; without a blanker it lasts until a key.
            const bool blanker = state.idleLimit > 0;
            auto pollsLeft = [&state, blanker] {
                return blanker ? static_cast<std::uint64_t>(std::max(0L, state.idleLimit - state.idleCount - 1))
                               : console::kUntilKey;
            };
            // The polls that can only find nothing, up to the next one that
            // waits, are made and counted in one go: none of them reaches
            // the limit, which the poll after them may.
            const std::uint64_t counted = console.pollNothing(pollsLeft(), pollsLeft());
            if (blanker) state.idleCount += static_cast<long>(counted);
            const console::Input input = console.poll(pollsLeft());
            state.keyText = input.text;
            // Every key press and every click or turn of the wheel starts
            // the idle count afresh, so the blanker comes only to a menu
            // left alone.
            if (!input.empty()) state.idleCount = 0;
            if (blanker) ++state.idleCount;
            if (blanker && state.idleCount >= state.idleLimit) {
                // The notice says any key restores the display: from here
                // every key is an ordinary key that ends the wait, and no
                // handler draws on the notice or the black screen.
                console.resetKeyTraps();
                showBlanker(console);
                showBlanker(console);
                waitForKeyThenRestart(console, state);
            }
            if (state.keyText.empty()) {
                // A wake-up with nothing typed: the menu follows its file
                // when another program changed it, on the same entry.
                if (input.empty() && menuFileChanged(console, state.menu)) {
                    const int entry = state.selectedIndex;
                    restartProgram(console, TypedAhead::Kept, entry, state.menu.table.title(entry));
                }
                // A press on a tile or a turn of the wheel; never a key, so
                // never a search.
                if (input.mouse && answerMouse(console, state, *input.mouse) == MouseAnswer::Run)
                    launchSelectedEntry(console, state);
                continue;
            }
            if (state.keyText == kEnter) launchSelectedEntry(console, state);
            if (state.keyText == kEsc) exitToCommandLine(console, state);
            switch (quickSearch(console, state, state.keyText)) {
            case LoopContinuation::PollAgain: break;
            case LoopContinuation::ResetLoop: pollAgain = false; break;
            }
        }
    }
}

void waitForKeyThenRestart(Console& console, SystemState& state) {
    do state.keyText = console.pollKey(console::kUntilKey);
    while (state.keyText.empty());
    // The blanker hid the cursor.
    console.moveCursor(1, 1, true);
    restartProgram(console, TypedAhead::Kept, state.selectedIndex);
}

void recoverFromError(Console& console, const std::string& cause) {
    // Held from before the first step: a press waiting at the failure (the
    // failed handler's own key, say) waits for the resumed start-up.
    Console::TrapHold hold(console, console::HoldStart::WithoutGap);
    console.clearScreen();
    console.moveCursor(1, 1);
    console.writeLine(kNotice);
    // The notice says nothing of the cause; the rows below it do, on at
    // most three, broken between words.
    std::vector<std::string> causeRows = console::breakAtBlanks(cause, console::kColumns);
    for (std::size_t row = 0; row < causeRows.size() && row < kCauseRows; ++row) console.writeLine(causeRows[row]);
    for (int pass = 1; pass <= kNoticePasses; ++pass) console.countedPass(kNoticePace, kNoticePasses - pass);
}

}  // namespace korv

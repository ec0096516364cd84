// The quick search: typing the first characters of a title walks the
// highlight forward, entry by entry with the Down key's own step, to the next
// title that begins with them.
#include <string>

#include "launch/launch.h"
#include "screen/screen.h"

namespace korv {

namespace {

// Small letters and every other code above 'Z' are lowered by 32; the titles
// are not folded, so only what a title holds in capitals can be found.
std::string foldKey(std::string keyText) {
    if (!keyText.empty() && static_cast<unsigned char>(keyText[0]) > 90)
        return std::string(1, static_cast<char>(static_cast<unsigned char>(keyText[0]) - 32));
    return keyText;
}

bool titleBeginsWith(const std::string& title, const std::string& text) {
    return title.size() >= text.size() && title.compare(0, text.size(), text) == 0;
}

// The scan moves the selection with the Down key's handler. Called from here
// it is not a trapped-key handler, so the console would serve a trapped arrow
// between its steps and two moves would interleave on half-updated selection
// values; the traps are held for the one move instead, and a press waits for
// the next boundary of the scan.
void stepToNextEntry(console::Console& console, SystemState& state) {
    console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
    moveSelectionDown(console, state);
}

}  // namespace

LoopContinuation quickSearch(console::Console& console, SystemState& state, std::string keyText) {
    keyText = foldKey(std::move(keyText));
    if (state.searchText != keyText) state.searchText += keyText;

    if (state.selectedIndex < state.menu.entryCount) {
        stepToNextEntry(console, state);
        const int lastEntry = state.menu.entryCount;
        for (int searchIndex = state.selectedIndex; searchIndex <= lastEntry; ++searchIndex) {
            if (titleBeginsWith(state.menu.table.title(searchIndex), state.searchText)) return LoopContinuation::PollAgain;
            stepToNextEntry(console, state);
        }
    }

    // Held so that the selection tested is the one whose title is written;
    // selectFirstEntry, which follows at once, holds them in turn.
    {
        console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
        if (state.selectedIndex >= state.menu.entryCount) {
            console.setColour(kPlainFg, kPlainBg);
            console.moveCursor(state.selectedRow, state.selectedColumn);
            console.writeLine(state.menu.table.title(state.selectedIndex).substr(0, kTitleWidth));
            return LoopContinuation::HomeToFirst;
        }
    }
    // Only a trapped arrow moving the selection during the scan leaves it
    // short of the last entry: the highlight stays where the user put it.
    return LoopContinuation::ResetLoop;
}

}  // namespace korv

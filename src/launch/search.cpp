// The quick search: typing the first characters of a title walks the
// highlight forward, entry by entry with the Down key's own step, to the next
// title that begins with them.
#include <chrono>
#include <string>

#include "launch/launch.h"
#include "screen/screen.h"

namespace korv {

namespace {

// A key that comes longer than this after the one before starts a new
// search text, as in list boxes; a user typing a word slowly takes about
// half a second a key.
constexpr std::chrono::seconds kSearchPause{1};

// Small letters and every other code above 'Z' are lowered by 32; a
// character of UTF-8 text is searched for as it came.
std::string foldKey(std::string keyText) {
    if (keyText.size() == 1 && static_cast<unsigned char>(keyText[0]) > 90)
        return std::string(1, static_cast<char>(static_cast<unsigned char>(keyText[0]) - 32));
    return keyText;
}

// Titles are compared with their small letters a to z as capitals, so that
// "Mail" is found by m, a, i, l as "MAIL" is.
bool titleBeginsWith(const std::string& title, const std::string& text) {
    if (title.size() < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = title[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != text[i]) return false;
    }
    return true;
}

// The scan moves the selection with the Down key's handler. Called from here
// it is not a trapped-key handler, so the console would serve a trapped arrow
// between its steps and two moves would interleave on half-updated selection
// values; the traps are held for the one move instead, and a press waits for
// the next boundary of the scan.
void stepToNextEntry(console::Console& console, SystemState& state) {
    console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
    moveSelectionDown(hold.console(), state);
}

// The characters of the search text: in text of UTF-8 a character beyond
// ASCII is one, whatever its bytes.
std::size_t searchCharacters(const console::Console& console, const SystemState& state) {
    if (!console.textUtf8()) return state.searchText.size();
    std::size_t characters = 0;
    for (unsigned char c : state.searchText) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

}  // namespace

LoopContinuation quickSearch(console::Console& console, SystemState& state, std::string keyText) {
    keyText = foldKey(std::move(keyText));
    const std::chrono::nanoseconds now = console.now();
    if (now - state.searchKeyTime > kSearchPause) state.searchText.clear();
    state.searchKeyTime = now;
    if (state.searchText != keyText) state.searchText += keyText;

    // A longer text may still fit the title its first keys found, so that
    // title is tested before the scan moves on; a text of one character
    // looks after it, so the same letter again goes to the next title.
    if (searchCharacters(console, state) >= 2 && state.selectedIndex <= state.menu.entryCount &&
        titleBeginsWith(state.menu.table.title(state.selectedIndex), state.searchText))
        return LoopContinuation::PollAgain;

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
            if (console.textUtf8()) {
                console.writeMenuText(titlePlaces(console, state.menu.table.title(state.selectedIndex)));
                console.writeLine("");
            } else {
                console.writeLine(state.menu.table.title(state.selectedIndex).substr(0, kTitleWidth));
            }
            return LoopContinuation::HomeToFirst;
        }
    }
    // Only a trapped arrow moving the selection during the scan leaves it
    // short of the last entry: the highlight stays where the user put it.
    return LoopContinuation::ResetLoop;
}

}  // namespace korv

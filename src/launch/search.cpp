// The quick search: typing the first characters of a title walks the
// highlight forward, entry by entry with the Down key's own step, to the next
// title that begins with them, past the last entry on from the first.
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
    const int count = state.menu.entryCount;
    const int from = state.selectedIndex;
    if (searchCharacters(console, state) >= 2 && from <= count &&
        titleBeginsWith(state.menu.table.title(from), state.searchText))
        return LoopContinuation::PollAgain;

    // The title the scan stops at: the first after the highlighted one that
    // begins with the text, past the last entry on from entry 1, the
    // highlighted one last. Where no title does, nothing moves and the text
    // starts afresh: a key that finds nothing never loses the user's place.
    int target = 0;
    for (int step = 1; step <= count && target == 0; ++step) {
        int entry = (from - 1 + step) % count + 1;
        if (titleBeginsWith(state.menu.table.title(entry), state.searchText)) target = entry;
    }
    if (target == 0) return LoopContinuation::ResetLoop;
    if (target == from) return LoopContinuation::PollAgain;

    // The highlight walks there entry by entry, with the Down key's step;
    // past the last entry it goes to entry 1, whose title is written over
    // the last one's highlight in the same hold. Only a trapped arrow served
    // during the walk takes the highlight elsewhere: it stays where the
    // user put it, and the text starts afresh.
    if (target < from) {
        while (state.selectedIndex < count) {
            const int before = state.selectedIndex;
            stepToNextEntry(console, state);
            if (state.selectedIndex != before + 1) return LoopContinuation::ResetLoop;
        }
        console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
        if (state.selectedIndex != count) return LoopContinuation::ResetLoop;
        console.setColour(kPlainFg, kPlainBg);
        console.moveCursor(state.selectedRow, state.selectedColumn);
        if (console.textUtf8()) {
            console.writeMenuText(titlePlaces(console, state.menu.table.title(state.selectedIndex)));
            console.writeLine("");
        } else {
            console.writeLine(state.menu.table.title(state.selectedIndex).substr(0, kTitleWidth));
        }
        selectFirstEntry(hold.console(), state);
    }
    while (state.selectedIndex < target) {
        const int before = state.selectedIndex;
        stepToNextEntry(console, state);
        if (state.selectedIndex != before + 1) return LoopContinuation::ResetLoop;
    }
    return LoopContinuation::PollAgain;
}

}  // namespace korv

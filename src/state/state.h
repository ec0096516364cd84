// The program's state: one value, owned by the run loop and passed to every
// operation. A restart replaces it whole; a recovery keeps it as it is.
#pragma once

#include <chrono>
#include <string>

#include "menu/menu_table.h"

namespace korv {

// What the main loop does after a quick search.
enum class LoopContinuation { PollAgain, ResetLoop };

// What becomes of the keys typed before a fresh run's menu is up.
enum class TypedAhead {
    Kept,     // they wait for the menu, as keys do
    Dropped,  // they were typed for what ended the run before, not the menu
};

// The polls without a key before the main loop brings up the blanker.
inline constexpr long kIdleLimit = 1'600'000;

struct SystemState {
    Menu menu;

    int selectedIndex = 0;
    int selectedRow = 0;
    int selectedColumn = 0;
    int columnWrap = 0;
    // The entry to find highlighted when the menu comes back: the one the
    // session asks for (the one that ran, or the one highlighted at Esc), or
    // the one a restart or a recovery comes back on; 0 for none. Used once,
    // by the start-up that follows.
    int resumeEntry = 0;
    // The title of that entry, where the menu file changed on disk: the
    // entry of that title, wherever the new file has it, comes before it.
    std::string resumeTitle;

    // An Insert or Delete dialog is on the screen: help comes up over it
    // and gives it back.
    bool dialogOpen = false;

    int highlightFg = 0;
    int highlightBg = 0;

    std::string keyText;
    std::string searchText;
    // When the last key of searchText came, on the console's clock.
    std::chrono::nanoseconds searchKeyTime{};
    long idleCount = 0;
    // Polls without a key before the blanker; 0: never. A setting of the
    // process, given to every run afresh.
    long idleLimit = kIdleLimit;
    // Where the hand-off file goes, when not into the menu's own folder: the
    // session's private folder, which the session names. A setting of the
    // process, like idleLimit.
    std::string handOffFolder;
    // The terminal's cursor stands, shown, on the highlighted title whenever
    // the menu waits for a key, so that a screen reader follows the
    // highlight. A setting of the process, like idleLimit.
    bool screenReader = false;
    // A menu for a shared account: Insert and Delete change nothing, and
    // text typed at the parameter prompt is handed off as one quoted word.
    // A setting of the process, like idleLimit.
    bool restricted = false;

    // Set for the run that follows an edit, from the restart that began it.
    TypedAhead typedAhead = TypedAhead::Kept;

    bool failureHandlerInstalled = false;
    // Set as the start-up hands over to the main loop; tells the run loop
    // that failures since the last one are no longer in a row.
    bool reachedMainLoop = false;
};

}  // namespace korv

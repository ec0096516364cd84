#include "screens/screens.h"

#include <iterator>
#include <string>

#include "launch/launch.h"
#include "screen/screen.h"
#include "state/flow.h"

namespace korv {

namespace {

constexpr int kHelpFg = console::kBlack;
constexpr int kHelpBg = console::kGreen;

// Rows 1 to 24 of the help screen; row 25 stays blank.
constexpr const char* kHelpLines[] = {
    "",
    "      -----------------------Korvalith HELP File ----------------------",
    "",
    "      -MAKING SELECTIONS-",
    "      To make a selection, use the arrow keys to find the appropriate",
    "      application. Press <Enter> and the selected task will begin.",
    "",
    "      An Dizer-Idev-Idiziz can also be performed, in one of two ways.",
    "",
    "      The first is to type the first letter of the application name. This will",
    "      cycle to each location that begins with that letter. <Enter> to run.",
    "",
    "      The second is to continue typing the Application name, and Korvalith",
    "      will soon find it. Then press <Enter>, and the application will be run.",
    "",
    "      -DELETING and INSERTING NEW MENU ENTRIES-",
    "       To DELETE a Menu selection permanently, press the DELETE key.",
    "       You will be prompted for confirmation.",
    "",
    "       To INSERT a new Menu selection into the menu, one of many ways",
    "       is to press the INSERT key. You will be prompted for a Name for",
    "       your new task and then for each command needed to make it run.",
    "",
    "                            -END OF HELP FILE-",
};
constexpr int kHelpRows = static_cast<int>(std::size(kHelpLines));

constexpr int kNoticeFg = console::kYellow;  // the frame and the blank first row
constexpr int kNoticeTextFg = console::kWhite;  // the two texts and the blank last row
constexpr int kNoticeBg = console::kRed;
constexpr int kBlankFg = console::kYellow;
constexpr int kBlankBg = console::kBlack;

// The frame and its inside, 49 columns wide.
constexpr int kFrameLeft = 16, kFrameRight = 66, kFrameTop = 10, kFrameBottom = 15;
constexpr int kInsideColumn = kFrameLeft + 1;
const std::string kInsideBlank(kFrameRight - kFrameLeft - 1, ' ');
constexpr char kBlankingText[] = "        BLANKING SCREEN TO PREVENT DAMAGE        ";
constexpr char kRestoreText[] = "             ANY KEY RESTORES DISPLAY            ";

}  // namespace

// F1 stays held while this runs, since it is the handler of F1: a second
// press neither starts it again nor ends the wait. Every other trapped key
// is served between the steps of the wait.
namespace {

void helpUntilAKey(console::Console& console) {
    console.setColour(kHelpFg, kHelpBg);
    console.clearScreen();
    toneSweep(console);
    for (int row = 1; row < kHelpRows; ++row) console.writeLine(kHelpLines[row - 1]);
    // The last row without a line break, so that nothing scrolls.
    console.writeText(kHelpLines[kHelpRows - 1]);
    while (console.pollKey(console::kUntilKey).empty()) {
    }
}

}  // namespace

void showHelp(console::Console& console, const SystemState& state) {
    helpUntilAKey(console);
    // The menu comes back where the user was.
    restartProgram(console, TypedAhead::Kept, state.selectedIndex);
}

void showHelpOverDialog(console::Console& console) {
    const console::ScreenModel dialog = console.screen();
    const int fg = console.foreground(), bg = console.background();
    helpUntilAKey(console);
    console.restoreScreen(dialog, fg, bg);
}

// Not a trap handler: every trapped key stays live, between its steps and
// between the passes of its pause. It does not read the keyboard, so keys
// typed meanwhile wait for the poll after the second showing.
void showBlanker(console::Console& console) {
    console.setColour(kNoticeFg, kNoticeBg);
    for (int sweep = 0; sweep < 3; ++sweep) toneSweep(console);
    drawFramedBox(console, kFrameLeft, kFrameRight, kFrameTop, kFrameBottom);
    console.moveCursor(kFrameTop + 1, kInsideColumn);
    console.writeText(kInsideBlank);
    console.setColour(kNoticeTextFg, kNoticeBg);
    console.moveCursor(kFrameTop + 2, kInsideColumn);
    console.writeText(kBlankingText);
    console.moveCursor(kFrameTop + 3, kInsideColumn);
    console.writeText(kRestoreText);
    console.moveCursor(kFrameTop + 4, kInsideColumn);
    console.writeText(kInsideBlank);
    for (int pass = 1; pass <= kBlankerPasses; ++pass) console.countedPass(kBlankerPace, kBlankerPasses - pass);
    console.setColour(kBlankFg, kBlankBg);
    console.clearScreen();
    // Nothing shows on the blanked screen, not the cursor either; the wait
    // for a key shows it again as the menu comes back.
    console.moveCursor(1, 1, false);
}

}  // namespace korv

// The mouse on the running menu, through scripted devices: reports pressed
// from inside the run, as a user clicks, against the highlight on the screen
// and the hand-off file written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

using console::MouseReport;

Key report(MouseReport::Action action, int row, int column, int button = 0, bool doubleClick = false) {
    MouseReport mouse;
    mouse.action = action;
    mouse.row = row;
    mouse.column = column;
    mouse.button = button;
    mouse.doubleClick = doubleClick;
    return Key(mouse);
}

Key press(int row, int column) { return report(MouseReport::Action::Press, row, column); }
Key release(int row, int column) { return report(MouseReport::Action::Release, row, column); }
Key doubleClick(int row, int column) { return report(MouseReport::Action::Press, row, column, 0, true); }
Key wheelUp() { return report(MouseReport::Action::WheelUp, 10, 40); }
Key wheelDown() { return report(MouseReport::Action::WheelDown, 10, 40); }

// Fifteen entries, the fourteenth with an empty title: the first column full,
// entry 13 on row 3 of the second, no tile at entry 14's place, entry 15 on
// row 5 of the second.
std::vector<std::string> mouseMenu() {
    std::vector<std::string> lines = numberedEntries(15);
    lines[13] = "";
    return lines;
}

struct MouseCase {
    const char* what;
    std::vector<Key> keys;
    int highlighted;      // afterwards, when the run goes on
    const char* runs;     // the command handed off, when the run ends
};

const std::string kHint = "echo Type X to Return to Main Menu\r\n";

TEST(Mouse, PressesAndTheWheelAgainstTheHighlightAndTheHandOff) {
    const MouseCase cases[] = {
        {"a press on a tile highlights it", {press(7, 8)}, 5, nullptr},
        {"a press and its release", {press(7, 8), release(7, 8)}, 5, nullptr},
        {"on the left rim", {press(7, 2)}, 5, nullptr},
        {"on the right rim", {press(7, 15)}, 5, nullptr},
        {"a tile of the second column", {press(5, 30)}, 15, nullptr},
        {"a press on the highlighted tile runs it", {press(3, 5)}, 0, "echo 1"},
        {"a second press runs it", {press(7, 8), release(7, 8), press(7, 10)}, 0, "echo 5"},
        {"the second of a double click runs it", {press(8, 8), release(8, 8), doubleClick(8, 8)}, 0, "echo 6"},
        {"a double click on a tile not highlighted (an arrow moved it)", {doubleClick(9, 8)}, 0, "echo 7"},
        {"the wheel down twice", {wheelDown(), wheelDown()}, 3, nullptr},
        {"the wheel down, then up", {wheelDown(), wheelDown(), wheelUp()}, 2, nullptr},
        {"the wheel up on entry 1", {wheelUp()}, 1, nullptr},
        {"the wheel down from the bottom row to the next column", {press(14, 5), wheelDown()}, 13, nullptr},
        {"a release alone", {release(7, 8)}, 1, nullptr},
        {"the right button", {report(MouseReport::Action::Press, 7, 8, 2)}, 1, nullptr},
        {"the middle button on the highlighted tile", {report(MouseReport::Action::Press, 3, 5, 1)}, 1, nullptr},
        {"the shadow right of a tile", {press(7, 16)}, 1, nullptr},
        {"the gap between columns", {press(7, 17)}, 1, nullptr},
        {"above the grid", {press(2, 5)}, 1, nullptr},
        {"the rim row under the first column", {press(15, 5)}, 1, nullptr},
        {"the place of the empty title", {press(4, 20)}, 1, nullptr},
        {"a place after the last entry", {press(6, 20)}, 1, nullptr},
        {"the fifth column, no entries there", {press(3, 70)}, 1, nullptr},
        {"beyond the 80 columns", {press(3, 120)}, 1, nullptr},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.writeMenu(mouseMenu());
        rig.terminal.onPace = [&](long paces) {
            if (paces <= static_cast<long>(c.keys.size())) rig.terminal.press(c.keys[paces - 1]);
            if (paces == 40) throw StopRun{};
        };
        std::ostringstream report;
        if (c.runs) {
            EXPECT_EQ(runSystem(rig.console, report), 0);
            EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n" + std::string(c.runs) + "\r\n" + kHint);
        } else {
            EXPECT_THROW(runSystem(rig.console, report), StopRun);
            EXPECT_EQ(highlightedEntry(rig.console.screen()), c.highlighted);
            EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "AUTOEXE.BAT"));
        }
    }
}

// A highlight moved by the mouse sounds the move tone, as an arrow's does,
// and the title left behind is plain again.
TEST(Mouse, APressMovesTheHighlightAsAnArrowWould) {
    SpineRig rig;
    rig.writeMenu(mouseMenu());
    std::size_t tonesBefore = 0;
    rig.terminal.onPace = [&](long paces) {
        if (paces == 1) {
            tonesBefore = rig.speaker.tones.size();
            rig.terminal.press(press(10, 4));
        }
        if (paces == 10) throw StopRun{};
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    ASSERT_EQ(rig.speaker.tones.size(), tonesBefore + 1);
    EXPECT_TRUE(isMoveTone(rig.speaker.tones.back()));
    EXPECT_EQ(rig.console.screen().at(3, 3), (console::Cell{'E', 0, 7}));
    EXPECT_EQ(rig.console.screen().at(10, 3), (console::Cell{'E', 30, 0}));
}

// While a question or a prompt is open a click is nothing: the Insert
// question is answered as typed, and the text added to a "-" entry's
// command is the text typed, with the entry the one Enter ran.
TEST(Mouse, AClickWhileAQuestionOrPromptIsOpenDoesNothing) {
    {
        SCOPED_TRACE("the parameter prompt of a - entry");
        SpineRig rig;
        rig.writeMenu({"Run-it,echo", "Other,echo other"});
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) {
                rig.terminal.press(charKey('\r'));
                rig.terminal.press(press(4, 5));  // the tile of Other
                rig.terminal.press(press(4, 5));
                rig.terminal.type("hi\r");
            }
        };
        std::ostringstream report;
        EXPECT_EQ(runSystem(rig.console, report), 0);
        EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\necho hi\r\n" + kHint);
    }
    {
        SCOPED_TRACE("the Insert question");
        SpineRig rig;
        rig.writeMenu(numberedEntries(3));
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) {
                rig.terminal.press(insertKey(0));
                rig.terminal.press(press(4, 5));
                rig.terminal.press(press(4, 5));
                rig.terminal.type("n\r");
            }
            if (paces == 60) throw StopRun{};
        };
        std::ostringstream report;
        EXPECT_THROW(runSystem(rig.console, report), StopRun);
        EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "AUTOEXE.BAT"));
        // The restart after "n" shows the menu with entry 1 highlighted; the
        // clicks were not kept for it.
        EXPECT_EQ(highlightedEntry(rig.console.screen()), 1);
    }
}

}  // namespace
}  // namespace korv::testing

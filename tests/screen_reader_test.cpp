// KORVALITH_SCREEN_READER: whenever the menu waits for a key, the cursor
// stands, shown, on the first character of the highlighted title, after
// every kind of move and search; in a dialog it stands after the answer.
// Without the setting it stays where the design leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control.h"
#include "support/design.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

struct Waiting {
    int row = 0, column = 0;
    bool visible = false;
    int highlighted = 0;
    std::string rowShown;
};

// The menu of `titles`, the keys typed once it is up, and where the cursor
// stands the first time the menu then waits for a key.
Waiting cursorWhenWaiting(const std::vector<std::string>& titles, const std::vector<Key>& keys, bool screenReader) {
    SpineRig rig;
    rig.writeMenu(titles);
    Waiting seen;
    bool typed = false;
    long quiet = 0;
    auto look = [&] {
        const console::ScreenModel& screen = rig.console.screen();
        seen = {screen.cursorRow, screen.cursorColumn, screen.cursorVisible, highlightedEntry(screen),
                rowText(screen, screen.cursorRow, 1, screen.cursorColumn - 1)};
        throw StopRun{};
    };
    // The keys once the menu is up; the look once they are all served and
    // the menu has gone on polling for a while, or waits in a dialog.
    rig.terminal.onPace = [&](long paces) {
        if (paces == 1 && !typed) {
            typed = true;
            for (const Key& key : keys) rig.terminal.press(key);
        }
        if (typed && rig.terminal.scriptDone() && ++quiet > 500) look();
    };
    rig.terminal.onWait = [&] {
        if (typed && rig.terminal.scriptDone()) look();
    };
    std::string report;
    SessionLink link;
    RunSettings settings;
    settings.idleLimit = 0;
    settings.screenReader = screenReader;
    EXPECT_THROW(runSystem(rig.console, report, link, settings), StopRun);
    return seen;
}

std::vector<Key> typed(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(charKey(c));
    return keys;
}

TEST(ScreenReader, TheCursorStandsOnTheHighlightedTitleAfterEveryMoveAndSearch) {
    const std::vector<std::string> titles = [] {
        std::vector<std::string> lines = numberedEntries(20);
        lines[13] = "Mail,mutt";
        lines[16] = "Music,cmus";
        return lines;
    }();
    const Key home = extendedKey(71, 71, console::kGreyKey), end = extendedKey(79, 79, console::kGreyKey),
              pageDown = extendedKey(81, 81, console::kGreyKey);
    struct Case {
        const char* what;
        std::vector<Key> keys;
        int highlighted;
    };
    const Case cases[] = {
        {"the first highlight", {}, 1},
        {"Down", {keypadDown()}, 2},
        {"Down, Down, Up", {keypadDown(), keypadDown(), greyUp()}, 2},
        {"Right, to the next column", {greyRight()}, 13},
        {"End", {end}, 20},
        {"End, Home", {end, home}, 1},
        {"Page Down", {pageDown}, 12},
        {"a search by a letter", typed("m"), 14},
        {"a search by two letters", typed("mu"), 17},
        {"a search that goes round", {end, charKey('e')}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waiting seen = cursorWhenWaiting(titles, c.keys, true);
        EXPECT_EQ(seen.highlighted, c.highlighted);
        EXPECT_EQ(seen.row, design::titleRow(c.highlighted));
        EXPECT_EQ(seen.column, design::titleColumn(c.highlighted));
        EXPECT_TRUE(seen.visible);
        // Without the setting the cursor stays where the last title drawn
        // left it, past the highlighted title's first character.
        Waiting plain = cursorWhenWaiting(titles, c.keys, false);
        EXPECT_EQ(plain.highlighted, c.highlighted);
        EXPECT_FALSE(plain.row == seen.row && plain.column == seen.column);
    }
}

TEST(ScreenReader, InADialogTheCursorStandsAfterTheAnswer) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string before;  // what the row shows up to the cursor
    };
    std::vector<Key> insertTitle = {insertKey(), charKey('y'), charKey('\r'), charKey('m'), charKey('a')};
    const Case cases[] = {
        {"Insert's question", {insertKey()}, "<Y/N>?"},
        {"Insert's title, half typed", insertTitle, "Title? ma"},
        {"Delete's question, answered", {extendedKey(83, 83, console::kGreyKey), charKey('y')}, "<Y/N>? y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waiting seen = cursorWhenWaiting({"Alpha,echo a", "Beta,echo b"}, c.keys, true);
        EXPECT_NE(seen.rowShown.find(c.before), std::string::npos) << seen.rowShown;
        EXPECT_TRUE(seen.rowShown.ends_with(c.before) || seen.rowShown.ends_with(c.before + " "))
            << "[" << seen.rowShown << "] row " << seen.row << " column " << seen.column;
        EXPECT_TRUE(seen.visible);
    }
}

}  // namespace
}  // namespace korv::testing

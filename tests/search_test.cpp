// The quick search as a user types: which entry ends up highlighted, what the
// main loop is told, how many steps the highlight took (one move tone each),
// and what a trapped arrow pressed during the scan does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "screen/screen.h"
#include "support/design.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using L = LoopContinuation;

// A menu as the grid leaves it: titles filled with spaces to 12 in the
// table, written plain, entry 1 highlighted.
struct SearchRig : Rig {
    SystemState state;

    explicit SearchRig(const std::vector<std::string>& titles) {
        state.menu.entryCount = static_cast<int>(titles.size());
        state.highlightFg = 30;
        state.highlightBg = 0;
        for (int n = 1; n <= state.menu.entryCount; ++n) {
            std::string title = titles[n - 1];
            if (title.size() < design::kTitleWidth) title.resize(design::kTitleWidth, ' ');
            state.menu.table.title(n) = title;
            writeTitle(console, state, n, design::titleRow(n), design::titleColumn(n), kPlainFg, kPlainBg);
        }
        select(1);
    }

    // Puts the highlight on `entry`, as the grid shows it.
    void select(int entry) {
        if (state.selectedIndex >= 1)
            writeTitle(console, state, state.selectedIndex, state.selectedRow, state.selectedColumn, kPlainFg, kPlainBg);
        state.selectedIndex = entry;
        state.selectedRow = design::titleRow(entry);
        state.selectedColumn = design::titleColumn(entry);
        writeTitle(console, state, entry, state.selectedRow, state.selectedColumn, 30, 0);
    }

    int moveTones() const {
        int count = 0;
        for (const Tone& tone : speaker.tones) count += tone == design::kMoveTone;
        return count;
    }
};

struct Press {
    std::string key;
    L result;
    int highlighted;  // selectedIndex when quickSearch returns
    std::string searchText;
    int tones;  // move tones of this press: one per step of the highlight
    std::chrono::milliseconds pause{300};  // since the key before
};

struct Scenario {
    const char* name;
    std::vector<std::string> titles;
    std::vector<Press> presses;
    int start = 1;  // the entry highlighted before the first key
};

using std::chrono::milliseconds;
const std::vector<std::string> kDaily = {"ALPHA", "PAINT", "PRINT", "BETA", "BRAVO", "bingo"};

// Each scenario is typed key by key, and the main loop is played between the
// presses: ResetLoop empties the search text.
const Scenario kScenarios[] = {
    {"b finds BETA", kDaily, {{"b", L::PollAgain, 4, "B", 3}}},
    {"b e t stays on BETA", kDaily,
     {{"b", L::PollAgain, 4, "B", 3}, {"e", L::PollAgain, 4, "BE", 0}, {"t", L::PollAgain, 4, "BET", 0}}},
    {"b b from BETA: BRAVO, then bingo", kDaily, {{"b", L::PollAgain, 5, "B", 1}, {"b", L::PollAgain, 6, "B", 1}}, 4},
    {"p r finds PRINT", kDaily, {{"p", L::PollAgain, 2, "P", 1}, {"r", L::PollAgain, 3, "PR", 1}}},
    {"p, two seconds, b: a new text", kDaily,
     {{"p", L::PollAgain, 2, "P", 1}, {"b", L::PollAgain, 4, "B", 2, milliseconds(2000)}}},
    {"p, the whole pause, r: still one text", kDaily,
     {{"p", L::PollAgain, 2, "P", 1}, {"r", L::PollAgain, 3, "PR", 1, design::kSearchPause}}},
    {"p, a millisecond past the pause, r: R alone, found nowhere, the highlight stays", kDaily,
     {{"p", L::PollAgain, 2, "P", 1}, {"r", L::ResetLoop, 2, "R", 0, design::kSearchPause + milliseconds(1)}}},
    {"PA is found in PAINT, which P highlighted; PAX nowhere",
     {"FIRST", "PAINT", "PRINT", "ZOO"},
     {{"p", L::PollAgain, 2, "P", 1}, {"a", L::PollAgain, 2, "PA", 0}, {"x", L::ResetLoop, 2, "PAX", 0}}},
    {"a repeated key cycles through the matches, past the last entry to the first",
     {"BOOK", "APPLE", "CAT", "ANT", "DOG"},
     {{"a", L::PollAgain, 2, "A", 1},
      {"a", L::PollAgain, 4, "A", 2},
      {"A", L::PollAgain, 2, "A", 2},
      {"a", L::PollAgain, 4, "A", 2}}},
    {"another key lengthens the text, tried on the highlighted title first",
     {"BOOK", "ALPHA", "ALTO", "AMBER", "ALTAR"},
     {{"a", L::PollAgain, 2, "A", 1}, {"l", L::PollAgain, 2, "AL", 0}, {"t", L::PollAgain, 3, "ALT", 1}}},
    {"titles in small and mixed letters are found",
     {"BOOK", "apple", "A", "Apricot"},
     {{"a", L::PollAgain, 2, "A", 1}, {"p", L::PollAgain, 2, "AP", 0}, {"r", L::PollAgain, 4, "APR", 2}}},
    {"entry 1 is found past the last entry", {"ALPHA", "BETA", "GAMMA"}, {{"a", L::PollAgain, 1, "A", 0}}, 3},
    {"from Shell, s finds SSH before it", {"TOP", "SSH LOCAL", "GIT STATUS", "MAIL", "SHELL"},
     {{"s", L::PollAgain, 2, "S", 1}}, 5},
    {"a title before the highlight, walked to in the second column",
     {"ALPHA", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10", "B11", "B12", "B13", "B14"},
     {{"a", L::PollAgain, 1, "A", 3}}, 12},
    {"only the highlighted title begins with the letter: it stays", {"BOOK", "CAT", "DOG"},
     {{"c", L::PollAgain, 2, "C", 0}}, 2},
    {"a space matches the filling of a short title",
     {"BOOK", "A", "AB", "AB", "ABC"},
     {{"a", L::PollAgain, 2, "A", 1}, {"b", L::PollAgain, 3, "AB", 1}, {" ", L::PollAgain, 3, "AB ", 0}}},
    {"keys with no job never move the highlight",
     {"BOOK", "CAT", "DOG"},
     {{std::string("\0<", 2), L::ResetLoop, 2, std::string("\0<", 2), 0},    // F2
      {std::string("\0H", 2), L::ResetLoop, 2, std::string("\0H", 2), 0},    // an untrapped Up
      {std::string("\0\x1e", 2), L::ResetLoop, 2, std::string("\0\x1e", 2), 0},  // Alt+A
      {" ", L::ResetLoop, 2, " ", 0},
      {"\t", L::ResetLoop, 2, "\t", 0},
      {"\x03", L::ResetLoop, 2, "\x03", 0},  // Ctrl+C
      {"\b", L::ResetLoop, 2, "\b", 0},
      {"z", L::ResetLoop, 2, "Z", 0}},
     2},
    {"on the last entry the same letter goes round to the first", {"BOOK", "BAT"},
     {{"b", L::PollAgain, 2, "B", 1}, {"b", L::PollAgain, 1, "B", 0}}},
    {"on the last entry a longer text tests it alone", {"BOOK", "BAT"},
     {{"b", L::PollAgain, 2, "B", 1}, {"a", L::PollAgain, 2, "BA", 0}, {"x", L::ResetLoop, 2, "BAX", 0}}},
    {"an empty menu only restarts the loop", {}, {{"a", L::ResetLoop, 1, "A", 0}, {"a", L::ResetLoop, 1, "A", 0}}},
};

TEST(QuickSearch, ScenariosKeyByKey) {
    for (const Scenario& scenario : kScenarios) {
        SearchRig rig(scenario.titles);
        if (scenario.start != 1) rig.select(scenario.start);
        for (std::size_t i = 0; i < scenario.presses.size(); ++i) {
            const Press& press = scenario.presses[i];
            SCOPED_TRACE(std::string(scenario.name) + ", press " + std::to_string(i + 1));
            rig.terminal.clock += press.pause;
            int tonesBefore = rig.moveTones();
            L result = quickSearch(rig.console, rig.state, press.key);
            EXPECT_EQ(result, press.result);
            EXPECT_EQ(rig.state.selectedIndex, press.highlighted);
            EXPECT_EQ(rig.state.searchText, press.searchText);
            EXPECT_EQ(rig.moveTones() - tonesBefore, press.tones);
            if (result == L::ResetLoop) rig.state.searchText.clear();
        }
    }
}

// A match leaves the highlight on the matching title; the titles it passed
// are plain again.
TEST(QuickSearch, AMatchShowsTheHighlightOnTheFoundTitle) {
    SearchRig rig({"BOOK", "CAT", "DOG", "DUCK"});
    ASSERT_EQ(quickSearch(rig.console, rig.state, "d"), L::PollAgain);
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rowText(screen, 5, 3, 14), "DOG         ");
    for (int column = 3; column <= 14; ++column) {
        EXPECT_EQ(screen.at(5, column).fg, 30);
        for (int row : {3, 4, 6}) EXPECT_EQ(screen.at(row, column).fg, 0) << row << "," << column;
    }
}

// Going round past the last entry, the search writes the last title back in
// the plain colours, then highlights entry 1 and walks on from it.
TEST(QuickSearch, GoingRoundRewritesTheLastTitlePlain) {
    std::vector<std::string> titles(14, "NOTHING");
    titles.front() = "QUIT";
    titles.back() = "LAST TITLE IS LONG";
    SearchRig rig(titles);
    rig.select(2);
    ASSERT_EQ(quickSearch(rig.console, rig.state, "q"), L::PollAgain);
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rig.state.selectedIndex, 1);
    EXPECT_EQ(screen.at(3, 3), (Cell{'Q', 30, 0}));
    EXPECT_EQ(rowText(screen, 4, 19, 31), "LAST TITLE I ");
    for (int column = 19; column <= 30; ++column) EXPECT_EQ(screen.at(4, column), (Cell{screen.at(4, column).glyph, 0, 7}));
    EXPECT_EQ(screen.at(4, 31), (Cell{' ', 7, 0}));
}

// The first character of the key is folded: codes above 90 lose 32; of the
// titles only the letters a to z are.
TEST(QuickSearch, FoldsKeysAndTitlesToCapitals) {
    struct Case {
        std::string key;
        std::string title;
        bool found;
    };
    const Case cases[] = {
        {"q", "QUIT", true},       {"Q", "QUIT", true},     {"q", "quit", true},      {"Q", "Quit", true},
        {"[", ";SEMI", true},      {"{", "[BRACKET", true}, {"{", "{BRACE", false},   {"\xC8", "\xA8 HIGH", true},
        {"\xE9", "\xE9T\xC9", false}, {"5", "5 FIVE", true},   {"\x7F", "_UNDERLINE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key code " + std::to_string(static_cast<unsigned char>(c.key[0])) + ", title " + c.title);
        SearchRig rig({"BOOK", "ZZ", c.title, "DOG"});
        EXPECT_EQ(quickSearch(rig.console, rig.state, c.key), c.found ? L::PollAgain : L::ResetLoop);
        EXPECT_EQ(rig.state.selectedIndex, c.found ? 3 : 1);
    }
}

// An Up press arriving while a long walk runs is served between its steps:
// the walk stops there, short of the title it was going to, and the main
// loop is told to start afresh with the highlight left where the user put
// it.
TEST(QuickSearch, AnArrowPressedDuringTheScanGivesResetLoop) {
    std::vector<std::string> titles(10, "NOTHING");
    titles.back() = "QUIT";
    SearchRig rig(titles);
    rig.console.trapMoveKey(11, [&](console::HeldMoves& held) { moveSelectionUp(held, rig.state); });
    rig.console.enableKeyTrap(11);
    rig.terminal.keyAt(rig.console.stepCount() + 20, keypadUp());

    EXPECT_EQ(quickSearch(rig.console, rig.state, "q"), L::ResetLoop);
    EXPECT_TRUE(rig.terminal.scriptDone());

    const int selected = rig.state.selectedIndex;
    EXPECT_GT(selected, 1);
    EXPECT_LT(selected, 10);
    EXPECT_EQ(rig.state.selectedRow, 2 + selected);
    EXPECT_EQ(rig.state.selectedColumn, 3);
    const auto& screen = rig.console.screen();
    for (int row = 3; row <= 12; ++row)
        for (int column = 3; column <= 14; ++column)
            ASSERT_EQ(screen.at(row, column).fg, row == 2 + selected ? 30 : 0) << row << "," << column;
}

// An arrow that arrives while the scan's step changes column waits for the
// step to end: the two moves never mix, so the selection stays one grid place
// and one title shows the highlight.
TEST(QuickSearch, AnArrowDuringAColumnChangeWaitsForTheStepToEnd) {
    std::vector<std::string> titles(14, "NOTHING");
    titles.back() = "QUIT";
    SearchRig rig(titles);
    rig.select(12);
    rig.console.trapMoveKey(11, [&](console::HeldMoves& held) { moveSelectionUp(held, rig.state); });
    rig.console.enableKeyTrap(11);
    rig.terminal.keyAt(rig.console.stepCount() + 3, keypadUp());  // inside the first step's title writes

    EXPECT_EQ(quickSearch(rig.console, rig.state, "q"), L::ResetLoop);
    EXPECT_TRUE(rig.terminal.scriptDone());

    // The selection is one grid place, and its title alone is highlighted;
    // nothing was written outside the places of the 14 titles.
    const auto& state = rig.state;
    EXPECT_EQ(state.selectedRow, design::titleRow(state.selectedIndex));
    EXPECT_EQ(state.selectedColumn, design::titleColumn(state.selectedIndex));
    const auto& screen = rig.console.screen();
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column) {
            bool place = (column >= 3 && column <= 14 && row >= 3 && row <= 14) ||
                         (column >= 19 && column <= 30 && row >= 3 && row <= 4);
            bool selected = row == state.selectedRow && column >= state.selectedColumn &&
                            column < state.selectedColumn + design::kTitleWidth;
            ASSERT_EQ(screen.at(row, column).bg, place ? (selected ? 0 : 7) : 0) << row << "," << column;
            if (place) {
                ASSERT_EQ(screen.at(row, column).fg, selected ? 30 : 0) << row << "," << column;
            }
        }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

int highlightedTitles(const console::ScreenModel& screen, int entries) {
    int count = 0;
    for (int n = 1; n <= entries; ++n)
        count += screen.at(design::titleRow(n), design::titleColumn(n)).fg == 30;
    return count;
}

// A search that goes round past the last entry hands over to
// selectFirstEntry; an arrow that arrives at any step of the plain rewrite
// or of selectFirstEntry is served after entry 1 is highlighted, so one
// title shows the highlight and it is the selected one.
TEST(QuickSearch, AnArrowAroundTheReturnToEntryOneLeavesOneHighlight) {
    for (int delay = 0; delay < 9; ++delay) {
        SCOPED_TRACE(delay);
        SearchRig rig({"QUIT", "NOTHING", "NOTHING", "NOTHING"});
        rig.select(4);
        rig.console.trapMoveKey(14, [&](console::HeldMoves& held) { moveSelectionDown(held, rig.state); });
        rig.console.enableKeyTrap(14);
        rig.terminal.keyAt(rig.console.stepCount() + 1 + delay, keypadDown());
        quickSearch(rig.console, rig.state, "q");
        // Boundaries after it all, as the main loop's polls.
        for (int poll = 0; poll < 10; ++poll) rig.console.writeText("");
        EXPECT_TRUE(rig.terminal.scriptDone());
        const auto& state = rig.state;
        EXPECT_EQ(highlightedTitles(rig.console.screen(), 4), 1);
        EXPECT_EQ(rig.console.screen().at(state.selectedRow, state.selectedColumn).fg, 30);
    }
}

}  // namespace
}  // namespace korv::testing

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

    // What the main loop does with HomeToFirst: entry 1 highlighted, and the
    // loop start empties the search text.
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
// presses: HomeToFirst highlights entry 1 and empties the search text,
// ResetLoop empties it.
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
    {"p, a millisecond past the pause, r: R alone, found nowhere", kDaily,
     {{"p", L::PollAgain, 2, "P", 1}, {"r", L::HomeToFirst, 6, "R", 5, design::kSearchPause + milliseconds(1)}}},
    {"PA is found in PAINT, which P highlighted",
     {"FIRST", "PAINT", "PRINT", "ZOO"},
     {{"p", L::PollAgain, 2, "P", 1}, {"a", L::PollAgain, 2, "PA", 0}, {"x", L::HomeToFirst, 4, "PAX", 3}}},
    {"a repeated key cycles through the matches and back to entry 1",
     {"BOOK", "APPLE", "CAT", "ANT", "DOG"},
     {{"a", L::PollAgain, 2, "A", 1},
      {"a", L::PollAgain, 4, "A", 2},
      {"A", L::HomeToFirst, 5, "A", 2},
      {"a", L::PollAgain, 2, "A", 1}}},
    {"another key lengthens the text, tried on the highlighted title first",
     {"BOOK", "ALPHA", "ALTO", "AMBER", "ALTAR"},
     {{"a", L::PollAgain, 2, "A", 1}, {"l", L::PollAgain, 2, "AL", 0}, {"t", L::PollAgain, 3, "ALT", 1}}},
    {"titles in small and mixed letters are found",
     {"BOOK", "apple", "A", "Apricot"},
     {{"a", L::PollAgain, 2, "A", 1}, {"p", L::PollAgain, 2, "AP", 0}, {"r", L::PollAgain, 4, "APR", 2}}},
    {"entry 1 is never found",
     {"ALPHA", "BETA", "GAMMA"},
     {{"a", L::HomeToFirst, 3, "A", 3}, {"b", L::PollAgain, 2, "B", 1}}},
    {"a space matches the filling of a short title",
     {"BOOK", "A", "AB", "AB", "ABC"},
     {{"a", L::PollAgain, 2, "A", 1}, {"b", L::PollAgain, 3, "AB", 1}, {" ", L::PollAgain, 3, "AB ", 0}}},
    {"an untrapped extended key runs to the end",
     {"BOOK", "CAT", "DOG"},
     {{std::string("\0?", 2), L::HomeToFirst, 3, std::string("\0?", 2), 3},
      {std::string("\0H", 2), L::HomeToFirst, 3, std::string("\0H", 2), 3}}},
    {"Backspace runs to the end", {"BOOK", "CAT", "DOG"}, {{"\b", L::HomeToFirst, 3, "\b", 3}}},
    {"on the last entry one character tests nothing", {"BOOK", "BAT"},
     {{"b", L::PollAgain, 2, "B", 1}, {"b", L::HomeToFirst, 2, "B", 0}}},
    {"on the last entry a longer text tests it alone", {"BOOK", "BAT"},
     {{"b", L::PollAgain, 2, "B", 1}, {"a", L::PollAgain, 2, "BA", 0}, {"x", L::HomeToFirst, 2, "BAX", 0}}},
    {"an empty menu only restarts the loop", {}, {{"a", L::HomeToFirst, 1, "A", 0}, {"a", L::HomeToFirst, 1, "A", 0}}},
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
            if (result == L::HomeToFirst) {
                rig.select(1);
                rig.state.searchText.clear();
            } else if (result == L::ResetLoop) {
                rig.state.searchText.clear();
            }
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

// Running out, the search writes the last title back in the plain colours
// before the main loop moves the highlight to entry 1.
TEST(QuickSearch, RunningOutRewritesTheLastTitlePlain) {
    std::vector<std::string> titles(14, "NOTHING");
    titles.back() = "LAST TITLE IS LONG";
    SearchRig rig(titles);
    ASSERT_EQ(quickSearch(rig.console, rig.state, "q"), L::HomeToFirst);
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rig.state.selectedRow, 4);
    EXPECT_EQ(rig.state.selectedColumn, 19);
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
        EXPECT_EQ(quickSearch(rig.console, rig.state, c.key), c.found ? L::PollAgain : L::HomeToFirst);
        EXPECT_EQ(rig.state.selectedIndex, c.found ? 3 : 4);
    }
}

// Two Up presses arriving while a long scan runs are served between its
// steps: the scan goes on, the highlight falls short of the last entry, and
// the main loop is told to start afresh with the highlight left where it is.
TEST(QuickSearch, AnArrowPressedDuringTheScanGivesResetLoop) {
    SearchRig rig(std::vector<std::string>(10, "NOTHING"));
    rig.console.trapMoveKey(11, [&](console::HeldMoves& held) { moveSelectionUp(held, rig.state); });
    rig.console.enableKeyTrap(11);
    auto now = rig.console.stepCount();
    rig.terminal.keyAt(now + 20, keypadUp());
    rig.terminal.keyAt(now + 40, keypadUp());

    EXPECT_EQ(quickSearch(rig.console, rig.state, "q"), L::ResetLoop);
    EXPECT_TRUE(rig.terminal.scriptDone());

    EXPECT_EQ(rig.state.selectedIndex, 9);
    EXPECT_EQ(rig.state.selectedRow, 11);
    EXPECT_EQ(rig.state.selectedColumn, 3);
    const auto& screen = rig.console.screen();
    for (int row = 3; row <= 12; ++row)
        for (int column = 3; column <= 14; ++column)
            ASSERT_EQ(screen.at(row, column).fg, row == 11 ? 30 : 0) << row << "," << column;
}

// An arrow that arrives while the scan's step changes column waits for the
// step to end: the two moves never mix, so the selection stays one grid place
// and one title shows the highlight.
TEST(QuickSearch, AnArrowDuringAColumnChangeWaitsForTheStepToEnd) {
    SearchRig rig(std::vector<std::string>(14, "NOTHING"));
    rig.select(12);
    rig.console.trapMoveKey(11, [&](console::HeldMoves& held) { moveSelectionUp(held, rig.state); });
    rig.console.enableKeyTrap(11);
    rig.terminal.keyAt(rig.console.stepCount() + 3, keypadUp());  // inside the first step's title writes

    EXPECT_EQ(quickSearch(rig.console, rig.state, "q"), L::HomeToFirst);
    EXPECT_TRUE(rig.terminal.scriptDone());

    const auto& state = rig.state;
    EXPECT_EQ(state.selectedIndex, 14);
    EXPECT_EQ(state.selectedRow, 4);
    EXPECT_EQ(state.selectedColumn, 19);
    // Every title is back in the plain colours, the last one by the search
    // itself; nothing was written outside the places of the 14 titles.
    const auto& screen = rig.console.screen();
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column) {
            bool place = (column >= 3 && column <= 14 && row >= 3 && row <= 14) ||
                         (column >= 19 && column <= 30 && row >= 3 && row <= 4);
            ASSERT_EQ(screen.at(row, column).bg, place ? 7 : 0) << row << "," << column;
            if (place) {
                ASSERT_EQ(screen.at(row, column).fg, 0) << row << "," << column;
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

// A search that runs out hands over to selectFirstEntry; an arrow that
// arrives at any step of the plain rewrite or of selectFirstEntry is served
// after entry 1 is highlighted, so one title shows the highlight and it is
// the selected one.
TEST(QuickSearch, AnArrowAroundTheReturnToEntryOneLeavesOneHighlight) {
    for (int delay = 0; delay < 9; ++delay) {
        SCOPED_TRACE(delay);
        SearchRig rig(std::vector<std::string>(4, "NOTHING"));
        rig.select(4);
        rig.console.trapMoveKey(14, [&](console::HeldMoves& held) { moveSelectionDown(held, rig.state); });
        rig.console.enableKeyTrap(14);
        rig.terminal.keyAt(rig.console.stepCount() + 1 + delay, keypadDown());
        if (quickSearch(rig.console, rig.state, "q") == L::HomeToFirst) selectFirstEntry(Held(rig.console, console::HoldStart::WithoutGap), rig.state);
        rig.console.writeText("");  // a boundary after it all, as the main loop's poll
        EXPECT_TRUE(rig.terminal.scriptDone());
        const auto& state = rig.state;
        EXPECT_EQ(highlightedTitles(rig.console.screen(), 4), 1);
        EXPECT_EQ(rig.console.screen().at(state.selectedRow, state.selectedColumn).fg, 30);
    }
}

}  // namespace
}  // namespace korv::testing

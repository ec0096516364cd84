// The arrow keys as the user presses them: through the key traps, on a menu
// of numbered titles, watching which titles are rewritten, in what colours and
// in what order, and the tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/design.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::CellIndex;
using console::kColumns;

// Each run of written cells on one row becomes one event, "plain R,C" or
// "high R,C" by the colours it was written in; every tone is "tone". The
// events keep the order in which the user would see and hear them.
class EventLog {
public:
    void cells(const console::ScreenModel& screen, std::span<const CellIndex> written) {
        for (std::size_t i = 0; i < written.size(); ++i) {
            int row = written[i] / kColumns + 1, column = written[i] % kColumns + 1;
            bool continues = i > 0 && written[i] == written[i - 1] + 1 && column != 1;
            if (continues) continue;
            const Cell& cell = screen.at(row, column);
            std::string kind = cell.fg == kPlainFg && cell.bg == kPlainBg ? "plain"
                               : cell.fg == 30 && cell.bg == 0              ? "high"
                                                                            : "other";
            add(kind + " " + std::to_string(row) + "," + std::to_string(column));
        }
    }
    void add(const std::string& event) { text += text.empty() ? event : " " + event; }
    std::string take() { return std::exchange(text, {}); }
    std::string text;
};

struct LoggingTerminal : ScriptedTerminal {
    EventLog* log = nullptr;
    void present(const console::ScreenModel& screen, std::span<const CellIndex> written) override {
        ScriptedTerminal::present(screen, written);
        log->cells(screen, written);
    }
};

struct LoggingSpeaker : RecordingSpeaker {
    EventLog* log = nullptr;
    void play(double frequency, double ticks) override {
        RecordingSpeaker::play(frequency, ticks);
        log->add(Tone{frequency, ticks} == design::kMoveTone ? "tone" : "other tone");
    }
};

std::string numberedTitle(int entry) {
    char text[16];
    std::snprintf(text, sizeof text, "ENTRY %02d    ", entry);
    return text;
}

// A drawn menu of `entries` titles with the arrow keys bound as the start-up
// binds them: the keypad arrows built in, the grey ones defined by shift 128
// and their scan codes.
struct ArrowRig : DeviceRig<LoggingTerminal, LoggingSpeaker> {
    EventLog log;
    SystemState state;

    explicit ArrowRig(int entries) {
        terminal.log = &log;
        speaker.log = &log;
        state.menu.entryCount = entries;
        state.highlightFg = 30;
        state.highlightBg = 0;
        for (int n = 1; n <= entries; ++n) state.menu.table.title(n) = numberedTitle(n);
        struct Binding {
            int key;
            void (*handler)(console::HeldMoves&, SystemState&);
        };
        console.defineTrapKey(16, 128, 72);
        console.defineTrapKey(17, 128, 75);
        console.defineTrapKey(18, 128, 77);
        console.defineTrapKey(19, 128, 80);
        for (Binding b : {Binding{11, moveSelectionUp}, Binding{12, moveSelectionLeft},
                          Binding{13, moveSelectionRight}, Binding{14, moveSelectionDown},
                          Binding{16, moveSelectionUp}, Binding{17, moveSelectionLeft},
                          Binding{18, moveSelectionRight}, Binding{19, moveSelectionDown},
                          Binding{26, moveSelectionHome}, Binding{27, moveSelectionEnd},
                          Binding{28, moveSelectionPageUp}, Binding{29, moveSelectionPageDown}}) {
            console.trapMoveKey(b.key, [this, h = b.handler](console::HeldMoves& held) { h(held, state); });
            console.enableKeyTrap(b.key);
        }
    }

    // Puts the highlight on `entry` as the grid shows it, without a sound.
    void select(int entry) {
        state.selectedIndex = entry;
        state.selectedRow = design::titleRow(entry);
        state.selectedColumn = design::titleColumn(entry);
        if (entry >= 1 && entry <= state.menu.entryCount)
            writeTitle(console, state, entry, state.selectedRow, state.selectedColumn, 30, 0);
        console.flush();
        log.take();
        speaker.tones.clear();
    }

    // One press, served at the next step boundary; returns what it did.
    std::string press(const console::Key& key) {
        terminal.press(key);
        console.countedPass({});
        console.flush();
        return log.take();
    }
};

enum class Arrow { Up, Down, Left, Right };

struct KeySet {
    const char* name;
    console::Key (*up)();
    console::Key (*down)();
    console::Key (*left)();
    console::Key (*right)();
    console::Key key(Arrow arrow) const {
        switch (arrow) {
        case Arrow::Up: return up();
        case Arrow::Down: return down();
        case Arrow::Left: return left();
        case Arrow::Right: return right();
        }
        return {};
    }
};

const KeySet kKeypad{"keypad", keypadUp, keypadDown, keypadLeft, keypadRight};
const KeySet kGrey{"grey", greyUp, greyDown, greyLeft, greyRight};

struct MoveCase {
    const char* situation;
    int entries;
    int from;
    Arrow arrow;
    int to;
    const char* seen;  // the events of the press
};

// One row per line of the summary of the movement rules, plus the corners
// where a rule must not fire.
const MoveCase kMoves[] = {
    {"Down within a column", 20, 5, Arrow::Down, 6, "plain 7,3 high 8,3 tone"},
    {"Down from the bottom row to the next column", 13, 12, Arrow::Down, 13, "plain 14,3 high 3,19 tone tone"},
    {"Down from the bottom of the fourth column", 60, 48, Arrow::Down, 49, "plain 14,51 high 3,67 tone tone"},
    {"Down on the last entry", 20, 20, Arrow::Down, 20, "tone"},
    {"Down on the last entry on the bottom row", 24, 24, Arrow::Down, 24, "tone"},
    {"Down on entry 60", 60, 60, Arrow::Down, 60, "tone"},
    {"Up within a column", 20, 6, Arrow::Up, 5, "plain 8,3 high 7,3 tone"},
    {"Up from the top row to the previous column", 20, 13, Arrow::Up, 12, "plain 3,19 high 14,3 tone tone"},
    {"Up on entry 1", 20, 1, Arrow::Up, 1, "tone"},
    {"Left from the second column", 30, 20, Arrow::Left, 8, "plain 10,19 high 10,3 tone"},
    {"Left from the fifth column", 60, 55, Arrow::Left, 43, "plain 9,67 high 9,51 tone"},
    {"Left from the first column", 30, 8, Arrow::Left, 8, "tone"},
    {"Right onto the last entry", 20, 8, Arrow::Right, 20, "plain 10,3 high 10,19 tone"},
    {"Right where entry + 12 does not exist", 20, 10, Arrow::Right, 10, "tone"},
    {"Right from the fifth column", 60, 50, Arrow::Right, 50, "tone"},
    {"Down in an empty menu", 0, 1, Arrow::Down, 1, "tone"},
    {"Up in an empty menu", 0, 1, Arrow::Up, 1, "tone"},
    {"Left in an empty menu", 0, 1, Arrow::Left, 1, "tone"},
    {"Right in an empty menu", 0, 1, Arrow::Right, 1, "tone"},
};

TEST(SelectionMovement, FollowsTheMovementTableForKeypadAndGreyKeys) {
    for (const KeySet& keys : {kKeypad, kGrey})
        for (const MoveCase& c : kMoves) {
            SCOPED_TRACE(std::string(keys.name) + ": " + c.situation);
            ArrowRig rig(c.entries);
            rig.select(c.from);

            // Where nothing moves the events are the tone alone: no cell written.
            EXPECT_EQ(rig.press(keys.key(c.arrow)), c.seen);

            const auto& state = rig.state;
            EXPECT_EQ(state.selectedIndex, c.to);
            EXPECT_EQ(state.selectedRow, design::titleRow(c.to));
            EXPECT_EQ(state.selectedColumn, design::titleColumn(c.to));
            EXPECT_EQ(state.columnWrap, 0);
            const auto& screen = rig.console.screen();
            if (c.to == c.from) continue;
            // The old title is back in the plain colours, the new one shows the
            // highlight, each with its own 12 characters.
            int oldRow = design::titleRow(c.from), oldColumn = design::titleColumn(c.from);
            EXPECT_EQ(rowText(screen, oldRow, oldColumn, oldColumn + 11), numberedTitle(c.from));
            EXPECT_EQ(screen.at(oldRow, oldColumn + 11), (Cell{' ', 0, 7}));
            EXPECT_EQ(rowText(screen, state.selectedRow, state.selectedColumn, state.selectedColumn + 11),
                      numberedTitle(c.to));
            EXPECT_EQ(screen.at(state.selectedRow, state.selectedColumn), (Cell{'E', 30, 0}));
        }
}

// A walk over a partly filled last column: after every press exactly one
// title shows the highlight, and it is the selected one.
TEST(SelectionMovement, ALongWalkKeepsOneHighlightOnTheSelectedPlace) {
    ArrowRig rig(27);
    rig.select(1);
    const Arrow walk[] = {Arrow::Down,  Arrow::Right, Arrow::Right, Arrow::Right, Arrow::Down, Arrow::Down,
                          Arrow::Down,  Arrow::Up,    Arrow::Left,  Arrow::Up,    Arrow::Up,  Arrow::Right,
                          Arrow::Left,  Arrow::Left,  Arrow::Left,  Arrow::Up,    Arrow::Up};
    for (int i = 0; i < 11; ++i) rig.press(keypadDown());  // to entry 12, the bottom row
    for (Arrow arrow : walk) {
        rig.press(kKeypad.key(arrow));
        const auto& state = rig.state;
        ASSERT_EQ(state.selectedIndex, 12 * (state.selectedColumn - 3) / 16 + (state.selectedRow - 3) + 1);
        int highlighted = 0;
        for (int row = 1; row <= console::kRows; ++row)
            for (int column = 1; column <= kColumns; ++column)
                if (rig.console.screen().at(row, column).fg == 30) {
                    ++highlighted;
                    ASSERT_EQ(row, state.selectedRow);
                    ASSERT_GE(column, state.selectedColumn);
                    ASSERT_LT(column, state.selectedColumn + 12);
                }
        ASSERT_EQ(highlighted, 12);
    }
    // The walk visits 13, 25, 25, 25, 26, 27, 27, 26, 14, 13, 12, 24, 12, 12, 12, 11, 10.
    EXPECT_EQ(rig.state.selectedIndex, 10);
}

enum class Jump { Home, End, PageUp, PageDown };

// The four keys as the decoder gives them: the terminal's own keys are the
// grey block, rxvt-unicode's application keypad the keypad, and a modifier
// comes with either.
struct JumpKey {
    const char* name;
    Jump jump;
    console::Key key;
};

const JumpKey kJumpKeys[] = {
    {"Home", Jump::Home, extendedKey(71, 71, console::kGreyKey)},
    {"End", Jump::End, extendedKey(79, 79, console::kGreyKey)},
    {"Page Up", Jump::PageUp, extendedKey(73, 73, console::kGreyKey)},
    {"Page Down", Jump::PageDown, extendedKey(81, 81, console::kGreyKey)},
    {"keypad Home", Jump::Home, extendedKey(71, 71)},
    {"keypad End", Jump::End, extendedKey(79, 79)},
    {"keypad Page Up", Jump::PageUp, extendedKey(73, 73)},
    {"keypad Page Down", Jump::PageDown, extendedKey(81, 81)},
    {"Ctrl+Home", Jump::Home, extendedKey(119, 71, console::kGreyKey | console::kCtrlKey)},
    {"Shift+End", Jump::End, extendedKey(79, 79, console::kGreyKey | console::kShiftKey)},
    {"Alt+Page Up", Jump::PageUp, extendedKey(153, 73, console::kGreyKey | console::kAltKey)},
    {"Ctrl+Page Down", Jump::PageDown, extendedKey(118, 81, console::kGreyKey | console::kCtrlKey)},
};

// Where each key leads from `from` in a menu of `entries`: the first entry,
// the last, and the top and the bottom filled place of the column.
int jumpTarget(Jump jump, int entries, int from) {
    int top = 12 * ((from - 1) / 12) + 1;
    switch (jump) {
    case Jump::Home: return 1;
    case Jump::End: return entries;
    case Jump::PageUp: return top;
    case Jump::PageDown: return std::min(top + 11, entries);
    }
    return from;
}

TEST(SelectionMovement, HomeEndAndPageKeysFromEveryPlace) {
    for (int entries : {60, 13})
        for (const JumpKey& key : kJumpKeys)
            for (int from = 1; from <= entries; ++from) {
                SCOPED_TRACE(std::string(key.name) + " from entry " + std::to_string(from) + " of " +
                             std::to_string(entries));
                ArrowRig rig(entries);
                rig.select(from);
                int to = jumpTarget(key.jump, entries, from);
                std::string seen = rig.press(key.key);
                if (to == from) {
                    EXPECT_EQ(seen, "tone");
                } else {
                    EXPECT_EQ(seen, "plain " + std::to_string(design::titleRow(from)) + "," +
                                        std::to_string(design::titleColumn(from)) + " high " +
                                        std::to_string(design::titleRow(to)) + "," + std::to_string(design::titleColumn(to)) +
                                        " tone");
                }
                EXPECT_EQ(rig.state.selectedIndex, to);
                EXPECT_EQ(rig.state.selectedRow, design::titleRow(to));
                EXPECT_EQ(rig.state.selectedColumn, design::titleColumn(to));
                const auto& screen = rig.console.screen();
                EXPECT_EQ(screen.at(design::titleRow(to), design::titleColumn(to)), (Cell{'E', 30, 0}));
                if (to != from) {
                    EXPECT_EQ(screen.at(design::titleRow(from), design::titleColumn(from)), (Cell{'E', 0, 7}));
                }
            }
}

// The examples a user would try, spelled out: the table above computes its
// targets, these do not.
TEST(SelectionMovement, HomeEndAndPageKeysOnAPartlyFilledColumn) {
    struct Case {
        int entries, from;
        Jump jump;
        int to;
    } cases[] = {
        {30, 20, Jump::Home, 1},     {30, 20, Jump::End, 30},      {30, 20, Jump::PageUp, 13},
        {30, 20, Jump::PageDown, 24}, {30, 26, Jump::PageDown, 30}, {30, 26, Jump::PageUp, 25},
        {30, 30, Jump::End, 30},     {1, 1, Jump::End, 1},         {60, 37, Jump::PageDown, 48},
    };
    for (const Case& c : cases) {
        ArrowRig rig(c.entries);
        rig.select(c.from);
        const JumpKey& key = kJumpKeys[static_cast<int>(c.jump)];
        SCOPED_TRACE(std::string(key.name) + " from " + std::to_string(c.from));
        rig.press(key.key);
        EXPECT_EQ(rig.state.selectedIndex, c.to);
    }
}

// An empty menu has nowhere to go: each key sounds the tone and writes nothing.
TEST(SelectionMovement, HomeEndAndPageKeysInAnEmptyMenuOnlySoundTheTone) {
    for (const JumpKey& key : kJumpKeys) {
        SCOPED_TRACE(key.name);
        ArrowRig rig(0);
        rig.select(1);
        EXPECT_EQ(rig.press(key.key), "tone");
        EXPECT_EQ(rig.state.selectedIndex, 1);
    }
}

}  // namespace
}  // namespace korv::testing

// The help screen and the screen blanker through scripted devices: what each
// shows, cell by cell, the tones, which keys end them, and the trapped keys
// served while they wait. Keys are pressed from hooks inside the run, at the
// moment a user would press them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "screens/screens.h"
#include "support/design.h"
#include "support/screen_picture.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::ScreenModel;

enum class Ended { Stopped, Restarted, Exhausted, ProcessEnded };

Ended runStartUp(SpineRig& rig) {
    try {
        startUp(rig.console, rig.state, StartStep::ResetTraps);
    } catch (const StopRun&) {
        return Ended::Stopped;
    } catch (const RestartRequest&) {
        return Ended::Restarted;
    } catch (const ScriptExhausted&) {
        return Ended::Exhausted;
    } catch (const ProcessEnd&) {
        return Ended::ProcessEnded;
    }
    return Ended::Stopped;
}

bool isSweepTone(const Tone& tone) {
    return tone.ticks == 1 && (tone.frequency == 300 || tone.frequency == 425 || tone.frequency == 550);
}

int sweepTones(const std::vector<Tone>& tones) {
    int count = 0;
    for (const Tone& tone : tones) count += isSweepTone(tone) ? 1 : 0;
    return count;
}

std::vector<Tone> sweeps(int times) {
    std::vector<Tone> tones;
    for (int n = 0; n < times; ++n)
        for (double frequency : {300.0, 425.0, 550.0}) tones.push_back({frequency, 1});
    return tones;
}

const std::vector<std::string> kThreeEntries = {"Alpha,echo a", "Beta,echo b", "Gamma,echo c"};

// ------------------------------------------------------------------ help

// Rows 1 to 25 of the help screen as the user reads them.
const std::vector<std::string> kHelpRows = {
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
    "",
};

// Every cell in black on green shows its glyph; any other colour is '?'.
const PictureLegend kHelpLegend = {{' ', kAnyGlyph, 0, 2}};

std::string helpPicture(const ScreenModel& screen) { return screenPicture(screen, kHelpLegend, 1, 25, 1, 80); }

std::string expectedHelpPicture() {
    std::vector<std::string> lines;
    for (const std::string& text : kHelpRows) lines.push_back(text + std::string(80 - text.size(), ' '));
    return pictureLines(lines);
}

bool helpShown(const ScreenModel& screen) {
    return rowText(screen, 24, 1, 46) == kHelpRows[23] && screen.at(24, 29).bg == 2;
}

// The menu of three entries, F1 pressed in the main loop; `inHelp` is called
// at every pass of a poll once the help screen has been written, with the
// number of passes since. What it does with the run is up to the test.
struct HelpRun {
    SpineRig rig;
    std::size_t tonesAtF1 = 0;
    long helpPasses = 0;
    std::function<void(long)> inHelp;

    HelpRun() {
        rig.writeMenu(kThreeEntries);
        rig.terminal.onPace = [this](long paces) {
            if (paces == 1) {
                tonesAtF1 = rig.speaker.tones.size();
                rig.terminal.press(functionKey(1));
                return;
            }
            if (helpPasses > 0 || helpShown(rig.console.screen())) inHelp(++helpPasses);
        };
    }
    std::vector<Tone> tonesSinceF1() const {
        return {rig.speaker.tones.begin() + static_cast<long>(tonesAtF1), rig.speaker.tones.end()};
    }
};

TEST(Help, ShowsTheHelpTextBlackOnGreenAndWaits) {
    HelpRun run;
    ScreenModel first{}, later{};
    run.inHelp = [&](long passes) {
        if (passes == 1) first = run.rig.console.screen();
        if (passes == 500) {
            later = run.rig.console.screen();
            throw StopRun{};
        }
    };
    EXPECT_EQ(runStartUp(run.rig), Ended::Stopped) << "the help screen ended without a key";
    EXPECT_EQ(helpPicture(first), expectedHelpPicture());
    EXPECT_EQ(helpPicture(later), expectedHelpPicture());
    // The last row is written without a line break: nothing scrolled, and
    // the cursor rests behind the text.
    EXPECT_EQ(first.cursorRow, 24);
    EXPECT_EQ(first.cursorColumn, 47);
    EXPECT_EQ(run.tonesSinceF1(), sweeps(1));
}

// Any key the poll returns ends the help screen with a restart, Enter and Esc
// included, which neither launch nor leave. F1 itself is held while its
// handler runs: pressing it again changes nothing.
TEST(Help, AnyKeyThePollReturnsRestartsAndF1DoesNothing) {
    struct Case {
        const char* name;
        Key key;
        bool restarts;
    };
    const Case cases[] = {
        {"a letter", charKey('a'), true},
        {"a digit", charKey('7'), true},
        {"space", charKey(' '), true},
        {"Enter", charKey('\r'), true},
        {"Esc", charKey('\x1b'), true},
        {"F2", functionKey(2), true},
        {"F12", extendedKey(134, 88), true},
        {"Shift+Tab", extendedKey(15, 15, console::kShiftKey), true},
        {"Shift+Insert (not trapped)", insertKey(console::kShiftKey), true},
        {"F1 again", functionKey(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelpRun run;
        ScreenModel last{};
        run.inHelp = [&](long passes) {
            last = run.rig.console.screen();
            if (passes == 10) run.rig.terminal.press(c.key);
            if (passes == 400) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(run.rig), c.restarts ? Ended::Restarted : Ended::Stopped);
        EXPECT_EQ(helpPicture(last), expectedHelpPicture());
        EXPECT_EQ(run.tonesSinceF1(), sweeps(1));
        EXPECT_FALSE(std::filesystem::exists(run.rig.dir.path() / "AUTOEXE.BAT"));
        EXPECT_FALSE(std::filesystem::exists(run.rig.dir.path() / "autoexe.bat"));
    }
}

// An arrow is served during the wait: the highlight moves, and its two titles
// are written at their grid places over the help text. The wait goes on.
TEST(Help, AnArrowRewritesTwoTitlesOverTheHelpText) {
    HelpRun run;
    ScreenModel after{};
    run.inHelp = [&](long passes) {
        if (passes == 10) run.rig.terminal.press(keypadDown());
        if (passes == 300) {
            after = run.rig.console.screen();
            throw StopRun{};
        }
    };
    EXPECT_EQ(runStartUp(run.rig), Ended::Stopped);
    std::vector<std::string> rows = kHelpRows;
    for (std::string& row : rows) row.resize(80, ' ');
    rows[2].replace(2, 12, "Alpha       ");
    rows[3].replace(2, 12, "Beta        ");
    const PictureLegend legend = {{' ', kAnyGlyph, 0, 2}, {' ', kAnyGlyph, 0, 7}, {' ', kAnyGlyph, 30, 0}};
    EXPECT_EQ(screenPicture(after, legend, 1, 25, 1, 80), pictureLines(rows));
    EXPECT_EQ(screenPicture(after, kHelpLegend, 3, 4, 3, 14), pictureLines({std::string(12, '?'), std::string(12, '?')}));
    EXPECT_EQ(after.at(3, 3), (Cell{'A', 0, 7}));
    EXPECT_EQ(after.at(4, 3), (Cell{'B', 30, 0}));
    EXPECT_EQ(run.rig.state.selectedIndex, 2);
    EXPECT_TRUE(isMoveTone(run.rig.speaker.tones.back()));
}

// The other trapped keys stay live during the wait: a handler bound to
// Insert or Delete runs over the help screen. (Bound here to a recorder, so
// that what the dialogs do is not part of this test.)
TEST(Help, InsertAndDeleteAreServedDuringTheWait) {
    struct Case {
        const char* name;
        int keyNumber;
        Key key;
    };
    const Case cases[] = {
        {"Insert", 20, insertKey(0)},
        {"grey Delete", 23, deleteKey(console::kGreyKey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.console.defineTrapKey(20, 0, 82);
        rig.console.defineTrapKey(23, console::kGreyKey, 83);
        SystemState state;
        rig.console.trapKey(1, [&] { showHelp(rig.console, state); });
        bool served = false;
        ScreenModel atHandler{};
        rig.console.trapKey(c.keyNumber, [&] {
            served = true;
            atHandler = rig.console.screen();
            throw StopRun{};
        });
        for (int keyNumber : {1, 20, 23}) rig.console.enableKeyTrap(keyNumber);
        rig.terminal.press(functionKey(1));
        long inHelp = 0;
        rig.terminal.onPace = [&](long) {
            if (++inHelp == 5) rig.terminal.press(c.key);
        };
        EXPECT_THROW(rig.console.pollKey(), StopRun);
        EXPECT_TRUE(served);
        EXPECT_EQ(helpPicture(atHandler), expectedHelpPicture());
    }
}

// ------------------------------------------------------------------ blanker

// Legend of the notice: the frame's pieces and the blank first row in yellow
// on red, the texts and the blank last row in bright white on red ('_' and
// ' ' tell the two blank rows apart).
const PictureLegend kNoticeLegend = {
    {'/', 201, 14, 4}, {'\\', 187, 14, 4}, {'L', 200, 14, 4}, {'J', 188, 14, 4}, {'|', 186, 14, 4},
    {'=', 205, 14, 4}, {'_', ' ', 14, 4},  {' ', kAnyGlyph, 15, 4},
};

const std::string kBlanking = "        BLANKING SCREEN TO PREVENT DAMAGE        ";
const std::string kRestores = "             ANY KEY RESTORES DISPLAY            ";

// Rows 10 to 15, columns 16 to 66.
std::string noticePicture(const ScreenModel& screen, const PictureLegend& legend = kNoticeLegend) {
    return screenPicture(screen, legend, 10, 15, 16, 66);
}

std::vector<std::string> expectedNoticeRows() {
    return {
        "/" + std::string(49, '=') + "\\",
        "|" + std::string(49, '_') + "|",
        "|" + kBlanking + "|",
        "|" + kRestores + "|",
        "|" + std::string(49, ' ') + "|",
        "L" + std::string(49, '=') + "J",
    };
}

bool insideNotice(int row, int column) { return row >= 10 && row <= 15 && column >= 16 && column <= 66; }

// Whether every cell outside the notice is as in `before`.
bool outsideUnchanged(const ScreenModel& now, const ScreenModel& before) {
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column)
            if (!insideNotice(row, column) && !(now.at(row, column) == before.at(row, column))) return false;
    return true;
}

bool allBlack(const ScreenModel& screen) {
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column)
            if (!(screen.at(row, column) == Cell{' ', 14, 0})) return false;
    return true;
}

// One call on a screen of bright blue on blue: the notice over it for the
// whole pause of 89000 passes, nine tones first, then the screen black.
TEST(Blanker, ShowsTheNoticeForThePauseThenClearsTheScreenBlack) {
    Rig rig;
    rig.terminal.idleLimit = 2 * design::kBlankerPasses;
    rig.console.setColour(9, 1);
    rig.console.clearScreen();
    rig.console.moveCursor(20, 5);
    rig.console.writeText("left alone");
    const ScreenModel before = rig.console.screen();
    ScreenModel first{}, last{};
    std::size_t tonesAtFirstPass = 0;
    rig.terminal.onPace = [&](long paces) {
        if (paces == 1) {
            first = rig.console.screen();
            tonesAtFirstPass = rig.speaker.tones.size();
        }
        if (paces == design::kBlankerPasses) last = rig.console.screen();
    };
    showBlanker(rig.console);
    EXPECT_EQ(rig.terminal.paces, design::kBlankerPasses);
    EXPECT_EQ(tonesAtFirstPass, 9u);
    EXPECT_EQ(rig.speaker.tones, sweeps(3));
    for (const ScreenModel* shown : {&first, &last}) {
        EXPECT_EQ(noticePicture(*shown), pictureLines(expectedNoticeRows()));
        EXPECT_TRUE(outsideUnchanged(*shown, before));
    }
    EXPECT_TRUE(allBlack(rig.console.screen()));
    EXPECT_EQ(rig.console.screen().cursorRow, 1);
    EXPECT_EQ(rig.console.screen().cursorColumn, 1);
    EXPECT_TRUE(first.cursorVisible);
    EXPECT_FALSE(rig.console.screen().cursorVisible);
}

// What the main loop's blanking looks like from the start of the first call
// to the wait: which call is running is told by the sweeps played so far.
struct BlankerRun {
    SpineRig rig;
    long pausePasses[2] = {0, 0};
    long waitPasses = 0;
    ScreenModel atLimit{}, pause[2]{}, waiting{};
    // Called at every pass from the limit on: `call` 1 or 2 during the
    // pauses, 3 in the wait; `pass` counts the passes of that phase.
    std::function<void(int call, long pass)> hook = [](int, long) {};

    BlankerRun() {
        rig.terminal.onPace = [this](long) {
            // The pace of the poll that reaches the limit comes before its count.
            if (rig.state.idleCount == design::kIdleLimit - 1) atLimit = rig.console.screen();
            if (rig.state.idleCount < design::kIdleLimit) return;
            int call = sweepTones(rig.speaker.tones) / 9;
            if (call == 2 && pausePasses[1] == design::kBlankerPasses) call = 3;
            if (call == 3) {
                if (++waitPasses == 1) waiting = rig.console.screen();
                hook(3, waitPasses);
                return;
            }
            if (call < 1 || call > 2) return;
            long pass = ++pausePasses[call - 1];
            if (pass == design::kBlankerPasses / 2) pause[call - 1] = rig.console.screen();
            hook(call, pass);
        };
    }
};

// The blanker after the time the user set (KORVALITH_BLANKER): a number of
// minutes of polls of the design's pace, or never. The design's own ten
// minutes are its 1,600,000 polls.
TEST(Blanker, ComesAfterTheTimeTheUserSetOrNever) {
    const auto pollPace = console::ConsoleSettings{}.pollPace;
    EXPECT_EQ(idleLimitForMinutes(10, pollPace), 1'600'000);
    struct Case {
        const char* name;
        long idleLimit;
        long blankerAtPoll;  // the poll whose count brings up the blanker; 0: none
    };
    const Case cases[] = {
        {"one minute", idleLimitForMinutes(1, pollPace), 160'000},
        {"half a minute", idleLimitForMinutes(0.5, pollPace), 80'000},
        {"off", 0, 0},
        {"the design's ten minutes", design::kIdleLimit, design::kIdleLimit},
    };
    // Polls that can only count are made one by one, or many at once as
    // the real terminal counts them between its waits: the blanker comes at
    // the same poll.
    for (std::uint64_t atOnce : {std::uint64_t{0}, std::uint64_t{667}, std::uint64_t{1'000'000}})
    for (const Case& c : cases) {
        if (atOnce == 0 && c.idleLimit == design::kIdleLimit) continue;  // the other tests make those polls
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(atOnce) + " polls at once");
        SpineRig rig;
        rig.writeMenu(kThreeEntries);
        rig.state.idleLimit = c.idleLimit;
        rig.terminal.idleLimit = 4'000'000;
        rig.terminal.passesAtOnce = atOnce;
        long sweepAt = 0;
        rig.terminal.onPace = [&](long paces) {
            if (sweepAt == 0 && sweepTones(rig.speaker.tones) > 0) sweepAt = paces;
            if (sweepAt != 0 || paces > 3'300'000) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(rig), Ended::Stopped);
        if (c.blankerAtPoll == 0) {
            EXPECT_EQ(sweepAt, 0) << "a blanker that was turned off";
            EXPECT_EQ(highlightedEntry(rig.console.screen()), 1);
        } else {
            // The sweep is heard at the first pass after the limit's poll.
            EXPECT_GE(sweepAt, c.blankerAtPoll);
            EXPECT_LE(sweepAt, c.blankerAtPoll + 2);
        }
    }
}

// Twice the notice, nine tones each, over the menu and then over the black
// screen, each for its whole pause; then the black screen until a key. A key
// typed during either call waits in the keyboard buffer and ends the wait
// only once the second call is over. An empty menu is blanked the same way.
TEST(Blanker, TheMainLoopShowsItTwiceThenWaitsForAKey) {
    struct Case {
        const char* name;
        std::vector<std::string> menu;
        int typedDuring;  // 1 or 2: a key typed during that call; 0: none
    };
    const Case cases[] = {
        {"a key typed during the first call", kThreeEntries, 1},
        {"a key typed during the second call", kThreeEntries, 2},
        {"an empty menu, no key", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlankerRun run;
        run.rig.writeMenu(c.menu);
        run.hook = [&](int call, long pass) {
            if (call == c.typedDuring && pass == 100) run.rig.terminal.press(charKey('q'));
            if (call == 3 && pass == 2000) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(run.rig), c.typedDuring ? Ended::Restarted : Ended::Stopped);
        EXPECT_EQ(run.pausePasses[0], design::kBlankerPasses);
        EXPECT_EQ(run.pausePasses[1], design::kBlankerPasses);
        // The typed key ends the wait at its first poll; without one it goes on.
        EXPECT_EQ(run.waitPasses, c.typedDuring ? 1 : 2000);
        EXPECT_EQ(sweepTones(run.rig.speaker.tones), 18);

        EXPECT_EQ(noticePicture(run.pause[0]), pictureLines(expectedNoticeRows()));
        EXPECT_TRUE(outsideUnchanged(run.pause[0], run.atLimit));
        EXPECT_EQ(noticePicture(run.pause[1]), pictureLines(expectedNoticeRows()));
        ScreenModel black{};
        for (auto& row : black.cells)
            for (Cell& cell : row) cell = Cell{' ', 14, 0};
        EXPECT_TRUE(outsideUnchanged(run.pause[1], black));
        EXPECT_TRUE(allBlack(run.waiting));
        // No cursor on the black screen; the menu that comes back has it.
        EXPECT_FALSE(run.waiting.cursorVisible);
        EXPECT_EQ(run.rig.console.screen().cursorVisible, c.typedDuring != 0);
        if (!c.menu.empty()) {
            EXPECT_EQ(rowText(run.pause[0], 3, 3, 14), "Alpha       ");
        }
    }
}

// From the notice on, any key restores the display: every kind of key,
// trapped or not, pressed during either notice or on the black screen, waits
// for the wait and ends it with a restart, which draws the menu whole. No
// handler runs: no title is drawn on the notice or the black screen, and
// neither help nor a dialog comes up.
TEST(Blanker, EveryKeyBringsTheMenuBackWhole) {
    struct Case {
        const char* name;
        Key key;
        int call;  // 1, 2: during that notice; 3: during the wait
    };
    const Case cases[] = {
        {"a letter", charKey('q'), 3},
        {"Enter", charKey('\r'), 2},
        {"Esc", charKey('\x1b'), 3},
        {"F1", functionKey(1), 1},
        {"F1 on the black screen", functionKey(1), 3},
        {"F2", functionKey(2), 2},
        {"a keypad arrow", keypadDown(), 1},
        {"a keypad arrow on the black screen", keypadDown(), 3},
        {"a grey arrow", greyRight(), 2},
        {"Insert", insertKey(), 2},
        {"Delete", deleteKey(), 3},
        {"plain Insert", insertKey(0), 1},
        {"Ctrl+Delete", deleteKey(console::kCtrlKey), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlankerRun run;
        run.rig.writeMenu(numberedEntries(24));
        long pressedAt = 0;
        int selectedInTheWait = 0;
        run.hook = [&](int call, long pass) {
            if (call == 3 && pass == 1) selectedInTheWait = run.rig.state.selectedIndex;
            if (call == c.call && pass == 10) {
                run.rig.terminal.press(c.key);
                pressedAt = pass;
            }
            if (call == 3 && pass > 1000) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(run.rig), Ended::Restarted);
        EXPECT_EQ(pressedAt, 10);
        EXPECT_EQ(run.pausePasses[0], design::kBlankerPasses);
        EXPECT_EQ(run.pausePasses[1], design::kBlankerPasses);
        // The wait ends at its first poll after the key.
        EXPECT_EQ(run.waitPasses, c.call == 3 ? 11 : 1);
        EXPECT_EQ(noticePicture(run.pause[0]), pictureLines(expectedNoticeRows()));
        EXPECT_TRUE(outsideUnchanged(run.pause[0], run.atLimit));
        EXPECT_EQ(noticePicture(run.pause[1]), pictureLines(expectedNoticeRows()));
        EXPECT_TRUE(allBlack(run.waiting));
        EXPECT_TRUE(allBlack(run.rig.console.screen()));
        EXPECT_EQ(selectedInTheWait, 1);
        EXPECT_EQ(sweepTones(run.rig.speaker.tones), 18);
    }
}

}  // namespace
}  // namespace korv::testing

// The help screen through scripted devices: what it shows, cell by cell,
// its tones, which keys end it, and the trapped keys served while it waits. Keys are pressed from hooks inside the run, at the
// moment a user would press them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "screens/screens.h"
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
        {"Home", extendedKey(71, 71, console::kGreyKey), true},
        {"End", extendedKey(79, 79, console::kGreyKey), true},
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
        SystemState state;
        rig.console.defineTrapKey(20, 0, 82);
        rig.console.defineTrapKey(23, console::kGreyKey, 83);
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

}  // namespace
}  // namespace korv::testing

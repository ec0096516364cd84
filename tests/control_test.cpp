// The spine of the system through scripted devices: the order of the
// start-up, the trapped keys, the main loop's dispatch and idle count, the
// restart against the recovery, and the bound on failures that repeat.
// Keys are pressed from hooks inside the run (the screen program, each pass
// of a poll or pause), at the moment a user would press them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "support/design.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::RuntimeFailure;

const std::string kNotice = "FATAL ERROR! Please check file locations and paths for possible errors..";

enum class Ended { Stopped, Restarted, Exhausted, ProcessEnded };

// Runs the start-up with the rig's own state until a hook stops it.
Ended runStartUp(SpineRig& rig, StartStep from = StartStep::ResetTraps) {
    try {
        startUp(rig.console, rig.state, from);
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

int countTones(const std::vector<Tone>& tones, bool (*is)(const Tone&), std::size_t from = 0) {
    int count = 0;
    for (std::size_t i = from; i < tones.size(); ++i) count += is(tones[i]) ? 1 : 0;
    return count;
}

bool noticeShown(const console::ScreenModel& screen) {
    return rowText(screen, 1, 1, static_cast<int>(kNotice.size())) == kNotice;
}

const std::vector<std::string> kThreeEntries = {"Alpha,echo a", "Beta,echo b", "Gamma,echo c"};

// ------------------------------------------------------------------ start-up

TEST(StartUp, RunsTheScreenProgramBeforeAndAfterInstallingTheHandler) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    struct Seen {
        bool handlerInstalled;
        int highlightFg;
        std::size_t tones;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    rig.runner.action = [&](const std::string&) {
        seen.push_back({rig.state.failureHandlerInstalled, rig.state.highlightFg, rig.speaker.tones.size()});
    };
    rig.terminal.onPace = [&](long) { throw StopRun{}; };
    EXPECT_EQ(runStartUp(rig), Ended::Stopped);
    EXPECT_EQ(rig.runner.commands, (std::vector<std::string>{"korvscrn", "korvscrn"}));
    // Both runs come before the grid, which is drawn once and highlighted.
    EXPECT_EQ(seen, (std::vector<Seen>{{false, 0, 0}, {true, 30, 0}}));
    EXPECT_EQ(rig.terminal.releases, 2);
    EXPECT_EQ(rig.terminal.reclaims, 2);
    EXPECT_EQ(countTones(rig.speaker.tones, isClick), 3);
    EXPECT_EQ(highlightedEntry(rig.console.screen()), 1);
    EXPECT_EQ(rowText(rig.console.screen(), 3, 3, 14), "Alpha       ");
}

TEST(StartUp, ATrappedKeyPressedBeforeTheTrapsAreOnIsAnOrdinaryKey) {
    struct Case {
        const char* name;
        Key key;
        bool duringStartUp;
        int highlighted;  // after the key
    };
    const Case cases[] = {
        {"Down during the start-up", keypadDown(), true, 1},
        {"grey Down during the start-up", greyDown(), true, 1},
        {"Insert during the start-up", insertKey(), true, 1},
        {"F1 during the start-up", functionKey(1), true, 1},
        {"Down once the main loop polls", keypadDown(), false, 2},
    };
    for (const Case& c : cases) {
        SpineRig rig;
        rig.writeMenu(kThreeEntries);
        std::size_t tonesAtFirstPoll = 0;
        rig.runner.action = [&](const std::string&) {
            if (c.duringStartUp && rig.runner.commands.size() == 2) rig.terminal.press(c.key);
        };
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) {
                tonesAtFirstPoll = rig.speaker.tones.size();
                if (!c.duringStartUp) rig.terminal.press(c.key);
            }
            if (paces == 10) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(rig), Ended::Stopped) << c.name;
        // No handler ran during the start-up: only the clicks sounded. The
        // key went to the quick search, which found nothing and moved
        // nothing; once the traps are on, Down moves.
        EXPECT_EQ(tonesAtFirstPoll, 3u) << c.name;
        EXPECT_TRUE(rig.terminal.scriptDone()) << c.name;
        EXPECT_EQ(rig.state.searchKeyTime.count() > 0, c.duringStartUp) << c.name;
        EXPECT_EQ(countTones(rig.speaker.tones, isMoveTone, tonesAtFirstPoll) > 0, !c.duringStartUp) << c.name;
        EXPECT_EQ(highlightedEntry(rig.console.screen()), c.highlighted) << c.name;
    }
}

TEST(TrapKeys, ArrowsAndTheirGreyTwinsMoveTheHighlight) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        int highlighted;
    };
    const Case cases[] = {
        {"Down", {keypadDown()}, 2},
        {"grey Down", {greyDown()}, 2},
        {"Right", {keypadRight()}, 13},
        {"grey Right", {greyRight()}, 13},
        {"Right, Up", {keypadRight(), keypadUp()}, 12},
        {"grey Right, grey Up", {greyRight(), greyUp()}, 12},
        {"Down, Right, Left", {keypadDown(), keypadRight(), keypadLeft()}, 2},
        {"grey Down, grey Right, grey Left", {greyDown(), greyRight(), greyLeft()}, 2},
        {"End", {extendedKey(79, 79, console::kGreyKey)}, 14},
        {"End, Home", {extendedKey(79, 79, console::kGreyKey), extendedKey(71, 71, console::kGreyKey)}, 1},
        {"Page Down", {extendedKey(81, 81, console::kGreyKey)}, 12},
        {"Right, Page Up", {keypadRight(), extendedKey(73, 73, console::kGreyKey)}, 13},
        {"keypad End, Ctrl+Page Up", {extendedKey(79, 79), extendedKey(132, 73, console::kGreyKey | console::kCtrlKey)}, 13},
    };
    for (const Case& c : cases) {
        SpineRig rig;
        rig.writeMenu(numberedEntries(14));
        rig.terminal.onPace = [&](long paces) {
            if (paces <= static_cast<long>(c.keys.size())) rig.terminal.press(c.keys[paces - 1]);
            if (paces == 20) throw StopRun{};
        };
        EXPECT_EQ(runStartUp(rig), Ended::Stopped) << c.name;
        EXPECT_EQ(highlightedEntry(rig.console.screen()), c.highlighted) << c.name;
    }
}

// F1, Insert and Delete are taken by their handlers, whatever these do; a
// key that reaches the main loop instead goes to the quick search, which
// finds no title for it and moves nothing.
TEST(TrapKeys, FunctionAndEditingKeysAreTrappedOnlyInTheirShiftStates) {
    struct Case {
        const char* name;
        Key key;
        bool trapped;
    };
    const Case cases[] = {
        {"F1", functionKey(1), true},
        {"Shift+F1 (built in: any shift state)", extendedKey(84, 59, console::kShiftKey), true},
        {"Insert", insertKey(0), true},
        {"Delete", deleteKey(0), true},
        {"grey Insert", insertKey(console::kGreyKey), true},
        {"grey Delete", deleteKey(console::kGreyKey), true},
        {"Shift+Insert", insertKey(console::kShiftKey), false},
        {"Ctrl+grey Delete", deleteKey(console::kCtrlKey | console::kGreyKey), false},
        {"Insert with Num Lock on", insertKey(0x20), false},
    };
    for (const Case& c : cases) {
        SpineRig rig;
        rig.writeMenu(kThreeEntries);
        std::size_t tonesBefore = 0;
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) {
                tonesBefore = rig.speaker.tones.size();
                rig.terminal.press(c.key);
            }
            if (paces == 20) throw StopRun{};
        };
        Ended ended = runStartUp(rig);
        bool searched = rig.state.searchKeyTime.count() > 0;
        EXPECT_EQ(searched, !c.trapped) << c.name;
        EXPECT_EQ(countTones(rig.speaker.tones, isMoveTone, tonesBefore), 0) << c.name;
        if (!c.trapped) {
            EXPECT_EQ(ended, Ended::Stopped) << c.name;
            EXPECT_EQ(highlightedEntry(rig.console.screen()), 1) << c.name;
        }
    }
}

// ------------------------------------------------------------------ main loop

TEST(MainLoop, EnterAndEscEndTheProcessAndLettersSearch) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        int status;           // -1: the run goes on
        const char* handOff;  // the file written, if any
        int highlighted;
    };
    const Case cases[] = {
        {"Enter on entry 1", {charKey('\r')}, 0, "AUTOEXE.BAT", 0},
        {"Down, Enter", {keypadDown(), charKey('\r')}, 0, "AUTOEXE.BAT", 0},
        {"Esc", {charKey('\x1b')}, 0, "autoexe.bat", 0},
        {"a capital found", {charKey('G')}, -1, nullptr, 3},
        {"a small letter found", {charKey('b')}, -1, nullptr, 2},
    };
    for (const Case& c : cases) {
        SpineRig rig;
        rig.writeMenu(kThreeEntries);
        rig.terminal.onPace = [&](long paces) {
            if (paces <= static_cast<long>(c.keys.size())) rig.terminal.press(c.keys[paces - 1]);
            if (paces == 20) throw StopRun{};
        };
        std::ostringstream report;
        if (c.status >= 0) {
            EXPECT_EQ(runSystem(rig.console, report), c.status) << c.name;
            ASSERT_TRUE(std::filesystem::exists(rig.dir.path() / c.handOff)) << c.name;
        } else {
            EXPECT_THROW(runSystem(rig.console, report), StopRun) << c.name;
            EXPECT_EQ(highlightedEntry(rig.console.screen()), c.highlighted) << c.name;
        }
        EXPECT_EQ(report.str(), "") << c.name;
    }
    // Enter writes the highlighted entry's commands.
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    rig.terminal.onPace = [&](long paces) {
        if (paces == 1) rig.terminal.press(keypadDown());
        if (paces == 2) rig.terminal.press(charKey('\r'));
    };
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), 0);
    EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\necho b\r\necho Type X to Return to Main Menu\r\n");
}

// Every key press starts the idle count afresh, trapped or not, found or
// not, and so does the mouse, on a tile or not: the blanker comes 1,600,000 polls after the last key, however late
// that came, even on the poll that would have reached the limit.
TEST(MainLoop, EveryKeyPressStartsTheIdleCountAfresh) {
    struct Case {
        const char* name;
        Key key;
        bool onTheLastPoll;  // else at pass 1,000,000
        int selected;        // after the key
    };
    const Case cases[] = {
        {"a keypad arrow", keypadDown(), false, 2},
        {"a grey arrow", greyDown(), false, 2},
        {"a title found", charKey('G'), false, 3},
        {"a title not found", charKey('Q'), false, 1},
        {"an untrapped extended key", functionKey(2), false, 1},
        {"a title found by the last counted poll", charKey('B'), true, 2},
        {"an arrow at the last counted poll", keypadDown(), true, 2},
        {"a click on a tile", Key(console::MouseReport{.action = console::MouseReport::Action::Press, .row = 4, .column = 5}), false, 2},
        {"a turn of the wheel", Key(console::MouseReport{.action = console::MouseReport::Action::WheelDown}), true, 2},
        {"a click beside the tiles", Key(console::MouseReport{.row = 20, .column = 5}), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu(kThreeEntries);
        long pressPass = 0, limitPass = 0;
        rig.terminal.onPace = [&](long paces) {
            // The pace of a poll comes before its count: a key pressed here
            // is returned by the next poll.
            bool now = c.onTheLastPoll ? rig.state.idleCount == design::kIdleLimit - 2 : paces == 1'000'000;
            if (pressPass == 0 && now) {
                rig.terminal.press(c.key);
                pressPass = paces;
            }
            if (rig.state.idleCount >= design::kIdleLimit) {
                limitPass = paces;
                throw StopRun{};
            }
        };
        EXPECT_EQ(runStartUp(rig), Ended::Stopped);
        ASSERT_GT(pressPass, 0);
        EXPECT_GE(limitPass - pressPass, design::kIdleLimit);
        EXPECT_LE(limitPass - pressPass, design::kIdleLimit + 2);
        EXPECT_EQ(rig.state.selectedIndex, c.selected);
    }
}

// Keys typed ahead in one go are served in the order they were typed: the
// Enter behind two Downs runs the entry the second Down reaches, though that
// Down arrived while the first one's move was being made.
TEST(MainLoop, KeysTypedAheadWaitBehindTheMovesBeforeThem) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        const char* runs;
    };
    const Case cases[] = {
        {"Down, Down, Enter", {keypadDown(), keypadDown(), charKey('\r')}, "echo 3"},
        {"Down three times, Enter", {keypadDown(), keypadDown(), keypadDown(), charKey('\r')}, "echo 4"},
        {"End, Up, Enter", {extendedKey(79, 79, console::kGreyKey), keypadUp(), charKey('\r')}, "echo 4"},
        {"Down, a search, Enter", {keypadDown(), charKey('E'), charKey('\r')}, "echo 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.writeMenu(numberedEntries(5));
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1)
                for (const Key& key : c.keys) rig.terminal.press(key);
        };
        std::ostringstream report;
        EXPECT_EQ(runSystem(rig.console, report), 0);
        EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n" + std::string(c.runs) + "\r\necho Type X to Return to Main Menu\r\n");
    }
}

// ------------------------------------------------------------------ restart and recovery

// A failure in the main loop (the hand-off file cannot be written): the
// notice in the colours in force, a pause of 6000 passes in which no trapped
// key is served, then the start-up again from its second step with the state
// and the traps kept: a Down pressed during the notice moves the highlight
// on from where it was, before the screen program runs.
TEST(Recovery, KeepsStateAndTrapsAndResumesAtTheSecondStep) {
    SpineRig rig;
    rig.writeMenu({"Alpha,a", "Beta,b", "Gamma,c", "Delta,d"});
    std::filesystem::create_directory(rig.dir.path() / "AUTOEXE.BAT");

    console::ScreenModel atNotice{}, atScreenProgram{};
    long noticePasses = 0;
    std::size_t tonesAtNotice = 0, tonesAtScreenProgram = 0;
    bool tonesDuringNotice = false;
    rig.terminal.onPace = [&](long paces) {
        const auto& screen = rig.console.screen();
        if (rig.runner.commands.size() == 2) {
            if (paces == 1 || paces == 2) rig.terminal.press(keypadDown());
            if (paces == 3) rig.terminal.press(charKey('\r'));
            if (noticeShown(screen)) {
                if (++noticePasses == 1) {
                    atNotice = screen;
                    tonesAtNotice = rig.speaker.tones.size();
                }
                if (noticePasses == 10) rig.terminal.press(keypadDown());
                tonesDuringNotice |= rig.speaker.tones.size() != tonesAtNotice;
            }
        }
        // The first pass after the fourth run is the main loop's first poll.
        if (rig.runner.commands.size() == 4) throw StopRun{};
    };
    rig.runner.action = [&](const std::string&) {
        if (rig.runner.commands.size() == 3) {
            atScreenProgram = rig.console.screen();
            tonesAtScreenProgram = rig.speaker.tones.size();
            // The traps are still on while the start-up runs again.
            rig.terminal.press(keypadDown());
        }
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    ASSERT_GT(rig.speaker.tones.size(), tonesAtScreenProgram);
    EXPECT_TRUE(isMoveTone(rig.speaker.tones[tonesAtScreenProgram])) << "the Down waited for the main loop";

    // The notice on a screen cleared in the colours of the failure (the
    // highlight's, the last ones set).
    EXPECT_EQ(rowText(atNotice, 1), kNotice + std::string(80 - kNotice.size(), ' '));
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column) {
            ASSERT_EQ(atNotice.at(row, column).fg, 30) << row << "," << column;
            ASSERT_EQ(atNotice.at(row, column).bg, 0) << row << "," << column;
        }
    EXPECT_EQ(noticePasses, design::kNoticePasses);
    EXPECT_FALSE(tonesDuringNotice);

    // Served at the first step after the pause, before the screen program:
    // Gamma (entry 3, still selected) rewritten plain, Delta highlighted.
    ASSERT_GT(tonesAtScreenProgram, tonesAtNotice);
    EXPECT_TRUE(isMoveTone(rig.speaker.tones[tonesAtScreenProgram - 1]));
    EXPECT_EQ(rowText(atScreenProgram, 5, 3, 14), "Gamma       ");
    EXPECT_EQ(atScreenProgram.at(5, 3), (Cell{'G', 0, 7}));
    EXPECT_EQ(rowText(atScreenProgram, 6, 3, 14), "Delta       ");
    EXPECT_EQ(atScreenProgram.at(6, 3), (Cell{'D', 30, 0}));

    // Then the menu again where the user was (Delta), the screen program
    // run twice.
    EXPECT_EQ(rig.runner.commands.size(), 4u);
    EXPECT_EQ(highlightedEntry(rig.console.screen()), 4);
    EXPECT_EQ(report.str(), "");
}

// After the blanker a key restarts the system: the screen stays as it was
// until the screen program and the grid write over it, the key traps are
// off again until the start-up switches them on (a Down pressed meanwhile is
// an ordinary key), and the run begins at the first step.
TEST(Restart, BeginsAFreshRunWithTrapsOff) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    console::ScreenModel lastBeforeRestart{}, atScreenProgram{};
    std::size_t tonesAtScreenProgram = 0, tonesAtFirstPoll = 0;
    long firstPollOfSecondRun = 0;
    rig.terminal.onPace = [&](long paces) {
        if (rig.runner.commands.size() == 2) {
            if (paces == 1) rig.terminal.press(keypadDown());
            if (paces == design::kIdleLimit + 1) rig.terminal.press(charKey('z'));
            if (paces > design::kIdleLimit) lastBeforeRestart = rig.console.screen();
            return;
        }
        if (firstPollOfSecondRun == 0) {
            firstPollOfSecondRun = paces;
            tonesAtFirstPoll = rig.speaker.tones.size();
        }
        if (paces == firstPollOfSecondRun + 20) throw StopRun{};
    };
    rig.runner.action = [&](const std::string&) {
        if (rig.runner.commands.size() == 3) {
            atScreenProgram = rig.console.screen();
            tonesAtScreenProgram = rig.speaker.tones.size();
            rig.terminal.press(keypadDown());
        }
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    ASSERT_EQ(rig.runner.commands.size(), 4u);

    bool untouched = true;
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column)
            untouched &= atScreenProgram.at(row, column) == lastBeforeRestart.at(row, column);
    EXPECT_TRUE(untouched) << "the restart changed the screen";

    // Only the grid's clicks until the main loop: the Down ran no handler.
    EXPECT_EQ(tonesAtFirstPoll - tonesAtScreenProgram, 3u);
    EXPECT_EQ(countTones(rig.speaker.tones, isClick, tonesAtScreenProgram), 3);
    // In the main loop it was an ordinary key: searched for, it found
    // nothing and moved nothing. The menu is back where the first Down put
    // the highlight.
    EXPECT_TRUE(rig.terminal.scriptDone());
    EXPECT_EQ(countTones(rig.speaker.tones, isMoveTone, tonesAtFirstPoll), 0);
    EXPECT_EQ(highlightedEntry(rig.console.screen()), 2);
}

RuntimeFailure noShell() {
    return RuntimeFailure(console::FailureCause::StartCommand, "runCommand", "/bin/sh", "No such file or directory");
}

// The menu comes back where the user was: after help and after the blanker
// on the entry that was highlighted, at once, with no move tone.
TEST(Restart, TheMenuComesBackWhereTheUserWas) {
    struct Case {
        const char* name;
        std::vector<Key> keys;  // typed once the menu is up
        long idleLimit;
        long keyAt;  // the pass of the key that ends the screen
        int highlighted;
    };
    const Case cases[] = {
        {"help", {keypadDown(), keypadDown(), functionKey(1)}, 0, 1000, 3},
        {"help from the second column", {extendedKey(79, 79, console::kGreyKey), functionKey(1)}, 0, 1000, 14},
        {"the blanker", {keypadDown(), keypadDown()}, 2000, 2000 + 2L * design::kBlankerPasses + 500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu(numberedEntries(14));
        int seen = -1;
        std::size_t tonesBefore = 0;
        rig.terminal.idleLimit = 1'000'000;
        rig.terminal.onPace = [&](long paces) {
            // One key at a time, each served before the next comes.
            if (paces % 100 == 1 && paces / 100 < static_cast<long>(c.keys.size()))
                rig.terminal.press(c.keys[static_cast<std::size_t>(paces / 100)]);
            if (paces == c.keyAt) {
                rig.terminal.press(charKey('x'));
                tonesBefore = rig.speaker.tones.size();
            }
            if (rig.runner.commands.size() == 4) {
                seen = highlightedEntry(rig.console.screen());
                throw StopRun{};
            }
        };
        std::string report;
        SessionLink link;
        EXPECT_THROW(runSystem(rig.console, report, link, RunSettings{.idleLimit = c.idleLimit, .handOffFolder = {}}), StopRun);
        EXPECT_EQ(seen, c.highlighted);
        int moves = 0;
        for (std::size_t t = tonesBefore; t < rig.speaker.tones.size(); ++t) moves += isMoveTone(rig.speaker.tones[t]);
        EXPECT_EQ(moves, 0);
    }
}

TEST(Restart, RestartProgramClosesTheFiles) {
    SpineRig rig;
    rig.console.openFile("menu.dat", console::FileMode::Write);
    rig.console.writeFileLine("Alpha");
    EXPECT_THROW(restartProgram(rig.console), RestartRequest);
    EXPECT_EQ(rig.dir.read("menu.dat"), "Alpha\r\n");
    EXPECT_NO_THROW(rig.console.openFile("other.txt", console::FileMode::Write));
}

// The run loop clears the state at a restart: the fresh run has no failure
// handler until its start-up installs one, so a failure at its first step
// ends the run at once, and as the first failure in a row, instead of
// showing the notice.
TEST(Restart, TheFreshRunBeginsWithAClearedState) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    long pacesAtRestart = -1;
    rig.terminal.onPace = [&](long paces) {
        // F1 at the main loop's first poll, and a key for the help screen.
        if (rig.runner.commands.size() == 2 && pacesAtRestart < 0) {
            pacesAtRestart = paces;
            rig.terminal.press(functionKey(1));
            rig.terminal.type("z");
        }
    };
    rig.runner.action = [&](const std::string&) {
        if (rig.runner.commands.size() == 3) throw noShell();
    };
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), kFailureStatus);
    EXPECT_EQ(rig.runner.commands.size(), 3u);
    EXPECT_EQ(report.str(),
              "Korvalith could not start: the command interpreter /bin/sh could not be started: "
              "No such file or directory.\n");
    EXPECT_EQ(rig.terminal.paces, pacesAtRestart + 1) << "a notice was shown";
}

// ------------------------------------------------------------------ failures that repeat

bool screenIsCleared(const console::ScreenModel& screen) {
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column)
            if (!(screen.at(row, column) == Cell{' ', 7, 0})) return false;
    return true;
}

// The cause under the notice is broken between words, on at most three rows
// below it; a file name longer than a row is cut where the row ends.
TEST(Failures, TheCauseUnderTheNoticeIsBrokenBetweenWords) {
    const std::string folder = "/home/user/" + std::string(90, 'm');
    struct Case {
        const char* name;
        std::string cause;
        std::vector<std::string> rows;  // rows 2 to 5, trailing blanks cut
    };
    const Case cases[] = {
        {"one row", "menu.dat could not be read: Input/output error", {"menu.dat could not be read: Input/output error", "", "", ""}},
        {"two rows",
         "the command interpreter /usr/local/libexec/korvalith/bin/sh could not be started: No such file or directory",
         {"the command interpreter /usr/local/libexec/korvalith/bin/sh could not be", "started: No such file or directory", "", ""}},
        {"a name longer than a row", "the folder " + folder + " has been removed",
         {"the folder", folder.substr(0, 80), folder.substr(80) + " has been removed", ""}},
        {"at most three rows", std::string(40, 'a') + " " + std::string(60, 'b') + " " + std::string(75, 'c') + " dropped",
         {std::string(40, 'a'), std::string(60, 'b'), std::string(75, 'c'), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.terminal.idleLimit = 100000;
        recoverFromError(rig.console, c.cause);
        std::vector<std::string> rows;
        for (int row = 2; row <= 5; ++row) {
            std::string text = rowText(rig.console.screen(), row);
            rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(Failures, AFailureBeforeTheHandlerIsInstalledEndsAtOnce) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    rig.console.setColour(14, 1);
    rig.console.moveCursor(10, 10);
    rig.console.writeText("left over");
    rig.runner.action = [&](const std::string&) {
        if (rig.runner.commands.size() == 1) throw noShell();
    };
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), kFailureStatus);
    EXPECT_EQ(report.str(),
              "Korvalith could not start: the command interpreter /bin/sh could not be started: "
              "No such file or directory.\n");
    EXPECT_EQ(rig.terminal.paces, 0) << "a notice was shown";
    EXPECT_TRUE(screenIsCleared(rig.console.screen()));
}

TEST(Failures, ACauseThatStaysEndsTheRunAfterTheLimit) {
    SpineRig rig;
    std::filesystem::create_directory(rig.dir.path() / "menu.dat");
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), kFailureStatus);
    EXPECT_EQ(report.str(),
              "Korvalith could not start: MENU.DAT could not be opened: Is a directory.\n"
              "It tried 15 times in a row and gave up.\n");
    EXPECT_EQ(rig.runner.commands.size(), 2u * kFailedStartLimit);
    EXPECT_EQ(rig.terminal.paces, static_cast<long>(design::kNoticePasses) * (kFailedStartLimit - 1));
    EXPECT_TRUE(screenIsCleared(rig.console.screen()));
}

// Esc typed while the notice repeats ends the run when the start-up fails
// again, instead of after the limit; a single failure keeps the Esc for the
// main loop the resumed start-up reaches.
TEST(Failures, EscTypedWhileACauseStaysEndsTheRunAtTheNextFailure) {
    SpineRig rig;
    std::filesystem::create_directory(rig.dir.path() / "menu.dat");
    bool typed = false;
    rig.terminal.onPace = [&](long) {
        if (!typed) {
            typed = true;
            rig.terminal.press(charKey('\x1b'));
        }
    };
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), kFailureStatus);
    EXPECT_EQ(report.str(),
              "Korvalith could not start: MENU.DAT could not be opened: Is a directory.\n"
              "Esc ended it after 2 tries in a row.\n");
    EXPECT_EQ(rig.terminal.paces, static_cast<long>(design::kNoticePasses)) << "one notice, not fourteen";
    EXPECT_TRUE(screenIsCleared(rig.console.screen()));
}

TEST(Failures, ACauseMendedWhileTheNoticeRepeatsLetsTheMenuStart) {
    SpineRig rig;
    std::filesystem::create_directory(rig.dir.path() / "menu.dat");
    bool mended = false;
    rig.runner.action = [&](const std::string&) {
        // The user mends the cause after the third notice.
        if (rig.runner.commands.size() == 8) {
            std::filesystem::remove(rig.dir.path() / "menu.dat");
            rig.writeMenu({"Alpha,a"});
            mended = true;
        }
    };
    // The first pass after the mend is the main loop's first poll.
    rig.terminal.onPace = [&](long) {
        if (mended) throw StopRun{};
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    EXPECT_EQ(rig.terminal.paces, 3L * design::kNoticePasses + 1);
    EXPECT_EQ(highlightedEntry(rig.console.screen()), 1);
    EXPECT_EQ(report.str(), "");
}

// Failures count only in a row: fourteen failed start-ups, then one that
// reaches the main loop, then a failure there, must not add up to the limit.
TEST(Failures, ReachingTheMainLoopStartsTheCountAgain) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    std::filesystem::create_directory(rig.dir.path() / "AUTOEXE.BAT");
    const std::size_t failingRuns = 2 * (kFailedStartLimit - 1);
    rig.runner.action = [&](const std::string&) {
        std::size_t run = rig.runner.commands.size();
        if (run <= failingRuns && run % 2 == 0) throw noShell();
    };
    bool pressedEnter = false;
    rig.terminal.onPace = [&](long) {
        std::size_t runs = rig.runner.commands.size();
        if (runs == failingRuns + 2 && !pressedEnter) {
            pressedEnter = true;
            rig.terminal.press(charKey('\r'));
        }
        if (runs == failingRuns + 4) throw StopRun{};
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    EXPECT_EQ(report.str(), "");
    EXPECT_EQ(rig.runner.commands.size(), failingRuns + 4);
}

TEST(Failures, OtherExceptionsPassThroughTheRunLoop) {
    SpineRig rig;
    rig.writeMenu(kThreeEntries);
    rig.runner.action = [&](const std::string&) {
        if (rig.runner.commands.size() == 2) throw console::TerminationRequest{15};
    };
    std::ostringstream report;
    try {
        runSystem(rig.console, report);
        ADD_FAILURE() << "the run loop returned";
    } catch (const console::TerminationRequest& request) {
        EXPECT_EQ(request.signal, 15);
    }
    EXPECT_EQ(report.str(), "");
}

// ------------------------------------------------------------------ the session's link

// The session starts the menu on the entry it ended on: entry 1 is
// highlighted first, as every start does, then the entry asked for, without
// a tone; an entry the menu does not have leaves entry 1.
TEST(SessionLink, TheMenuComesBackOnTheEntryItEndedOn) {
    struct Case {
        const char* what;
        int resume;
        int highlighted;
    };
    const Case cases[] = {
        {"entry 2", 2, 2}, {"entry 14, the top of the second column", 14, 14}, {"the last entry", 15, 15},
        {"entry 1", 1, 1},  {"past the last entry", 16, 1},                    {"none", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.writeMenu(numberedEntries(15));
        std::size_t tonesAtFirstPoll = 0;
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) tonesAtFirstPoll = rig.speaker.tones.size();
            if (paces == 5) throw StopRun{};
        };
        SessionLink link{.resumeEntry = c.resume, .endedOnEntry = 0};
        std::string report;
        EXPECT_THROW(runSystem(rig.console, report, link), StopRun);
        EXPECT_EQ(highlightedEntry(rig.console.screen()), c.highlighted);
        EXPECT_EQ(countTones(rig.speaker.tones, isMoveTone), 0);
        EXPECT_EQ(countTones(rig.speaker.tones, isClick), 15);
        EXPECT_EQ(tonesAtFirstPoll, rig.speaker.tones.size());
    }
}

// What the session is told as the menu ends: the entry that ran on Enter
// (not one an arrow moved to during its prompt), the one highlighted at
// Esc. A restart in between starts again on entry 1.
TEST(SessionLink, TheMenuTellsTheEntryItEndedOn) {
    struct Case {
        const char* what;
        int resume;
        std::vector<Key> keys;
        int endedOn;
    };
    const Case cases[] = {
        {"Enter on entry 1", 0, {charKey('\r')}, 1},
        {"Down twice, Enter", 0, {keypadDown(), keypadDown(), charKey('\r')}, 3},
        {"Enter where the session left it", 4, {charKey('\r')}, 4},
        {"Esc where the session left it", 4, {charKey('\x1b')}, 4},
        {"End, Esc", 0, {extendedKey(79, 79, console::kGreyKey), charKey('\x1b')}, 5},
        {"a - entry: Enter, an arrow during the prompt", 5,
         {charKey('\r'), keypadUp(), charKey('a'), charKey('\r')}, 5},
        // Keys typed during the dialog are not kept for the menu: Enter
        // comes once it is back.
        {"Insert answered N comes back on the entry it named", 4, {insertKey(0), charKey('n'), charKey('\r')}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        std::vector<std::string> lines = numberedEntries(4);
        lines.push_back("Find-it,echo");
        rig.writeMenu(lines);
        std::size_t next = 0;
        rig.terminal.onPace = [&](long paces) {
            // One key a poll; what follows a key that opens a prompt is
            // typed at once, for the prompt to read.
            if (paces == 300) rig.terminal.press(charKey('\r'));
            if (paces != static_cast<long>(next) + 1 || next >= c.keys.size()) return;
            Key key = c.keys[next++];
            rig.terminal.press(key);
            if (key == charKey('\r') || key == insertKey(0))
                while (next < c.keys.size()) rig.terminal.press(c.keys[next++]);
        };
        SessionLink link{.resumeEntry = c.resume, .endedOnEntry = 0};
        std::string report;
        EXPECT_EQ(runSystem(rig.console, report, link), 0);
        EXPECT_EQ(link.endedOnEntry, c.endedOn);
    }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// Esc on an empty answer at the parameter prompt runs nothing: no hand-off
// file, the menu back on the entry; with text typed Esc only clears it.
TEST(MainLoop, EscAtTheParameterPromptRunsNothing) {
    struct Case {
        const char* name;
        std::string typed;  // at the prompt
        bool runs;
    };
    const Case cases[] = {
        {"Esc at once", "\x1b", false},
        {"text, Esc, Esc", "ab\x1b\x1b", false},
        {"text, Esc, new text, Enter", "ab\x1b" "cd\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu({"Alpha,echo a", "Find-it,grep"});
        int seen = -1;
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1) rig.terminal.press(keypadDown());
            if (paces == 100) rig.terminal.press(charKey('\r'));
            if (rig.runner.commands.size() == 4) {
                seen = highlightedEntry(rig.console.screen());
                throw StopRun{};
            }
        };
        rig.terminal.onWait = [&] { rig.terminal.type(c.typed); };
        std::string report;
        if (c.runs) {
            EXPECT_EQ(runSystem(rig.console, report), 0);
            EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\ngrep cd\r\necho Type X to Return to Main Menu\r\n");
        } else {
            EXPECT_THROW(runSystem(rig.console, report), StopRun);
            EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "AUTOEXE.BAT"));
            EXPECT_EQ(seen, 2);
        }
    }
}

}  // namespace
}  // namespace korv::testing

// The insert and delete dialogs in the running system, driven key by key
// through scripted devices: the screen at each question, menu.dat
// afterwards, the menu that the restart shows, trapped keys pressed during a
// dialog, and the faults that leave menu.dat as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "support/child_run.h"
#include "support/screen_picture.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;
using console::Cell;
using console::ScreenModel;

const std::string kNotice = "FATAL ERROR! Please check file locations and paths for possible errors..";

// One key press of a script: ordinary text, Enter added by `answer`.
std::vector<Key> answer(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(charKey(c));
    keys.push_back(charKey('\r'));
    return keys;
}

// A run of the whole system on a menu folder: `before` keys pressed once the
// menu is up (moving the highlight, say), then `opener`; at each wait for a
// key the screen is kept and the next script of keys is typed. The run
// stops at the first poll of the menu after the restart.
struct DialogRun : DeviceRig<ScriptedTerminal, HookedSpeaker> {
    explicit DialogRun(const fs::path& folder) : DeviceRig(console::ConsoleSettings{.directory = folder}) {
        terminal.idleLimit = 100000;
    }

    std::vector<Key> before;
    Key opener;
    std::vector<std::vector<Key>> scripts;
    // Called at each wait with its number (0 first), before its keys go,
    // and at each poll of the first run once the opener is pressed.
    std::function<void(int)> atWait;
    std::function<void()> atPoll;

    // Polls the menu of the run after the restart makes before the stop.
    long pollsInTheNewMenu = 0;
    long pollsAfterRestart = 0;

    std::vector<ScreenModel> atQuestion;
    ScreenModel beforeRestart{};  // as the restart found it
    bool noticeShown = false;
    bool stoppedInMenu = false;

    void run() {
        int polls = 0;
        terminal.onPace = [&](long) {
            const ScreenModel& screen = console.screen();
            if (rowText(screen, 1, 1, static_cast<int>(kNotice.size())) == kNotice) noticeShown = true;
            // Each key of `before` at a poll of its own, so that each handler
            // has ended before the next key comes.
            if (runner.commands.size() == 2) {
                ++polls;
                if (polls % 10 == 0 && polls / 10 <= static_cast<int>(before.size())) terminal.press(before[polls / 10 - 1]);
                if (polls == 10 * static_cast<int>(before.size() + 1)) terminal.press(opener);
                if (polls > 10 * static_cast<int>(before.size() + 1) && atPoll) atPoll();
            }
            if (runner.commands.size() == 4 && ++pollsAfterRestart > pollsInTheNewMenu) throw StopRun{};
        };
        terminal.onWait = [&] {
            int index = static_cast<int>(atQuestion.size());
            atQuestion.push_back(console.screen());
            if (atWait) atWait(index);
            if (index < static_cast<int>(scripts.size()))
                for (const Key& key : scripts[index]) terminal.press(key);
        };
        runner.action = [&](const std::string&) {
            if (runner.commands.size() == 3) beforeRestart = console.screen();
        };
        std::ostringstream report;
        try {
            runSystem(console, report);
        } catch (const StopRun&) {
            stoppedInMenu = true;
        } catch (const ScriptExhausted&) {
        }
    }
};

// The text of a rectangle of the screen, one line a row; the frame's
// double lines as / \ L J | =.
std::string textOf(const ScreenModel& screen, int fromRow, int toRow, int fromColumn, int toColumn) {
    std::string text;
    for (int row = fromRow; row <= toRow; ++row) {
        if (row > fromRow) text += '\n';
        for (int column = fromColumn; column <= toColumn; ++column) {
            switch (int glyph = screen.at(row, column).glyph) {
            case 201: text += '/'; break;
            case 187: text += '\\'; break;
            case 200: text += 'L'; break;
            case 188: text += 'J'; break;
            case 186: text += '|'; break;
            case 205: text += '='; break;
            default: text += glyph < 127 ? static_cast<char>(glyph) : '?';
            }
        }
    }
    return text;
}

// The colours of a rectangle: y yellow on black, w white on black, r white
// on red, f black on red, b blinking yellow on black, . anything else.
std::string coloursOf(const ScreenModel& screen, int fromRow, int toRow, int fromColumn, int toColumn) {
    std::string text;
    for (int row = fromRow; row <= toRow; ++row) {
        if (row > fromRow) text += '\n';
        for (int column = fromColumn; column <= toColumn; ++column) {
            const Cell& cell = screen.at(row, column);
            char shown = '.';
            if (cell.bg == 0 && cell.fg == 14) shown = 'y';
            if (cell.bg == 0 && cell.fg == 15) shown = 'w';
            if (cell.bg == 0 && cell.fg == 30) shown = 'b';
            if (cell.bg == 4 && cell.fg == 15) shown = 'r';
            if (cell.bg == 4 && cell.fg == 0) shown = 'f';
            text += shown;
        }
    }
    return text;
}

std::string lines(const std::vector<std::string>& rows) { return pictureLines(rows); }

std::string menuBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

std::string padded(const std::string& title) { return title + std::string(12 - title.size(), ' '); }

// ------------------------------------------------------------------ the screens

TEST(InsertDialog, ShowsEachQuestionInItsPlaceAndColours) {
    SpineRig rig;
    rig.writeMenu({"Alpha,a", "Beta,b"});
    DialogRun run(rig.dir.path());
    run.opener = insertKey();
    run.scripts = {answer("y"), answer("word"), answer("cmd one"), answer(""), answer("")};
    run.run();
    ASSERT_EQ(run.atQuestion.size(), 5u);

    const ScreenModel& confirmation = run.atQuestion[0];
    EXPECT_EQ(textOf(confirmation, 18, 20, 27, 55), lines({
                                                         " Insert Menu Entry prior to: ",
                                                         "          Alpha              ",
                                                         " <Y/N>?                      ",
                                                     }));
    EXPECT_EQ(coloursOf(confirmation, 18, 20, 27, 55),
              lines({std::string(29, 'y'), std::string(29, 'r'), std::string(29, 'y')}));

    // The frame black on red over a black area, its shadow one column to
    // the right and one row below; the title prompt in white.
    const ScreenModel& title = run.atQuestion[1];
    std::vector<std::string> text = {"/" + std::string(37, '=') + "\\"};
    std::vector<std::string> colours = {"f" + std::string(37, 'f') + "f"};
    for (int row = 9; row <= 21; ++row) {
        text.push_back("|" + std::string(row == 9 ? "     Title? " : "") + std::string(row == 9 ? 25 : 37, ' ') + "| ");
        colours.push_back("f" + std::string(row == 9 ? "yyyyywwwwwww" : "") + std::string(row == 9 ? 25 : 37, 'y') +
                          "fy");
    }
    text.push_back("L" + std::string(37, '=') + "J ");
    colours.push_back("f" + std::string(37, 'f') + "fy");
    text[0] += textOf(title, 8, 8, 61, 61);  // row 8 is not blackened
    colours[0] += coloursOf(title, 8, 8, 61, 61);
    EXPECT_EQ(textOf(title, 8, 22, 22, 61), lines(text));
    EXPECT_EQ(coloursOf(title, 8, 22, 22, 61), lines(colours));
    EXPECT_EQ(textOf(title, 23, 23, 22, 61), textOf(title, 23, 23, 22, 22) + std::string(39, ' '));
    EXPECT_EQ(coloursOf(title, 23, 23, 23, 61), std::string(39, 'y'));

    EXPECT_EQ(textOf(run.atQuestion[2], 9, 11, 28, 50), lines({
                                                            "Title? word            ",
                                                            "                       ",
                                                            "Next Command?          ",
                                                        }));
    // The empty second command asks the return question on the three rows
    // below it.
    EXPECT_EQ(textOf(run.atQuestion[4], 11, 15, 28, 59), lines({
                                                            "Next Command? cmd one           ",
                                                            "Next Command?                   ",
                                                            "Do you want the program to      ",
                                                            "return to Korvalith after its   ",
                                                            "done <Y/n>?                     ",
                                                        }));
    EXPECT_EQ(coloursOf(run.atQuestion[4], 12, 15, 28, 28), "w\nw\nw\nw");

    // The blinking notice inside the frame, over what the prompts left.
    EXPECT_EQ(textOf(run.beforeRestart, 18, 19, 28, 54), lines({
                                                             "Updating your Menu.dat file",
                                                             "     One moment please     ",
                                                         }));
    EXPECT_EQ(coloursOf(run.beforeRestart, 18, 19, 28, 54),
              lines({std::string(27, 'b'), std::string(25, 'b') + "yy"}));
    EXPECT_FALSE(run.beforeRestart.cursorVisible);
    EXPECT_TRUE(run.stoppedInMenu);
}

TEST(DeleteDialog, ShowsItsQuestionAndNoticeBelowTheTitleBar) {
    SpineRig rig;
    rig.writeMenu({"Alpha,a", "Beta,b"});
    DialogRun run(rig.dir.path());
    run.before = {keypadDown()};
    run.opener = deleteKey();
    run.scripts = {answer("y")};
    run.run();
    ASSERT_EQ(run.atQuestion.size(), 1u);
    EXPECT_EQ(textOf(run.atQuestion[0], 18, 20, 27, 55), lines({
                                                            "      Delete Menu Entry:     ",
                                                            "          Beta               ",
                                                            " <Y/N>?                      ",
                                                        }));
    EXPECT_EQ(coloursOf(run.atQuestion[0], 18, 20, 27, 55),
              lines({std::string(29, 'y'), std::string(29, 'r'), std::string(29, 'y')}));
    EXPECT_EQ(textOf(run.beforeRestart, 18, 20, 27, 55), lines({
                                                             " Updating your Menu.dat file ",
                                                             "          Beta               ",
                                                             "      One moment please      ",
                                                         }));
    EXPECT_EQ(coloursOf(run.beforeRestart, 18, 20, 27, 55),
              lines({"y" + std::string(27, 'b') + "y", std::string(29, 'r'), "y" + std::string(25, 'b') + "yyy"}));
}

// ------------------------------------------------------------------ the file afterwards

struct EditCase {
    const char* name;
    std::vector<std::string> menu;
    std::vector<Key> before;
    Key opener;
    std::vector<std::string> answers;
    std::vector<std::string> after;  // menu.dat afterwards, one line each
    bool unchanged = false;          // menu.dat byte for byte as before, no backup
    int comesBackOn = 1;             // the entry highlighted when the menu is back
};

void runEditCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu(c.menu);
        DialogRun run(rig.dir.path());
        run.before = c.before;
        run.opener = c.opener;
        for (const std::string& text : c.answers) run.scripts.push_back(answer(text));
        run.run();
        EXPECT_TRUE(run.stoppedInMenu) << "the menu did not come back";
        EXPECT_EQ(run.atQuestion.size(), c.answers.size()) << "questions asked";
        EXPECT_FALSE(run.noticeShown);
        if (c.unchanged) {
            EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes(c.menu));
            EXPECT_FALSE(fs::exists(rig.dir.path() / "menu.dat~"));
        } else {
            EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes(c.after));
            EXPECT_EQ(rig.dir.read("menu.dat~"), menuBytes(c.menu));
        }
        // The restarted menu shows the file, highlighted where the user was:
        // on the new entry, on the one after the entry removed (or the
        // last), on the one the question named when nothing was written.
        const std::vector<std::string>& shown = c.unchanged ? c.menu : c.after;
        if (!shown.empty()) {
            std::string first = shown[0].substr(0, std::min(shown[0].find(','), std::size_t{12}));
            EXPECT_EQ(rowText(run.console.screen(), 3, 3, 14), padded(first));
            const std::string& on = shown[static_cast<std::size_t>(c.comesBackOn - 1)];
            EXPECT_EQ(highlightedEntry(run.console.screen()), on.front() == ' ' ? 0 : c.comesBackOn);
        }
    }
}

TEST(InsertDialog, PutsTheNewEntryInFrontOfTheHighlightedOne) {
    const std::vector<std::string> two = {"Alpha,a", "Beta,b"};
    const std::string alpha = "Alpha,a", beta = "Beta,b";
    std::vector<std::string> nine = {"y", "nine"};
    for (int n = 1; n <= 9; ++n) nine.push_back("c" + std::to_string(n));
    std::vector<std::string> nineThenEnter = nine, nineThenATenth = nine, nineThenEsc = nine;
    nineThenEnter.push_back("");
    nineThenATenth.push_back("echo c10");
    nineThenEsc.push_back("\x1b");
    std::vector<std::string> sixty = numberedEntries(60);
    runEditCases({
        {"first entry, two commands and the return marker", two, {}, insertKey(),
         {"y", "word", "cd /srv", "make", "", "y"}, {"WORD        ,cd /srv,make,X", alpha, beta}},
        {"the last entry, by the plain Insert key", two, {keypadDown()}, insertKey(0),
         {"Y", "new", "ls", "", "n"}, {alpha, "NEW         ,ls", beta}, false, 2},
        {"an empty menu", {}, {}, insertKey(), {"y", "only", "ls -l", "", "n"}, {"ONLY        ,ls -l"}},
        {"blanks around Y confirm", two, {}, insertKey(), {" Y ", "t", "", "n"}, {padded("T"), alpha, beta}},
        {"a long title is cut, in capitals", two, {}, insertKey(), {"y", "accounts receivable", "", "n"},
         {"ACCOUNTS REC", alpha, beta}},
        {"an empty title is twelve blanks", two, {}, insertKey(), {"y", "", "ls", "", "n"},
         {"            ,ls", alpha, beta}},
        {"Enter alone at done takes the capital, yes", two, {}, insertKey(), {"y", "t", "ls", "", ""},
         {padded("T") + ",ls,X", alpha, beta}},
        {"another answer at done is asked again", two, {}, insertKey(), {"y", "t", "", "maybe", "N"},
         {padded("T"), alpha, beta}},
        {"no command, return yes: only the marker", two, {}, insertKey(), {"y", "t", "", "Y"},
         {padded("T") + ",X", alpha, beta}},
        {"commands are kept as typed", two, {}, insertKey(), {"y", "t", "\"echo  a\"", "Ls -L", "", "n"},
         {padded("T") + ",echo  a,Ls -L", alpha, beta}},
        {"a comma is asked for again, quoted or not", two, {}, insertKey(),
         {"y", "\"A,B\"", "ab", "x,y", "\"x, y\"", "\"x y\"", "", "n"}, {"AB          ,x y", alpha, beta}},
        {"nine commands: no return question, the entry is full", two, {}, insertKey(), nineThenEnter,
         {"NINE        ,c1,c2,c3,c4,c5,c6,c7,c8,c9", alpha, beta}},
        {"a tenth command typed on goes to the wait, not to the menu", two, {}, insertKey(), nineThenATenth,
         {"NINE        ,c1,c2,c3,c4,c5,c6,c7,c8,c9", alpha, beta}},
        {"Esc at the full entry's wait leaves", two, {}, insertKey(), nineThenEsc, {}, true},
        {"60 entries: the menu is full, said, and the file written back", sixty, {}, insertKey(), {"y", ""}, sixty},
        {"yes declines", two, {}, insertKey(), {"yes"}, {}, true},
        {"n declines", two, {}, insertKey(0), {"n"}, {}, true},
        {"Enter alone declines", two, {}, insertKey(), {""}, {}, true},
        {"Esc declines, on the entry the question named", two, {keypadDown()}, insertKey(), {"\x1b"}, {}, true, 2},
        {"Esc on an empty title leaves", two, {}, insertKey(), {"y", "\x1b"}, {}, true},
        {"Esc on a title typed clears it only", two, {}, insertKey(), {"y", "ab\x1b" "cd", "", "n"},
         {padded("CD"), alpha, beta}},
        {"Esc at a command leaves, whatever was typed before", two, {keypadDown()}, insertKey(),
         {"y", "t", "ls", "\x1b"}, {}, true, 2},
        {"Esc at done leaves", two, {}, insertKey(), {"y", "t", "", "\x1b"}, {}, true},
    });
}

// What an entry or a menu that is full says, in the dialog's rows; the keys
// typed meanwhile go to its wait, so nothing is launched.
TEST(InsertDialog, AFullEntryOrMenuIsSaid) {
    {
        SCOPED_TRACE("nine commands");
        SpineRig rig;
        rig.writeMenu({"Alpha,a", "Beta,b"});
        DialogRun run(rig.dir.path());
        run.opener = insertKey();
        std::vector<std::string> answers = {"y", "nine"};
        for (int n = 1; n <= 9; ++n) answers.push_back("c" + std::to_string(n));
        answers.push_back("echo c10");
        for (const std::string& text : answers) run.scripts.push_back(answer(text));
        run.run();
        ASSERT_EQ(run.atQuestion.size(), answers.size());
        EXPECT_EQ(textOf(run.atQuestion.back(), 20, 21, 28, 59), lines({
                                                                     "Nine commands: the entry is full",
                                                                     "Save it?                        ",
                                                                 }));
        EXPECT_FALSE(fs::exists(rig.dir.path() / "AUTOEXE.BAT"));
    }
    {
        SCOPED_TRACE("60 entries");
        SpineRig rig;
        rig.writeMenu(numberedEntries(60));
        DialogRun run(rig.dir.path());
        run.opener = insertKey();
        run.scripts = {answer("y"), answer("")};
        run.run();
        ASSERT_EQ(run.atQuestion.size(), 2u);
        EXPECT_EQ(textOf(run.atQuestion[1], 20, 21, 27, 55), lines({
                                                                 " The menu is full: 60 entries",
                                                                 " <Enter>?                    ",
                                                             }));
    }
}

TEST(DeleteDialog, RemovesTheHighlightedEntry) {
    const std::vector<std::string> three = {"Alpha,a", "Beta,b", "Gamma,c"};
    runEditCases({
        {"the first entry", three, {}, deleteKey(), {"y"}, {"Beta,b", "Gamma,c"}},
        {"the last entry, by the plain Delete key", three, {keypadDown(), greyDown()}, deleteKey(0), {" y"},
         {"Alpha,a", "Beta,b"}, false, 2},
        {"the middle entry: the menu is back on the one after it", three, {keypadDown()}, deleteKey(), {"y"},
         {"Alpha,a", "Gamma,c"}, false, 2},
        {"the only entry: zero bytes", {"Alone,ls"}, {}, deleteKey(), {"Y  "}, {}},
        {"an empty menu", {}, {}, deleteKey(), {"y"}, {}},
        {"yes declines", three, {}, deleteKey(), {"yes"}, {}, true},
        {"n declines", three, {}, deleteKey(), {"n"}, {}, true},
        {"Enter alone declines", three, {}, deleteKey(0), {""}, {}, true},
        {"Esc declines, on the entry the question named", three, {keypadDown(), keypadDown()}, deleteKey(),
         {"\x1b"}, {}, true, 3},
    });
}

// The answer acts on the entry its question named: an arrow or End served
// while the question waits moves the highlight, not the edit.
TEST(EditingDialogs, AMoveDuringTheQuestionLeavesTheEntryItNamed) {
    struct Case {
        const char* name;
        Key opener;
        Key move;
        std::vector<std::string> answers;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"Delete, then Down", deleteKey(), keypadDown(), {"y"}, {"Alpha,a", "Gamma,c", "Delta,d"}},
        {"Delete, then End", deleteKey(), extendedKey(79, 79, console::kGreyKey), {"y"}, {"Alpha,a", "Gamma,c", "Delta,d"}},
        {"Insert, then Up", insertKey(), keypadUp(), {"y", "new", "", "n"},
         {"Alpha,a", padded("NEW"), "Beta,b", "Gamma,c", "Delta,d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu({"Alpha,a", "Beta,b", "Gamma,c", "Delta,d"});
        DialogRun run(rig.dir.path());
        run.before = {keypadDown()};
        run.opener = c.opener;
        for (const std::string& text : c.answers) run.scripts.push_back(answer(text));
        run.atWait = [&](int index) {
            if (index == 0) run.terminal.press(c.move);
        };
        run.run();
        EXPECT_TRUE(run.stoppedInMenu);
        // The question named Beta.
        EXPECT_EQ(textOf(run.atQuestion[0], 19, 19, 37, 48), padded("Beta"));
        EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes(c.after));
    }
}

// A menu written by hand: every line the edit does not insert or delete
// goes back byte for byte, whatever its line end, blanks, quotes or fields
// past the tenth; the inserted line is written as the dialog made it, ended
// as the file's first line is.
TEST(EditingDialogs, AnEditChangesOnlyTheLineItInsertsOrDeletes) {
    const std::string mail = "mail,mutt\n", edit = "  Edit  , \"vi\"  notes ,ls\n",
                      ten = "Ten,1,2,3,4,5,6,7,8,9,10,X\n", web = "web,w3m \n";
    const std::string hand = mail + edit + ten + "\n" + web;
    std::string sixtyTwo;
    for (int n = 1; n <= 62; ++n) sixtyTwo += "e" + std::to_string(n) + ",echo " + std::to_string(n) + "\n";
    struct Case {
        const char* name;
        std::string before;
        std::vector<Key> moves;
        Key opener;
        std::vector<std::string> answers;
        std::string after;
    };
    const Case cases[] = {
        {"insert in front of entry 1", hand, {}, insertKey(), {"y", "cal", "cal -3", "", "y"},
         "CAL         ,cal -3,X\n" + hand},
        {"insert in front of the empty line", hand, {keypadDown(), keypadDown(), keypadDown()}, insertKey(),
         {"y", "top", "htop", "", "n"}, mail + edit + ten + "TOP         ,htop\n\n" + web},
        {"delete a line of blanks and quotes", hand, {keypadDown()}, deleteKey(), {"y"}, mail + ten + "\n" + web},
        {"delete the ten-command entry", hand, {keypadDown(), keypadDown()}, deleteKey(), {"y"},
         mail + edit + "\n" + web},
        {"delete the empty line", hand, {keypadDown(), keypadDown(), keypadDown()}, deleteKey(), {"y"},
         mail + edit + ten + web},
        {"mixed line ends: the first one counts", "a,x\r\nb,y\nc", {keypadDown(), keypadDown()}, insertKey(),
         {"y", "n", "", "n"}, "a,x\r\nb,y\nN           \r\nc"},
        {"a last line without its end, deleted", "a,x\r\nb,y", {keypadDown()}, deleteKey(), {"y"}, "a,x\r\n"},
        {"CR alone", "a\rb\r", {}, insertKey(), {"y", "n", "", "n"}, "N           \ra\rb\r"},
        {"lines after the 60th", sixtyTwo, {}, deleteKey(), {"y"}, sixtyTwo.substr(sixtyTwo.find('\n') + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.dir.write("menu.dat", c.before);
        DialogRun run(rig.dir.path());
        run.before = c.moves;
        run.opener = c.opener;
        for (const std::string& text : c.answers) run.scripts.push_back(answer(text));
        run.run();
        EXPECT_TRUE(run.stoppedInMenu) << "the menu did not come back";
        EXPECT_EQ(rig.dir.read("menu.dat"), c.after);
        EXPECT_EQ(rig.dir.read("menu.dat~"), c.before);
    }
}

TEST(DeleteDialog, AnEmptyMenuShowsNoTitleAndTheFileStaysEmpty) {
    SpineRig rig;
    rig.writeMenu({});
    DialogRun run(rig.dir.path());
    run.opener = deleteKey();
    run.scripts = {answer("y")};
    run.run();
    ASSERT_EQ(run.atQuestion.size(), 1u);
    // The bar is the ten and seven blanks alone.
    EXPECT_EQ(textOf(run.atQuestion[0], 19, 19, 27, 43), std::string(17, ' '));
    EXPECT_EQ(coloursOf(run.atQuestion[0], 19, 19, 27, 44), std::string(17, 'r') + ".");
    EXPECT_EQ(rig.dir.read("menu.dat"), "");
}

// ------------------------------------------------------------------ keys during a dialog

const std::vector<std::string> kThree = {"Alpha,a", "Beta,b", "Gamma,c"};

int moveTones(const std::vector<Tone>& tones, std::size_t from = 0) {
    int count = 0;
    for (std::size_t i = from; i < tones.size(); ++i) count += isMoveTone(tones[i]) ? 1 : 0;
    return count;
}

// An arrow moves the highlight over the dialog, but the entry goes in front
// of the one the question named; F1 shows help on top, and a key gives the
// dialog back as it was; the Delete key opens its dialog on top,
// whose rewrite and restart end both.
TEST(EditingDialogs, TrappedKeysPressedDuringADialogRunOnTopOfIt) {
    {
        SCOPED_TRACE("an arrow");
        SpineRig rig;
        rig.writeMenu(kThree);
        DialogRun run(rig.dir.path());
        run.opener = insertKey();
        run.scripts = {answer("y"), answer("new"), answer(""), answer("n")};
        std::size_t tonesAtTitle = 0;
        run.atWait = [&](int index) {
            if (index == 1) {
                tonesAtTitle = run.speaker.tones.size();
                run.terminal.press(keypadDown());
            }
        };
        run.run();
        ASSERT_EQ(run.atQuestion.size(), 4u);
        // Beta highlighted, Alpha plain again. The handler leaves its colours
        // set, so the next prompt is in them too: the state is shared.
        EXPECT_EQ(run.atQuestion[2].at(3, 3), (Cell{'A', 0, 7}));
        EXPECT_EQ(run.atQuestion[2].at(4, 3), (Cell{'B', 30, 0}));
        EXPECT_EQ(textOf(run.atQuestion[2], 9, 9, 28, 40), "Title? new   ");
        EXPECT_EQ(moveTones(run.speaker.tones, tonesAtTitle), 1);
        EXPECT_EQ(rig.dir.read("menu.dat"),
                  menuBytes({padded("NEW"), "Alpha,a", "Beta,b", "Gamma,c"}));
    }
    {
        SCOPED_TRACE("F1");
        SpineRig rig;
        rig.writeMenu(kThree);
        DialogRun run(rig.dir.path());
        run.opener = insertKey();
        run.scripts = {answer("y"), answer("new"), answer("ls"), answer(""), answer("n")};
        run.atWait = [&](int index) {
            if (index == 1) run.terminal.press(functionKey(1));
        };
        bool helpShown = false;
        run.atPoll = [&] {
            if (!helpShown && rowText(run.console.screen(), 2).find("HELP") != std::string::npos) {
                helpShown = true;
                run.terminal.press(charKey('z'));
            }
        };
        run.run();
        EXPECT_TRUE(helpShown);
        EXPECT_TRUE(run.stoppedInMenu);
        ASSERT_EQ(run.atQuestion.size(), 5u);
        // The dialog back as it was, with what was typed, the next prompt
        // in its place.
        EXPECT_EQ(textOf(run.atQuestion[2], 8, 11, 22, 60), textOf(run.atQuestion[1], 8, 8, 22, 60) + "\n" +
                                                                 "|     Title? new                      |\n" +
                                                                 "|" + std::string(37, ' ') + "|\n" +
                                                                 "|     Next Command?                   |");
        EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes({padded("NEW") + ",ls", "Alpha,a", "Beta,b", "Gamma,c"}));
    }
    {
        SCOPED_TRACE("the Delete key");
        SpineRig rig;
        rig.writeMenu(kThree);
        DialogRun run(rig.dir.path());
        run.opener = insertKey();
        run.scripts = {answer("y"), answer("new"), answer("y")};
        run.atWait = [&](int index) {
            if (index == 1) run.terminal.press(deleteKey(0));
        };
        run.run();
        ASSERT_EQ(run.atQuestion.size(), 3u);
        EXPECT_EQ(textOf(run.atQuestion[2], 18, 19, 27, 55), lines({
                                                                "      Delete Menu Entry:     ",
                                                                "          Alpha              ",
                                                            }));
        EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes({"Beta,b", "Gamma,c"}));
        EXPECT_TRUE(run.stoppedInMenu);
    }
}

// Keys typed after a dialog's last answer were meant for the dialog: they
// are dropped, with one short beep, and the menu that comes back neither
// searches with the letters nor runs an entry with the Enter.
TEST(EditingDialogs, KeysTypedAfterTheLastAnswerNeverReachTheMenu) {
    std::vector<std::string> nine = {"y", "nine"};
    for (int n = 1; n <= 8; ++n) nine.push_back("c" + std::to_string(n));
    nine.push_back("c9\rc10\rbeta\r");
    struct Case {
        const char* name;
        Key opener;
        std::vector<std::string> answers;  // the last with the keys typed after it
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"a tenth command after the ninth", insertKey(), nine,
         {"NINE        ,c1,c2,c3,c4,c5,c6,c7,c8,c9", "Alpha,a", "Beta,b", "Gamma,c"}},
        {"a letter and Enter after a delete", deleteKey(), {"y\rb\r"}, {"Beta,b", "Gamma,c"}},
        {"a letter and Enter after a declined insert", insertKey(), {"n\rg\r"}, kThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpineRig rig;
        rig.writeMenu(kThree);
        DialogRun run(rig.dir.path());
        run.opener = c.opener;
        run.pollsInTheNewMenu = 200;
        for (const std::string& text : c.answers) run.scripts.push_back(answer(text));
        std::size_t tonesAtLastAnswer = 0;
        run.atWait = [&](int index) {
            if (index + 1 == static_cast<int>(c.answers.size())) tonesAtLastAnswer = run.speaker.tones.size();
        };
        run.run();
        EXPECT_TRUE(run.stoppedInMenu) << "the menu did not come back, or ran an entry";
        EXPECT_TRUE(run.terminal.scriptDone());
        EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes(c.after));
        EXPECT_FALSE(fs::exists(rig.dir.path() / "AUTOEXE.BAT"));
        EXPECT_EQ(highlightedEntry(run.console.screen()), 1);
        int beeps = 0;
        for (std::size_t i = tonesAtLastAnswer; i < run.speaker.tones.size(); ++i)
            beeps += run.speaker.tones[i] == Tone{1760, 0.5};
        EXPECT_EQ(beeps, 1);
    }
}

// A restart runs no handler: keys pressed while an answer is typed (an
// arrow, the dialog's own key) are forgotten by the fresh run, which only
// draws the grid and highlights entry 1.
TEST(EditingDialogs, NoHandlerRunsAtTheRestart) {
    SpineRig rig;
    rig.writeMenu(kThree);
    DialogRun run(rig.dir.path());
    run.opener = insertKey();
    run.scripts = {answer("n")};
    std::size_t tonesAtAnswer = 0;
    run.atWait = [&](int index) {
        if (index == 0) {
            tonesAtAnswer = run.speaker.tones.size();
            run.terminal.press(keypadDown());
            run.terminal.press(insertKey());
        }
    };
    run.run();
    EXPECT_TRUE(run.stoppedInMenu);
    EXPECT_EQ(run.atQuestion.size(), 1u) << "the dialog opened again";
    EXPECT_EQ(moveTones(run.speaker.tones, tonesAtAnswer), 0);
    EXPECT_EQ(highlightedEntry(run.console.screen()), 1);
}

// No handler runs while menu.dat is written: F1 pressed then would show
// help and restart in the middle of the file. The key is forgotten with the
// restart, and the file is written whole.
TEST(EditingDialogs, AKeyPressedWhileTheMenuIsWrittenRunsNoHandler) {
    SpineRig rig;
    std::vector<std::string> twenty = numberedEntries(20);
    rig.writeMenu(twenty);
    DialogRun run(rig.dir.path());
    run.opener = deleteKey();
    run.atWait = [&](int) {
        for (const Key& key : answer("y")) run.terminal.press(key);
        // Ten steps on: the update notice takes five, and the writer is at
        // its first lines.
        run.terminal.keyAt(run.console.stepCount() + 10, functionKey(1));
    };
    bool helpShown = false;
    run.atPoll = [&] {
        if (!helpShown && rowText(run.console.screen(), 2).find("HELP") != std::string::npos) {
            helpShown = true;
            run.terminal.press(charKey('z'));
        }
    };
    run.run();
    EXPECT_FALSE(helpShown);
    EXPECT_EQ(rig.dir.read("menu.dat"), menuBytes(std::vector<std::string>(twenty.begin() + 1, twenty.end())));
    EXPECT_TRUE(run.stoppedInMenu);
}

// A rewrite that fails inside the handler goes to the recovery, which serves
// no trapped key until its notice and pause are over: the Delete pressed
// again while the first one's answer was typed opens its dialog only then.
TEST(EditingDialogs, NoHandlerRunsBeforeTheNoticeOfAFailedRewrite) {
    SpineRig rig;
    rig.writeMenu(kThree);
    DialogRun run(rig.dir.path());
    run.opener = deleteKey();
    run.scripts = {answer("y"), answer("n")};
    std::vector<bool> noticeBefore;
    run.atWait = [&](int index) {
        noticeBefore.push_back(run.noticeShown);
        if (index == 0) {
            run.terminal.press(deleteKey());
            // A link in menu.dat's place is not the file that was read.
            rig.dir.write("elsewhere.dat", "Elsewhere,vi\r\n");
            fs::remove(rig.dir.path() / "menu.dat");
            fs::create_symlink("elsewhere.dat", rig.dir.path() / "menu.dat");
        }
    };
    run.run();
    ASSERT_EQ(noticeBefore.size(), 2u);
    EXPECT_FALSE(noticeBefore[0]);
    EXPECT_TRUE(noticeBefore[1]) << "the second dialog came before the notice";
    EXPECT_EQ(rig.dir.read("menu.dat"), "Elsewhere,vi\r\n");
}

// ------------------------------------------------------------------ faults

// A rewrite that cannot be made shows the notice, then the menu again, with
// menu.dat byte for byte as it was (or as the other program left it) and
// shown as such. The faults of rights run in a child without the
// superuser's rights; the full file system is a small one of the child's own.
TEST(EditingDialogs, AFailedRewriteShowsTheNoticeThenTheMenuAsTheFileHoldsIt) {
    struct Case {
        const char* name;
        ChildSetup setup;
        void (*fault)(const fs::path& folder);
        std::string shownFirst;
    };
    const Case cases[] = {
        {"a read-only file in a writable folder", {.withoutRights = true},
         [](const fs::path& f) { fs::permissions(f / "menu.dat", fs::perms::owner_read); }, "Alpha"},
        {"a full file system", {.tmpfsKiB = 16},
         [](const fs::path& f) { TempDir::writeFile(f / "filler", std::string(16 * 1024, 'f')); }, "Alpha"},
        {"a link put in the place of menu.dat", {},
         [](const fs::path& f) {
             TempDir::writeFile(f / "elsewhere.dat", "Elsewhere,vi\r\n");
             fs::remove(f / "menu.dat");
             fs::create_symlink("elsewhere.dat", f / "menu.dat");
         },
         "Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said = runInChild(c.setup, [&](const fs::path& folder) {
            TempDir::writeFile(folder / "menu.dat", menuBytes(kThree));
            DialogRun run(folder);
            run.opener = deleteKey();
            // A search and an Enter typed after the answer never reach the
            // menu that comes back.
            run.scripts = {answer("y\rb")};
            run.pollsInTheNewMenu = 200;
            std::string before;
            run.atWait = [&](int) {
                c.fault(folder);
                before = TempDir::readFile(folder / "menu.dat");
            };
            run.run();
            std::ostringstream out;
            out << "notice " << run.noticeShown << ", menu " << run.stoppedInMenu << ", file "
                << (TempDir::readFile(folder / "menu.dat") == before ? "as before" : "changed") << ", backup "
                << fs::exists(folder / "menu.dat~") << ", first " << rowText(run.console.screen(), 3, 3, 14)
                << ", highlighted " << highlightedEntry(run.console.screen()) << ", launched "
                << fs::exists(folder / "AUTOEXE.BAT");
            return out.str();
        });
        if (said.rfind("unavailable: ", 0) == 0) {
            std::cout << c.name << ": " << said << "\n";
            continue;
        }
        EXPECT_EQ(said, "notice 1, menu 1, file as before, backup 0, first " + padded(c.shownFirst) +
                            ", highlighted 1, launched 0");
    }
}

}  // namespace
}  // namespace korv::testing

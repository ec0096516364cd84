// The console core through scripted devices: screen writes, line input, key
// traps, tones, files and commands, as the system's code meets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::FileMode;
using console::RuntimeFailure;

// ------------------------------------------------------------------ screen

TEST(ConsoleScreen, WritesInCurrentColoursAndWrapsPastColumn80) {
    Rig rig;
    rig.console.setColour(30, 1);
    rig.console.moveCursor(2, 78);
    rig.console.writeText("abcd");
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rowText(screen, 2, 78, 80), "abc");
    EXPECT_EQ(rowText(screen, 3, 1, 1), "d");
    EXPECT_EQ(screen.at(2, 80), (Cell{'c', 30, 1}));
    EXPECT_EQ(screen.cursorRow, 3);
    EXPECT_EQ(screen.cursorColumn, 2);
}

TEST(ConsoleScreen, WriteLineEndsAtColumnOneOfTheNextRow) {
    Rig rig;
    rig.console.moveCursor(5, 10);
    rig.console.writeLine("xy");
    EXPECT_EQ(rig.console.screen().cursorRow, 6);
    EXPECT_EQ(rig.console.screen().cursorColumn, 1);
    // Exactly 80 characters and then the line end make one line, not two.
    rig.console.moveCursor(7, 1);
    rig.console.writeLine(std::string(80, '='));
    EXPECT_EQ(rig.console.screen().cursorRow, 8);
    EXPECT_EQ(rig.console.screen().cursorColumn, 1);
}

TEST(ConsoleScreen, ClearScreenFillsWithTheBackgroundAndHomesTheCursor) {
    Rig rig;
    rig.console.moveCursor(10, 10);
    rig.console.writeText("x");
    rig.console.setColour(14, 4);
    rig.console.clearScreen();
    const auto& screen = rig.console.screen();
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column)
            ASSERT_EQ(screen.at(row, column), (Cell{' ', 14, 4})) << row << "," << column;
    EXPECT_EQ(screen.cursorRow, 1);
    EXPECT_EQ(screen.cursorColumn, 1);
}

TEST(ConsoleScreen, CursorVisibilityFollowsMoveCursor) {
    Rig rig;
    rig.console.moveCursor(18, 28, false);
    EXPECT_FALSE(rig.console.screen().cursorVisible);
    rig.console.moveCursor(1, 1, true);
    EXPECT_TRUE(rig.console.screen().cursorVisible);
}

TEST(ConsoleScreen, PositionsAndColoursOutsideTheScreenFail) {
    struct Case {
        int row, column;
    };
    for (Case c : {Case{0, 1}, Case{26, 1}, Case{1, 0}, Case{1, 81}, Case{-3, 5}}) {
        Rig rig;
        try {
            rig.console.moveCursor(c.row, c.column);
            ADD_FAILURE() << c.row << "," << c.column << " was accepted";
        } catch (const RuntimeFailure& failure) {
            EXPECT_EQ(failure.operation(), "moveCursor");
            EXPECT_NE(failure.systemError().find("off the screen"), std::string::npos);
        }
    }
    Rig rig;
    EXPECT_THROW(rig.console.setColour(32, 0), RuntimeFailure);
    EXPECT_THROW(rig.console.setColour(0, 8), RuntimeFailure);
    EXPECT_EQ(rig.console.foreground(), 7);
}

// Whatever is drawn reaches the terminal before a tone sounds.
TEST(ConsoleScreen, DrawingIsPresentedBeforeEachTone) {
    struct WatchingSpeaker : console::Speaker {
        ScriptedTerminal* terminal;
        std::vector<long> cellsSentAtTone;
        void play(double, double) override { cellsSentAtTone.push_back(terminal->cellsSent); }
    };
    ScriptedTerminal terminal;
    WatchingSpeaker speaker;
    speaker.terminal = &terminal;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner);
    console.moveCursor(3, 3);
    console.writeText("PAINT");
    console.tone(854, 0.05);
    console.writeText("ab");
    console.tone(1854, 0.05);
    EXPECT_EQ(speaker.cellsSentAtTone, (std::vector<long>{5, 7}));
}

TEST(ConsoleTone, TonesAreRecordedInOrder) {
    Rig rig;
    rig.console.tone(300, 1);
    rig.console.tone(854, 0.05);
    EXPECT_EQ(rig.speaker.tones, (std::vector<Tone>{{300, 1}, {854, 0.05}}));
}

// ------------------------------------------------------------------ line input

struct LineCase {
    const char* name;
    std::string typed;  // \r is Enter, \b Backspace
    std::string answer;
    int redos;
    std::string echo;  // row 10 from column 1 after the input, trailing blanks cut
};

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST(ConsoleReadLine, TypedInputGivesAnswerEchoAndRedo) {
    const LineCase cases[] = {
        {"plain", "hello\r", "hello", 0, "Name? hello"},
        {"leading blanks and tabs go", "  \t hi there  \r", "hi there", 0, "Name?     hi there"},
        {"trailing spaces go", "abc   \r", "abc", 0, "Name? abc"},
        {"quotes keep commas and spaces", "\" a, b \"\r", " a, b ", 0, "Name? \" a, b \""},
        {"unclosed quote runs to the end", "\"abc\r", "abc", 0, "Name? \"abc"},
        {"quote after blanks", "  \"x\"  \r", "x", 0, "Name?   \"x\""},
        {"enter alone", "\r", "", 0, "Name?"},
        {"backspace edits", "abx\b\bc\r", "ac", 0, "Name? ac"},
        {"backspace on nothing", "\b\bok\r", "ok", 0, "Name? ok"},
        {"comma asks again", "a,b\rok\r", "ok", 1, ""},
        {"trailing comma asks again", "abc,\rok\r", "ok", 1, ""},
        {"text after quotes asks again", "\"abc\" x\ry\r", "y", 1, ""},
        {"quote inside text is text", "ab\"c\r", "ab\"c", 0, "Name? ab\"c"},
        {"a tab is a blank, in the answer as on the screen", "\tls\t-l\t\r", "ls -l", 0, "Name?  ls -l"},
        {"a tab inside quotes too", "\"a\tb\"\r", "a b", 0, "Name? \"a b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.terminal.type(c.typed);
        rig.console.setColour(15, 1);
        rig.console.moveCursor(10, 1);
        EXPECT_EQ(rig.console.readLine("Name"), c.answer);
        const auto& screen = rig.console.screen();
        int redoRows = 0;
        for (int row = 10; row <= 25; ++row)
            if (trimmed(rowText(screen, row)) == "Redo from start") ++redoRows;
        EXPECT_EQ(redoRows, c.redos);
        if (c.redos == 0) {
            EXPECT_EQ(trimmed(rowText(screen, 10)), c.echo);
        }
        // After Enter the cursor is at column 1 of the row below the answer.
        EXPECT_EQ(screen.cursorRow, 11 + 2 * c.redos);
        EXPECT_EQ(screen.cursorColumn, 1);
    }
}

// A line holds 255 characters: the rest are not taken, nor echoed. A line
// that passes column 80 on the last row scrolls the screen, and Backspace
// still erases what it erases from the answer.
TEST(ConsoleReadLine, LongLinesStopAt255AndEraseWhereTheyWereEchoed) {
    // Typed as the line input waits, one key at a time: more than the
    // keyboard buffer holds.
    auto typeWhileWaiting = [](Rig& rig, const std::string& text) {
        for (char c : text) rig.terminal.keyAt(std::numeric_limits<std::uint64_t>::max(), charKey(c));
    };
    {
        SCOPED_TRACE("the limit");
        Rig rig;
        typeWhileWaiting(rig, std::string(256, 'x') + "y\r");
        rig.console.moveCursor(1, 1);
        EXPECT_EQ(rig.console.readLine("Name"), std::string(255, 'x'));
        std::string echoed;
        for (int row = 1; row <= 5; ++row) echoed += rowText(rig.console.screen(), row);
        EXPECT_EQ(trimmed(echoed), "Name? " + std::string(255, 'x'));
    }
    {
        SCOPED_TRACE("on the last row");
        Rig rig;
        // 74 characters from column 7 reach column 80; "bcd" wraps to a new
        // last row, and four Backspaces go back over the row's start to take
        // the last "a" too.
        typeWhileWaiting(rig, std::string(74, 'a') + "bcd\b\b\b\bz\r");
        rig.console.moveCursor(25, 1);
        std::string answer = rig.console.readLine("Name");
        EXPECT_EQ(answer, std::string(73, 'a') + "z");
        const auto& screen = rig.console.screen();
        // The prompt's row scrolled up once, for the wrap.
        EXPECT_EQ(rowText(screen, 24), "Name? " + answer);
        EXPECT_EQ(trimmed(rowText(screen, 25)), "");
        EXPECT_EQ(screen.cursorRow, 25);
    }
}

TEST(ConsoleReadLine, RedoIsWrittenOnItsOwnLineAndThePromptRepeats) {
    Rig rig;
    rig.terminal.type("a,b\rfine\r");
    rig.console.moveCursor(5, 1);
    EXPECT_EQ(rig.console.readLine("Title"), "fine");
    const auto& screen = rig.console.screen();
    EXPECT_EQ(trimmed(rowText(screen, 5)), "Title? a,b");
    EXPECT_EQ(trimmed(rowText(screen, 6)), "Redo from start");
    EXPECT_EQ(trimmed(rowText(screen, 7)), "Title? fine");
}

TEST(ConsoleReadLine, EchoIsInTheCurrentColoursRightAfterThePrompt) {
    Rig rig;
    rig.terminal.type("ab\r");
    rig.console.setColour(14, 0);
    rig.console.moveCursor(20, 27);
    rig.console.writeText(" <Y/N>");
    EXPECT_EQ(rig.console.readLine(""), "ab");
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rowText(screen, 20, 27, 36), " <Y/N>? ab");
    EXPECT_EQ(screen.at(20, 35), (Cell{'a', 14, 0}));
}

TEST(ConsoleReadLine, ExtendedKeysDoNothingInsideALine) {
    Rig rig;
    rig.terminal.type("a");
    rig.terminal.press(functionKey(5));
    rig.terminal.press(extendedKey(71, 71, console::kGreyKey));  // Home
    rig.terminal.type("b\r");
    EXPECT_EQ(rig.console.readLine(""), "ab");
}

// ------------------------------------------------------------------ key traps

// A console with the arrow traps of the menu bound to handlers that log.
struct TrapRig : Rig {
    std::vector<std::string> log;
    TrapRig() {
        bind(14, "down");
        bind(11, "up");
        bind(1, "f1");
        console.defineTrapKey(16, 128, 72);
        bind(16, "grey up");
        console.defineTrapKey(20, 0, 82);
        bind(20, "insert");
        console.defineTrapKey(22, 128, 82);
        bind(22, "grey insert");
        bind(26, "home");
        bind(29, "page down");
    }
    void bind(int key, std::string name) {
        console.trapKey(key, [this, name] { log.push_back(name); });
        console.enableKeyTrap(key);
    }
};

TEST(ConsoleTraps, AHandlerRunsAtTheStepBoundaryWhereItsKeyArrives) {
    TrapRig rig;
    rig.console.trapKey(14, [&] { rig.console.writeText("H"); });
    rig.console.moveCursor(1, 1);
    std::uint64_t now = rig.console.stepCount();
    rig.terminal.keyAt(now + 3, keypadDown());
    for (int i = 0; i < 5; ++i) rig.console.writeText("A");
    EXPECT_EQ(rowText(rig.console.screen(), 1, 1, 6), "AAHAAA");
}

TEST(ConsoleTraps, NoHandlerRunsInsideAPoll) {
    TrapRig rig;
    // Two presses in one read: the boundary takes and serves the first; the
    // poll takes the second, which waits for the next boundary.
    rig.terminal.press(keypadDown());
    rig.terminal.press(keypadDown());
    EXPECT_EQ(rig.console.pollKey(), "");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
    rig.console.writeText("x");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down", "down"}));
}

TEST(ConsoleTraps, PressesDuringALineInputAreServedOnceAfterIt) {
    TrapRig rig;
    rig.terminal.type("a");
    rig.terminal.press(keypadDown());
    rig.terminal.type("b");
    rig.terminal.press(keypadDown());
    rig.terminal.press(functionKey(1));
    rig.terminal.type("c\r");
    EXPECT_EQ(rig.console.readLine(""), "abc");
    EXPECT_TRUE(rig.log.empty());
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"f1", "down"}));
}

TEST(ConsoleTraps, KeysNotEnabledReachTheBuffer) {
    Rig rig;
    rig.console.trapKey(14, [] { ADD_FAILURE() << "handler of a trap that is off"; });
    rig.terminal.press(keypadDown());
    rig.terminal.press(functionKey(1));
    std::string first = rig.console.pollKey();
    std::string second = rig.console.pollKey();
    EXPECT_EQ(first, std::string("\0P", 2));
    EXPECT_EQ(second, std::string("\0;", 2));
}

TEST(ConsoleTraps, UserKeysMatchTheExactShiftByte) {
    struct Case {
        const char* name;
        Key key;
        std::string handler;  // empty: the key reaches the buffer
    };
    const Case cases[] = {
        {"insert", insertKey(0), "insert"},
        {"grey insert", insertKey(console::kGreyKey), "grey insert"},
        {"ctrl grey insert", insertKey(console::kGreyKey | console::kCtrlKey), ""},
        {"shift insert", insertKey(console::kShiftKey), ""},
        {"alt insert", insertKey(console::kAltKey), ""},
        {"grey up", greyUp(), "grey up"},
        {"keypad up", keypadUp(), "up"},
        {"shift keypad up", extendedKey(72, 72, console::kShiftKey), "up"},
        {"ctrl keypad up", extendedKey(141, 72, console::kCtrlKey), "up"},
        {"shift grey up", extendedKey(72, 72, console::kGreyKey | console::kShiftKey), ""},
        {"shift F1", extendedKey(84, 59, console::kShiftKey), "f1"},
        {"F2", functionKey(2), ""},
        {"home", extendedKey(71, 71, console::kGreyKey), "home"},
        {"keypad home", extendedKey(71, 71), "home"},
        {"ctrl home", extendedKey(119, 71, console::kGreyKey | console::kCtrlKey), "home"},
        {"shift page down", extendedKey(81, 81, console::kGreyKey | console::kShiftKey), "page down"},
        {"end, not enabled", extendedKey(79, 79, console::kGreyKey), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrapRig rig;
        rig.terminal.press(c.key);
        std::string polled = rig.console.pollKey();
        if (c.handler.empty()) {
            EXPECT_TRUE(rig.log.empty());
            EXPECT_EQ(polled, c.key.text);
        } else {
            EXPECT_EQ(rig.log, (std::vector<std::string>{c.handler}));
            EXPECT_EQ(polled, "");
        }
    }
}

TEST(ConsoleTraps, AHandlersOwnKeyAndAllArrowsAreHeldWhileAnArrowHandlerRuns) {
    TrapRig rig;
    int depth = 0, deepest = 0;
    rig.console.trapKey(14, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        rig.log.push_back("down");
        // The handler does some steps while more keys arrive.
        std::uint64_t now = rig.console.stepCount();
        if (rig.log.size() == 1) {
            rig.terminal.keyAt(now + 1, keypadDown());
            rig.terminal.keyAt(now + 1, keypadUp());
            rig.terminal.keyAt(now + 1, greyUp());
            rig.terminal.keyAt(now + 1, insertKey(0));
            rig.terminal.keyAt(now + 1, extendedKey(71, 71, console::kGreyKey));
        }
        for (int i = 0; i < 6; ++i) rig.console.writeText("");
        rig.log.push_back("down done");
        --depth;
    });
    rig.terminal.press(keypadDown());
    for (int i = 0; i < 30; ++i) rig.console.writeText("");
    EXPECT_EQ(deepest, 1);
    // Insert is not an arrow and runs inside the Down handler; the held arrows
    // and Home, which moves as they do, run after it, each once and one at a
    // time.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down", "insert", "down done", "grey up", "home", "up", "down",
                                                 "down done"}));
}

TEST(ConsoleTraps, HeldTrapsAreRememberedAndServedWhenReleased) {
    TrapRig rig;
    rig.console.holdKeyTraps(true);
    rig.terminal.press(keypadDown());
    rig.terminal.press(keypadDown());
    for (int i = 0; i < 5; ++i) rig.console.countedPass(std::chrono::microseconds(333));
    EXPECT_TRUE(rig.log.empty());
    rig.console.holdKeyTraps(false);
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
}

TEST(ConsoleTraps, AKeyIsReleasedWhenItsHandlerUnwinds) {
    TrapRig rig;
    struct Unwind {};
    int runs = 0;
    rig.console.trapKey(14, [&] {
        ++runs;
        throw Unwind{};
    });
    rig.terminal.press(keypadDown());
    EXPECT_THROW(rig.console.writeText(""), Unwind);
    rig.terminal.press(keypadDown());
    EXPECT_THROW(rig.console.writeText(""), Unwind);
    EXPECT_EQ(runs, 2);
}

TEST(ConsoleTraps, ResetSwitchesEveryTrapOffAndForgetsPresses) {
    TrapRig rig;
    rig.console.holdKeyTraps(true);
    rig.terminal.press(keypadDown());
    rig.console.writeText("");
    rig.console.resetKeyTraps();
    rig.console.holdKeyTraps(false);
    rig.terminal.press(insertKey(0));
    EXPECT_EQ(rig.console.pollKey(), std::string("\0R", 2));
    EXPECT_TRUE(rig.log.empty());
}

// ------------------------------------------------------------------ files

std::vector<console::TextLine> readAll(Rig& rig, const std::string& name) {
    std::vector<console::TextLine> lines;
    rig.console.openFile(name, FileMode::Read);
    while (!rig.console.atEndOfFile()) lines.push_back(rig.console.readTextLine());
    rig.console.closeAllFiles();
    return lines;
}

// Each line's text, and its bytes as they stand in the file: the file's
// bytes up to code 26, cut into pieces.
TEST(ConsoleFiles, LinesEndAtCarriageReturnsLineFeedsOrBoth) {
    using Lines = std::vector<console::TextLine>;
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const std::string longLine(100000, 'q');
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {{"a", "a\r\n"}, {"b", "b\r\n"}}},
        {"LF", "a\nb\n", {{"a", "a\n"}, {"b", "b\n"}}},
        {"CR alone", "a\rb\r", {{"a", "a\r"}, {"b", "b\r"}}},
        {"mixed", "a\nb\r\nc\rd", {{"a", "a\n"}, {"b", "b\r\n"}, {"c", "c\r"}, {"d", "d"}}},
        {"LF CR is two line ends", "a\n\rb", {{"a", "a\n"}, {"", "\r"}, {"b", "b"}}},
        {"CR CR LF", "a\r\r\n", {{"a", "a\r"}, {"", "\r\n"}}},
        {"last line without end", "a\r\nb", {{"a", "a\r\n"}, {"b", "b"}}},
        {"NUL is dropped from the text only", std::string("a\0b\n\0", 6), {{"ab", std::string("a\0b\n", 4)}, {"", std::string(2, '\0')}}},
        {"26 ends the file", "a\r\n\x1a", {{"a", "a\r\n"}}},
        {"26 in a line", "a\nbc\x1axyz\n", {{"a", "a\n"}, {"bc", "bc"}}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\n\rx\n", {{"", "\r\n"}, {"", "\n"}, {"", "\r"}, {"x", "x\n"}}},
        {"long line", longLine + "\nz", {{longLine, longLine + "\n"}, {"z", "z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("lines.txt", c.bytes);
        EXPECT_EQ(readAll(rig, "lines.txt"), c.lines);
        rig.console.openFile("lines.txt", FileMode::Read);
        if (!rig.console.atEndOfFile()) {
            EXPECT_EQ(rig.console.readFileLine(), c.lines.front().text);
        }
        rig.console.closeAllFiles();
    }
}

TEST(ConsoleFiles, WrittenLinesEndInCarriageReturnAndLineFeed) {
    Rig rig;
    rig.console.openFile("out.txt", FileMode::Write);
    rig.console.writeFileLine("CLS");
    rig.console.writeFileLine("");
    rig.console.writeFileLine("\x80\xff");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("out.txt"), "CLS\r\n\r\n\x80\xff\r\n");
    // Write mode empties the file; append mode adds, and creates when missing.
    rig.console.openFile("out.txt", FileMode::Write);
    rig.console.writeFileLine("one");
    rig.console.closeAllFiles();
    rig.console.openFile("out.txt", FileMode::Append);
    rig.console.writeFileLine("two");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("out.txt"), "one\r\ntwo\r\n");
    rig.console.openFile("new.txt", FileMode::Append);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("new.txt"), "");
}

TEST(ConsoleFiles, NamesIgnoreCaseAndTheDrivePrefixNamesTheDirectory) {
    Rig rig;
    rig.dir.write("MENU.DAT", "Shell,sh\r\n");
    EXPECT_EQ(readAll(rig, "menu.dat"), (std::vector<console::TextLine>{{"Shell,sh", "Shell,sh\r\n"}}));
    EXPECT_TRUE(rig.console.fileExists("Menu.Dat"));

    rig.dir.write("autoexe.bat", "old\r\n");
    rig.console.openFile("C:AUTOEXE.BAT", FileMode::Write);
    rig.console.writeFileLine("CLS");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("autoexe.bat"), "CLS\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MENU.DAT", "autoexe.bat"}));

    // A missing file is created under the name given, drive prefix removed.
    rig.console.openFile("c:NEW.BAT", FileMode::Write);
    rig.console.closeAllFiles();
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "NEW.BAT"));
}

// Each failure comes back as the exception with its operation, the file
// name as given and the system's reason.
TEST(ConsoleFiles, FailuresCarryTheirCause) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> prepare;  // returns nothing; may skip by leaving no file
        std::function<void(console::Console&)> act;
        std::string operation;
        std::string reason;
    };
    auto openRead = [](console::Console& c) { c.openFile("menu.dat", FileMode::Read); };
    auto openWrite = [](console::Console& c) { c.openFile("menu.dat", FileMode::Write); };
    const Case cases[] = {
        {"missing file to read", [](TempDir&) {}, openRead, "openFile", "No such file or directory"},
        {"a directory in the way", [](TempDir& d) { std::filesystem::create_directory(d.path() / "menu.dat"); },
         openRead, "openFile", "Is a directory"},
        {"a directory in the way of a write",
         [](TempDir& d) { std::filesystem::create_directory(d.path() / "menu.dat"); }, openWrite, "openFile",
         "Is a directory"},
        {"a full disk",
         [](TempDir&) {},
         [](console::Console& c) {
             c.openFile("menu.dat", FileMode::Write);
             c.writeFileLine("x");
             FileSizeLimit full(0);
             c.closeAllFiles();
         },
         "closeAllFiles", "File too large"},
        {"a full disk during a long write",
         [](TempDir&) {},
         [](console::Console& c) {
             c.openFile("menu.dat", FileMode::Write);
             FileSizeLimit full(1000);
             for (int i = 0; i < 10000; ++i) c.writeFileLine(std::string(100, 'x'));
         },
         "writeFileLine", "File too large"},
        // Files that could block an open or a read, or never end, are
        // refused before they are opened.
        {"a FIFO to read", [](TempDir& d) { ::mkfifo((d.path() / "menu.dat").c_str(), 0600); }, openRead,
         "openFile", "it is a FIFO"},
        {"a FIFO to write", [](TempDir& d) { ::mkfifo((d.path() / "menu.dat").c_str(), 0600); }, openWrite,
         "openFile", "it is a FIFO"},
        {"a device without end",
         [](TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.path() / "menu.dat"); }, openRead,
         "openFile", "it is a device"},
        {"a path through a file",
         [](TempDir& d) { d.write("sub", ""); },
         [](console::Console& c) { c.openFile("sub/menu.dat", FileMode::Append); }, "openFile", "Not a directory"},
        {"reading with no file open", [](TempDir&) {}, [](console::Console& c) { c.readFileLine(); },
         "readFileLine", "no file is open for this"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig.dir);
        try {
            c.act(rig.console);
            ADD_FAILURE() << "no failure";
        } catch (const RuntimeFailure& failure) {
            EXPECT_EQ(failure.operation(), c.operation);
            EXPECT_EQ(failure.systemError(), c.reason);
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos);
        }
        // The layer stays usable: the next file opens.
        rig.console.closeAllFiles();
        rig.console.openFile("other.txt", FileMode::Write);
        rig.console.closeAllFiles();
    }
}

TEST(ConsoleFiles, AFileThatMayNotBeWrittenFailsWithPermissionDenied) {
    Rig rig;
    std::filesystem::path target;
    if (::geteuid() != 0) {
        rig.dir.write("menu.dat", "x\r\n");
        std::filesystem::permissions(rig.dir.path() / "menu.dat", std::filesystem::perms::owner_read);
    } else {
        // Rights do not stop the superuser; a kernel file that no one may
        // write does.
        if (::access("/sys/kernel/notes", F_OK) != 0) GTEST_SKIP() << "no file that refuses the superuser";
        std::filesystem::create_symlink("/sys/kernel/notes", rig.dir.path() / "menu.dat");
    }
    try {
        rig.console.openFile("MENU.DAT", FileMode::Write);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(failure.fileName(), "MENU.DAT");
        EXPECT_EQ(failure.systemError(), "Permission denied");
    }
}

// A restart or a recovery unwinds past an open file; the next closeAllFiles
// puts out what was written and closes it, and files open again after.
TEST(ConsoleFiles, AFileLeftOpenByAnUnwindIsClosedByTheNextCloseAllFiles) {
    Rig rig;
    struct Unwind {};
    try {
        rig.console.openFile("C:AUTOEXE.BAT", FileMode::Write);
        rig.console.writeFileLine("CLS");
        throw Unwind{};
    } catch (const Unwind&) {
    }
    EXPECT_THROW(rig.console.openFile("menu.dat", FileMode::Append), RuntimeFailure);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n");
    rig.console.openFile("menu.dat", FileMode::Append);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("menu.dat"), "");
}

// ------------------------------------------------------------------ commands

TEST(ConsoleCommands, ACommandRunsWithTheTerminalHandedOver) {
    Rig rig;
    int releasesSeen = -1;
    rig.runner.action = [&](const std::string&) { releasesSeen = rig.terminal.releases - rig.terminal.reclaims; };
    rig.console.moveCursor(1, 1);
    rig.console.writeText("before");
    rig.console.runCommand("korvscrn");
    EXPECT_EQ(rig.runner.commands, (std::vector<std::string>{"korvscrn"}));
    EXPECT_EQ(releasesSeen, 1);
    EXPECT_EQ(rig.terminal.reclaims, 1);
    EXPECT_EQ(rig.terminal.cellsSent, 6);
}

TEST(ConsoleCommands, AnInterpreterThatCannotStartIsAFailureAndTheTerminalComesBack) {
    Rig rig;
    rig.runner.action = [](const std::string&) { throw RuntimeFailure("runCommand", "/bin/sh", "No such file"); };
    EXPECT_THROW(rig.console.runCommand("korvscrn"), RuntimeFailure);
    EXPECT_EQ(rig.terminal.reclaims, 1);
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

TEST(ConsoleTraps, HoldsNestAndAHoldWithoutServingLeavesNoGap) {
    TrapRig rig;
    {
        console::Console::TrapHold outer(rig.console);
        rig.terminal.press(keypadDown());
        {
            console::Console::TrapHold inner(rig.console);
            rig.console.writeText("");
        }
        rig.console.writeText("");
        EXPECT_TRUE(rig.log.empty());  // the outer hold still stands
    }
    // The next hold starts without serving: the press waits for its end.
    {
        console::Console::TrapHold next(rig.console, false);
        rig.console.writeText("");
        EXPECT_TRUE(rig.log.empty());
    }
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
}

}  // namespace
}  // namespace korv::testing

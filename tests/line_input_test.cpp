// The line input: typed keys give the answer, its echo and the redo.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;

struct LineCase {
    const char* name;
    std::string typed;  // \r is Enter, \b Backspace
    std::string answer;
    int redos;
    std::string echo;  // row 10 from column 1 after the input, trailing blanks cut
    console::AnswerRule rule = console::AnswerRule::Plain;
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
        {"for a file, a quoted comma asks again", "\"a,b\"\rok\r", "ok", 1, "", console::AnswerRule::NoComma},
        {"for a file, a comma asks again", "a,b\rok\r", "ok", 1, "", console::AnswerRule::NoComma},
        {"for a file, quotes still keep blanks", "\" a b \"\r", " a b ", 0, "Name? \" a b \"",
         console::AnswerRule::NoComma},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.terminal.type(c.typed);
        rig.console.setColour(15, 1);
        rig.console.moveCursor(10, 1);
        EXPECT_EQ(rig.console.readLine("Name", c.rule), c.answer);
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

// Esc on an empty line leaves a question that may be left, and does
// nothing at one that may not; with text typed it clears the text first.
TEST(ConsoleReadLine, EscOnAnEmptyLineLeavesAQuestionThatMayBeLeft) {
    struct Case {
        const char* name;
        std::string keys;
        bool mayLeave;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"Esc at once", "\x1b", true, std::nullopt},
        {"text, Esc, Esc", "ab\x1b\x1b", true, std::nullopt},
        {"text, Esc, new text", "ab\x1b" "cd\r", true, "cd"},
        {"Esc where it may not leave", "\x1b" "ef\r", false, "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.terminal.type(c.keys);
        rig.console.moveCursor(5, 10);
        std::optional<std::string> answer =
            c.mayLeave ? rig.console.readAnswer("Title") : std::optional(rig.console.readLine("Title"));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(rig.console.screen().cursorRow, 6);
        EXPECT_EQ(rig.console.screen().cursorColumn, 1);
    }
}

// A question that may be left asks again on its own row: "Redo from start"
// where the answer was, until the next key; nothing scrolls, and the rows
// below stay as they were.
TEST(ConsoleReadLine, AnAnswerThatIsNoneIsAskedAgainOnItsRow) {
    Rig rig;
    rig.console.moveCursor(25, 1);
    rig.console.writeText("the bottom row");
    rig.console.moveCursor(24, 28);
    rig.terminal.type("a,b\r");
    std::vector<std::string> atWaits;
    rig.terminal.onWait = [&] {
        atWaits.push_back(rowText(rig.console.screen(), 24, 28, 59));
        if (atWaits.size() == 1) rig.terminal.type("c\r");
    };
    EXPECT_EQ(rig.console.readAnswer("Next Command", console::AnswerRule::NoComma), "c");
    ASSERT_EQ(atWaits.size(), 1u);
    EXPECT_EQ(atWaits[0], "Next Command? Redo from start   ");
    EXPECT_EQ(rowText(rig.console.screen(), 24, 28, 59), "Next Command? c                 ");
    EXPECT_EQ(rowText(rig.console.screen(), 25, 1, 14), "the bottom row");
}

TEST(ConsoleReadLine, ExtendedKeysDoNothingInsideALine) {
    Rig rig;
    rig.terminal.type("a");
    rig.terminal.press(functionKey(5));
    rig.terminal.press(extendedKey(71, 71, console::kGreyKey));  // Home
    rig.terminal.type("b\r");
    EXPECT_EQ(rig.console.readLine(""), "ab");
}

// The editor alone, fed key by key: what each key does to the line.
TEST(LineEditor, EachKeyEditsTheLineWithoutAScreen) {
    using Kind = console::LineEditor::Edit::Kind;
    struct Step {
        std::string key;
        Kind kind;
        std::size_t erased;
        std::string line;  // afterwards
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"typing and Backspace",
         {{"a", Kind::Typed, 0, "a"}, {"b", Kind::Typed, 0, "ab"}, {"\b", Kind::Erased, 1, "a"},
          {"\r", Kind::Entered, 0, "a"}}},
        {"Esc takes the whole line, then leaves", {{"x", Kind::Typed, 0, "x"}, {"y", Kind::Typed, 0, "xy"},
                                                   {"\x1b", Kind::Erased, 2, ""}, {"\x1b", Kind::Left, 0, ""}}},
        {"Backspace on nothing", {{"\b", Kind::None, 0, ""}}},
        {"a Tab is a blank", {{"\t", Kind::Typed, 0, " "}}},
        {"control characters and extended keys do nothing",
         {{"\x01", Kind::None, 0, ""}, {std::string("\0;", 2), Kind::None, 0, ""}, {"", Kind::None, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console::LineEditor editor;
        for (const Step& step : c.steps) {
            console::LineEditor::Edit edit = editor.feed(step.key);
            EXPECT_EQ(edit.kind, step.kind);
            EXPECT_EQ(edit.erased, step.erased);
            if (step.kind == Kind::Typed) {
                EXPECT_EQ(edit.typed, step.line.back());
            }
            EXPECT_EQ(editor.line(), step.line);
        }
    }
    console::LineEditor full;
    for (int i = 0; i < 255; ++i) full.feed("z");
    EXPECT_EQ(full.feed("z").kind, Kind::None);
    EXPECT_EQ(full.line(), std::string(255, 'z'));
}

}  // namespace
}  // namespace korv::testing

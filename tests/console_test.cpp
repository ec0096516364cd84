// The console core through scripted devices: screen writes, tones and
// commands, as the system's code meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::RuntimeFailure;

// Four characters from column 78 put a, b and c in columns 78 to 80 and d in column 1 of row 3,
// which leaves the cursor at row 3, column 2.
TEST(ConsoleScreen, WritesInCurrentColoursAndWrapsPastColumn80) {
    Rig rig;
    rig.console.setColour(30, 1);
    rig.console.moveCursor(2, 78);
    rig.console.writeText("abcd");
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rowText(screen, 2, 78, 80), "abc");
    EXPECT_EQ(rowText(screen, 3, 1, 1), "d");
    // Comparing the whole cell checks the colours too, here in the last column before the wrap.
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
    // The text fills row 7 up to column 80. A wrap counted on top of the line end would leave the
    // cursor on row 9.
    rig.console.writeLine(std::string(80, '='));
    EXPECT_EQ(rig.console.screen().cursorRow, 8);
    EXPECT_EQ(rig.console.screen().cursorColumn, 1);
}

TEST(ConsoleScreen, ClearScreenFillsWithTheBackgroundAndHomesTheCursor) {
    Rig rig;
    rig.console.moveCursor(10, 10);
    rig.console.writeText("x");
    // The colours change after the x is written, so a clear that skipped cells or kept their old
    // colours would fail the loop below.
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
    // Each case breaks one bound: rows 0, -3 and 26, columns 0 and 81. A fresh rig per case keeps
    // one refusal from affecting the next.
    for (Case c : {Case{0, 1}, Case{26, 1}, Case{1, 0}, Case{1, 81}, Case{-3, 5}}) {
        Rig rig;
        try {
            rig.console.moveCursor(c.row, c.column);
            // Reached only when moveCursor did not throw.
            ADD_FAILURE() << c.row << "," << c.column << " was accepted";
        } catch (const RuntimeFailure& failure) {
            EXPECT_EQ(failure.operation(), "moveCursor");
            EXPECT_NE(failure.systemError().find("off the screen"), std::string::npos);
        }
    }
    Rig rig;
    EXPECT_THROW(rig.console.setColour(32, 0), RuntimeFailure);
    // The foreground 0 is acceptable here and only the background is refused. The foreground still
    // being 7 afterwards shows that a refused call applies neither half.
    EXPECT_THROW(rig.console.setColour(0, 8), RuntimeFailure);
    EXPECT_EQ(rig.console.foreground(), 7);
}

// Whatever is drawn reaches the terminal before a tone sounds.
TEST(ConsoleScreen, DrawingIsPresentedBeforeEachTone) {
    // Notes how many cells the terminal had received at the moment each tone starts, which a check
    // after the run could not tell.
    struct WatchingSpeaker : console::Speaker {
        ScriptedTerminal* terminal;
        std::vector<long> cellsSentAtTone;
        void play(double, double) override { cellsSentAtTone.push_back(terminal->cellsSent); }
    };
    ScriptedTerminal terminal;
    WatchingSpeaker speaker;
    // The speaker does not own the terminal, and the pointer has no default, so it must be set
    // before the first tone.
    speaker.terminal = &terminal;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner);
    console.moveCursor(3, 3);
    console.writeText("PAINT");
    console.tone(854, 0.05);
    console.writeText("ab");
    console.tone(1854, 0.05);
    // The count is cumulative: 5 cells for PAINT, then 2 more for ab make 7. A late flush would
    // give a smaller number, a full redraw a larger one.
    EXPECT_EQ(speaker.cellsSentAtTone, (std::vector<long>{5, 7}));
}

TEST(ConsoleTone, TonesAreRecordedInOrder) {
    Rig rig;
    rig.console.tone(300, 1);
    rig.console.tone(854, 0.05);
    EXPECT_EQ(rig.speaker.tones, (std::vector<Tone>{{300, 1}, {854, 0.05}}));
}

// ------------------------------------------------------------------ commands

TEST(ConsoleCommands, ACommandRunsWithTheTerminalHandedOver) {
    Rig rig;
    // Stays -1 if the action is never called, so that case cannot pass for a balanced count of 0.
    int releasesSeen = -1;
    // Called while the command runs: a difference of 1 means the terminal has been released and
    // not yet taken back.
    rig.runner.action = [&](const std::string&) { releasesSeen = rig.terminal.releases - rig.terminal.reclaims; };
    rig.console.moveCursor(1, 1);
    rig.console.writeText("before");
    rig.console.runCommand("korvscrn");
    EXPECT_EQ(rig.runner.commands, (std::vector<std::string>{"korvscrn"}));
    EXPECT_EQ(releasesSeen, 1);
    EXPECT_EQ(rig.terminal.reclaims, 1);
    // The six letters of "before" are sent once; handing the terminal over and back does not send
    // them again.
    EXPECT_EQ(rig.terminal.cellsSent, 6);
}

// A terminal that lost its picture gets the screen program's backdrop again,
// and over it every cell written since a command last ran.
TEST(ConsoleCommands, ALostScreenRunsTheScreenProgramAndDrawsTheOwnCellsAgain) {
    // With an empty program name no extra command is run, but the cells are still redrawn.
    for (std::string program : {"korvscrn", ""}) {
        SCOPED_TRACE("screen program \"" + program + "\"");
        TempDir dir;
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        console::Console console(terminal, speaker, runner,
                                 console::ConsoleSettings{.directory = dir.path(), .screenProgram = program});
        console.moveCursor(1, 1);
        console.writeText("before");
        console.runCommand("paint");
        console.moveCursor(5, 5);
        console.writeText("own");
        // Sends "own" before the count is taken, so that the difference below holds only the
        // redraw.
        console.flush();
        long sent = terminal.cellsSent;
        terminal.screenLost = true;
        // The empty text adds no cell of its own; the call only gives the console an occasion to
        // find the screen lost.
        console.writeText("");
        std::vector<std::string> expected{"paint"};
        if (!program.empty()) expected.push_back(program);
        EXPECT_EQ(runner.commands, expected);
        EXPECT_EQ(terminal.cellsSent - sent, 3) << "only the cells written since the command";
        // The run of the screen program must also give the terminal back.
        EXPECT_EQ(terminal.releases, terminal.reclaims);
    }
}

TEST(ConsoleCommands, AnInterpreterThatCannotStartIsAFailureAndTheTerminalComesBack) {
    Rig rig;
    // The exception leaves the runner while the terminal is released, so the reclaim has to happen
    // on the failure path as well.
    rig.runner.action = [](const std::string&) { throw RuntimeFailure(console::FailureCause::StartCommand, "runCommand", "/bin/sh", "No such file"); };
    EXPECT_THROW(rig.console.runCommand("korvscrn"), RuntimeFailure);
    EXPECT_EQ(rig.terminal.reclaims, 1);
}

}  // namespace
}  // namespace korv::testing

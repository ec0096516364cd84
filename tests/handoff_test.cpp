// Enter and Esc: the bytes of the hand-off batch file, the parameter prompt
// as the user sees it, the tones, the cleared screen and the exit status; and
// a hand-off file that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "console/key_decoder.h"
#include "control/control.h"
#include "launch/launch.h"
#include "screen/screen.h"
#include "support/design.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::RuntimeFailure;
namespace fs = std::filesystem;

const std::string kEnterHint = "echo Type X to Return to Main Menu\r\n";
const std::string kEscFile = "cls\r\necho Type X to return to Main Menu\r\n";

// Keeps a copy of the screen as last sent to the user: after a prompt, the
// prompt with the typed answer, since the final clearing is not sent before
// the process ends.
struct CopyingTerminal : ScriptedTerminal {
    std::optional<console::ScreenModel> lastSent;
    void present(const console::ScreenModel& screen, std::span<const console::CellIndex> written) override {
        ScriptedTerminal::present(screen, written);
        lastSent = screen;
    }
};

struct HandOffRig : DeviceRig<CopyingTerminal> {
    SystemState state;

    // Entry 1 of a one-entry menu, or an empty menu when `fields` is empty;
    // the title is filled to 12 as the grid leaves it.
    explicit HandOffRig(std::vector<std::string> fields) {
        state.menu.entryCount = fields.empty() ? 0 : 1;
        for (std::size_t f = 0; f < fields.size(); ++f) state.menu.table.field(1, static_cast<int>(f) + 1) = fields[f];
        if (!fields.empty() && fields[0].size() < design::kTitleWidth) state.menu.table.title(1).resize(design::kTitleWidth, ' ');
        state.selectedIndex = 1;
        state.selectedRow = 3;
        state.selectedColumn = 3;
        state.highlightFg = 30;
        state.highlightBg = 0;
        // Something on the screen for the hand-off to clear.
        console.moveCursor(3, 3);
        console.setColour(30, 0);
        console.writeText("ON THE MENU");
    }

    // Runs the operation to its end; the exit status, or nothing when it
    // did not end the process.
    template <typename Operation>
    std::optional<int> run(Operation operation) {
        try {
            if constexpr (std::is_invocable_v<Operation, console::Console&, SystemState&>)
                operation(console, state);
            else
                operation(console);
        } catch (const ProcessEnd& end) {
            return end.status;
        }
        return std::nullopt;
    }

    std::vector<std::string> filesInDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        return names;
    }

    void expectClearedScreen() const {
        const auto& screen = console.screen();
        for (int row = 1; row <= console::kRows; ++row)
            for (int column = 1; column <= console::kColumns; ++column)
                ASSERT_EQ(screen.at(row, column), (Cell{' ', 7, 0})) << row << "," << column;
        EXPECT_EQ(screen.cursorRow, 1);
        EXPECT_EQ(screen.cursorColumn, 1);
    }
};

struct LaunchCase {
    const char* name;
    std::vector<std::string> fields;  // title, then command lines
    std::string typed;                // at the prompt, Enter included
    std::string prompt;               // row 1 from column 1 at the prompt; "" for none
    std::string file;                 // AUTOEXE.BAT
    std::string titleAfter;           // the title in memory afterwards
};

const LaunchCase kLaunches[] = {
    {"no hyphen: no prompt", {"EDITOR", "cd /src", "vi notes.txt"}, "", "",
     "CLS\r\ncd /src\r\nvi notes.txt\r\n" + kEnterHint, "EDITOR      "},
    {"an empty field gives no line, later ones are written", {"TOOLS", "one", "", "three", "", "", "", "", "", "ten"},
     "", "", "CLS\r\none\r\nthree\r\nten\r\n" + kEnterHint, "TOOLS       "},
    {"hyphen, return marker after two commands", {"GAME-WARP", "cd games", "doom", "X"}, "-warp 3\r", "doom? -warp 3",
     "CLS\r\ncd games\r\ndoom -warp 3\r\nX\r\n" + kEnterHint, "GAME-WARP   "},
    {"hyphen, lower-case marker", {"GAME-WARP", "cd games", "doom", "x"}, "e1\r", "doom? e1",
     "CLS\r\ncd games\r\ndoom e1\r\nx\r\n" + kEnterHint, "GAME-WARP   "},
    {"hyphen, one command", {"cc-opts", "make"}, "  all  \r", "make?   all  ", "CLS\r\nmake all\r\n" + kEnterHint,
     "cc-opts     "},
    {"hyphen, nine commands: no prompt",
     {"ALL-NINE", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"}, "", "",
     "CLS\r\nc2\r\nc3\r\nc4\r\nc5\r\nc6\r\nc7\r\nc8\r\nc9\r\nc10\r\n" + kEnterHint, "ALL-NINE    "},
    {"hyphen, no commands: the title is the target", {"NOTES-"}, "abc\r", "NOTES-      ? abc", "CLS\r\n" + kEnterHint,
     "NOTES-       abc"},
    {"hyphen, field 2 a marker: the title is the target", {"BACK-", "X", "after"}, "p\r", "BACK-       ? p",
     "CLS\r\nX\r\nafter\r\n" + kEnterHint, "BACK-        p"},
    {"Enter alone at the prompt adds one space", {"RUN-", "make"}, "\r", "make? ", "CLS\r\nmake \r\n" + kEnterHint,
     "RUN-        "},
    {"\"X \" and \"XX\" are not markers", {"RUN-", "a", "X ", "XX"}, "p\r", "XX? p",
     "CLS\r\na\r\nX \r\nXX p\r\n" + kEnterHint, "RUN-        "},
    {"a comma is refused and asked again on its row", {"RUN-", "make"}, "a,b\rc\r", "make? c",
     "CLS\r\nmake c\r\n" + kEnterHint, "RUN-        "},
    {"empty menu", {}, "", "", "CLS\r\n" + kEnterHint, ""},
};

TEST(LaunchSelectedEntry, HandOffFileForEachKindOfEntry) {
    for (const LaunchCase& c : kLaunches) {
        SCOPED_TRACE(c.name);
        HandOffRig rig(c.fields);
        rig.terminal.type(c.typed);

        EXPECT_EQ(rig.run(launchSelectedEntry), 0);

        bool hyphen = !c.fields.empty() && c.fields[0].find('-') != std::string::npos;
        const std::vector<Tone> promptTone{{864, 1}};
        EXPECT_EQ(rig.speaker.tones, hyphen ? promptTone : std::vector<Tone>{});
        // Row 1 as the user last saw it before the screen was cleared.
        std::string rowOne = rig.terminal.lastSent ? rowText(*rig.terminal.lastSent, 1) : std::string(80, ' ');
        EXPECT_EQ(rowOne, c.prompt + std::string(80 - c.prompt.size(), ' '));
        if (!c.prompt.empty()) {
            const Cell& first = rig.terminal.lastSent->at(1, 1);
            EXPECT_EQ(first.fg, 0);
            EXPECT_EQ(first.bg, 7);
        }
        EXPECT_TRUE(rig.terminal.scriptDone());
        EXPECT_EQ(rig.filesInDirectory(), std::vector<std::string>{"AUTOEXE.BAT"});
        EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), c.file);
        EXPECT_EQ(rig.state.menu.table.title(1), c.titleAfter);
        rig.expectClearedScreen();
    }
}

// A restricted menu hands the typed text off as one word in single quotes,
// whatever it holds; nothing when nothing was typed.
TEST(LaunchSelectedEntry, ARestrictedMenuQuotesTheParameter) {
    const struct {
        const char* typed;
        const char* line;
    } cases[] = {
        {"notes.txt\r", "grep -n 'notes.txt'"},
        {"a b; rm -rf ~\r", "grep -n 'a b; rm -rf ~'"},
        {"$(id) `id` \"q\"\r", "grep -n '$(id) `id` \"q\"'"},
        {"it's\r", "grep -n 'it'\\''s'"},
        {"''\r", "grep -n ''\\'''\\'''"},
        {"\r", "grep -n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        HandOffRig rig({"FIND-", "grep -n", "X"});
        rig.state.restricted = true;
        rig.terminal.type(c.typed);

        EXPECT_EQ(rig.run(launchSelectedEntry), 0);

        EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n" + std::string(c.line) + "\r\nX\r\n" + kEnterHint);
    }
}

TEST(ExitToCommandLine, WritesTheHintFileAfterTheToneSweep) {
    HandOffRig rig({"EDITOR-", "vi"});
    EXPECT_EQ(rig.run(exitToCommandLine), 0);
    ASSERT_GE(rig.speaker.tones.size(), 3u);
    EXPECT_EQ(std::vector<Tone>(rig.speaker.tones.end() - 3, rig.speaker.tones.end()),
              (std::vector<Tone>{{300, 1}, {425, 1}, {550, 1}}));
    EXPECT_EQ(rig.filesInDirectory(), std::vector<std::string>{"autoexe.bat"});
    EXPECT_EQ(rig.dir.read("autoexe.bat"), kEscFile);
    rig.expectClearedScreen();
}

// Names ignore case: a hand-off file left under the other spelling is the one
// written, never a second file beside it.
TEST(HandOffFile, AnExistingFileOfAnyCaseIsReplaced) {
    {
        HandOffRig rig({"EDITOR", "vi"});
        rig.dir.write("autoexe.bat", "stale line that is longer than the new file\r\n");
        EXPECT_EQ(rig.run(launchSelectedEntry), 0);
        EXPECT_EQ(rig.filesInDirectory(), std::vector<std::string>{"autoexe.bat"});
        EXPECT_EQ(rig.dir.read("autoexe.bat"), "CLS\r\nvi\r\n" + kEnterHint);
    }
    {
        HandOffRig rig({"EDITOR", "vi"});
        rig.dir.write("AutoExe.Bat", "CLS\r\nstale\r\n" + kEnterHint);
        EXPECT_EQ(rig.run(exitToCommandLine), 0);
        EXPECT_EQ(rig.filesInDirectory(), std::vector<std::string>{"AutoExe.Bat"});
        EXPECT_EQ(rig.dir.read("AutoExe.Bat"), kEscFile);
    }
}

// The file holds the commands of the entry the user typed the parameters for,
// even when an arrow pressed during the typing moves the highlight before the
// file is written.
TEST(LaunchSelectedEntry, AnArrowDuringThePromptDoesNotChangeTheEntryLaunched) {
    HandOffRig rig({"FIRST-", "first"});
    rig.state.menu.entryCount = 2;
    rig.state.menu.table.title(2) = "SECOND      ";
    rig.state.menu.table.field(2, 2) = "second";
    rig.console.trapMoveKey(14, [&](console::HeldMoves& held) { moveSelectionDown(held, rig.state); });
    rig.console.enableKeyTrap(14);
    // The keys arrive once the prompt waits: the tone, the colour, the cursor
    // and the command text are the four steps before it.
    auto prompt = rig.console.stepCount() + 5;
    rig.terminal.keyAt(prompt, charKey('p'));
    rig.terminal.keyAt(prompt, keypadDown());
    rig.terminal.type("q\r", prompt);

    EXPECT_EQ(rig.run(launchSelectedEntry), 0);
    EXPECT_EQ(rig.state.selectedIndex, 2);  // the handler did run, after the input
    EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\nfirst pq\r\n" + kEnterHint);
}

// A hand-off file that cannot be written: on Enter a run-time failure for
// the recovery, which reaches the caller without ending the process; on Esc
// the process ends all the same, cleared, with the cause on the report and
// status 1. Either way nothing is left to be run.
TEST(HandOffFile, AFailedWriteGoesToTheRecoveryOnEnterAndStillEndsOnEsc) {
    struct Case {
        const char* name;
        bool esc;  // Esc, or else Enter
        void (*spoil)(const fs::path& dir);
        std::uint64_t room;         // bytes a file may grow to
        std::string report;         // "" for Enter: no end
    };
    auto directory = [](const fs::path& dir) { fs::create_directory(dir / "AUTOEXE.BAT"); };
    auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"Enter, a directory in the file's place", false, directory, 1 << 20, ""},
        {"Esc, a directory in the file's place", true, directory, 1 << 20,
         "Korvalith ended without its hand-off file: autoexe.bat could not be opened: Is a directory."},
        {"Enter, a full disk", false, nothing, 4, ""},
        {"Esc, a full disk", true, nothing, 4,
         "Korvalith ended without its hand-off file: autoexe.bat could not be written: File too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOffRig rig({"EDITOR", "vi"});
        c.spoil(rig.dir.path());
        std::optional<ProcessEnd> end;
        bool failed = false;
        {
            FileSizeLimit limit(c.room);
            try {
                if (c.esc)
                    exitToCommandLine(rig.console, rig.state);
                else
                    launchSelectedEntry(rig.console, rig.state);
            } catch (const ProcessEnd& e) {
                end = e;
            } catch (const RuntimeFailure&) {
                failed = true;
            }
        }
        if (c.report.empty()) {
            EXPECT_TRUE(failed);
            EXPECT_FALSE(end);
        } else {
            ASSERT_TRUE(end);
            EXPECT_EQ(end->status, 1);
            EXPECT_EQ(end->report, c.report);
            rig.expectClearedScreen();
        }
        // Only the spoilt entry is there, if any: a file cut short by the
        // full disk is not left where the session would run it.
        EXPECT_EQ(rig.filesInDirectory().size(), c.room < 1000 ? 0u : 1u);
    }
}

// In the running system the failure goes to the recovery: the notice, then
// the menu again with entry 1 highlighted, and the process goes on.
TEST(HandOffFile, AFailedWriteInTheRunningSystemShowsTheNoticeAndTheMenuAgain) {
    Rig rig;
    rig.dir.write("menu.dat", "EDITOR,vi\r\nMAIL,mutt\r\n");
    fs::create_directory(rig.dir.path() / "AUTOEXE.BAT");
    rig.terminal.press(charKey('\r'));
    // The notice's pause and the polls after it run with no key left.
    rig.terminal.idleLimit = 8000;
    // The notice keeps its text; the cause stands on the row below.
    const std::string cause = "AUTOEXE.BAT could not be opened: Is a directory";
    bool noticeShown = false;
    rig.terminal.onPace = [&](long) {
        const auto& screen = rig.console.screen();
        noticeShown = noticeShown ||
                      (rowText(screen, 1, 1, 72) ==
                           "FATAL ERROR! Please check file locations and paths for possible errors.." &&
                       rowText(screen, 2) == cause + std::string(80 - cause.size(), ' '));
    };
    std::ostringstream report;
    EXPECT_THROW(runSystem(rig.console, report), ScriptExhausted);  // still running: no ProcessEnd

    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(rig.runner.commands.size(), 4u) << "the start-up did not run again";
    const auto& screen = rig.console.screen();
    EXPECT_EQ(rowText(screen, 3, 3, 14), "EDITOR      ");
    EXPECT_EQ(screen.at(3, 3), (Cell{'E', 30, 0}));
    EXPECT_EQ(rowText(screen, 4, 3, 14), "MAIL        ");
    EXPECT_EQ(screen.at(4, 3), (Cell{'M', 0, 7}));
    EXPECT_TRUE(fs::is_directory(rig.dir.path() / "AUTOEXE.BAT"));
    // Beside menu.dat, nothing was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.dir.path()), fs::directory_iterator()), 2);
}

// Esc is always a way out: with the same file in the way, the running
// system ends at once with status 1 and the cause, the screen cleared.
TEST(HandOffFile, EscWithTheFileInTheWayEndsTheRunningSystem) {
    Rig rig;
    rig.dir.write("menu.dat", "EDITOR,vi\r\n");
    fs::create_directory(rig.dir.path() / "AUTOEXE.BAT");
    rig.terminal.press(charKey('\x1b'));
    std::ostringstream report;
    EXPECT_EQ(runSystem(rig.console, report), 1);
    EXPECT_EQ(report.str(), "Korvalith ended without its hand-off file: autoexe.bat could not be opened: Is a directory.\n");
    EXPECT_EQ(rowText(rig.console.screen(), 1), std::string(80, ' '));
    ASSERT_GE(rig.speaker.tones.size(), 3u);
    EXPECT_EQ(std::vector<Tone>(rig.speaker.tones.end() - 3, rig.speaker.tones.end()),
              (std::vector<Tone>{{300, 1}, {425, 1}, {550, 1}}));
}

// Esc's way out when the hand-off file cannot be written holds the key
// traps while it reports: F1, Delete or Insert pressed right at the failure
// opens no help and no dialog, and the process ends with the cause.
TEST(HandOffFile, KeysPressedWhileEscReportsItsFailureRunNothing) {
    // Presses `key` so that it arrives at the first boundary after the one
    // of the step that follows the sweep's last tone: the opening of the
    // hand-off file, which fails.
    struct PressingSpeaker : RecordingSpeaker {
        ScriptedTerminal* terminal = nullptr;
        console::Console* console = nullptr;
        std::optional<Key> key;
        void play(double frequency, double ticks) override {
            RecordingSpeaker::play(frequency, ticks);
            if (frequency == 550 && key) terminal->keyAt(console->stepCount() + 2, *std::exchange(key, {}));
        }
    };
    for (const Key& key : {functionKey(1), deleteKey(), insertKey()}) {
        SCOPED_TRACE(console::keyName(key));
        DeviceRig<ScriptedTerminal, PressingSpeaker> rig;
        auto& [dir, state, terminal, speaker, runner, console] = rig;
        speaker.terminal = &terminal;
        speaker.console = &console;
        dir.write("menu.dat", "EDITOR,vi\r\nMAIL,mutt\r\n");
        fs::create_directory(dir.path() / "AUTOEXE.BAT");
        terminal.press(charKey('\x1b'));
        speaker.key = key;
        std::ostringstream report;
        EXPECT_EQ(runSystem(console, report), 1);
        EXPECT_FALSE(speaker.key);  // it was pressed
        EXPECT_EQ(report.str(),
                  "Korvalith ended without its hand-off file: autoexe.bat could not be opened: Is a directory.\n");
        for (int row = 1; row <= console::kRows; ++row)
            EXPECT_EQ(rowText(console.screen(), row), std::string(80, ' ')) << row;
        // Nothing was written: no dialog rewrote menu.dat.
        EXPECT_EQ(dir.read("menu.dat"), "EDITOR,vi\r\nMAIL,mutt\r\n");
    }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// A menu that others may change runs nothing on Enter: one every user may
// write, and, for the superuser, one another user owns; the failure says
// why, and no hand-off file is written. A group's menu runs.
TEST(LaunchSelectedEntry, AMenuOthersMayChangeRunsNothing) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // for the superuser's run
        std::string refusal;
    };
    const Case cases[] = {
        {"every user may write it", 0666, 0, "menu.dat's commands are not run: every user may write it"},
        {"a group may write it", 0664, 0, ""},
        {"another user's, run by the superuser", 0644, 65534,
         "menu.dat's commands are not run: another user owns it, and the superuser runs only menus of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only the superuser can give a file away
        HandOffRig rig({"RUN", "ls"});
        rig.dir.write("menu.dat", "RUN,ls\r\n");
        rig.state.menu.loadedFile = {true, "RUN,ls\r\n"};  // as the menu read it
        ASSERT_EQ(::chmod((rig.dir.path() / "menu.dat").c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown((rig.dir.path() / "menu.dat").c_str(), c.owner, c.owner), 0);
        }
        std::string refusal;
        try {
            rig.run(launchSelectedEntry);
        } catch (const console::RuntimeFailure& failure) {
            refusal = console::failureSentence(failure);
        }
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(std::filesystem::exists(rig.dir.path() / "AUTOEXE.BAT"), c.refusal.empty());
    }
}

}  // namespace
}  // namespace korv::testing

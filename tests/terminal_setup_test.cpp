// The terminal's set-up and its undo kept side by side: what a raw-mode user
// of the terminal sends on the way in and out, and the modes it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <termios.h>

#include "console/devices/terminal_setup.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using console::OutputProcessing;
using console::RawMode;

termios modesOf(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return modes;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalSetup, ChangesAreUndoneInReverseOrderAndOnlyOnce) {
    Pty pty(25, 80);
    termios found = modesOf(pty.slave());
    {
        RawMode mode(pty.slave(), {{"<a>", "</a>"}, {"", "</reset>"}, {"<b>", "</b>"}}, OutputProcessing::Off,
                     "no terminal");
        mode.enter();
        mode.enter();
        termios raw = modesOf(pty.slave());
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_EQ(pty.take(), "<a><b>");
        mode.leave("[before]", "[after]");
        EXPECT_TRUE(sameModes(modesOf(pty.slave()), found));
        EXPECT_EQ(pty.take(), "[before]</b></reset></a>[after]");
        mode.leave();
        mode.enter();
        EXPECT_EQ(pty.take(), "<a><b>");
    }
    // The end of its owner is a way out too.
    EXPECT_TRUE(sameModes(modesOf(pty.slave()), found));
    EXPECT_EQ(pty.take(), "</b></reset></a>");
}

// The questions go only to terminals whose entry has Ss (the Linux console
// would print their final bytes); without an answer the cursor gets the
// entry's own reset, and an answer replaces it with exactly what it said.
TEST(TerminalSetup, TheQuestionsAndTheCursorsUndoFollowTheEntryAndTheAnswer) {
    struct Case {
        const char* term;
        std::string questions;
        std::string cursorUndo;  // without an answer
    };
    const Case cases[] = {
        {"xterm-256color", "\x1b[?1036$p\x1bP$q q\x1b\\", "\x1b[2 q"},
        {"vte-256color", "\x1b[?1036$p\x1bP$q q\x1b\\", "\x1b[1 q"},
        {"alacritty", "\x1b[?1036$p\x1bP$q q\x1b\\", "\x1b[0 q"},
        {"linux", "", ""},
        {"rxvt-unicode", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        Pty pty(25, 80);
        RawMode mode(pty.slave(), console::screenChanges(console::describeTerminal(c.term)), OutputProcessing::Off, "");
        EXPECT_EQ(mode.queryBytes(), c.questions);
        EXPECT_TRUE(mode.undoBytes().starts_with(c.cursorUndo));  // the last change is undone first
        EXPECT_EQ(mode.undoBytes().find(" q") != std::string::npos, !c.cursorUndo.empty());
        mode.enter();
        EXPECT_TRUE(pty.take().starts_with(c.questions + "\x1b[?1;7;1036s"));
        if (c.questions.empty()) continue;
        // A shape the user chose, and 1036 set; an answer that says nothing
        // changes nothing.
        EXPECT_FALSE(mode.takeAnswer({console::TerminalAnswer::Kind::CursorShape, 0, -1, ""}));
        EXPECT_TRUE(mode.takeAnswer({console::TerminalAnswer::Kind::CursorShape, 0, 4, ""}));
        EXPECT_TRUE(mode.takeAnswer({console::TerminalAnswer::Kind::PrivateMode, 1036, 1, ""}));
        // Only the first answer counts.
        EXPECT_FALSE(mode.takeAnswer({console::TerminalAnswer::Kind::CursorShape, 0, 2, ""}));
        EXPECT_FALSE(mode.takeAnswer({console::TerminalAnswer::Kind::PrivateMode, 1, 1, ""}));
        mode.leave();
        EXPECT_EQ(pty.take(), "\x1b[4 q\x1b[?1l\x1b>\x1b[?1036h\x1b[?7h\x1b[?25h\x1b[0m\x1b[?1;7;1036r");
    }
}

TEST(TerminalSetup, KeysOnlyKeepTheOutputsLineEnds) {
    Pty pty(25, 80);
    RawMode mode(pty.slave(), {}, OutputProcessing::Kept, "no terminal");
    mode.enter();
    termios raw = modesOf(pty.slave());
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON));
    EXPECT_TRUE(raw.c_oflag & OPOST);
}

TEST(TerminalSetup, AnythingButATerminalIsRefusedWithTheCause) {
    try {
        RawMode mode(-1, {}, OutputProcessing::Off, "Korvalith needs a terminal to draw on");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Korvalith needs a terminal to draw on: Bad file descriptor");
    }
}

}  // namespace
}  // namespace korv::testing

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

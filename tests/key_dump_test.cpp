// `korvalith-menu --keys` in a pty: each key as it arrives, what is dropped,
// and the end on Esc pressed twice, with the terminal left as found.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <termios.h>
#include <thread>

#include "console/devices/terminal_setup.h"
#include "support/probe_job.h"

namespace korv::testing {
namespace {

TEST(KeyDump, ShowsEachKeyAndEndsOnEscTwice) {
    Pty pty(25, 80);
    termios found{};
    ::tcgetattr(pty.slave(), &found);
    PtyJob job(pty, {std::string(KORV_BIN_DIR) + "/korvalith-menu", "--keys"}, {"TERM=xterm-256color"});
    ASSERT_TRUE(pty.waitFor("Esc twice in a row ends"));
    // The set-up asked for 1036 first, and DA1 after it; VTE answers that
    // it is set.
    EXPECT_TRUE(pty.take().starts_with("\x1b[?1036$p\x1b[?u\x1b[c\x1b[?1;1036s\x1b[?1036h"));
    pty.type("\x1b[?1036;1$y");
    ASSERT_TRUE(pty.waitFor("(the terminal's answer, not a key)"));
    pty.type("\x1b[1;5A");
    ASSERT_TRUE(pty.waitFor("Ctrl+Up"));
    pty.type("\x1b[99~");
    ASSERT_TRUE(pty.waitFor("dropped"));
    pty.type("\xc3\xa9");
    ASSERT_TRUE(pty.waitFor("code 130"));
    // One Esc, then another after the Esc timeout: two Esc keys in a row.
    pty.type("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.type("\x1b");
    auto status = job.waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::string shown = pty.take();
    EXPECT_NE(shown.find("1b 5b 31 3b 35 41  00 8d         72   04   Ctrl+Up"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1b 5b 39 39 7e     (not a key: dropped)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1b 5b 3f 31 30 33 36 3b 31 24 79 (the terminal's answer, not a key)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Esc"), std::string::npos);
    // 1036 comes back set, as reported, before XTRESTORE, which VTE ignores.
    EXPECT_TRUE(shown.ends_with("\x1b[?1l\x1b>\x1b[?1036h\x1b[?1;1036r"));
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
}

// On a terminal with the kitty keyboard protocol the dump shows the keys as
// the menu reads them there: its flag pushed once the terminal answered,
// \E[P as F1, \E[27u as Esc at once, and the flag popped at the end.
TEST(KeyDump, ReadsTheKeyboardProtocolWhereTheTerminalAnswers) {
    Pty pty(25, 80);
    PtyJob job(pty, {std::string(KORV_BIN_DIR) + "/korvalith-menu", "--keys"}, {"TERM=xterm-kitty"});
    ASSERT_TRUE(pty.waitFor("Esc twice in a row ends"));
    EXPECT_TRUE(pty.take().starts_with("\x1b[?u\x1b[c"));
    pty.type("\x1b[?0u\x1b[?62;c");
    ASSERT_TRUE(pty.waitFor("\x1b[>1u"));
    pty.type("\x1b[P");
    ASSERT_TRUE(pty.waitFor("F1"));
    pty.type("\x1b[27u\x1b[27u");
    auto status = job.waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    std::string shown = pty.take();
    EXPECT_EQ(shown.find("Delete"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("\x1b[<u\x1b[?1l\x1b[?1036l\x1b[?1;1036r")) << ::testing::PrintToString(shown);
}

}  // namespace
}  // namespace korv::testing

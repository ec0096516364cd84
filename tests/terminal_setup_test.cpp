// The terminal's set-up and its undo kept side by side: what a raw-mode user
// of the terminal sends on the way in and out, and the modes it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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
// The questions go where the entry has Ss, DA1 last. The cursor's shape is
// changed only once DECRQSS has said what it was, and put back as it said;
// where DA1 comes first no answer is coming, and the shape is left alone,
// neither changed nor reset.
TEST(TerminalSetup, TheQuestionsAndTheCursorsUndoFollowTheEntryAndTheAnswer) {
    using console::TerminalAnswer;
    const TerminalAnswer da1{TerminalAnswer::Kind::DeviceAttributes, 0, 0, ""};
    const TerminalAnswer shape4{TerminalAnswer::Kind::CursorShape, 0, 4, ""};
    const TerminalAnswer alt1036{TerminalAnswer::Kind::PrivateMode, 1036, 1, ""};
    const TerminalAnswer flags0{TerminalAnswer::Kind::KeyboardFlags, 0, 0, ""};
    const std::string questions = "\x1b[?1036$p\x1bP$q q\x1b\\\x1b[?u\x1b[c";
    const std::string restOfUndo = "\x1b[?1l\x1b>\x1b[?1036h\x1b[?7h\x1b[?25h\x1b[0m\x1b[?1;7;1036r";
    struct Case {
        const char* name;
        const char* term;
        std::vector<TerminalAnswer> answers;
        std::string sentAtAnswers;  // what the answers make the set-up send
        std::string undo;           // at the way out
    };
    const Case cases[] = {
        {"xterm: both answered, then DA1", "xterm-256color", {shape4, alt1036, da1}, "\x1b[3 q", "\x1b[4 q" + restOfUndo},
        {"VTE: the same", "vte-256color", {alt1036, shape4, da1}, "\x1b[3 q", "\x1b[4 q" + restOfUndo},
        {"st: DA1 alone", "st-256color", {da1}, "", "\x1b[?1l\x1b>\x1b[?1036l\x1b[?7h\x1b[?25h\x1b[0m\x1b[?1;7;1036r"},
        {"a shape that comes after DA1 is too late", "xterm-256color", {alt1036, da1, shape4}, "", restOfUndo},
        {"nothing answers", "alacritty", {}, "", "\x1b[?1l\x1b>\x1b[?1036l\x1b[?7h\x1b[?25h\x1b[0m\x1b[?1;7;1036r"},
        // The kitty keyboard protocol: its flag pushed once the terminal
        // has said it has it, and popped first.
        {"a terminal with the keyboard protocol", "xterm-256color", {shape4, flags0, alt1036, da1},
         "\x1b[3 q\x1b[>1u", "\x1b[<u\x1b[4 q" + restOfUndo},
        {"its flags after DA1 are too late", "xterm-256color", {shape4, alt1036, da1, flags0}, "\x1b[3 q",
         "\x1b[4 q" + restOfUndo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(25, 80);
        RawMode mode(pty.slave(), console::screenChanges(console::describeTerminal(c.term)), OutputProcessing::Off, "");
        EXPECT_EQ(mode.queryBytes(), questions);
        mode.enter();
        const std::string setUp = pty.take();
        EXPECT_TRUE(setUp.starts_with(questions + "\x1b[?1;7;1036s")) << setUp;
        EXPECT_EQ(setUp.find(" q", questions.size()), std::string::npos) << "the shape changed before an answer";
        EXPECT_TRUE(mode.awaitingAnswers());
        // An answer that says nothing changes nothing.
        EXPECT_FALSE(mode.takeAnswer({TerminalAnswer::Kind::CursorShape, 0, -1, ""}));
        for (const TerminalAnswer& answer : c.answers) mode.takeAnswer(answer);
        EXPECT_EQ(mode.awaitingAnswers(), c.answers.empty());
        EXPECT_EQ(pty.take(), c.sentAtAnswers);
        // Only the first answer counts.
        if (!c.answers.empty()) {
            EXPECT_FALSE(mode.takeAnswer({TerminalAnswer::Kind::CursorShape, 0, 2, ""}));
        }
        mode.leave();
        EXPECT_EQ(pty.take(), c.undo);
    }
    // kitty's entry has no Ss but has fullkbd: the protocol alone is asked
    // about, and pushed only where the answer comes before DA1's.
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "kitty" : "kitty's entry, no answer");
        Pty pty(25, 80);
        RawMode mode(pty.slave(), console::screenChanges(console::describeTerminal("xterm-kitty")),
                     OutputProcessing::Off, "");
        EXPECT_EQ(mode.queryBytes(), "\x1b[?u\x1b[c");
        mode.enter();
        EXPECT_EQ(pty.take().find("\x1b[>1u"), std::string::npos);
        if (answers) {
            EXPECT_TRUE(mode.takeAnswer(flags0));
        }
        mode.takeAnswer(da1);
        EXPECT_EQ(pty.take(), answers ? "\x1b[>1u" : "");
        mode.leave();
        const std::string undo = pty.take();
        EXPECT_EQ(undo.starts_with("\x1b[<u"), answers) << undo;
        EXPECT_EQ(undo.find("\x1b[<u", 1), std::string::npos);
    }
    // Where terminfo has no Ss (the Linux console, rxvt-unicode) nothing is
    // asked, and the shape is never touched.
    for (const char* term : {"linux", "rxvt-unicode"}) {
        SCOPED_TRACE(term);
        Pty pty(25, 80);
        RawMode mode(pty.slave(), console::screenChanges(console::describeTerminal(term)), OutputProcessing::Off, "");
        EXPECT_EQ(mode.queryBytes(), "");
        EXPECT_EQ(mode.undoBytes().find(" q"), std::string::npos);
        mode.enter();
        EXPECT_FALSE(mode.awaitingAnswers());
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

// The wait kept from wait to wait (an epoll set) answers as the one that
// takes up its descriptors each time: the terminal's input, the other
// descriptor's, nothing, a descriptor closed and opened anew under the same
// number, one no longer given, and the terminal hanging up.
TEST(TerminalSetup, TheKeptWaitAnswersAsTheWaitOfEachTime) {
    using console::Woken;
    using std::chrono::milliseconds;
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "each time");
        Pty pty(25, 80);
        RawMode mode(pty.slave(), {}, OutputProcessing::Off, "no terminal");
        mode.enter();
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
        console::InputWait wait(pty.slave());
        int also = pipeEnds[0];
        wait.alsoOn(also);
        auto waitFor = [&](milliseconds limit, bool* alsoReady) {
            *alsoReady = false;
            return kept ? wait.wait(limit, alsoReady) : console::waitForInput(pty.slave(), limit, also, alsoReady);
        };
        auto drain = [](int fd) {
            char buffer[64];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        };
        bool alsoReady = false;
        EXPECT_EQ(waitFor(milliseconds(0), &alsoReady), Woken::Timeout);

        pty.type("a");
        EXPECT_EQ(waitFor(milliseconds(2000), &alsoReady), Woken::Input);
        EXPECT_FALSE(alsoReady);
        char key = 0;
        ASSERT_EQ(::read(pty.slave(), &key, 1), 1);
        EXPECT_EQ(key, 'a');

        ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
        EXPECT_EQ(waitFor(milliseconds(2000), &alsoReady), Woken::Input);
        EXPECT_TRUE(alsoReady);
        drain(pipeEnds[0]);

        // Closed, and a new pipe under the same number.
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(pipeEnds[0], also);
        wait.alsoOn(also);
        ASSERT_EQ(::write(pipeEnds[1], "y", 1), 1);
        EXPECT_EQ(waitFor(milliseconds(2000), &alsoReady), Woken::Input);
        EXPECT_TRUE(alsoReady);

        // No longer given: its input is left waiting, and no wait ends for it.
        also = -1;
        wait.alsoOn(-1);
        EXPECT_EQ(waitFor(milliseconds(0), &alsoReady), Woken::Timeout);
        EXPECT_FALSE(alsoReady);

        pty.hangUp();
        EXPECT_EQ(waitFor(milliseconds(2000), &alsoReady), Woken::HangUp);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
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

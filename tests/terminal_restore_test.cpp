// The terminal is put back as it was found on every way out of the program,
// and handed over as it was found to the commands it runs: the program on the
// real devices, in a pty, ended and stopped by signals and crashes.
#include <gtest/gtest.h>

#include <thread>

#include <iostream>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>

#include "console/devices/terminal_setup.h"
#include "support/probe_job.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using std::chrono::milliseconds;

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios modesOf(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return modes;
}

bool isRaw(const termios& modes) { return !(modes.c_lflag & (ICANON | ECHO | ISIG)); }

// The terminal the program runs on here.
constexpr char kTerm[] = "xterm-256color";

// What the program sends to undo its screen set-up.
std::string screenUndo() {
    Pty pty(25, 80);
    return console::RawMode(pty.slave(), console::screenChanges(console::describeTerminal(kTerm)),
                            console::OutputProcessing::Off, "")
        .undoBytes();
}

// The program on a pty of 80 x 25, read back by libvterm.
struct Session {
    explicit Session(std::vector<std::string> args = {}) : pty(25, 80), vt(25, 80), found(modesOf(pty.slave())) {
        args.insert(args.begin(), probeProgram());
        job = std::make_unique<PtyJob>(pty, args, std::vector<std::string>{std::string("TERM=") + kTerm});
    }
    bool ready() { return pty.waitFor("READY"); }
    void update() { vt.feed(pty.take()); }

    // Whether writing past column 80 wraps, as it does once autowrap is back on.
    bool wraps() {
        vt.feed("\x1b[1;79HABC");
        return vt.cell(2, 1).glyph == U'C';
    }

    Pty pty;
    VirtualScreen vt;
    termios found;
    std::unique_ptr<PtyJob> job;
};

TEST(TerminalRestore, SignalsAndCrashesLeaveTheTerminalAsFound) {
    struct Case {
        const char* what;
        int sent;         // a signal sent from outside, or 0
        const char* key;  // or a key that makes the program crash
        int endedBy;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, nullptr, SIGTERM},
        {"SIGHUP", SIGHUP, nullptr, SIGHUP},
        {"SIGINT from outside", SIGINT, nullptr, SIGINT},
        {"SIGQUIT from outside", SIGQUIT, nullptr, SIGQUIT},
        {"a crash by a bad pointer", 0, "s", SIGSEGV},
        {"an abort", 0, "a", SIGABRT},
        {"SIGSEGV from outside", SIGSEGV, nullptr, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef KORVALITH_SANITIZED
        // AddressSanitizer takes a bad pointer for its own report and ends
        // the program with a status, before the program's handler can run.
        if (c.key && std::string(c.key) == "s") {
            std::cout << "[ SKIPPED  ] \"" << c.what << "\": cannot run under AddressSanitizer\n";
            continue;
        }
#endif
        Session session;
        ASSERT_TRUE(session.ready());
        EXPECT_TRUE(isRaw(modesOf(session.pty.slave())));
        if (c.sent)
            ::kill(session.job->pid(), c.sent);
        else
            session.pty.type(c.key);
        auto status = session.job->waitForEnd();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
        EXPECT_EQ(WTERMSIG(*status), c.endedBy);
        EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));
        // A crash writes the same undo as the program's own way out.
        std::string output = session.pty.take();
        EXPECT_TRUE(output.ends_with(screenUndo() + "\x1b[25;1H\r\n"));
        session.vt.feed(output);
        EXPECT_TRUE(session.vt.cursorWasHidden);
        EXPECT_TRUE(session.vt.cursorVisible);
        // The shell's prompt comes on a line of its own below the drawn rows.
        EXPECT_EQ(session.vt.cursorRow(), 25);
        EXPECT_EQ(session.vt.cursorColumn(), 1);
        EXPECT_TRUE(session.wraps());
    }
}

TEST(TerminalRestore, NormalEndRestoresAndLeavesTheCursorWhereTheProgramPutIt) {
    Session session;
    ASSERT_TRUE(session.ready());
    session.pty.type("q");
    auto status = session.job->waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));
    session.update();
    EXPECT_TRUE(session.vt.cursorVisible);
    EXPECT_EQ(session.vt.cursorRow(), 2);
    EXPECT_EQ(session.vt.cursorColumn(), 6);
    EXPECT_EQ(session.vt.rowText(2, 1, 5), U"READY");
    EXPECT_TRUE(session.wraps());
}

// The hand-over as a user on a light or grey theme meets it: what the menu
// cleared in light grey on black is left in the terminal's own colours, the
// shell's text comes in its own colours, and the cursor is the user's again.
TEST(TerminalRestore, EveryWayOutLeavesTheTerminalsOwnColoursCursorAndModes) {
    struct Case {
        const char* what;
        int sent;  // a signal sent from outside, or 0 for the program's own end
    };
    for (const Case& c : {Case{"the program's own end", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.what);
        Session session;
        ASSERT_TRUE(session.ready());
        // The terminal says its cursor is its default shape, then DA1.
        session.pty.type("\x1bP1$r0 q\x1b\\\x1b[?64;22c");
        session.pty.type("c");
        // The whole screen cleared, READY gone from row 2 and row 25 blank.
        auto cleared = [&] {
            return session.vt.rowText(2, 1, 5) == U"     " && session.vt.rowText(25, 1, 80) == std::u32string(80, U' ') &&
                   !session.vt.cell(25, 80).bg.terminalDefault;
        };
        std::string running;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !cleared() && std::chrono::steady_clock::now() < until;) {
            std::string more = session.pty.take();
            running += more;
            session.vt.feed(more);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(cleared());
        // A text screen's cursor while the menu runs, once the terminal has
        // said what it had: a blinking underline.
        EXPECT_EQ(session.vt.cursorShape, 2);
        EXPECT_TRUE(session.vt.cursorBlink);

        if (c.sent)
            ::kill(session.job->pid(), c.sent);
        else
            session.pty.type("q");
        ASSERT_TRUE(session.job->waitForEnd());
        std::string end = session.pty.take();
        session.vt.feed(end);
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column) {
                ShownCell cell = session.vt.cell(row, column);
                ASSERT_TRUE(cell.bg.terminalDefault && cell.fg.terminalDefault) << row << "," << column;
            }
        session.vt.feed("$ ");
        ShownCell prompt = session.vt.cell(session.vt.cursorRow(), session.vt.cursorColumn() - 2);
        EXPECT_EQ(prompt.glyph, U'$');
        EXPECT_TRUE(prompt.fg.terminalDefault && prompt.bg.terminalDefault);
        EXPECT_TRUE(session.vt.cursorVisible);
        EXPECT_EQ(session.vt.cursorShape, 1);  // DECSCUSR 0, the user's own shape
        // The private modes the menu sets are saved first and restored last,
        // after their explicit resets, for a terminal without the restore.
        std::size_t saved = running.find("\x1b[?1;7;1036s");
        ASSERT_NE(saved, std::string::npos);
        EXPECT_LT(saved, running.find("\x1b[?1036h"));
        EXPECT_LT(saved, running.find("\x1b[?1h\x1b="));  // the keypad in application mode
        std::size_t restored = end.find("\x1b[?1;7;1036r");
        ASSERT_NE(restored, std::string::npos);
        EXPECT_LT(end.find("\x1b[?1036l"), restored);
        EXPECT_LT(end.find("\x1b[?1l\x1b>"), restored);
        EXPECT_TRUE(session.wraps());
    }
}

// The terminal is asked what it has before anything changes, and every way
// out puts back what it answered: recorded answers of xterm (a bar the user
// chose), VTE (1036 set, the profile's cursor), a terminal that answers
// nothing, one that answers DA1 alone (st, konsole, tmux), a late answer and
// a garbled one. The cursor's shape is changed only where the terminal said
// what it was.
TEST(TerminalRestore, EveryWayOutPutsBackWhatTheTerminalReported) {
    // The questions, in the same write just before the first change.
    const std::string questions = "\x1b[?1036$p\x1bP$q q\x1b\\\x1b[?u\x1b[c";
    const std::string firstChanges = "\x1b[?1;7;1036s";
    struct Answers {
        const char* what;
        std::string answer;
        bool late;  // typed only after a command had the terminal
        std::string altUndo, cursorUndo;
        std::string keyUndo = "";  // the kitty keyboard protocol's pop, where it answered
    };
    const Answers answers[] = {
        {"xterm, a steady bar", "\x1b[?1036;2$y\x1bP1$r6 q\x1b\\\x1b[?64;1;2;6;22c", false, "\x1b[?1036l", "\x1b[6 q"},
        {"VTE", "\x1b[?1036;1$y\x1bP1$r0 q\x1b\\\x1b[?65;1;9c", false, "\x1b[?1036h", "\x1b[0 q"},
        // The shape untouched; 1036 reset, then XTRESTORE.
        {"no answer", "", false, "\x1b[?1036l", ""},
        {"DA1 alone", "\x1b[?62;22c", false, "\x1b[?1036l", ""},
        {"VTE, late", "\x1b[?1036;1$y\x1bP1$r0 q\x1b\\\x1b[?65;1;9c", true, "\x1b[?1036h", "\x1b[0 q"},
        {"garbled", "\x1b[?1036;9$y\x1bP1$r6 q", false, "\x1b[?1036l", ""},
        // The keyboard protocol's flags: pushed once answered, popped first.
        {"the keyboard protocol", "\x1b[?1036;2$y\x1bP1$r2 q\x1b\\\x1b[?0u\x1b[?62;c", false, "\x1b[?1036l",
         "\x1b[2 q", "\x1b[<u"},
        {"the keyboard protocol, late", "\x1b[?0u\x1b[?62;c", true, "\x1b[?1036l", "", "\x1b[<u"},
    };
    struct WayOut {
        const char* what;
        int signal;       // sent from outside, or 0
        const char* key;  // or typed
        std::string tail;  // written after the undo
    };
    const WayOut ways[] = {
        {"the program's own end", 0, "q", ""},
        {"SIGTERM", SIGTERM, nullptr, "\x1b[25;1H\r\n"},
        {"a crash", 0, "a", "\x1b[25;1H\r\n"},
        {"a stop from outside", SIGTSTP, nullptr, "\x1b[25;1H\r\n"},
    };
    for (const Answers& a : answers)
        for (const WayOut& way : ways) {
            SCOPED_TRACE(std::string(a.what) + ", " + way.what);
            Session session({"true"});
            ASSERT_TRUE(session.ready());
            std::string start = session.pty.take();
            EXPECT_TRUE(start.starts_with(questions + firstChanges));
            if (!a.late) session.pty.type(a.answer);
            session.pty.type("1");
            ASSERT_TRUE(session.pty.waitFor("BACK1"));
            std::string handedOver = session.pty.take();
            if (a.late) {
                // The hand-over before the answer: the shape never changed.
                EXPECT_EQ(handedOver.find(" q"), std::string::npos);
                session.pty.type(a.answer);
            }
            // The answers were no keys: nothing typed shows on row 5.
            session.pty.type("u");
            ASSERT_TRUE(session.pty.waitFor("KEYS u."));
            std::string undo =
                a.keyUndo + a.cursorUndo + "\x1b[?1l\x1b>" + a.altUndo + "\x1b[?7h\x1b[?25h\x1b[0m\x1b[?1;7;1036r";
            if (way.signal)
                ::kill(session.job->pid(), way.signal);
            else
                session.pty.type(way.key);
            if (way.signal == SIGTSTP) {
                auto stopped = session.job->next();
                ASSERT_TRUE(stopped && stopped->kind == 'S');
            } else {
                ASSERT_TRUE(session.job->waitForEnd());
            }
            std::string end = session.pty.take();
            EXPECT_TRUE(end.ends_with(undo + way.tail)) << ::testing::PrintToString(end.substr(end.size() > 120 ? end.size() - 120 : 0));
            if (way.signal == SIGTSTP) {
                // Taken back on continue: the set-up again, the questions not.
                ::kill(session.job->pid(), SIGCONT);
                ASSERT_TRUE(session.pty.waitFor(firstChanges));
                session.pty.type("q");
                ASSERT_TRUE(session.job->waitForEnd());
                end += session.pty.take();
                EXPECT_TRUE(end.ends_with(undo)) << ::testing::PrintToString(end.substr(end.size() > 120 ? end.size() - 120 : 0));
                EXPECT_EQ(end.find(questions), std::string::npos);
            }
            // The protocol's flag pushed only where the terminal answered,
            // and popped as often as pushed: the shell gets its keys as
            // before.
            const std::string all = start + handedOver + end;
            auto count = [&](const std::string& what) {
                std::size_t n = 0;
                for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
                return n;
            };
            if (a.keyUndo.empty()) {
                EXPECT_EQ(count("\x1b[>1u"), 0u);
                EXPECT_EQ(count("\x1b[<u"), 0u);
            } else {
                EXPECT_GE(count("\x1b[>1u"), 1u);
                EXPECT_EQ(count("\x1b[>1u"), count("\x1b[<u"));
            }
        }
}

TEST(TerminalRestore, StopAndContinueFromOutsideLeaveAndRetakeRawMode) {
    Session session;
    ASSERT_TRUE(session.ready());
    ::kill(session.job->pid(), SIGTSTP);
    auto stopped = session.job->next();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind, 'S');
    EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));
    session.update();
    EXPECT_TRUE(session.vt.cursorVisible);

    ::kill(session.job->pid(), SIGCONT);
    bool rawAgain = false;
    for (int i = 0; i < 500 && !rawAgain; ++i) {
        rawAgain = isRaw(modesOf(session.pty.slave()));
        if (!rawAgain) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(rawAgain);
    session.pty.type("q");
    auto status = session.job->waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));
}

// SIGSTOP cannot be caught: the program does not see the stop coming and
// leaves the terminal raw. A shell that takes it back meanwhile sets its own
// cooked modes; on the continue the program sets raw mode again, and keys
// are neither echoed nor lines edited.
TEST(TerminalRestore, AContinueAfterAStopTheProgramDidNotSeeSetsRawModeAgain) {
    Session session;
    ASSERT_TRUE(session.ready());
    session.pty.take();
    ::kill(session.job->pid(), SIGSTOP);
    auto stopped = session.job->next();
    ASSERT_TRUE(stopped && stopped->kind == 'S');
    EXPECT_TRUE(isRaw(modesOf(session.pty.slave())));
    ASSERT_EQ(::tcsetattr(session.pty.slave(), TCSANOW, &session.found), 0);
    ::kill(session.job->pid(), SIGCONT);
    bool rawAgain = false;
    for (int i = 0; i < 500 && !rawAgain; ++i) {
        rawAgain = isRaw(modesOf(session.pty.slave()));
        if (!rawAgain) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(rawAgain);
    // A key without Enter reaches the program: no line editing.
    session.pty.type("u");
    EXPECT_TRUE(session.pty.waitFor("KEYS u."));
    session.pty.type("q");
    ASSERT_TRUE(session.job->waitForEnd());
    EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));
}

TEST(TerminalResize, ShrinkingShowsTheMessageAndGrowingBringsTheScreenBack) {
    Session session;
    ASSERT_TRUE(session.ready());
    session.update();
    // The pty tells the program by SIGWINCH.
    session.pty.resize(20, 60);
    session.vt.resize(20, 60);
    ASSERT_TRUE(session.pty.waitFor("60 x 20"));
    session.update();
    // Broken between words to the 60 columns.
    EXPECT_EQ(toUtf8(session.vt.rowText(1, 1, 60)), "Korvalith needs a terminal of at least 80 x 24; this one is ");
    EXPECT_EQ(toUtf8(session.vt.rowText(2, 1, 8)), "60 x 20 ");
    session.pty.resize(25, 80);
    session.vt.resize(25, 80);
    ASSERT_TRUE(session.pty.waitFor("READY"));
    // READY blinks: read the screen until a shown phase comes (about a
    // quarter of a second apart).
    session.update();
    for (int i = 0; i < 100 && session.vt.rowText(2, 1, 5) != U"READY"; ++i) session.update();
    EXPECT_EQ(session.vt.rowText(2, 1, 5), U"READY");
    EXPECT_EQ(session.vt.rowText(1, 1, 20), std::u32string(20, U' '));
    session.pty.type("q");
    EXPECT_TRUE(session.job->waitForEnd());
}

// CPU time the process has used, user and system.
std::chrono::milliseconds cpuTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) ticks += std::stol(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A screen program that paints a backdrop on row 10 and over the start of
// READY on row 2.
const char kBackdrop[] = "printf '\\033[0m\\033[2J\\033[10;1HBACKDROP\\033[2;1HCMD'";

// The cells the program wrote before the screen program ran are the screen
// program's now: READY, which blinks, does not blink back over them.
TEST(CommandHandOff, NothingWrittenBeforeACommandBlinksOverItsCells) {
    Session session({kBackdrop});
    ASSERT_TRUE(session.ready());
    session.pty.type("1");
    ASSERT_TRUE(session.pty.waitFor("BACK1"));
    for (int look = 0; look < 6; ++look) {
        session.vt.feed(session.pty.take(milliseconds(150), milliseconds(300)));
        EXPECT_EQ(session.vt.rowText(2, 1, 5), U"CMD  ") << "look " << look;
        EXPECT_EQ(session.vt.rowText(10, 1, 8), U"BACKDROP") << "look " << look;
    }
    session.pty.type("q");
    EXPECT_TRUE(session.job->waitForEnd());
}

// A stop and a continue, or a terminal shrunk below 80 x 24 and grown
// again: the screen program paints its backdrop again, the cells written
// since it ran come back over it, nothing of what was drawn meanwhile stays,
// and the program waits idle.
TEST(TerminalResize, AfterTheScreenWasLostTheWholeScreenComesBack) {
    for (const char* loss : {"stop and continue", "shrink and grow"}) {
        SCOPED_TRACE(loss);
        Session session({kBackdrop});
        ASSERT_TRUE(session.ready());
        session.pty.type("1");
        ASSERT_TRUE(session.pty.waitFor("BACK1"));
        session.update();
        ASSERT_EQ(session.vt.rowText(10, 1, 8), U"BACKDROP");
        std::string shell = "\x1b[0m\x1b[H\x1b[2J$ fg\r\n\x1b[10;1Hjunk from the shell";
        if (loss == std::string("stop and continue")) {
            ::kill(session.job->pid(), SIGTSTP);
            auto stopped = session.job->next();
            ASSERT_TRUE(stopped && stopped->kind == 'S');
            // The shell writes while the program is stopped.
            session.vt.feed(session.pty.take());
            session.vt.feed(shell);
            ::kill(session.job->pid(), SIGCONT);
        } else {
            session.pty.resize(20, 60);
            session.vt.resize(20, 60);
            ASSERT_TRUE(session.pty.waitFor("60 x 20"));
            session.update();
            session.pty.resize(25, 80);
            session.vt.resize(25, 80);
        }
        for (int i = 0; i < 100 && session.vt.rowText(10, 1, 8) != U"BACKDROP"; ++i) session.update();
        session.vt.feed(session.pty.take());
        EXPECT_EQ(toUtf8(session.vt.rowText(10, 1, 20)), "BACKDROP            ");
        EXPECT_EQ(session.vt.rowText(2, 1, 3), U"CMD");
        EXPECT_EQ(session.vt.cell(3, 1).bg.index, 19);  // BACK1, blinking on blue
        EXPECT_EQ(toUtf8(session.vt.rowText(1, 1, 20)).find("$ fg"), std::string::npos);
        // Idle again: a spinning wait would use the whole second.
        auto before = cpuTimeOf(session.job->pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LT(cpuTimeOf(session.job->pid()) - before, milliseconds(500));
        session.pty.type("q");
        EXPECT_TRUE(session.job->waitForEnd());
    }
}

// ------------------------------------------------------------ commands

// The screen program gets the terminal's output side as found; its input
// side stays as the menu keeps it, so keys typed while it draws are neither
// echoed nor edited nor signals, and reach the menu in order afterwards.
TEST(CommandHandOff, KeysTypedWhileTheScreenProgramRunsWaitForTheMenu) {
    TempDir dir;
    std::string modes = (dir.path() / "modes").string();
    Session session({"stty -a > " + modes + "; kill -INT 0; sleep 5; echo never",
                     "echo RUNNING; sleep 1; echo DONE"});
    ASSERT_TRUE(session.ready());
    session.pty.type("1");
    // An interrupt sent to the group ends the command, not the program.
    ASSERT_TRUE(session.pty.waitFor("BACK1"));
    EXPECT_TRUE(isRaw(modesOf(session.pty.slave())));

    session.pty.type("2");
    ASSERT_TRUE(session.pty.waitFor("RUNNING"));
    session.pty.type("xy\x7f\x03z");
    ASSERT_TRUE(session.pty.waitFor("BACK2"));
    for (int i = 0; i < 100 && session.vt.rowText(5, 1, 11) != U"KEYS xy<^z."; ++i) session.update();
    EXPECT_EQ(session.vt.rowText(5, 1, 11), U"KEYS xy<^z.");
    std::string screen;
    for (int row = 1; row <= 25; ++row)
        if (row != 5) screen += toUtf8(session.vt.rowText(row, 1, 80)) + "\n";
    EXPECT_NE(screen.find("DONE"), std::string::npos) << screen;  // Ctrl+C was a key, not an interrupt
    EXPECT_EQ(screen.find("xy"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("^C"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("never"), std::string::npos) << screen;
    session.pty.type("q");
    auto status = session.job->waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_TRUE(sameModes(modesOf(session.pty.slave()), session.found));

    std::ifstream in(modes);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* mode : {"-icanon", " -echo ", "-isig", "\nopost"})
        EXPECT_NE(text.find(mode), std::string::npos) << mode << " in " << text;
}

TEST(CommandHandOff, AMissingProgramLeavesNoTextOnTheScreen) {
    Session session({"no-such-program-for-korvalith --help", "./no/such/path"});
    ASSERT_TRUE(session.ready());
    session.pty.type("1");
    ASSERT_TRUE(session.pty.waitFor("BACK1"));
    session.pty.type("2");
    ASSERT_TRUE(session.pty.waitFor("BACK2"));
    session.pty.type("q");
    ASSERT_TRUE(session.job->waitForEnd());
    session.update();
    for (int row = 1; row <= 25; ++row) {
        std::string text = toUtf8(session.vt.rowText(row, 1, 80));
        if (row == 2) EXPECT_EQ(text.substr(0, 5), "READY");
        else if (row == 3) EXPECT_EQ(text.substr(0, 5), "BACK2");
        else EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << "row " << row << ": " << text;
    }
}

}  // namespace
}  // namespace korv::testing

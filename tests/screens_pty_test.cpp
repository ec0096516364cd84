// The help screen and the screen blanker on the real program, in a pty whose
// output libvterm reads back as cells. The output is fed one byte at a time
// and each screen is looked for as it is drawn, so a screen that stands for
// only a moment (the notice with the pace scaled down) is still seen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "console/cp437.h"
#include "support/probe_job.h"
#include "support/spine_rig.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kBlanking = "        BLANKING SCREEN TO PREVENT DAMAGE        ";
const std::string kRestores = "             ANY KEY RESTORES DISPLAY            ";
const std::string kHelpTitle = "      -----------------------Korvalith HELP File ----------------------";
const std::string kHelpEnd = "                            -END OF HELP FILE-";

bool isRgb(const ShownColour& colour, std::uint32_t rgb) {
    return colour.rgb && colour.red == (rgb >> 16) && colour.green == ((rgb >> 8) & 0xFF) && colour.blue == (rgb & 0xFF);
}

constexpr std::uint32_t kBlack = 0x000000, kGreen = 0x00AA00, kRed = 0xAA0000, kLightGrey = 0xAAAAAA,
                        kYellow = 0xFFFF55, kBrightWhite = 0xFFFFFF;

std::string text(const VirtualScreen& vt, int row, int from, int to) { return toUtf8(vt.rowText(row, from, to)); }

// The screen's text, for a failure message.
std::string shown(const VirtualScreen& vt) {
    std::string all = "the screen:\n";
    for (int row = 1; row <= 25; ++row) all += text(vt, row, 1, 80) + "\n";
    return all;
}

bool blank(const ShownCell& cell, std::uint32_t bg) { return (cell.glyph == 0 || cell.glyph == U' ') && isRgb(cell.bg, bg); }

// korvalith-menu in a fresh folder with a menu of three entries, on a pty of
// 80 x 25.
struct MenuProgram {
    explicit MenuProgram(const std::string& pace,
                         const std::string& menu = "Alpha,echo a\r\nBeta,echo b\r\nGamma,echo c\r\n")
        : pty(25, 80), vt(25, 80) {
        dir.write("menu.dat", menu);
        const std::string bin = KORV_BIN_DIR;
        const char* path = std::getenv("PATH");
        std::vector<std::string> environment = {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"),
                                                "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
        if (!pace.empty()) environment.push_back("KORVALITH_PACE=" + pace);
        job = std::make_unique<PtyJob>(
            pty, std::vector<std::string>{"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec korvalith-menu"},
            environment);
    }

    // Feeds the output byte by byte until `shown` holds of the screen; false
    // when `limit` passes first.
    bool until(const std::function<bool(const VirtualScreen&)>& shown, milliseconds limit) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            while (fed < pending.size()) {
                vt.feed(std::string_view(pending).substr(fed++, 1));
                if (shown(vt)) return true;
            }
            if (Clock::now() > deadline) return false;
            pending = pty.take(milliseconds(1), milliseconds(20));
            fed = 0;
        }
    }

    TempDir dir;
    Pty pty;
    VirtualScreen vt;
    std::unique_ptr<PtyJob> job;
    std::string pending;
    std::size_t fed = 0;
};

// The plain titles (the highlighted one blinks, so it is not always shown).
bool menuShown(const VirtualScreen& vt) {
    return text(vt, 4, 3, 6) == "Beta" && text(vt, 5, 3, 7) == "Gamma" && isRgb(vt.cell(4, 3).bg, kLightGrey);
}

// The whole notice: frame in yellow on red, the texts in bright white on red.
bool noticeShown(const VirtualScreen& vt) {
    if (text(vt, 12, 17, 65) != kBlanking || text(vt, 13, 17, 65) != kRestores) return false;
    if (!blank(vt.cell(14, 65), kRed)) return false;
    auto shows = [&](int row, int column, std::uint8_t code) { return vt.cell(row, column).glyph == console::kCp437[code].unicode; };
    using namespace console::glyph;
    return shows(10, 16, kDoubleDownAndRight) && shows(10, 66, kDoubleDownAndLeft) && shows(15, 16, kDoubleUpAndRight) &&
           shows(15, 66, kDoubleUpAndLeft) && shows(11, 16, kDoubleVertical) && shows(15, 40, kDoubleHorizontal) &&
           isRgb(vt.cell(10, 16).fg, kYellow) && isRgb(vt.cell(10, 16).bg, kRed) &&
           isRgb(vt.cell(12, 25).fg, kBrightWhite) && isRgb(vt.cell(12, 25).bg, kRed);
}

bool blackScreen(const VirtualScreen& vt) {
    if (!blank(vt.cell(25, 80), kBlack) || !blank(vt.cell(12, 30), kBlack)) return false;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            if (!blank(vt.cell(row, column), kBlack)) return false;
    return true;
}

// With the pace at a hundredth the menu blanks after about six seconds: the
// notice over the menu, black, the notice on black, black; the screen stays
// black, and a key brings the menu back.
TEST(ScreensOnATerminal, AnIdleMenuIsBlankedUntilAKey) {
    MenuProgram program("0.01");
    ASSERT_TRUE(program.until(menuShown, milliseconds(10'000))) << "the menu never showed";
    ASSERT_TRUE(program.until(noticeShown, milliseconds(90'000))) << shown(program.vt);
    EXPECT_TRUE(menuShown(program.vt)) << "the first notice is not over the menu";
    ASSERT_TRUE(program.until(blackScreen, milliseconds(10'000))) << "the screen did not turn black";
    ASSERT_TRUE(program.until(noticeShown, milliseconds(10'000))) << "the second notice never showed";
    EXPECT_TRUE(blank(program.vt.cell(3, 3), kBlack)) << "the second notice is not on the black screen";
    ASSERT_TRUE(program.until(blackScreen, milliseconds(10'000))) << "the screen did not turn black again";
    // Whatever comes meanwhile, without a key it is black still.
    program.until([](const VirtualScreen&) { return false; }, milliseconds(300));
    EXPECT_TRUE(blackScreen(program.vt));

    program.pty.type("x");
    ASSERT_TRUE(program.until(menuShown, milliseconds(10'000))) << "the menu did not come back";
    program.pty.type("\x1b");
    auto status = program.job->waitForEnd(milliseconds(10'000));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// An empty menu has nothing that blinks, so nothing bounds how far its idle
// polls may run ahead of real time: a typed letter must still only start the
// count afresh, and Esc must still leave.
TEST(ScreensOnATerminal, AnEmptyMenuIsNotBlankedByItsFirstKeys) {
    MenuProgram program("", "");
    auto titleBar = [](const VirtualScreen& vt) { return text(vt, 1, 2, 10) == "Korvalith"; };
    ASSERT_TRUE(program.until(titleBar, milliseconds(10'000))) << shown(program.vt);
    program.pty.type("b");
    EXPECT_FALSE(program.until(noticeShown, milliseconds(1500))) << "a letter brought up the blanker";
    program.pty.type("\x1b");
    auto status = program.job->waitForEnd(milliseconds(10'000));
    ASSERT_TRUE(status) << "Esc did not end the menu; " << shown(program.vt);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(program.dir.read("autoexe.bat"), "cls\r\necho Type X to return to Main Menu\r\n");
}

// The highlight blinks only while the program polls the keyboard: seen shown
// and then hidden, it says that the main loop runs and the keys are trapped.
bool reachMainLoop(MenuProgram& program) {
    auto shownHighlight = [](const VirtualScreen& vt) {
        return vt.cell(3, 3).glyph == U'A' && isRgb(vt.cell(3, 3).fg, kYellow) && isRgb(vt.cell(3, 3).bg, kBlack);
    };
    auto hiddenHighlight = [](const VirtualScreen& vt) { return blank(vt.cell(3, 3), kBlack); };
    return program.until(shownHighlight, milliseconds(10'000)) && program.until(hiddenHighlight, milliseconds(10'000));
}

bool helpShown(const VirtualScreen& vt) {
    return text(vt, 2, 1, 71) == kHelpTitle && text(vt, 24, 1, 46) == kHelpEnd && isRgb(vt.cell(2, 7).fg, kBlack) &&
           isRgb(vt.cell(2, 7).bg, kGreen) && blank(vt.cell(1, 1), kGreen) && blank(vt.cell(25, 80), kGreen);
}

// F1 shows the help text; a key brings back the menu.
TEST(ScreensOnATerminal, F1ShowsHelpAndAKeyBringsBackTheMenu) {
    MenuProgram program("");
    ASSERT_TRUE(reachMainLoop(program)) << shown(program.vt);
    program.pty.type("\x1bOP");
    ASSERT_TRUE(program.until(helpShown, milliseconds(10'000))) << shown(program.vt);
    EXPECT_EQ(text(program.vt, 10, 1, 78),
              "      The first is to type the first letter of the application name. This will");
    program.pty.type("x");
    ASSERT_TRUE(program.until(menuShown, milliseconds(10'000))) << "the menu did not come back";
    EXPECT_NE(text(program.vt, 2, 1, 71), kHelpTitle);
    program.pty.type("\x1b");
    auto status = program.job->waitForEnd(milliseconds(10'000));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Whatever was on the screen comes back at once, without a key, after a stop
// from outside and fg (the shell drew meanwhile), and after the terminal was
// made too small and large again: the help screen, the question of Insert,
// the insert dialog with what was typed at its prompt. The size message
// comes at once too.
TEST(ScreensOnATerminal, AfterAStopOrAResizeWhatWasShownComesBackAtOnce) {
    struct Screen {
        const char* what;
        std::vector<std::string> typed;  // each waited for before the next
        std::function<bool(const VirtualScreen&)> shown;
    };
    auto showsText = [](int row, std::string wanted) {
        return [row, wanted](const VirtualScreen& vt) { return text(vt, row, 1, 80).find(wanted) != std::string::npos; };
    };
    // Over the screen program's backdrop, whose title bar is on row 1.
    auto overTheBackdrop = [showsText](int row, std::string wanted) {
        return [=](const VirtualScreen& vt) {
            return showsText(row, wanted)(vt) && showsText(1, "Korvalith  program launcher")(vt);
        };
    };
    const Screen screens[] = {
        {"the help screen", {"\x1bOP"}, helpShown},
        {"the question of Insert", {"\x1b[2~"}, overTheBackdrop(18, "Insert Menu Entry prior to:")},
        {"the insert dialog, typed half", {"\x1b[2~", "y\r", "AB"}, overTheBackdrop(9, "Title? AB")},
    };
    for (const Screen& screen : screens)
        for (const char* loss : {"a stop and fg", "a resize"}) {
            SCOPED_TRACE(std::string(screen.what) + ", " + loss);
            MenuProgram program("");
            ASSERT_TRUE(reachMainLoop(program)) << shown(program.vt);
            for (const std::string& keys : screen.typed) {
                program.pty.type(keys);
                program.until([](const VirtualScreen&) { return false; }, milliseconds(100));
            }
            ASSERT_TRUE(program.until(screen.shown, milliseconds(5000))) << shown(program.vt);
            if (loss == std::string("a stop and fg")) {
                ::kill(program.job->pid(), SIGTSTP);
                auto stopped = program.job->next();
                ASSERT_TRUE(stopped && stopped->kind == 'S');
                program.until([](const VirtualScreen&) { return false; }, milliseconds(100));
                program.vt.feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");
                ASSERT_FALSE(screen.shown(program.vt));
                ::kill(program.job->pid(), SIGCONT);
            } else {
                program.pty.resize(20, 60);
                program.vt.resize(20, 60);
                EXPECT_TRUE(program.until(showsText(1, "Korvalith needs a terminal of at least 80 x 24;"),
                                          milliseconds(5000)))
                    << shown(program.vt);
                program.pty.resize(25, 80);
                program.vt.resize(25, 80);
            }
            // Without a key: a screen that waited for one would never come.
            EXPECT_TRUE(program.until(screen.shown, milliseconds(5000))) << shown(program.vt);
            ::kill(program.job->pid(), SIGTERM);
            EXPECT_TRUE(program.job->waitForEnd(milliseconds(10'000)));
        }
}

}  // namespace
}  // namespace korv::testing

// The mouse in the real menu, on a pty read back by libvterm: the reports
// are switched on with the screen and off at the way out, a click highlights
// a tile and a second one runs it; broken reports in between change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/probe_job.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using std::chrono::milliseconds;

const std::string kMouseOn = "\x1b[?1000h\x1b[?1006h";
const std::string kMouseOff = "\x1b[?1006l\x1b[?1000l";

bool isBlack(const ShownColour& colour) { return colour.rgb && colour.red == 0 && colour.green == 0 && colour.blue == 0; }

// The title rows of the four entries whose title stands on black.
std::vector<int> highlightedRows(const VirtualScreen& vt) {
    std::vector<int> rows;
    for (int row = 3; row <= 6; ++row)
        if (isBlack(vt.cell(row, 5).bg)) rows.push_back(row);
    return rows;
}

struct MenuOnPty {
    TempDir dir;
    Pty pty{25, 80};
    VirtualScreen vt{25, 80};
    std::string output;
    std::unique_ptr<PtyJob> job;

    explicit MenuOnPty(const std::vector<std::string>& environment) {
        dir.write("menu.dat", "Atitle,echo A\r\nBtitle,echo B\r\nCtitle,echo C\r\nDtitle,echo D\r\n");
        const char* path = std::getenv("PATH");
        std::vector<std::string> assignments = {
            "PATH=" + std::string(KORV_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin"), "TERM=xterm-256color",
            "COLORTERM=truecolor", "LANG=C.UTF-8", "KORVALITH_PACE=", "KORVALITH_TONES=off", "STY=", "TMUX="};
        assignments.insert(assignments.end(), environment.begin(), environment.end());
        job = std::make_unique<PtyJob>(
            pty, std::vector<std::string>{"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec korvalith-menu"},
            assignments);
    }
    void take(milliseconds quiet, milliseconds limit) {
        std::string bytes = pty.take(quiet, limit);
        output += bytes;
        vt.feed(bytes);
    }
    // Up once entry 4 is drawn and entry 1 has the highlight, and the traps
    // are on.
    void waitForMenu() {
        for (int i = 0; i < 200 && !(vt.rowText(6, 3, 8) == U"Dtitle" && highlightedRows(vt) == std::vector<int>{3}); ++i)
            take(milliseconds(20), milliseconds(50));
        take(milliseconds(200), milliseconds(400));
    }
    void waitForHighlight(int row) {
        for (int i = 0; i < 100 && highlightedRows(vt) != std::vector<int>{row}; ++i)
            take(milliseconds(20), milliseconds(50));
    }
};

TEST(MouseOnATerminal, AClickHighlightsATileAndASecondRunsIt) {
    MenuOnPty menu({});
    menu.waitForMenu();
    ASSERT_EQ(highlightedRows(menu.vt), std::vector<int>{3});
    EXPECT_NE(menu.output.find(kMouseOn), std::string::npos) << "mouse reports were not switched on";

    // Broken and foreign reports first: nothing moves, nothing is searched.
    menu.pty.type("\x1b[<0;4M\x1b[<0;4;5;1M\x1b[<32;4;5M\x1b[<0;4;99999999999M\x1b[<0;4");
    menu.take(milliseconds(200), milliseconds(400));
    menu.pty.type("\x1b[<64;4;5M");  // the wheel up on entry 1: no move
    menu.take(milliseconds(200), milliseconds(400));
    EXPECT_EQ(highlightedRows(menu.vt), std::vector<int>{3});

    menu.pty.type("\x1b[<0;4;5M\x1b[<0;4;5m");  // entry 3
    menu.waitForHighlight(5);
    EXPECT_EQ(highlightedRows(menu.vt), std::vector<int>{5});
    menu.take(milliseconds(500), milliseconds(800));  // well past a double click
    menu.pty.type("\x1b[<0;10;5M\x1b[<0;10;5m");
    auto status = menu.job->waitForEnd();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    menu.take(milliseconds(50), milliseconds(500));
    EXPECT_EQ(menu.dir.read("AUTOEXE.BAT"), "CLS\r\necho C\r\necho Type X to Return to Main Menu\r\n");
    std::size_t on = menu.output.rfind(kMouseOn), off = menu.output.rfind(kMouseOff);
    ASSERT_NE(off, std::string::npos) << "mouse reports were left on";
    EXPECT_GT(off, on);
}

TEST(MouseOnATerminal, OffLeavesTheReportsOff) {
    for (const char* setting : {"KORVALITH_MOUSE=off", "STY=12345.pts-0.host"}) {
        SCOPED_TRACE(setting);
        MenuOnPty menu({setting});
        menu.waitForMenu();
        ASSERT_EQ(highlightedRows(menu.vt), std::vector<int>{3});
        menu.pty.type("\x1b");
        ASSERT_TRUE(menu.job->waitForEnd().has_value());
        menu.take(milliseconds(50), milliseconds(500));
        EXPECT_EQ(menu.output.find("\x1b[?1000h"), std::string::npos);
        EXPECT_EQ(menu.output.find("\x1b[?1006h"), std::string::npos);
    }
}

}  // namespace
}  // namespace korv::testing

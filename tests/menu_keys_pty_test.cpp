// Arrow presses that reach the real menu in one read, on a pty read back by
// libvterm: each press is one move of the highlight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/probe_job.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using std::chrono::milliseconds;

bool isBlack(const ShownColour& colour) { return colour.rgb && colour.red == 0 && colour.green == 0 && colour.blue == 0; }

// The rows of the first grid column (entries 1..12 on rows 3..14) whose
// title stands on black: the highlight.
std::vector<int> highlightedRows(const VirtualScreen& vt) {
    std::vector<int> rows;
    for (int row = 3; row <= 14; ++row)
        if (isBlack(vt.cell(row, 5).bg)) rows.push_back(row);
    return rows;
}

TEST(MenuKeysOnATerminal, ArrowsThatArriveInOneReadAreEachAMove) {
    struct Case {
        const char* what;
        std::string keys;
        int row;  // of the highlight afterwards
    };
    const Case cases[] = {
        {"five Downs", "\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B", 8},
        {"five Downs in application mode, then two Ups", "\x1bOB\x1bOB\x1bOB\x1bOB\x1bOB\x1bOA\x1bOA", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string menu;
        for (char title = 'A'; title <= 'L'; ++title) menu += std::string(1, title) + "title,echo " + title + "\r\n";
        dir.write("menu.dat", menu);
        Pty pty(25, 80);
        VirtualScreen vt(25, 80);
        const char* path = std::getenv("PATH");
        PtyJob job(pty, {"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec korvalith-menu"},
                   {"PATH=" + std::string(KORV_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin"), "TERM=xterm-256color",
                    "COLORTERM=truecolor", "LANG=C.UTF-8", "KORVALITH_PACE="});
        // The menu is up once entry 12 is drawn and entry 1 has the highlight.
        for (int i = 0; i < 200 && !(vt.rowText(14, 3, 8) == U"Ltitle" && highlightedRows(vt) == std::vector<int>{3});
             ++i)
            vt.feed(pty.take(milliseconds(20), milliseconds(50)));
        ASSERT_EQ(highlightedRows(vt), std::vector<int>{3});
        // The traps are switched on just after the highlight is drawn.
        vt.feed(pty.take(milliseconds(200), milliseconds(400)));
        pty.type(c.keys);
        for (int i = 0; i < 200 && highlightedRows(vt) != std::vector<int>{c.row}; ++i)
            vt.feed(pty.take(milliseconds(20), milliseconds(50)));
        // Settled: no move is still to come.
        vt.feed(pty.take(milliseconds(300), milliseconds(1000)));
        EXPECT_EQ(highlightedRows(vt), std::vector<int>{c.row});
        ::kill(job.pid(), SIGTERM);
        EXPECT_TRUE(job.waitForEnd());
    }
}

}  // namespace
}  // namespace korv::testing

// The screen program korvscrn on pseudo-terminals of several sizes, its
// output read back as cells: the backdrop over what fits of 80 x 25, the
// title bar, the hint bar on the last row (24 or 25), nothing scrolled, nothing
// written outside, and the terminal's modes as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/utf8.h"
#include "korvscrn/backdrop.h"
#include "support/pty_launcher.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs korvscrn on the slave side; its exit status, or -1 when it did not
// end within two seconds.
int runOn(Pty& pty, const std::string& directory = "", const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables{"TERM=xterm-256color", "COLORTERM=truecolor"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    pid_t child = launchOnPty(pty.slave(), PtyLaunch{{std::string(KORV_BIN_DIR) + "/korvscrn"}, directory, variables});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isRgb(const ShownColour& colour, int red, int green, int blue) {
    return colour.rgb && colour.red == red && colour.green == green && colour.blue == blue;
}

TEST(Korvscrn, PaintsTheBackdropOverWhatFitsOfTheScreen) {
    struct Case {
        int rows, columns;
    };
    // A terminal whose entry erases in the background (xterm's) gets long
    // runs of blanks erased, one without (GNU screen's) each blank written:
    // the same cells either way.
    for (const char* term : {"TERM=xterm-256color", "TERM=screen-256color"})
    for (Case c : {Case{25, 80}, Case{24, 80}, Case{30, 100}, Case{20, 60}}) {
        std::string name = std::to_string(c.columns) + " x " + std::to_string(c.rows) + ", " + term;
        Pty pty(c.rows, c.columns);
        termios before{}, after{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
        ASSERT_EQ(runOn(pty, "", {term}), 0) << name;
        ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
        EXPECT_TRUE(sameModes(before, after)) << name;

        VirtualScreen screen(c.rows, c.columns);
        screen.feed(pty.take());
        const int rows = std::min(c.rows, 25), columns = std::min(c.columns, 80);
        EXPECT_EQ(screen.linesScrolledOff, 0) << name;
        EXPECT_EQ(toUtf8(screen.rowText(1, 2, 10)), "Korvalith") << name;
        EXPECT_TRUE(isRgb(screen.cell(1, 1).bg, 170, 170, 170)) << name;
        // The backdrop: blue from row 2 down to the row above the hints,
        // which stand on the last row, 25, or 24 of a terminal of 24 rows.
        const bool hints = c.rows >= 24;
        for (int row = 2; row <= (hints ? rows - 1 : rows); ++row)
            for (int column = 1; column <= columns; ++column)
                ASSERT_TRUE(isRgb(screen.cell(row, column).bg, 0, 0, 170)) << name << " at " << row << "," << column;
        std::string bottom = toUtf8(screen.rowText(rows, 1, columns));
        EXPECT_EQ(bottom.find("Enter Run") != std::string::npos, hints) << name << ": " << bottom;
        if (hints) {
            EXPECT_NE(bottom.find("Esc Leave  F1 Help  Insert Add  Delete Remove"), std::string::npos) << bottom;
            EXPECT_TRUE(isRgb(screen.cell(rows, 80).bg, 170, 170, 170)) << name;
        }
        // Nothing outside 80 x 25.
        for (int row = 1; row <= c.rows; ++row)
            for (int column = 1; column <= c.columns; ++column) {
                if (row <= 25 && column <= 80) continue;
                ASSERT_EQ(screen.cell(row, column).glyph, 0u) << name;
            }
        // The cursor waits at the start of the bottom row drawn.
        EXPECT_EQ(screen.cursorRow(), rows) << name;
        EXPECT_EQ(screen.cursorColumn(), 1) << name;
    }
}

// The folder on the title bar, right-aligned before column 80: in
// characters where the locale is UTF-8 (wide ones in two cells), a '?' a
// byte otherwise, and cut from the left with "..." where it is too long.
TEST(Korvscrn, ShowsTheFolderInTheLocalesCharacters) {
    struct Case {
        std::string folder;
        bool utf8;
        std::string shown;  // the title bar from column 34 to 79, blanks taken off the left
    };
    const std::string longName = "/srv/" + std::string(40, 'a') + "/\xc3\xbc\xc3\xbc";
    const Case cases[] = {
        {"/home/anna/\xc3\x9c" "ber", true, "/home/anna/\xc3\x9c" "ber"},
        {"/home/anna/\xc3\x9c" "ber", false, "/home/anna/??ber"},
        {"/tmp/\xe6\x97\xa5\xe6\x9c\xac", true, "/tmp/\xe6\x97\xa5\xe6\x9c\xac"},
        {"/tmp/bad\xff\x01" "end", true, "/tmp/bad??end"},
        {"/tmp/e\xcc\x81", true, "/tmp/e?"},  // a combining accent shows nothing of its own
        {longName, true, "..." + std::string(40, 'a') + "/\xc3\xbc\xc3\xbc"},
        {"/w/" + std::string(42, 'b') + "\xe6\x97\xa5", true, "..." + std::string(41, 'b') + "\xe6\x97\xa5"},
    };
    for (const Case& c : cases) {
        console::ScreenModel cells;
        korvscrn::paintBackdrop(console::ColourMode::TrueColour, korvscrn::Size{}, c.folder, c.utf8, &cells);
        std::string bar;
        int width = 0;
        for (int column = 34; column <= 79; ++column) {
            const console::Cell& cell = cells.at(1, column);
            width = column;
            if (cell.character == console::Cell::kRightHalf) continue;
            if (cell.character != 0)
                console::appendUtf8(bar, cell.character);
            else
                bar += static_cast<char>(cell.glyph);
        }
        bar.erase(0, bar.find_first_not_of(' '));
        EXPECT_EQ(bar, c.shown) << c.folder;
        EXPECT_EQ(width, 79) << c.folder;
        EXPECT_EQ(cells.at(1, 80).glyph, ' ') << c.folder;
    }
}

// The same through the program, in a folder named in UTF-8 under a UTF-8
// locale and under the C locale.
TEST(Korvscrn, NamesAUtf8FolderOnTheTerminal) {
    TempDir dir;
    std::filesystem::path folder = dir.path() / "\xc3\x9c" "ber";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* locale;
        std::string tail;
    };
    for (const Case& c : {Case{"LC_ALL=C.UTF-8", "/\xc3\x9c" "ber"}, Case{"LC_ALL=C", "/??ber"}}) {
        Pty pty(25, 80);
        ASSERT_EQ(runOn(pty, folder.string(), {c.locale, "HOME=/nonexistent"}), 0) << c.locale;
        VirtualScreen screen(25, 80);
        screen.feed(pty.take());
        std::string bar = toUtf8(screen.rowText(1, 1, 79));
        EXPECT_TRUE(bar.ends_with(c.tail)) << c.locale << ": " << bar;
    }
}

}  // namespace
}  // namespace korv::testing

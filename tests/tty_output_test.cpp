// The raw-mode terminal's real output, written on a pty and read back as
// cells by libvterm: glyphs, colours, blinking, what is sent and what not.
#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <future>
#include <iconv.h>
#include <sys/ioctl.h>
#include <thread>

#include "console/console.h"
#include "console/devices/tty_terminal.h"
#include "console/terminal_description.h"
#include "support/scripted_devices.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using console::ColourMode;
using console::TtyOptions;
using console::TtyTerminal;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The VGA colours as the screen shows them.
constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::uint32_t rgbOf(const ShownColour& colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

// The glyph each code page 437 code stands for: the C library's own table
// for 128..255, the pictures of the control codes for 1..31 and 127.
char32_t expectedGlyph(int code) {
    static const char32_t kPictures[32] = {
        U' ',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    if (code < 32) return kPictures[code];
    if (code == 127) return 0x2302;
    if (code < 127) return static_cast<char32_t>(code);
    iconv_t converter = iconv_open("UTF-32LE", "CP437");
    char in = static_cast<char>(code);
    char32_t out = 0;
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(&out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    return out;
}

bool isBlank(int code) { return code == 0 || code == ' ' || code == 255; }

// A console whose terminal device is the real one, on a pty that libvterm
// reads.
struct TtyRig {
    explicit TtyRig(TtyOptions options = {}, int rows = 25, int columns = 80)
        : pty(rows, columns), vt(rows, columns), terminal(pty.slave(), withClock(std::move(options))),
          console(terminal, speaker, runner, console::ConsoleSettings{.directory = dir.path()}) {}

    TtyOptions withClock(TtyOptions options) {
        if (!options.clock) options.clock = [this] { return fakeNow; };
        return options;
    }
    // What the terminal shows once the output so far has been read.
    void update() { vt.feed(pty.take()); }

    nanoseconds fakeNow{milliseconds(1000)};
    TempDir dir;
    Pty pty;
    VirtualScreen vt;
    TtyTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console;
};

// Every cell gets code i % 256 in foreground i % 16 on background (i / 16) % 8:
// every code and every colour pair appear.
void drawEveryCodeAndColour(console::Console& console) {
    console.moveCursor(1, 1);
    for (int i = 0; i < console::kRows * console::kColumns; ++i) {
        console.setColour(i % 16, (i / 16) % 8);
        console.writeText(std::string(1, static_cast<char>(i % 256)));
    }
    console.flush();
}

TEST(TtyOutput, EveryCodeAndColourPairInExactColours) {
    TtyRig rig;
    drawEveryCodeAndColour(rig.console);
    rig.update();
    for (int i = 0; i < console::kRows * console::kColumns; ++i) {
        int row = i / 80 + 1, column = i % 80 + 1, code = i % 256;
        ShownCell cell = rig.vt.cell(row, column);
        char32_t glyph = isBlank(code) ? U' ' : expectedGlyph(code);
        ASSERT_EQ(cell.glyph, glyph) << "code " << code << " at " << row << "," << column;
        ASSERT_TRUE(cell.bg.rgb) << row << "," << column;
        ASSERT_EQ(rgbOf(cell.bg), kVga[(i / 16) % 8]) << row << "," << column;
        if (!isBlank(code)) {
            ASSERT_TRUE(cell.fg.rgb);
            ASSERT_EQ(rgbOf(cell.fg), kVga[i % 16]) << row << "," << column;
        }
    }
    // Column 80 of row 25 was written and nothing scrolled.
    EXPECT_EQ(rig.vt.linesScrolledOff, 0);
    EXPECT_EQ(rig.vt.cell(1, 1).glyph, U' ');
    EXPECT_EQ(rig.vt.cell(1, 2).glyph, U'\u263A');
}

TEST(TtyOutput, LinuxConsoleGetsTheSixteenAnsiColours) {
    TtyOptions options;
    options.colours = ColourMode::Ansi16;
    TtyRig rig(options);
    drawEveryCodeAndColour(rig.console);
    rig.update();
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < console::kRows * console::kColumns; ++i) {
        int row = i / 80 + 1, column = i % 80 + 1, fg = i % 16, bg = (i / 16) % 8;
        ShownCell cell = rig.vt.cell(row, column);
        ASSERT_EQ(cell.bg.index, kAnsi[bg]) << row << "," << column;
        if (!isBlank(i % 256)) {
            ASSERT_EQ(cell.fg.index, kAnsi[fg & 7] + (fg & 8)) << row << "," << column;
        }
    }
}

// The colours each terminal gets, from its terminfo entry and COLORTERM:
// yellow on blue as the terminal shows it.
TEST(TtyOutput, ColourCodesFollowTheTerminalsDescription) {
    struct Case {
        const char* term;
        const char* colorterm;
        bool gnuScreen;
        std::uint32_t rgbFg, rgbBg;  // for 24-bit colour
        int indexFg, indexBg;        // otherwise
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", false, 0xFFFF55, 0x0000AA, -1, -1},
        {"alacritty", "24bit", false, 0xFFFF55, 0x0000AA, -1, -1},
        {"xterm-direct", "", false, 0xFFFF55, 0x0000AA, -1, -1},  // RGB in its entry
        {"xterm-kitty", "", false, 0xFFFF55, 0x0000AA, -1, -1},   // Tc in its entry, no RGB
        {"xterm-256color", "", false, 0, 0, 227, 19},
        {"screen-256color", "", false, 0, 0, 227, 19},
        {"tmux-256color", "", false, 0, 0, 227, 19},
        {"screen", "", false, 0, 0, 11, 4},
        // GNU screen inside a terminal that set COLORTERM: screen drops 24-bit colour.
        {"screen.xterm-256color", "truecolor", true, 0, 0, 227, 19},
        {"linux", "truecolor", false, 0, 0, 11, 4},
        {"linux-16color", "truecolor", false, 0, 0, 11, 4},
        {"vt100", "", false, 0, 0, 11, 4},
        {"no-such-terminal-here", "", false, 0, 0, 11, 4},
        {"no-such-terminal-here", "truecolor", false, 0xFFFF55, 0x0000AA, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.term << " COLORTERM=" << c.colorterm);
        TtyOptions options;
        options.colours =
            console::chooseColourMode(c.term, c.colorterm, c.gnuScreen, console::describeTerminal(c.term));
        TtyRig rig(options);
        rig.console.setColour(14, 1);
        rig.console.moveCursor(4, 4, false);
        rig.console.writeText("K");
        rig.console.flush();
        rig.update();
        ShownCell cell = rig.vt.cell(4, 4);
        ASSERT_EQ(cell.glyph, U'K');
        if (c.indexFg < 0) {
            EXPECT_TRUE(cell.fg.rgb && cell.bg.rgb);
            EXPECT_EQ(rgbOf(cell.fg), c.rgbFg);
            EXPECT_EQ(rgbOf(cell.bg), c.rgbBg);
        } else {
            EXPECT_EQ(cell.fg.index, c.indexFg);
            EXPECT_EQ(cell.bg.index, c.indexBg);
        }
    }
}

TEST(TtyOutput, WithoutUtf8BoxesAndBlocksArePlainAscii) {
    TtyOptions options;
    options.utf8 = false;
    TtyRig rig(options);
    rig.console.moveCursor(3, 1);
    rig.console.writeText("\xc9\xcd\xbb\xba\xb3\xc4\xdb\xb0\xb1\xb2\xdc\xdf\x82");
    rig.console.flush();
    rig.update();
    EXPECT_EQ(rig.vt.rowText(3, 1, 13), U"+=+||-#.:#_~e");
}

TEST(TtyOutput, BlinkingCellsAreShownAndHiddenInTurnWhileWaiting) {
    TtyRig rig;
    rig.console.setColour(30, 1);  // yellow, blinking, on blue
    rig.console.moveCursor(5, 10, false);
    rig.console.writeText("Hi");
    rig.console.setColour(15, 1);
    rig.console.writeText("!");
    rig.console.flush();
    rig.update();
    auto look = [&] {
        return std::make_tuple(rig.vt.cell(5, 10).glyph, rgbOf(rig.vt.cell(5, 10).bg), rig.vt.cell(5, 12).glyph);
    };
    EXPECT_EQ(rgbOf(rig.vt.cell(5, 10).fg), 0xFFFF55u);
    EXPECT_EQ(look(), std::make_tuple(U'H', 0x0000AAu, U'!'));

    // A key ends each wait at once; the blink phase is looked at first.
    rig.fakeNow += milliseconds(250);
    rig.pty.type("x");
    rig.terminal.pace(milliseconds(50), 0);  // the last pass of its loop waits its time
    rig.update();
    EXPECT_EQ(look(), std::make_tuple(U' ', 0x0000AAu, U'!'));
    EXPECT_EQ(rig.vt.cell(5, 11).glyph, U' ');

    auto typed = rig.terminal.takeKey();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->text, "x");
    rig.fakeNow += milliseconds(250);
    rig.pty.type("y");
    rig.terminal.waitForKey();
    rig.update();
    EXPECT_EQ(look(), std::make_tuple(U'H', 0x0000AAu, U'!'));
    EXPECT_EQ(rig.vt.cell(5, 11).glyph, U'i');
}

// An idle screen's blink changes go back and forth between two pictures,
// and the bytes of a change are kept and sent again while nothing else has
// changed: what shows must still be the screen as it is now, after new
// text, a moved cursor or a write that failed.
TEST(TtyOutput, BlinkChangesShowTheScreenAsItIsNowPhaseAfterPhase) {
    bool failing = false;
    TtyOptions options;
    options.write = [&failing](int fd, const char* bytes, std::size_t size) -> long {
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, size);
    };
    TtyRig rig(options);
    auto write = [&](const char* text, int background) {
        rig.console.setColour(30, background);  // yellow, blinking
        rig.console.moveCursor(5, 10, false);
        rig.console.writeText(text);
        rig.console.setColour(15, 1);
        rig.console.writeText("!");
    };
    auto nextPhase = [&] {
        rig.fakeNow += milliseconds(250);
        rig.pty.type("x");
        rig.terminal.pace(milliseconds(50), 0);
        ASSERT_TRUE(rig.terminal.takeKey());
        rig.update();
    };
    // Phase by phase: the two blinking cells, their background, the cell
    // after them and the cursor.
    auto expectShown = [&](std::u32string_view text, std::uint32_t background, int cursorRow, int cursorColumn) {
        EXPECT_EQ(rig.vt.rowText(5, 10, 12), std::u32string(text) + U"!");
        EXPECT_EQ(rgbOf(rig.vt.cell(5, 10).bg), background);
        EXPECT_EQ(rgbOf(rig.vt.cell(5, 11).bg), background);
        EXPECT_EQ(rgbOf(rig.vt.cell(5, 12).bg), 0x0000AAu);
        EXPECT_EQ(rig.vt.cursorRow(), cursorRow);
        EXPECT_EQ(rig.vt.cursorColumn(), cursorColumn);
    };
    write("Hi", 1);
    rig.console.moveCursor(8, 3, true);
    rig.console.flush();
    rig.update();
    expectShown(U"Hi", 0x0000AAu, 8, 3);
    for (int phase = 1; phase <= 6; ++phase) {
        SCOPED_TRACE(phase);
        nextPhase();
        expectShown(phase % 2 ? U"  " : U"Hi", 0x0000AAu, 8, 3);
    }

    // New text in the same colours, the pen and cursor left as a blink
    // change leaves them; then new colours.
    write("Ho", 1);
    rig.console.moveCursor(8, 3, true);
    rig.console.flush();
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(phase);
        nextPhase();
        expectShown(phase % 2 ? U"  " : U"Ho", 0x0000AAu, 8, 3);
    }
    write("Ho", 2);
    rig.console.moveCursor(8, 3, true);
    rig.console.flush();
    rig.update();
    expectShown(U"Ho", 0x00AA00u, 8, 3);
    for (int phase = 1; phase <= 5; ++phase) {
        SCOPED_TRACE(phase);
        nextPhase();
        expectShown(phase % 2 ? U"  " : U"Ho", 0x00AA00u, 8, 3);
    }

    // Only the cursor moves, in the hidden phase.
    rig.console.moveCursor(9, 4, true);
    rig.console.flush();
    rig.update();
    for (int phase = 1; phase <= 5; ++phase) {
        SCOPED_TRACE(phase);
        nextPhase();
        expectShown(phase % 2 ? U"Ho" : U"  ", 0x00AA00u, 9, 4);
    }

    // A blink change that the terminal does not take, then writes work.
    failing = true;
    nextPhase();
    failing = false;
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(phase);
        nextPhase();
        expectShown(phase % 2 ? U"Ho" : U"  ", 0x00AA00u, 9, 4);
    }
}

// KORVALITH_BLINK=off: blinking text stays shown in its colours, and a wait
// sends nothing for it, phase after phase.
TEST(TtyOutput, WithBlinkOffBlinkingTextStaysShownAndNothingIsSent) {
    TtyOptions options;
    options.blink = false;
    TtyRig rig(options);
    rig.console.setColour(30, 1);  // yellow, blinking, on blue
    rig.console.moveCursor(5, 10, false);
    rig.console.writeText("Hi");
    rig.console.flush();
    rig.update();
    const std::uint64_t drawn = rig.terminal.bytesWritten();
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(phase);
        rig.fakeNow += milliseconds(250);
        rig.pty.type("x");
        rig.terminal.pace(milliseconds(50), 0);
        ASSERT_TRUE(rig.terminal.takeKey());
        rig.update();
        EXPECT_EQ(rig.vt.cell(5, 10).glyph, U'H');
        EXPECT_EQ(rig.vt.cell(5, 11).glyph, U'i');
        EXPECT_EQ(rgbOf(rig.vt.cell(5, 10).fg), 0xFFFF55u);
        EXPECT_EQ(rgbOf(rig.vt.cell(5, 10).bg), 0x0000AAu);
    }
    EXPECT_EQ(rig.terminal.bytesWritten(), drawn);
}

// Runs of the same blank along a row are erased in one go: the terminal
// shows what writing them blank by blank shows, in their background, over
// text, over half of a wide character and on a wider terminal (where the
// columns past 80 are left alone), for a fraction of the bytes.
TEST(TtyOutput, RunsOfBlanksAreErasedAsIfWrittenOneByOne) {
    struct Case {
        const char* what;
        int columns;
        std::function<void(console::Console&)> draw;  // a frame drawn after "Some text" on rows 1 to 3
        int blankFrom, blankTo;                       // the columns of row 2 left blank in background 4
        std::u32string rowOne;                        // row 1, columns 1..12, afterwards
        std::uint64_t maxBytes;                       // the frame's bytes, at most
    };
    const Case cases[] = {
        {"a cleared screen", 80,
         [](console::Console& c) {
             c.setColour(7, 4);
             c.clearScreen();
         },
         1, 80, U"            ", 260},
        {"blanks after a title to the end of the row", 80,
         [](console::Console& c) {
             c.setColour(7, 4);
             c.moveCursor(2, 1);
             c.writeText("Title" + std::string(75, ' '));
         },
         6, 80, U"Some text   ", 60},
        {"blanks over the right half of a wide character", 80,
         [](console::Console& c) {
             c.setColour(7, 4);
             c.moveCursor(2, 2);
             c.writeText(std::string(20, ' '));
         },
         2, 21, U"Some text   ", 30},
        {"a cleared screen on a wider terminal", 100,
         [](console::Console& c) {
             c.setColour(7, 4);
             c.clearScreen();
         },
         1, 80, U"            ", 260},
    };
    // Where the terminal's entry has no `ech` and `bce` (GNU screen's and
    // tmux's own), an erase would leave the terminal's own background:
    // each blank is written.
    for (bool erase : {true, false})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (erase ? ", erased" : ", written"));
        TtyOptions options;
        options.terminal.erasesInBackground = erase;
        TtyRig rig(options, 25, c.columns);
        rig.console.setTextUtf8(true);
        rig.console.setColour(15, 1);
        for (int row = 1; row <= 3; ++row) {
            rig.console.moveCursor(row, 1);
            rig.console.writeText("Some text");
        }
        // A wide character in columns 1 and 2 of row 2.
        rig.console.moveCursor(2, 1);
        rig.console.writeMenuText("\xe6\x97\xa5");
        rig.console.flush();
        rig.update();
        ASSERT_EQ(rig.vt.cell(2, 1).glyph, U'\u65e5');
        std::uint64_t before = rig.terminal.bytesWritten();
        c.draw(rig.console);
        rig.console.flush();
        rig.update();
        for (int column = c.blankFrom; column <= c.blankTo; ++column) {
            ASSERT_TRUE(isBlank(static_cast<int>(rig.vt.cell(2, column).glyph))) << column;
            ASSERT_EQ(rgbOf(rig.vt.cell(2, column).bg), kVga[4]) << column;
        }
        if (c.columns > 80) {
            EXPECT_TRUE(rig.vt.cell(2, 81).bg.terminalDefault || rgbOf(rig.vt.cell(2, 81).bg) != kVga[4]);
        }
        // The other half of the wide character went with its right half.
        if (c.blankFrom == 2) {
            EXPECT_TRUE(isBlank(static_cast<int>(rig.vt.cell(2, 1).glyph)));
        }
        // An erased cell reads as a blank.
        std::u32string rowOne = rig.vt.rowText(1, 1, 12);
        for (char32_t& glyph : rowOne)
            if (glyph == 0) glyph = U' ';
        EXPECT_EQ(rowOne, c.rowOne);
        // Blank by blank, a cleared screen took 2,113 bytes, a row's blanks
        // one a blank.
        if (erase)
            EXPECT_LE(rig.terminal.bytesWritten() - before, c.maxBytes);
        else
            EXPECT_GE(rig.terminal.bytesWritten() - before, static_cast<std::uint64_t>(c.blankTo - c.blankFrom + 1));
        // What the terminal is known to show is right: text written next
        // where the blanks are lands as it should.
        rig.console.setColour(14, 4);
        rig.console.moveCursor(2, 1);
        rig.console.writeText("After");
        rig.console.flush();
        rig.update();
        std::u32string after = rig.vt.rowText(2, 1, 7);
        for (char32_t& glyph : after)
            if (glyph == 0) glyph = U' ';
        EXPECT_EQ(after, U"After  ");
    }
}

TEST(TtyOutput, SendsOnlyWhatChangesAndNothingThatChangesNothing) {
    TtyRig rig;
    rig.console.setColour(14, 1);
    rig.console.moveCursor(2, 3, false);
    rig.console.writeText("Korvalith");
    rig.console.flush();
    rig.update();
    auto before = rig.terminal.bytesWritten();
    // The same text in the same colours again: the terminal shows it already.
    rig.console.moveCursor(2, 3, false);
    rig.console.writeText("Korvalith");
    rig.console.flush();
    EXPECT_EQ(rig.terminal.bytesWritten(), before);
    // One changed letter: one cursor move (a column back from where the
    // last text ended, shorter than a position) and one glyph, no colour.
    rig.console.moveCursor(2, 3, false);
    rig.console.writeText("Korvalitx");
    rig.console.flush();
    std::string sent = rig.pty.take();
    EXPECT_EQ(sent, "\x1b[Dx");
    rig.vt.feed(sent);
    EXPECT_EQ(rig.vt.rowText(2, 3, 11), U"Korvalitx");
}

TEST(TtyOutput, CellsOfAFailedOrShortWriteAreDrawnAgainOnceWritesWork) {
    enum class Writes { Work, Fail, FallShort } writes = Writes::Work;
    TtyOptions options;
    options.write = [&writes](int fd, const char* bytes, std::size_t size) -> long {
        if (writes == Writes::Fail) {
            errno = ENOSPC;
            return -1;
        }
        if (writes == Writes::FallShort) {
            writes = Writes::Fail;  // a few bytes go through, then the rest fails
            size = std::min<std::size_t>(size, 9);
        }
        return ::write(fd, bytes, size);
    };
    TtyRig rig(options);
    auto draw = [&](int row, const char* text, int fg, int bg) {
        rig.console.setColour(fg, bg);
        rig.console.moveCursor(row, 1, false);
        rig.console.writeText(text);
        rig.console.flush();
    };
    draw(2, "menu", 14, 1);
    writes = Writes::Fail;
    draw(3, "Korvalith", 15, 4);
    writes = Writes::FallShort;
    draw(2, "MENU", 0, 7);
    writes = Writes::Work;
    draw(5, "!", 14, 1);
    rig.update();
    EXPECT_EQ(rig.vt.rowText(2, 1, 4), U"MENU");
    EXPECT_EQ(rgbOf(rig.vt.cell(2, 1).bg), 0xAAAAAAu);
    EXPECT_EQ(rgbOf(rig.vt.cell(2, 4).fg), 0x000000u);
    EXPECT_EQ(rig.vt.rowText(3, 1, 9), U"Korvalith");
    EXPECT_EQ(rgbOf(rig.vt.cell(3, 9).bg), 0xAA0000u);
    EXPECT_EQ(rig.vt.rowText(5, 1, 1), U"!");
}

TEST(TtyOutput, AfterACommandTheScreenIsNotAssumedAndOthersCellsStay) {
    TtyRig rig;
    rig.console.setColour(0, 7);
    rig.console.moveCursor(4, 1);
    rig.console.writeText("menu");
    rig.runner.action = [&](const std::string&) {
        // Another program draws over the whole screen.
        rig.update();
        std::string other = "\x1b[0m\x1b[H\x1b[2JZZZZZZZZ";
        [[maybe_unused]] ssize_t ignored = ::write(rig.pty.slave(), other.data(), other.size());
    };
    rig.console.runCommand("korvscrn");
    rig.console.moveCursor(4, 1);
    rig.console.writeText("menu");
    rig.console.flush();
    rig.update();
    EXPECT_EQ(rig.vt.rowText(4, 1, 4), U"menu");
    EXPECT_EQ(rgbOf(rig.vt.cell(4, 1).bg), 0xAAAAAAu);
    EXPECT_EQ(rig.vt.rowText(1, 1, 8), U"ZZZZZZZZ");
}

// At the hand-over only what the text screen's default colours show, light
// grey on black, becomes the terminal's own colours (a light theme keeps no
// black block); text the menu wrote in other colours on black, white among
// them, stays exactly as it was drawn.
TEST(TtyOutput, TheHandOverLeavesOnlyLightGreyOnBlackInTheTerminalsOwnColours) {
    TtyRig rig;
    struct Written {
        int fg, bg;
        const char* text;
        bool own;  // left in the terminal's own colours
    };
    const Written written[] = {
        {7, 0, "grey", true},
        {15, 0, "white", false},
        {8, 0, "dark", false},
        {7, 1, "on blue", false},
        {0, 7, "inverse", false},
    };
    int row = 2;
    for (const Written& w : written) {
        rig.console.setColour(w.fg, w.bg);
        rig.console.moveCursor(row++, 1);
        rig.console.writeText(w.text);
    }
    rig.console.flush();
    rig.terminal.release();
    rig.update();
    row = 2;
    for (const Written& w : written) {
        SCOPED_TRACE(w.text);
        ShownCell cell = rig.vt.cell(row++, 1);
        EXPECT_EQ(cell.fg.terminalDefault, w.own);
        EXPECT_EQ(cell.bg.terminalDefault, w.own);
        if (!w.own) {
            EXPECT_EQ(rgbOf(cell.fg), kVga[w.fg]);
            EXPECT_EQ(rgbOf(cell.bg), kVga[w.bg]);
        }
    }
    rig.terminal.reclaim();
}

TEST(TtyOutput, CursorFollowsTheCoreAndHidesWhenAsked) {
    TtyRig rig;
    rig.console.moveCursor(7, 20, true);
    rig.console.writeText("ab");
    rig.console.flush();
    rig.update();
    EXPECT_TRUE(rig.vt.cursorVisible);
    EXPECT_EQ(rig.vt.cursorRow(), 7);
    EXPECT_EQ(rig.vt.cursorColumn(), 22);
    rig.console.moveCursor(18, 28, false);
    rig.console.flush();
    rig.update();
    EXPECT_FALSE(rig.vt.cursorVisible);
}

TEST(TtyOutput, APromptEchoesAndBacksUpAtColumn80OnAWiderTerminal) {
    for (int width : {80, 100, 132}) {
        SCOPED_TRACE(::testing::Message() << width << " columns");
        TtyRig rig({}, 25, width);
        rig.vt.resize(25, width);
        rig.console.moveCursor(6, 72);
        rig.pty.type("abc\bd\r");
        EXPECT_EQ(rig.console.readLine("Name"), "abd");
        rig.update();
        EXPECT_EQ(rig.vt.rowText(6, 72, 80), U"Name? abd");
        if (width > 80) {
            EXPECT_EQ(rig.vt.cell(6, 81).glyph, 0u);
        }
        EXPECT_EQ(rig.vt.cursorRow(), 7);
        EXPECT_EQ(rig.vt.cursorColumn(), 1);
    }
}

// At the start the whole terminal is cleared, not only the 80 x 25 cells the
// menu draws on: nothing of an earlier command's text stays beside or below
// the menu.
TEST(TtyOutput, TheStartClearsTheWholeTerminal) {
    TtyRig rig({}, 30, 100);
    rig.vt.resize(30, 100);
    // What the terminal showed before the menu started.
    for (int row = 1; row <= 30; ++row) rig.vt.feed("\x1b[" + std::to_string(row) + ";1H" + std::string(100, 'x'));
    rig.console.moveCursor(3, 5);
    rig.console.writeText("tiles");
    rig.console.flush();
    rig.update();
    for (int row = 1; row <= 30; ++row)
        for (int column = 1; column <= 100; ++column) {
            if (row == 3 && column >= 5 && column <= 9) continue;
            ASSERT_TRUE(isBlank(static_cast<int>(rig.vt.cell(row, column).glyph))) << row << "," << column;
        }
    EXPECT_EQ(rig.vt.rowText(3, 5, 9), U"tiles");
}

// The message is broken between words to the terminal's width and shows as
// many of its rows as the terminal has.
TEST(TtyOutput, ATerminalTooSmallShowsAMessageUntilItGrows) {
    struct Case {
        int rows, columns;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {20, 70, {"Korvalith needs a terminal of at least 80 x 24; this one is 70 x 20"}},
        {10, 40, {"Korvalith needs a terminal of at least", "80 x 24; this one is 40 x 10", ""}},
        {3, 20, {"Korvalith needs a", "terminal of at least", "80 x 24; this one is"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        TtyRig rig({}, c.rows, c.columns);
        rig.vt.resize(c.rows, c.columns);
        // Every device operation waits while the terminal is too small.
        auto presented = std::async(std::launch::async, [&] {
            rig.console.setColour(14, 1);
            rig.console.moveCursor(3, 5);
            rig.console.writeText("tiles");
            rig.console.flush();
        });
        // Written in one piece, its last row last.
        std::string lastRow = c.lines.back().empty() ? c.lines[c.lines.size() - 2] : c.lines.back();
        EXPECT_TRUE(rig.pty.waitFor(lastRow));
        rig.vt.feed(rig.pty.take());
        for (std::size_t line = 0; line < c.lines.size(); ++line) {
            std::string shown = toUtf8(rig.vt.rowText(static_cast<int>(line) + 1, 1, c.columns));
            EXPECT_EQ(shown.erase(shown.find_last_not_of(' ') + 1), c.lines[line]) << "row " << line + 1;
        }
        rig.pty.resize(25, 80);
        rig.vt.resize(25, 80);
        // The device looks at the size again within a second even without a
        // SIGWINCH (this process does not own the pty).
        if (presented.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the device did not notice the larger terminal";
            std::abort();
        }
        rig.update();
        EXPECT_EQ(rig.vt.rowText(3, 5, 9), U"tiles");
        EXPECT_EQ(rgbOf(rig.vt.cell(3, 5).bg), 0x0000AAu);
        EXPECT_EQ(rig.vt.rowText(1, 1, 9), U"         ");
    }
}

TEST(TtyOutput, KeysTypedOnTheTerminalReachTheCore) {
    TtyOptions options;
    options.paceScale = 0;
    TtyRig rig(options);
    rig.pty.type("\x1b[1;5A" "q\x1b[2~");
    std::vector<console::Key> keys;
    for (int i = 0; i < 200 && keys.size() < 3; ++i) {
        rig.fakeNow += milliseconds(2);
        rig.terminal.waitForKey();
        while (auto key = rig.terminal.takeKey()) keys.push_back(*key);
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], extendedKey(141, 72, console::kCtrlKey));
    EXPECT_EQ(keys[1].text, "q");
    EXPECT_EQ(keys[2], insertKey());
}

// A terminal that hangs up under the program (its window closed) ends the
// program as SIGHUP would, at the next wait and after a failed write alike.
TEST(TtyOutput, AHangUpEndsTheProgramAsSIGHUPWould) {
    for (bool writeFirst : {false, true}) {
        SCOPED_TRACE(writeFirst ? "a write after the hang-up" : "a wait for a key");
        TtyRig rig;
        rig.console.writeText("shown");
        rig.console.flush();
        rig.pty.hangUp();
        int signal = 0;
        try {
            if (writeFirst) {
                rig.console.writeText("lost");
                rig.console.flush();
            }
            for (int i = 0; i < 3; ++i) rig.console.pollKey(console::kUntilKey);
        } catch (const console::TerminationRequest& request) {
            signal = request.signal;
        }
        EXPECT_EQ(signal, SIGHUP);
    }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// The terminal answers the start-up's questions late, or only DA1, or not
// at all, and the program ends meanwhile (a SIGTERM 5 ms after the start):
// the way out waits briefly for what is on its way and reads it, so that
// no answer lands in the shell's input; the cursor's shape is changed only
// where the terminal said what it was, and put back as it said.
TEST(TtyOutput, AnswersOnTheirWayAtAWayOutAreReadAndTheShapeIsOnlyChangedWhereReported) {
    struct Case {
        const char* name;
        std::string answers;  // what the terminal sends, 20 ms after the start
        bool shapeChanged;
        std::string shapeUndo;
    };
    const Case cases[] = {
        {"xterm, answering late", "\x1b[?1036;2$y\x1bP1$r6 q\x1b\\\x1b[?64;1;2;6;22c", true, "\x1b[6 q"},
        {"st, answering only DA1", "\x1b[?62;22c", false, ""},
        {"a terminal that never answers", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TtyOptions options;
        options.terminal = console::describeTerminal("xterm-256color");
        TtyRig rig(options);
        rig.console.clearScreen();
        rig.console.flush();
        std::thread terminal([&] {
            std::this_thread::sleep_for(milliseconds(20));
            if (!c.answers.empty()) rig.pty.type(c.answers);
        });
        std::this_thread::sleep_for(milliseconds(5));
        rig.terminal.restore();
        terminal.join();
        const std::string sent = rig.pty.take();
        EXPECT_EQ(sent.find("\x1b[3 q") != std::string::npos, c.shapeChanged) << sent;
        if (c.shapeChanged) {
            EXPECT_NE(sent.find(c.shapeUndo, sent.find("\x1b[3 q")), std::string::npos) << sent;
        } else {
            EXPECT_EQ(sent.find(" q", sent.find("\x1b[c")), std::string::npos) << "the shape was touched: " << sent;
        }
        // Nothing of the answers is left for the shell to read.
        int waiting = -1;
        ASSERT_EQ(::ioctl(rig.pty.slave(), FIONREAD, &waiting), 0);
        EXPECT_EQ(waiting, 0);
    }
}

}  // namespace
}  // namespace korv::testing

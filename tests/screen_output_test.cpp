// The bytes of a frame, read back as cells by libvterm on terminals 80, 100
// and 132 columns wide: each written cell lands where the model has it, in
// its colours, and the cursor where the core put it.
#include <gtest/gtest.h>

#include <vector>

#include "console/screen_output.h"
#include "support/virtual_terminal.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::FrameWriter;
using console::kColumns;
using console::kRows;
using console::OutputFormat;
using console::TerminalView;

constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::uint32_t rgbOf(const ShownColour& colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

// The model's cells, what the terminal is known to show, and the terminal
// itself.
struct Output {
    explicit Output(int columns) : vt(kRows, columns) {
        format.columns = columns;
        vt.feed("\x1b[?7l");  // autowrap off, as the terminal device sets it up
    }

    void write(int row, int column, std::string_view text, int fg, int bg) {
        for (char c : text) {
            int index = (row - 1) * kColumns + column - 1;
            model[index] = Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(fg),
                                static_cast<std::uint8_t>(bg)};
            written.push_back(index);
            ++column;
        }
    }

    // The cells written since the last frame, then the cursor; the bytes go
    // to the terminal, which takes them all.
    std::string frame(int cursorRow, int cursorColumn) {
        FrameWriter writer(view, format);
        for (int index : written) writer.drawCell(index, model[index], true);
        writer.placeCursor(cursorRow, cursorColumn, true);
        written.clear();
        vt.feed(writer.bytes());
        view = writer.view();
        return writer.bytes();
    }

    Cell model[kRows * kColumns];
    std::vector<int> written;
    TerminalView view;
    OutputFormat format;
    VirtualScreen vt;
};

struct Write {
    int row, column;
    const char* text;
    int fg, bg;
};

struct Seen {
    int row, column;
    char32_t glyph;  // 0: nothing shown there
    int fg, bg;      // VGA colours; fg -1 for a blank
};

TEST(ScreenOutput, CellsLandWhereTheModelHasThemOnEveryWidth) {
    struct Case {
        const char* what;
        std::vector<Write> first, second;  // two frames
        int cursorRow, cursorColumn;       // after each frame
        std::vector<Seen> seen;
        bool secondSendsNothing = false;
    };
    const Case cases[] = {
        {"columns 1, 2, 79 and 80 in one frame",
         {},
         {{3, 1, "A", 14, 1}, {3, 2, "B", 15, 4}, {3, 79, "C", 10, 0}, {3, 80, "D", 12, 2}},
         3, 81,
         {{3, 1, U'A', 14, 1}, {3, 2, U'B', 15, 4}, {3, 3, 0, -1, 0}, {3, 78, 0, -1, 0}, {3, 79, U'C', 10, 0},
          {3, 80, U'D', 12, 2}, {3, 81, 0, -1, 0}}},
        {"each of columns 1, 2, 79 and 80 alone",
         {{4, 40, "x", 7, 0}},
         {{4, 2, "B", 14, 1}, {5, 79, "C", 14, 1}, {6, 80, "D", 14, 1}, {7, 1, "E", 14, 1}},
         12, 40,
         {{4, 1, 0, -1, 0}, {4, 2, U'B', 14, 1}, {4, 3, 0, -1, 0}, {5, 78, 0, -1, 0}, {5, 79, U'C', 14, 1},
          {5, 80, 0, -1, 0}, {6, 79, 0, -1, 0}, {6, 80, U'D', 14, 1}, {6, 81, 0, -1, 0}, {7, 1, U'E', 14, 1},
          {7, 2, 0, -1, 0}}},
        {"column 80 written again with the cursor parked after it",
         {{8, 80, "X", 15, 1}},
         {{8, 80, "Y", 15, 1}},
         8, 81,
         {{8, 79, 0, -1, 0}, {8, 80, U'Y', 15, 1}, {8, 81, 0, -1, 0}}},
        {"column 79 then 80 in the next frame",
         {{9, 79, "P", 11, 3}},
         {{9, 80, "Q", 11, 3}},
         9, 81,
         {{9, 79, U'P', 11, 3}, {9, 80, U'Q', 11, 3}, {9, 81, 0, -1, 0}}},
        {"cells left of, below, above and right of the last, and column 1 of its row",
         {{10, 40, "M", 14, 1}},
         {{10, 38, "L", 14, 1}, {13, 39, "D", 14, 1}, {11, 40, "U", 14, 1}, {11, 1, "E", 14, 1},
          {11, 60, "F", 14, 1}},
         10, 41,
         {{10, 37, 0, -1, 0}, {10, 38, U'L', 14, 1}, {10, 39, 0, -1, 0}, {10, 40, U'M', 14, 1}, {12, 39, 0, -1, 0},
          {13, 39, U'D', 14, 1}, {11, 40, U'U', 14, 1}, {11, 1, U'E', 14, 1}, {11, 2, 0, -1, 0},
          {11, 59, 0, -1, 0}, {11, 60, U'F', 14, 1}, {11, 61, 0, -1, 0}}},
        {"back along the row from the cursor parked on column 80",
         {{14, 80, "Z", 15, 4}},
         {{14, 78, "Y", 15, 4}, {15, 80, "X", 15, 4}},
         14, 81,
         {{14, 77, 0, -1, 0}, {14, 78, U'Y', 15, 4}, {14, 79, 0, -1, 0}, {14, 80, U'Z', 15, 4},
          {15, 79, 0, -1, 0}, {15, 80, U'X', 15, 4}, {15, 81, 0, -1, 0}}},
        {"the same text in new colours",
         {{2, 3, "Korvalith", 14, 1}},
         {{2, 3, "Korvalith", 0, 7}},
         1, 1,
         {{2, 3, U'K', 0, 7}, {2, 7, U'a', 0, 7}, {2, 11, U'h', 0, 7}}},
        {"a blank in a new background",
         {{11, 5, "  ", 7, 1}},
         {{11, 5, "  ", 7, 4}},
         1, 1,
         {{11, 5, U' ', -1, 4}, {11, 6, U' ', -1, 4}}},
        {"the same text in the same colours",
         {{2, 3, "Korvalith", 14, 1}},
         {{2, 3, "Korvalith", 14, 1}},
         1, 1,
         {{2, 3, U'K', 14, 1}, {2, 11, U'h', 14, 1}},
         true},
        {"down a row and back along it, down to the last row, two rows down",
         {{22, 15, "a", 14, 1}},
         {{23, 3, "b", 14, 1}, {24, 3, "c", 14, 1}, {25, 3, "d", 14, 1}, {25, 60, "e", 14, 1}, {23, 60, "f", 14, 1},
          {25, 60, "g", 14, 1}},
         25, 61,
         {{22, 15, U'a', 14, 1}, {23, 3, U'b', 14, 1}, {24, 3, U'c', 14, 1}, {25, 3, U'd', 14, 1},
          {25, 60, U'g', 14, 1}, {23, 60, U'f', 14, 1}, {24, 60, 0, -1, 0}, {1, 1, 0, -1, 0}}},
    };
    // Each with the moves every terminal takes, and with the shorter ones
    // of an entry that has xterm's HPA and a line feed for cud1.
    for (bool shortMoves : {false, true})
    for (int width : {80, 100, 132}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << width << " columns"
                                              << (shortMoves ? ", HPA and line feeds" : ""));
            Output output(width);
            output.format.columnAddress = output.format.lineFeedDown = shortMoves;
            for (const Write& w : c.first) output.write(w.row, w.column, w.text, w.fg, w.bg);
            output.frame(c.cursorRow, c.cursorColumn);
            for (const Write& w : c.second) output.write(w.row, w.column, w.text, w.fg, w.bg);
            std::string second = output.frame(c.cursorRow, c.cursorColumn);
            if (c.secondSendsNothing) {
                EXPECT_EQ(second, "");
            }
            for (const Seen& s : c.seen) {
                if (s.column > width) continue;
                ShownCell cell = output.vt.cell(s.row, s.column);
                if (s.glyph == 0) {
                    EXPECT_TRUE(cell.glyph == 0 || cell.glyph == U' ') << "at " << s.row << "," << s.column;
                    continue;
                }
                EXPECT_EQ(cell.glyph, s.glyph) << "at " << s.row << "," << s.column;
                EXPECT_EQ(rgbOf(cell.bg), kVga[s.bg]) << "at " << s.row << "," << s.column;
                if (s.fg >= 0) {
                    EXPECT_EQ(rgbOf(cell.fg), kVga[s.fg]) << "at " << s.row << "," << s.column;
                }
            }
            // Column 81 of the model is a wrap still pending after column 80:
            // the terminal shows the cursor on column 80.
            EXPECT_EQ(output.vt.cursorRow(), c.cursorRow);
            EXPECT_EQ(output.vt.cursorColumn(), std::min(c.cursorColumn, kColumns));
        }
    }
}

// The bytes of a move from where the cursor stands: the shortest form,
// with and without HPA and line feeds in the entry. A line feed never goes
// below the last row, where it would scroll.
TEST(ScreenOutput, MovesTakeTheShortestFormTheEntryHas) {
    const struct {
        int fromRow, fromColumn, row, column;
        const char* plain;
        const char* shorter;  // with HPA and line feeds
    } cases[] = {
        {3, 15, 3, 3, "\x1b[12D", "\x1b[3G"},
        {3, 15, 4, 3, "\x1b[4;3H", "\n\x1b[3G"},
        {3, 3, 5, 3, "\x1b[2B", "\n\n"},
        {3, 3, 7, 3, "\x1b[4B", "\x1b[4B"},
        {3, 15, 3, 1, "\r", "\r"},
        {24, 3, 25, 3, "\x1b[B", "\n"},
        {3, 40, 3, 42, "\x1b[2C", "\x1b[2C"},
        {10, 50, 11, 2, "\x1b[11;2H", "\n\r\x1b[C"},
        {12, 9, 4, 9, "\x1b[8A", "\x1b[8A"},
    };
    for (const auto& c : cases)
        for (bool shortMoves : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.fromRow << "," << c.fromColumn << " to " << c.row << "," << c.column
                                              << (shortMoves ? ", HPA and line feeds" : ""));
            Output output(80);
            output.format.columnAddress = output.format.lineFeedDown = shortMoves;
            output.frame(c.fromRow, c.fromColumn);
            EXPECT_EQ(output.frame(c.row, c.column), shortMoves ? c.shorter : c.plain);
            EXPECT_EQ(output.vt.cursorRow(), c.row);
            EXPECT_EQ(output.vt.cursorColumn(), c.column);
            EXPECT_EQ(output.vt.linesScrolledOff, 0);
        }
    // On a terminal of 24 rows the last row is 24: no line feed from it.
    Output short24(80);
    short24.format.rows = 24;
    short24.format.columnAddress = short24.format.lineFeedDown = true;
    short24.frame(23, 3);
    EXPECT_EQ(short24.frame(24, 3), "\n");
}

// Text in UTF-8: a wide character takes two cells of the model and two
// columns of the terminal, and the text after it lands where the model has
// it; a cell written over either half of one leaves the other blank, as the
// console writes it; a blinking one hides and shows whole.
TEST(ScreenOutput, WideCharactersTakeTwoColumnsAndGoWhole) {
    constexpr char32_t kHalf = Cell::kRightHalf;
    auto put = [](Output& output, int row, int column, std::vector<Cell> cells) {
        for (const Cell& cell : cells) {
            int index = (row - 1) * kColumns + column - 1;
            output.model[index] = cell;
            output.written.push_back(index);
            ++column;
        }
    };
    for (int width : {80, 100}) {
        SCOPED_TRACE(width);
        Output output(width);
        put(output, 3, 3, {Cell{' ', 14, 1, U'中'}, Cell{' ', 14, 1, kHalf}, Cell{' ', 14, 1, U'é'}, Cell{'x', 14, 1}});
        output.frame(3, 7);
        EXPECT_EQ(output.vt.cell(3, 3).glyph, U'中');
        EXPECT_EQ(output.vt.cell(3, 5).glyph, U'é');
        EXPECT_EQ(output.vt.cell(3, 6).glyph, U'x');
        EXPECT_EQ(rgbOf(output.vt.cell(3, 5).fg), kVga[14]);
        EXPECT_EQ(output.vt.cursorColumn(), 7);

        // A narrow glyph over the left half; the console blanks the right.
        put(output, 3, 3, {Cell{'a', 14, 1}, Cell{' ', 14, 1}});
        output.frame(3, 7);
        EXPECT_EQ(output.vt.rowText(3, 3, 6), U"a éx");

        // Wide again, then a narrow glyph over the right half: the console
        // blanks the left half first.
        put(output, 3, 3, {Cell{' ', 14, 1, U'中'}, Cell{' ', 14, 1, kHalf}});
        output.frame(3, 7);
        EXPECT_EQ(output.vt.cell(3, 3).glyph, U'中');
        put(output, 3, 3, {Cell{' ', 14, 1}});
        put(output, 3, 4, {Cell{'b', 14, 1}});
        output.frame(3, 7);
        EXPECT_EQ(output.vt.rowText(3, 3, 6), U" béx");

        // Blinking: hidden as two blanks, shown as the character again.
        put(output, 3, 3, {Cell{' ', 30, 0, U'中'}, Cell{' ', 30, 0, kHalf}});
        output.frame(3, 7);
        FrameWriter hide(output.view, output.format);
        hide.drawCell(2 * kColumns + 2, output.model[2 * kColumns + 2], false);
        hide.drawCell(2 * kColumns + 3, output.model[2 * kColumns + 3], false);
        output.vt.feed(hide.bytes());
        EXPECT_EQ(output.vt.rowText(3, 3, 6), U"  éx");
        const TerminalView hidden = hide.view();
        FrameWriter show(hidden, output.format);
        show.drawCell(2 * kColumns + 2, output.model[2 * kColumns + 2], true);
        show.drawCell(2 * kColumns + 3, output.model[2 * kColumns + 3], true);
        output.vt.feed(show.bytes());
        EXPECT_EQ(output.vt.cell(3, 3).glyph, U'中');
        EXPECT_EQ(output.vt.cell(3, 5).glyph, U'é');
    }
}

TEST(ScreenOutput, On256ColoursEachVgaColourIsTheNearestOfTheCubeAndTheGreys) {
    // Never 0..15, which are the terminal theme's own.
    const int nearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(console::nearest256For(colour), nearest[colour]) << colour;
    EXPECT_EQ(console::sgrSequence(14, 1, console::ColourMode::Ansi256), "\x1b[38;5;227;48;5;19m");
}

TEST(ScreenOutput, ATerminalWithFewerRowsGetsOnlyTheRowsItHas) {
    Output output(80);
    output.format.rows = 24;
    output.vt.resize(24, 80);
    output.write(24, 1, "last", 14, 1);
    output.write(25, 1, "gone", 14, 1);
    output.frame(25, 5);
    EXPECT_EQ(output.vt.rowText(24, 1, 4), U"last");
    EXPECT_EQ(output.vt.linesScrolledOff, 0);
    EXPECT_EQ(output.vt.cursorRow(), 24);
}

}  // namespace
}  // namespace korv::testing

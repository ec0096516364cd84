// The text screen as the console holds it: 25 rows of 80 cells, a cursor,
// and each cell's character and colours.
#pragma once

#include <cstdint>

namespace korv::console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// One cell of the text screen: a code-page-437 code, foreground 0..31
// (16..31 blink) and background 0..7. Text in UTF-8 puts a character beyond
// ASCII in `character` instead (the glyph is then a blank); a wide one takes
// two cells, the second marked kRightHalf.
struct Cell {
    static constexpr char32_t kRightHalf = 0xFFFFFFFF;

    Cell() = default;
    constexpr Cell(std::uint8_t glyphCode, std::uint8_t foreground, std::uint8_t background,
                   char32_t unicode = 0)
        : glyph(glyphCode), fg(foreground), bg(background), character(unicode) {}

    std::uint8_t glyph = ' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    char32_t character = 0;
    bool operator==(const Cell&) const = default;
};

struct ScreenModel {
    Cell cells[kRows][kColumns];
    int cursorRow = 1;  // 1..25
    int cursorColumn = 1;  // 1..80, or 81 while a wrap is pending
    bool cursorVisible = true;

    const Cell& at(int row, int column) const { return cells[row - 1][column - 1]; }
    Cell& at(int row, int column) { return cells[row - 1][column - 1]; }
};

// A position in the cell model, 0..kRows*kColumns-1, row-major.
using CellIndex = int;

}  // namespace korv::console

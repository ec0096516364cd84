// The double-line frame of the dialogs and the blanker. Only the frame is
// drawn; each caller fills the inside itself, before or after.
#include <string>

#include "console/cp437.h"
#include "screen/screen.h"

namespace korv {

namespace {

// The double-line pieces, as the bytes that write them.
constexpr char kUpperLeft = static_cast<char>(console::glyph::kDoubleDownAndRight);
constexpr char kUpperRight = static_cast<char>(console::glyph::kDoubleDownAndLeft);
constexpr char kLowerLeft = static_cast<char>(console::glyph::kDoubleUpAndRight);
constexpr char kLowerRight = static_cast<char>(console::glyph::kDoubleUpAndLeft);
constexpr char kVertical = static_cast<char>(console::glyph::kDoubleVertical);
constexpr char kHorizontal = static_cast<char>(console::glyph::kDoubleHorizontal);

void piece(console::Console& console, int row, int column, const std::string& text) {
    console.moveCursor(row, column);
    console.writeLine(text);
}

}  // namespace

// The corners first, then the sides, then the two horizontal lines; the
// cursor is left at column 1 of the row below the frame.
void drawFramedBox(console::Console& console, int left, int right, int top, int bottom) {
    piece(console, top, left, std::string(1, kUpperLeft));
    piece(console, top, right, std::string(1, kUpperRight));
    piece(console, bottom, left, std::string(1, kLowerLeft));
    piece(console, bottom, right, std::string(1, kLowerRight));
    for (int row = top + 1; row <= bottom - 1; ++row) {
        piece(console, row, left, std::string(1, kVertical));
        piece(console, row, right, std::string(1, kVertical));
    }
    const std::string line(static_cast<std::size_t>(right - left - 1), kHorizontal);
    piece(console, top, left + 1, line);
    piece(console, bottom, left + 1, line);
}

}  // namespace korv

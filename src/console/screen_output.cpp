#include "console/screen_output.h"

#include "console/cp437.h"
#include "console/utf8.h"

namespace korv::console {

void TerminalView::forget() {
    known.reset();
    cursorRow = cursorColumn = -1;
    cursorVisible = -1;
    penFg = penBg = -1;
}

TerminalView::Shown shownFor(const Cell& cell, bool blinkShown) {
    bool hidden = cell.fg >= 16 && !blinkShown;
    std::uint8_t glyph = hidden ? ' ' : cell.glyph;
    auto bg = static_cast<std::uint8_t>(cell.bg & 7);
    if (cell.character != 0 && !hidden) return {' ', static_cast<std::uint8_t>(cell.fg & 15), bg, cell.character};
    if (isBlankGlyph(glyph)) return {' ', TerminalView::kAnyFg, bg};
    return {glyph, static_cast<std::uint8_t>(cell.fg & 15), bg};
}

namespace {

// Row and column numbers are 1..999: no string of their own for each.
void appendSmallNumber(std::string& out, int value) {
    if (value >= 100) out += static_cast<char>('0' + value / 100);
    if (value >= 10) out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

int digitCount(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

}  // namespace

// The shortest way there that every terminal takes: CR to the first column
// of the same row, one of CUU, CUD, CUF and CUB along a row or a column, or
// CUP. The relative moves never scroll and stop at the edges, which a move
// inside the screen never reaches. Tile by tile most moves stay on a row or
// a column, and a relative one saves two or three bytes of the six to eight
// of a CUP.
void FrameWriter::moveTo(int row, int column) {
    if (row == view_.cursorRow && column == view_.cursorColumn) return;
    int absolute = 3 + digitCount(row + 1) + (column != 0 ? 1 + digitCount(column + 1) : 0);
    char direction = 0;
    int distance = 0;
    if (view_.cursorRow >= 0 && view_.cursorColumn >= 0) {
        if (row == view_.cursorRow && column == 0) {
            out_ += '\r';
            view_.cursorColumn = 0;
            return;
        }
        if (row == view_.cursorRow) {
            distance = column - view_.cursorColumn;
            direction = distance > 0 ? 'C' : 'D';
        } else if (column == view_.cursorColumn) {
            distance = row - view_.cursorRow;
            direction = distance > 0 ? 'B' : 'A';
        }
    }
    if (distance < 0) distance = -distance;
    if (direction != 0 && 3 + (distance > 1 ? digitCount(distance) : 0) < absolute) {
        out_ += "\x1b[";
        if (distance > 1) appendSmallNumber(out_, distance);
        out_ += direction;
    } else {
        out_ += "\x1b[";
        appendSmallNumber(out_, row + 1);
        if (column != 0) {
            out_ += ';';
            appendSmallNumber(out_, column + 1);
        }
        out_ += 'H';
    }
    view_.cursorRow = row;
    view_.cursorColumn = column;
}

void FrameWriter::setPen(int fg, int bg) {
    int changeFg = (fg != TerminalView::kAnyFg && fg != view_.penFg) ? fg : -1;
    int changeBg = bg != view_.penBg ? bg : -1;
    if (changeFg < 0 && changeBg < 0) return;
    constexpr int kOwn = TerminalView::kOwnColour;
    out_ += "\x1b[";
    if (changeFg == kOwn)
        out_ += "39";
    else
        appendSgrParameters(out_, changeFg, -1, format_.colours);
    if (changeFg >= 0 && changeBg >= 0) out_ += ';';
    if (changeBg == kOwn)
        out_ += "49";
    else
        appendSgrParameters(out_, -1, changeBg, format_.colours);
    out_ += 'm';
    if (changeFg >= 0) view_.penFg = changeFg;
    if (changeBg >= 0) view_.penBg = changeBg;
}

void FrameWriter::drawCell(int index, const Cell& cell, bool blinkShown) { draw(index, shownFor(cell, blinkShown)); }

void FrameWriter::handOverCell(int index, const Cell& cell) {
    TerminalView::Shown wanted = shownFor(cell, true);
    if (wanted.bg == 0 && (wanted.fg == 7 || wanted.fg == TerminalView::kAnyFg))
        wanted.fg = wanted.bg = TerminalView::kOwnColour;
    draw(index, wanted);
}

void FrameWriter::draw(int index, TerminalView::Shown wanted) {
    int row = index / kColumns;
    int column = index % kColumns;
    if (row >= drawnRows(format_) || column >= format_.columns) return;
    if (view_.known[index] && view_.cells[index] == wanted) return;
    if (wanted.character == Cell::kRightHalf) {
        // Drawn with the character to its left, which comes first.
        view_.cells[index] = wanted;
        view_.known[index] = true;
        return;
    }
    // Over one half of a wide character the terminal blanks the other half.
    if (view_.known[index] && view_.cells[index].character == Cell::kRightHalf && column > 0)
        view_.known[index - 1] = false;
    if (view_.known[index] && view_.cells[index].character != 0 && column + 1 < kColumns)
        view_.known[index + 1] = false;
    moveTo(row, column);
    setPen(wanted.fg, wanted.bg);
    int width = 1;
    if (wanted.character != 0) {
        width = characterColumns(wanted.character) == 2 && column + 1 < kColumns ? 2 : 1;
        appendUtf8(out_, wanted.character, format_.utf8);
    } else {
        appendGlyph(out_, wanted.glyph, format_.utf8);
    }
    view_.cells[index] = wanted;
    view_.known[index] = true;
    if (width == 2) {
        view_.cells[index + 1] = {' ', wanted.fg, wanted.bg, Cell::kRightHalf};
        view_.known[index + 1] = true;
    }
    // With autowrap off the cursor stays on the terminal's last column; on a
    // wider terminal than the model it moves on past column 80.
    for (int step = 0; step < width; ++step)
        if (view_.cursorColumn + 1 < format_.columns) ++view_.cursorColumn;
}

void FrameWriter::placeCursor(int row, int column, bool visible) {
    if (!visible) {
        if (view_.cursorVisible != 0) {
            out_ += "\x1b[?25l";
            view_.cursorVisible = 0;
        }
        return;
    }
    int lastRow = drawnRows(format_);
    moveTo((row < lastRow ? row : lastRow) - 1, (column < kColumns ? column : kColumns) - 1);
    if (view_.cursorVisible != 1) {
        out_ += "\x1b[?25h";
        view_.cursorVisible = 1;
    }
}

void FrameWriter::append(std::string_view bytes) {
    out_ += bytes;
    view_.cursorRow = view_.cursorColumn = -1;
    view_.penFg = view_.penBg = -1;
}

}  // namespace korv::console

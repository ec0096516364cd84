/*
 * Keeps the screen as cells in memory, with a list of the cells written since the last send;
 * sendTo hands both to the terminal. Text goes through putGlyph or putCharacter, which write a
 * cell, mark it and move the cursor, and call newLine at the right edge. Code that changes a cell
 * must also mark it, or the terminal is not told of the change. The set of own cells outlives a
 * send, so that a lost picture can be listed again.
 */
#include "console/text_screen.h"

#include <string>

#include "console/failure.h"
#include "console/utf8.h"

namespace korv::console {

void TextScreen::sendTo(Terminal& terminal) {
    if (!changed()) return;
    terminal.present(screen_, written_);
    // Emptied only after present returns: if it throws, the cells are still listed for the next
    // call.
    written_.clear();
    cursorDirty_ = false;
}

void TextScreen::resendOwnCells() {
    for (CellIndex index = 0; index < kRows * kColumns; ++index)
        if (ownCells_[static_cast<std::size_t>(index)]) written_.push_back(index);
    cursorDirty_ = true;
}

void TextScreen::markWritten(int row, int column) {
    // Rows and columns count from 1, indexes from 0, row after row: with 80 columns, row 2, column
    // 1 is index 80.
    CellIndex index = (row - 1) * kColumns + (column - 1);
    written_.push_back(index);
    ownCells_.set(static_cast<std::size_t>(index));
}

Cell TextScreen::blank() const { return Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)}; }

void TextScreen::clear() {
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            screen_.at(row, column) = blank();
            markWritten(row, column);
        }
    screen_.cursorRow = 1;
    screen_.cursorColumn = 1;
    cursorDirty_ = true;
}

void TextScreen::moveCursor(int row, int column) {
    // Column 81, where writing may leave the cursor, is refused here; only placeCursor can put it
    // back there.
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
        throw RuntimeFailure(FailureCause::Operation, "moveCursor", "",
                             "position " + std::to_string(row) + ", " + std::to_string(column) + " is off the screen");
    placeCursor(row, column);
}

void TextScreen::placeCursor(int row, int column) {
    screen_.cursorRow = row;
    screen_.cursorColumn = column;
    cursorDirty_ = true;
}

void TextScreen::showCursor(bool visible) { screen_.cursorVisible = visible; }

void TextScreen::restore(const ScreenModel& model, int fg, int bg) {
    screen_ = model;
    setColour(fg, bg);
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) markWritten(row, column);
    cursorDirty_ = true;
}

void TextScreen::setColour(int fg, int bg) {
    // Checked before either is stored, so a refused call leaves both colours as they were. Only
    // the foreground may have kBlink added.
    if (fg < 0 || fg > kWhite + kBlink || bg < 0 || bg > kLightGrey)
        throw RuntimeFailure(FailureCause::Operation, "setColour", "",
                             "colour " + std::to_string(fg) + " on " + std::to_string(bg) + " does not exist");
    fg_ = fg;
    bg_ = bg;
}

void TextScreen::scrollUp() {
    // From the top down, so that each row is read before it is overwritten; the other way round
    // the last row would be copied into all of them.
    for (int row = 1; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) screen_.at(row, column) = screen_.at(row + 1, column);
    for (int column = 1; column <= kColumns; ++column) screen_.at(kRows, column) = blank();
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) markWritten(row, column);
}

// The wrap is made when the next character arrives, so the cursor may rest
// at column 81.
void TextScreen::putGlyph(std::uint8_t glyph) {
    // A character written at column 80 leaves the cursor at 81, so a full last row scrolls only
    // when more text comes.
    if (screen_.cursorColumn > kColumns) newLine();
    clearWideAt(screen_.cursorRow, screen_.cursorColumn);
    screen_.at(screen_.cursorRow, screen_.cursorColumn) = Cell{glyph, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    markWritten(screen_.cursorRow, screen_.cursorColumn);
    ++screen_.cursorColumn;
    cursorDirty_ = true;
}

// A cell written over one half of a wide character leaves the other half a
// blank of its colours: the terminal does the same.
void TextScreen::clearWideAt(int row, int column) {
    if (column < 1 || column > kColumns) return;
    const Cell& cell = screen_.at(row, column);
    // A right half has its left half one column before it; a left half is known by the right half
    // that follows it. 0 means that the cell is no part of a pair.
    int other = cell.character == Cell::kRightHalf ? column - 1
                : (cell.character != 0 && column < kColumns &&
                   screen_.at(row, column + 1).character == Cell::kRightHalf)
                    ? column + 1
                    : 0;
    if (other < 1) return;
    Cell& half = screen_.at(row, other);
    half = Cell{' ', half.fg, half.bg};
    markWritten(row, other);
}

// A wide character goes on to the next row rather than be split at column
// 80; one that shows nothing of its own (a combining mark) is left out.
void TextScreen::putCharacter(char32_t character, int columns) {
    // Returns before the wrap, so a mark that follows a character in column 80 does not move the
    // cursor to the next row.
    if (columns == 0) return;
    if (columns < 0) {
        putGlyph('?');
        return;
    }
    if (screen_.cursorColumn > kColumns || (columns == 2 && screen_.cursorColumn == kColumns)) newLine();
    auto fg = static_cast<std::uint8_t>(fg_), bg = static_cast<std::uint8_t>(bg_);
    int row = screen_.cursorRow, column = screen_.cursorColumn;
    clearWideAt(row, column);
    // The second cell may be the left half of another pair: a wide character written at column 10
    // over one at 11 and 12 leaves column 12 blank.
    if (columns == 2) clearWideAt(row, column + 1);
    screen_.at(row, column) = Cell{' ', fg, bg, character};
    markWritten(row, column);
    if (columns == 2) {
        screen_.at(row, column + 1) = Cell{' ', fg, bg, Cell::kRightHalf};
        markWritten(row, column + 1);
    }
    screen_.cursorColumn += columns;
    cursorDirty_ = true;
}

void TextScreen::newLine() {
    screen_.cursorColumn = 1;
    // On the last row the cursor stays in its row and the text moves up instead.
    if (screen_.cursorRow == kRows)
        scrollUp();
    else
        ++screen_.cursorRow;
    cursorDirty_ = true;
}

void TextScreen::writeText(std::string_view text) {
    for (unsigned char c : text) putGlyph(c);
}

void TextScreen::writeLine(std::string_view text) {
    writeText(text);
    // A text of exactly 80 characters from column 1 has not wrapped yet, so this moves down one
    // row and leaves no empty row between.
    newLine();
}

void TextScreen::writeMenuText(std::string_view text) {
    if (!textUtf8_) {
        writeText(text);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII gives nothing here as well, so it takes the single-byte way below together with
        // bytes that form no valid character.
        if (auto character = utf8CharacterAt(text.substr(i))) {
            putCharacter(character->value, characterColumns(character->value));
            i += character->length;
        } else {
            putGlyph(static_cast<unsigned char>(text[i++]));
        }
    }
}

}  // namespace korv::console

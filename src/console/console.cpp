#include "console/console.h"

#include "console/utf8.h"

#include <string>

namespace korv::console {

namespace {

[[noreturn]] void failPosition(const char* operation, int row, int column) {
    throw RuntimeFailure(FailureCause::Operation, operation, "",
                         "position " + std::to_string(row) + ", " + std::to_string(column) + " is off the screen");
}

}  // namespace

Console::Console(Terminal& terminal, Speaker& speaker, CommandRunner& runner, ConsoleSettings settings)
    : terminal_(terminal),
      speaker_(speaker),
      runner_(runner),
      settings_(std::move(settings)),
      folder_(std::filesystem::absolute(settings_.directory).lexically_normal()) {
    if (!folder_.has_filename() && folder_.has_parent_path() && folder_ != folder_.root_path())
        folder_ = folder_.parent_path();
}

// A file still being written when the console goes (the process ends by a
// signal, say) is not put in place: it may be half written.
Console::~Console() {
    if (file_.open) discardFile();
}

void Console::flush() {
    if (written_.empty() && !cursorDirty_) return;
    terminal_.present(screen_, written_);
    written_.clear();
    cursorDirty_ = false;
}

// ---------------------------------------------------------------- screen

void Console::markWritten(int row, int column) {
    CellIndex index = (row - 1) * kColumns + (column - 1);
    written_.push_back(index);
    ownCells_.set(static_cast<std::size_t>(index));
}

// The terminal lost what it showed (a resize, a terminal too small, a stop):
// the screen program paints its backdrop again, and every cell written since
// a command last ran is drawn over it.
void Console::redrawLostScreen() {
    std::bitset<kRows * kColumns> own = ownCells_;
    if (!settings_.screenProgram.empty()) {
        terminal_.release();
        struct Reclaim {
            Terminal& terminal;
            ~Reclaim() { terminal.reclaim(); }
        } reclaim{terminal_};
        runner_.run(settings_.screenProgram);
    }
    ownCells_ = own;
    for (CellIndex index = 0; index < kRows * kColumns; ++index)
        if (own[static_cast<std::size_t>(index)]) written_.push_back(index);
    cursorDirty_ = true;
    flush();
}

void Console::clearScreen() {
    stepBoundary();
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            screen_.at(row, column) = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
            markWritten(row, column);
        }
    screen_.cursorRow = 1;
    screen_.cursorColumn = 1;
    cursorDirty_ = true;
}

void Console::moveCursor(int row, int column) {
    stepBoundary();
    if (row < 1 || row > kRows || column < 1 || column > kColumns) failPosition("moveCursor", row, column);
    screen_.cursorRow = row;
    screen_.cursorColumn = column;
    cursorDirty_ = true;
}

void Console::moveCursor(int row, int column, bool cursorVisible) {
    moveCursor(row, column);
    screen_.cursorVisible = cursorVisible;
}

void Console::setColour(int fg, int bg) {
    stepBoundary();
    if (fg < 0 || fg > kWhite + kBlink || bg < 0 || bg > kLightGrey)
        throw RuntimeFailure(FailureCause::Operation, "setColour", "",
                             "colour " + std::to_string(fg) + " on " + std::to_string(bg) + " does not exist");
    fg_ = fg;
    bg_ = bg;
}

void Console::scrollUp() {
    for (int row = 1; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) screen_.at(row, column) = screen_.at(row + 1, column);
    for (int column = 1; column <= kColumns; ++column)
        screen_.at(kRows, column) = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) markWritten(row, column);
}

// Text that passes column 80 goes on at column 1 of the next row; the wrap is
// made when the next character arrives, so the cursor may rest at column 81.
void Console::putGlyph(std::uint8_t glyph) {
    if (screen_.cursorColumn > kColumns) newLine();
    clearWideAt(screen_.cursorRow, screen_.cursorColumn);
    screen_.at(screen_.cursorRow, screen_.cursorColumn) =
        Cell{glyph, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    markWritten(screen_.cursorRow, screen_.cursorColumn);
    ++screen_.cursorColumn;
    cursorDirty_ = true;
}

// A cell written over one half of a wide character leaves the other half a
// blank of its colours: the terminal does the same.
void Console::clearWideAt(int row, int column) {
    if (column < 1 || column > kColumns) return;
    const Cell& cell = screen_.at(row, column);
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

// A character beyond ASCII: in one cell, or two for a wide one (which goes
// on to the next row rather than be split at column 80). One that shows
// nothing of its own (a combining mark) is left out; one that is not
// printable shows as '?'.
void Console::putCharacter(char32_t character, int columns) {
    if (columns == 0) return;
    if (columns < 0) {
        putGlyph('?');
        return;
    }
    if (screen_.cursorColumn > kColumns || (columns == 2 && screen_.cursorColumn == kColumns)) newLine();
    auto fg = static_cast<std::uint8_t>(fg_), bg = static_cast<std::uint8_t>(bg_);
    int row = screen_.cursorRow, column = screen_.cursorColumn;
    clearWideAt(row, column);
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

void Console::newLine() {
    screen_.cursorColumn = 1;
    if (screen_.cursorRow == kRows)
        scrollUp();
    else
        ++screen_.cursorRow;
    cursorDirty_ = true;
}

void Console::writeText(const std::string& text) {
    stepBoundary();
    for (unsigned char c : text) putGlyph(c);
}

void Console::setTextUtf8(bool utf8) { textUtf8_ = utf8 && terminal_.takesUtf8(); }

void Console::writeMenuText(const std::string& text) {
    stepBoundary();
    if (!textUtf8_) {
        for (unsigned char c : text) putGlyph(c);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        if (auto character = utf8CharacterAt(std::string_view(text).substr(i))) {
            putCharacter(character->value, characterColumns(character->value));
            i += character->length;
        } else {
            putGlyph(static_cast<unsigned char>(text[i++]));
        }
    }
}

void Console::writeLine(const std::string& text) {
    stepBoundary();
    for (unsigned char c : text) putGlyph(c);
    newLine();
}

// ---------------------------------------------------------------- tones

void Console::tone(double frequency, double ticks) {
    stepBoundary();
    flush();
    speaker_.play(frequency, ticks);
}

// ---------------------------------------------------------------- commands

void Console::runCommand(const std::string& commandLine) {
    stepBoundary();
    flush();
    terminal_.release();
    // What the command draws is its own: the cells written before are not
    // given again after a loss of the screen.
    ownCells_.reset();
    struct Reclaim {
        Terminal& terminal;
        ~Reclaim() { terminal.reclaim(); }
    } reclaim{terminal_};
    runner_.run(commandLine);
}

}  // namespace korv::console

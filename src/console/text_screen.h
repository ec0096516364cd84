// The text screen: the cells, the cursor and the colour in force, what has
// been written and not yet sent to the terminal, and which cells the system
// wrote itself since a command last drew on the terminal.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/colours.h"
#include "console/devices.h"
#include "console/screen_model.h"

namespace korv::console {

class TextScreen {
public:
    void clear();
    // Fails (FailureCause::Operation) for a place off the screen.
    void moveCursor(int row, int column);
    void showCursor(bool visible);
    // Fails for a colour that does not exist.
    void setColour(int fg, int bg);

    // Code-page-437 codes from the cursor on; text that passes column 80
    // goes on at the next row, and the last row scrolls.
    void writeText(std::string_view text);
    // The same, then the cursor to column 1 of the next row.
    void writeLine(std::string_view text);
    // Text of the menu: in text of UTF-8 each character beyond ASCII in its
    // cells, every other byte as writeText writes it.
    void writeMenuText(std::string_view text);

    // One code at the cursor; a character beyond ASCII taking `columns`
    // cells (0: none, -1: not printable, shown as '?'); the cursor to the
    // next row.
    void putGlyph(std::uint8_t glyph);
    void putCharacter(char32_t character, int columns);
    void newLine();
    // The cursor straight to a cell, for an editor taking back what it
    // echoed; nothing is checked.
    void placeCursor(int row, int column);
    // The screen as it was when `model` was taken, in the colours given:
    // every cell written again.
    void restore(const ScreenModel& model, int fg, int bg);

    // Whether the menu's text is UTF-8 (writeMenuText, line input).
    void setTextUtf8(bool utf8) { textUtf8_ = utf8; }
    bool textUtf8() const { return textUtf8_; }

    // What the terminal has not been sent yet.
    bool changed() const { return !written_.empty() || cursorDirty_; }
    // Sends it.
    void sendTo(Terminal& terminal);
    // A command drew on the terminal: what it shows is its own, and the
    // cells written before are not given again after a loss of the screen.
    void forgetOwnCells() { ownCells_.reset(); }
    // The terminal lost its picture: every cell written since a command
    // last ran, and the cursor, are sent again at the next sendTo.
    void resendOwnCells();

    const ScreenModel& model() const { return screen_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }

private:
    Cell blank() const;
    void clearWideAt(int row, int column);
    void scrollUp();
    void markWritten(int row, int column);

    ScreenModel screen_;
    int fg_ = kLightGrey;
    int bg_ = kBlack;
    bool textUtf8_ = false;
    std::vector<CellIndex> written_;
    bool cursorDirty_ = true;
    std::bitset<kRows * kColumns> ownCells_;
};

}  // namespace korv::console

// The menu screen: the tile grid, the highlight and its movement.
#pragma once

#include "console/console.h"
#include "state/state.h"

namespace korv {

inline constexpr int kPlainFg = console::kBlack;
inline constexpr int kPlainBg = console::kLightGrey;
inline constexpr double kClickHz = 854;
inline constexpr double kMoveHz = 1854;
inline constexpr double kShortTicks = 0.05;

// Where the titles of the 60 places stand: twelve rows from row 3, five
// columns 16 apart from column 3, filled column by column.
inline constexpr int kTopTitleRow = 3;
inline constexpr int kBottomTitleRow = 14;
inline constexpr int kFirstTitleColumn = 3;
inline constexpr int kGridColumnStep = 16;
inline constexpr int kPlacesPerColumn = 12;
inline constexpr int kGridColumns = 5;

// A tile around a title: its left rim one column before the title and its
// right rim one after; the lower rim one row below, and the shadow a row
// below that, from the second column after the left rim to one past the
// right rim (the last grid column's only to the right rim, so that column
// 80 is never written).
inline constexpr int kLastTitleColumn = kFirstTitleColumn + kGridColumnStep * (kGridColumns - 1);
inline constexpr int leftRimOf(int titleColumn) { return titleColumn - 1; }
inline constexpr int rightRimOf(int titleColumn) { return titleColumn + kTitleWidth; }
inline constexpr int lowerRimRowOf(int titleRow) { return titleRow + 1; }
inline constexpr int shadowRowOf(int titleRow) { return titleRow + 2; }
inline constexpr int shadowEndOf(int titleColumn) {
    return titleColumn == kLastTitleColumn ? rightRimOf(titleColumn) : rightRimOf(titleColumn) + 1;
}

// The title position of place `entry` (1..60): entry n is place n.
inline constexpr int titleRowOf(int entry) { return kTopTitleRow + (entry - 1) % kPlacesPerColumn; }
inline constexpr int titleColumnOf(int entry) {
    return kFirstTitleColumn + kGridColumnStep * ((entry - 1) / kPlacesPerColumn);
}

// Draws the tiles of all 60 places over what the screen shows, without
// clearing it; places with an empty title get none. Titles shorter than 12
// characters are filled out with blanks in the menu table itself.
void drawMenuGrid(console::Console& console, SystemState& state);
// The 12 places of the grid column whose titles start at `titleColumn` (3,
// 19, 35, 51 or 67); `entryNumber` runs on over the places, drawn or not.
void drawTileColumn(console::Console& console, SystemState& state, int titleColumn, int& entryNumber);
// The tile of `entry` with its title at (titleRow, titleColumn), then the
// click.
void drawTile(console::Console& console, SystemState& state, int entry, int titleRow, int titleColumn);
// The first 12 characters of the title of `entry` at (row, column) in the
// given colours.
void writeTitle(console::Console& console, const SystemState& state, int entry, int row, int column, int fg,
                int bg);
// What a tile shows of a title: its first 12 characters; in text of UTF-8
// the characters of its first 12 cells, and a blank for a wide character
// that would take the twelfth and a thirteenth.
std::string titlePlaces(const console::Console& console, const std::string& title);
// Entry 1 becomes the highlighted entry, at row 3, column 3.
void selectFirstEntry(console::HeldMoves& console, SystemState& state);

// A double-line frame from (top, left) to (bottom, right) in the colours in
// force; the inside is not touched. Each piece is written with writeLine,
// so the bottom row must lie above the last row, and right >= left + 1.
void drawFramedBox(console::Console& console, int left, int right, int top, int bottom);

// The moves of the highlight take a console where no other move can run
// between their steps (a move key's handler has one; elsewhere a TrapHold
// gives it).
void moveSelectionDown(console::HeldMoves& console, SystemState& state);
void moveSelectionUp(console::HeldMoves& console, SystemState& state);
void moveSelectionLeft(console::HeldMoves& console, SystemState& state);
void moveSelectionRight(console::HeldMoves& console, SystemState& state);
// Home to entry 1, End to the last entry, Page Up and Page Down to the top
// and the bottom entry of the highlighted column; like an arrow, each sounds
// the move tone once and writes nothing when the highlight is already there.
void moveSelectionHome(console::HeldMoves& console, SystemState& state);
void moveSelectionEnd(console::HeldMoves& console, SystemState& state);
void moveSelectionPageUp(console::HeldMoves& console, SystemState& state);
void moveSelectionPageDown(console::HeldMoves& console, SystemState& state);
// The highlight straight to `entry`: the old title plain, the new one
// highlighted, then the move tone unless `withTone` is false. Nothing is
// written for an entry that does not exist or is highlighted already.
void selectEntry(console::HeldMoves& console, SystemState& state, int entry, bool withTone = true);
void shiftSelectionLeft(console::HeldMoves& console, SystemState& state);
void shiftSelectionRight(console::HeldMoves& console, SystemState& state);

// What the menu made of a mouse report.
enum class MouseAnswer {
    Nothing,  // not on a tile, not a press or a turn of the wheel
    Moved,    // the highlight moved, or would have (the move tone sounded)
    Run,      // the highlighted entry is to run, as Enter runs it
};

// A left press on a tile highlights it, a press on the highlighted tile or a
// double click asks for it to run; the wheel steps as Up and Down. Whatever
// else the mouse did is nothing.
MouseAnswer answerMouse(console::Console& console, SystemState& state, const console::MouseReport& report);

}  // namespace korv

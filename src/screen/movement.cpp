// Selection movement: the arrow-key handlers and the two column steps they
// share, each given a console where no other move runs between its steps. Entries fill the grid column by column, so Down and Up step to the
// next and previous entry (changing column at the bottom and top rows), while
// Left and Right jump twelve entries, staying on the row.
#include "screen/screen.h"

#include <algorithm>

namespace korv {

namespace {

void moveTone(console::HeldMoves& console) { console->tone(kMoveHz, kShortTicks); }

void writePlain(console::HeldMoves& console, const SystemState& state, int entry, int row, int column) {
    writeTitle(console.console(), state, entry, row, column, kPlainFg, kPlainBg);
}

void writeHighlighted(console::HeldMoves& console, const SystemState& state) {
    writeTitle(console.console(), state, state.selectedIndex, state.selectedRow, state.selectedColumn, state.highlightFg,
               state.highlightBg);
}

int columnTopOf(int entry) { return entry - (entry - 1) % kPlacesPerColumn; }

}  // namespace

void selectEntry(console::HeldMoves& console, SystemState& state, int entry, bool withTone) {
    if (entry >= 1 && entry <= state.menu.entryCount && entry != state.selectedIndex) {
        writePlain(console, state, state.selectedIndex, state.selectedRow, state.selectedColumn);
        state.selectedIndex = entry;
        state.selectedRow = titleRowOf(entry);
        state.selectedColumn = titleColumnOf(entry);
        writeHighlighted(console, state);
    }
    if (withTone) moveTone(console);
}

void moveSelectionHome(console::HeldMoves& console, SystemState& state) { selectEntry(console, state, 1); }

void moveSelectionEnd(console::HeldMoves& console, SystemState& state) {
    selectEntry(console, state, state.menu.entryCount);
}

void moveSelectionPageUp(console::HeldMoves& console, SystemState& state) {
    selectEntry(console, state, columnTopOf(state.selectedIndex));
}

void moveSelectionPageDown(console::HeldMoves& console, SystemState& state) {
    int bottom = std::min(columnTopOf(state.selectedIndex) + kPlacesPerColumn - 1, state.menu.entryCount);
    selectEntry(console, state, bottom);
}

void moveSelectionDown(console::HeldMoves& console, SystemState& state) {
    if (state.selectedRow < kBottomTitleRow && state.selectedIndex < state.menu.entryCount) {
        ++state.selectedRow;
        ++state.selectedIndex;
        writePlain(console, state, state.selectedIndex - 1, state.selectedRow - 1, state.selectedColumn);
        writeHighlighted(console, state);
    } else if (state.selectedRow > kBottomTitleRow - 1 && state.selectedIndex < state.menu.entryCount) {
        state.columnWrap = 1;
        shiftSelectionRight(console, state);
    }
    moveTone(console);
}

void moveSelectionUp(console::HeldMoves& console, SystemState& state) {
    if (state.selectedRow > kTopTitleRow) {
        --state.selectedRow;
        --state.selectedIndex;
        writePlain(console, state, state.selectedIndex + 1, state.selectedRow + 1, state.selectedColumn);
        writeHighlighted(console, state);
    } else if (state.selectedIndex > 1) {
        state.columnWrap = 1;
        shiftSelectionLeft(console, state);
    }
    moveTone(console);
}

void moveSelectionLeft(console::HeldMoves& console, SystemState& state) {
    if (state.selectedColumn > kFirstTitleColumn)
        shiftSelectionLeft(console, state);
    else
        moveTone(console);
}

void moveSelectionRight(console::HeldMoves& console, SystemState& state) {
    if (state.menu.entryCount - state.selectedIndex > kPlacesPerColumn - 1)
        shiftSelectionRight(console, state);
    else
        moveTone(console);
}

// On a column change from Up the selection first lands twelve entries back on
// the same row and is then carried to the bottom row: the previous entry.
void shiftSelectionLeft(console::HeldMoves& console, SystemState& state) {
    state.selectedIndex -= kPlacesPerColumn;
    state.selectedColumn -= kGridColumnStep;
    writePlain(console, state, state.selectedIndex + kPlacesPerColumn, state.selectedRow,
               state.selectedColumn + kGridColumnStep);
    if (state.columnWrap == 1) {
        state.selectedRow += kPlacesPerColumn - 1;
        state.selectedIndex += kPlacesPerColumn - 1;
        state.columnWrap = 0;
    }
    writeHighlighted(console, state);
    moveTone(console);
}

// On a column change from Down the selection lands on the top row of the next
// column: the next entry.
void shiftSelectionRight(console::HeldMoves& console, SystemState& state) {
    state.selectedIndex += kPlacesPerColumn;
    state.selectedColumn += kGridColumnStep;
    writePlain(console, state, state.selectedIndex - kPlacesPerColumn, state.selectedRow,
               state.selectedColumn - kGridColumnStep);
    if (state.columnWrap == 1) {
        state.selectedRow -= kPlacesPerColumn - 1;
        state.selectedIndex -= kPlacesPerColumn - 1;
        state.columnWrap = 0;
    }
    writeHighlighted(console, state);
    moveTone(console);
}

}  // namespace korv

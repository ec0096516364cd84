// The menu screen: the tile grid, the highlight and its movement.
#pragma once

#include "console/console.h"
#include "control/state.h"

namespace korv {

inline constexpr int kPlainFg = 0;
inline constexpr int kPlainBg = 7;
inline constexpr double kClickHz = 854;
inline constexpr double kMoveHz = 1854;
inline constexpr double kShortTicks = 0.05;

void drawMenuGrid(console::Console& console, SystemState& state);
void drawTileColumn(console::Console& console, SystemState& state, int column, int& entryNumber);
void drawTile(console::Console& console, SystemState& state, int entry, int edgeRow, int column);
void writeTitle(console::Console& console, const SystemState& state, int entry, int row, int column, int fg,
                int bg);
void selectFirstEntry(console::Console& console, SystemState& state);

void moveSelectionDown(console::Console& console, SystemState& state);
void moveSelectionUp(console::Console& console, SystemState& state);
void moveSelectionLeft(console::Console& console, SystemState& state);
void moveSelectionRight(console::Console& console, SystemState& state);
void shiftSelectionLeft(console::Console& console, SystemState& state);
void shiftSelectionRight(console::Console& console, SystemState& state);

}  // namespace korv

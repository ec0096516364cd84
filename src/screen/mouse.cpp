// The mouse on the menu: a press on a tile highlights it, a press on the
// highlighted tile or a double click asks for it to be run, the wheel steps
// as Up and Down.
#include "screen/screen.h"

namespace korv {

namespace {

// The tile under a cell: the entry whose title row it is on, from the left
// rim to the right one; 0 where no tile is drawn (the shadows, the gaps
// between columns, empty places and everything outside the grid).
int tileAt(const SystemState& state, int row, int column) {
    if (row < kTopTitleRow || row > kBottomTitleRow) return 0;
    int fromLeftRim = column - leftRimOf(kFirstTitleColumn);
    if (fromLeftRim < 0) return 0;
    int gridColumn = fromLeftRim / kGridColumnStep;
    if (gridColumn >= kGridColumns || fromLeftRim % kGridColumnStep > rightRimOf(0) - leftRimOf(0)) return 0;
    int entry = gridColumn * kPlacesPerColumn + (row - kTopTitleRow) + 1;
    if (entry > state.menu.entryCount || state.menu.table.title(entry).empty()) return 0;
    return entry;
}

}  // namespace

MouseAnswer answerMouse(console::Console& console, SystemState& state, const console::MouseReport& report) {
    using Action = console::MouseReport::Action;
    // Not a trapped-key handler: the traps are held for the one move, as the
    // quick search holds them, so that an arrow waits for its end.
    switch (report.action) {
    case Action::WheelUp: {
        console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
        moveSelectionUp(hold.console(), state);
        return MouseAnswer::Moved;
    }
    case Action::WheelDown: {
        console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
        moveSelectionDown(hold.console(), state);
        return MouseAnswer::Moved;
    }
    case Action::Release: return MouseAnswer::Nothing;
    case Action::Press: break;
    }
    if (report.button != 0) return MouseAnswer::Nothing;
    int entry = tileAt(state, report.row, report.column);
    if (entry == 0) return MouseAnswer::Nothing;
    bool run = entry == state.selectedIndex || report.doubleClick;
    if (entry != state.selectedIndex) {
        console::Console::TrapHold hold(console, console::HoldStart::AfterServing);
        selectEntry(hold.console(), state, entry);
    }
    return run ? MouseAnswer::Run : MouseAnswer::Moved;
}

}  // namespace korv

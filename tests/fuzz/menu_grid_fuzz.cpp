// Any bytes as menu.dat, loaded for a terminal that takes UTF-8 or not (the
// first byte says) and drawn as the grid: the text is UTF-8 exactly when the
// terminal takes it and the file is UTF-8 throughout; every drawn tile has
// its rims on their columns, so its title took 12 cells; the right half of
// a wide character follows its left half; and code-page text holds no
// character cells at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/utf8.h"
#include "menu/menu.h"
#include "screen/screen.h"
#include "support/design.h"
#include "support/scripted_devices.h"

using namespace korv;

namespace {

struct Grid {
    testing::TempDir dir;
    testing::ScriptedTerminal terminal;
    testing::RecordingSpeaker speaker;
    testing::RecordingRunner runner;
    console::Console console;
    Grid() : console(terminal, speaker, runner, settings(dir)) {}
    static console::ConsoleSettings settings(const testing::TempDir& dir) {
        console::ConsoleSettings result;
        result.directory = dir.path();
        return result;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Grid rig;
    rig.terminal.utf8 = data[0] & 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    rig.dir.write("menu.dat", bytes);

    auto state = std::make_unique<SystemState>();
    state->highlightFg = 30;
    loadMenuFile(rig.console, state->menu);
    check(rig.console.textUtf8() == (rig.terminal.utf8 && console::isValidUtf8(bytes)));
    drawMenuGrid(rig.console, *state);
    selectFirstEntry(testing::Held(rig.console, console::HoldStart::WithoutGap), *state);

    const console::ScreenModel& screen = rig.console.screen();
    for (int entry = 1; entry <= state->menu.entryCount; ++entry) {
        if (state->menu.table.title(entry).empty()) continue;
        int row = design::titleRow(entry), column = design::titleColumn(entry);
        check(screen.at(row, column - 1).glyph == 221 && screen.at(row, column - 1).character == 0);
        check(screen.at(row, column + 12).glyph == 222 && screen.at(row, column + 12).character == 0);
        for (int c = column; c < column + 12; ++c) {
            const console::Cell& cell = screen.at(row, c);
            if (!rig.console.textUtf8()) check(cell.character == 0);
            if (cell.character == console::Cell::kRightHalf) {
                const console::Cell& left = screen.at(row, c - 1);
                check(c > column && left.character != 0 && left.character != console::Cell::kRightHalf);
            }
        }
    }
    rig.console.closeAllFiles();
    return 0;
}

// The menu grid: the titles as raised tiles, five columns of twelve places,
// numbered column by column. Each tile covers three rows (title, rim,
// shadow) and the next place down is one row lower, so every tile is drawn
// over the rim and shadow of the one above; the order of the writes decides
// what stays visible, and a full column reads as one raised panel.
#include <string>

#include "console/cp437.h"
#include "console/utf8.h"
#include "screen/screen.h"

namespace korv {

namespace {


// The glyphs of the tile.
using console::glyph::kDarkShade;
using console::glyph::kFullBlock;
using console::glyph::kLeftHalfBlock;
using console::glyph::kLowerHalfBlock;
using console::glyph::kRightHalfBlock;
using console::glyph::kUpperHalfBlock;

constexpr int kShadowFg = console::kLightGrey;
constexpr int kShadowBg = console::kBlack;

constexpr double kClickTicks = kShortTicks;

std::string glyph(unsigned char code) { return std::string(1, static_cast<char>(code)); }

const std::string& titleOf(const SystemState& state, int entry) {
    if (entry < 0 || entry > kMaxEntries)
        throw console::RuntimeFailure(console::FailureCause::Operation, "writeTitle", "",
                                      "entry " + std::to_string(entry) + " is outside the menu table");
    return state.menu.table.title(entry);
}

}  // namespace

void drawMenuGrid(console::Console& console, SystemState& state) {
    // Numbered afresh on every drawing: place 1 always shows entry 1.
    int entryNumber = 0;
    for (int titleColumn = kFirstTitleColumn; titleColumn <= kLastTitleColumn; titleColumn += kGridColumnStep)
        drawTileColumn(console, state, titleColumn, entryNumber);
}

void drawTileColumn(console::Console& console, SystemState& state, int titleColumn, int& entryNumber) {
    for (int titleRow = kTopTitleRow; titleRow <= kBottomTitleRow; ++titleRow) {
        ++entryNumber;
        std::string& title = state.menu.table.title(entryNumber);
        if (title.empty()) continue;
        // Filled out in the table itself: from here on every reader of the
        // title, the menu file writer included, sees 12 characters (in text
        // of UTF-8, 12 cells).
        int places = console.textUtf8() ? console::utf8Columns(title) : static_cast<int>(title.size());
        if (places < kTitleWidth) title.append(static_cast<std::size_t>(kTitleWidth - places), ' ');
        drawTile(console, state, entryNumber, titleRow, titleColumn);
    }
}

void drawTile(console::Console& console, SystemState& state, int entry, int titleRow, int titleColumn) {
    const int left = leftRimOf(titleColumn);
    const int right = rightRimOf(titleColumn);
    const int edgeRow = lowerRimRowOf(titleRow);

    console.setColour(console::kWhite, kPlainBg);
    console.moveCursor(titleRow, left);
    console.writeText(glyph(kLeftHalfBlock));

    console.moveCursor(titleRow, titleColumn);
    console.setColour(kPlainFg, kPlainBg);
    console.writeMenuText(titlePlaces(console, state.menu.table.title(entry)));

    console.setColour(console::kDarkGrey, kPlainBg);
    console.writeText(glyph(kRightHalfBlock));

    console.moveCursor(edgeRow, left);
    console.setColour(console::kWhite, kPlainBg);
    console.writeText(glyph(kUpperHalfBlock));

    console.setColour(console::kDarkGrey, kPlainBg);
    for (int t = titleColumn; t < right; ++t) {
        console.moveCursor(edgeRow, t);
        console.writeText(glyph(kLowerHalfBlock));
    }
    console.writeText(glyph(kFullBlock));

    console.setColour(kShadowFg, kShadowBg);
    for (int t = left + 2; t <= shadowEndOf(titleColumn); ++t) {
        console.moveCursor(shadowRowOf(titleRow), t);
        console.writeLine(glyph(kDarkShade));
    }

    console.tone(kClickHz, kClickTicks);
}

void writeTitle(console::Console& console, const SystemState& state, int entry, int row, int column, int fg,
                int bg) {
    const std::string& title = titleOf(state, entry);
    console.moveCursor(row, column);
    console.setColour(fg, bg);
    console.writeMenuText(titlePlaces(console, title));
}

std::string titlePlaces(const console::Console& console, const std::string& title) {
    if (!console.textUtf8()) return title.substr(0, kTitleWidth);
    std::string places = console::utf8Prefix(title, kTitleWidth);
    int columns = console::utf8Columns(places);
    // A wide character that would stand on the twelfth place and beyond.
    if (columns < kTitleWidth && places.size() < title.size())
        places.append(static_cast<std::size_t>(kTitleWidth - columns), ' ');
    return places;
}

// No move may run while the selection and the highlight disagree: an arrow
// served in between would leave a second highlight on the grid. After a
// search that ran out the hold follows the search's last rewrite without a
// gap.
void selectFirstEntry(console::HeldMoves& console, SystemState& state) {
    state.selectedRow = kTopTitleRow;
    state.selectedColumn = kFirstTitleColumn;
    state.selectedIndex = 1;
    writeTitle(console.console(), state, 1, kTopTitleRow, kFirstTitleColumn, state.highlightFg, state.highlightBg);
}

}  // namespace korv

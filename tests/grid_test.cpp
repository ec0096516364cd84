// The tile grid as the screen shows it: pictures of the cells for menus of
// different sizes, the blank-filled titles in the table, the clicks, and the
// highlight on entry 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "screen/screen.h"
#include "support/design.h"
#include "support/screen_picture.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

// Legend of the pictures:
//   .  backdrop the grid did not write over (blank, bright blue on blue)
//   [  left rim, code 221, bright white on light grey
//   ]  right rim, code 222, dark grey on light grey
//   L  lower-left corner, code 223, bright white on light grey
//   _  lower rim, code 220, dark grey on light grey
//   #  lower-right corner, code 219, dark grey on light grey
//   :  shadow, code 178, light grey on black
//   any other character: title text, black on light grey
const PictureLegend kGridLegend = {
    {'.', ' ', 9, 1}, {'[', 221, 15, 7}, {']', 222, 8, 7},        {'L', 223, 15, 7},
    {'_', 220, 8, 7}, {'#', 219, 8, 7},  {':', 178, 7, 0},        {'*', kAnyGlyph, 0, 7},
};

// The grid over a backdrop, as the screen program leaves one: the drawing
// must not clear it.
struct GridRig : SpineRig {
    // Fills the screen with blanks in colours 9 on 1, the pair the legend reads as '.', so that a
    // cell the grid leaves alone can be told from one it paints. titles[0] becomes entry 1. An
    // empty string still counts in entryCount and keeps its place, and since the table holds 60
    // entries, a test may pass at most 60 titles.
    explicit GridRig(const std::vector<std::string>& titles) {
        console.setColour(9, 1);
        console.clearScreen();
        for (std::size_t i = 0; i < titles.size(); ++i) state.menu.table.title(static_cast<int>(i) + 1) = titles[i];
        state.menu.entryCount = static_cast<int>(titles.size());
    }
    // Rows and columns count from 1 and both ends are included: picture(2, 6, 1, 18) gives 5 lines
    // of 18 characters.
    std::string picture(int fromRow, int toRow, int fromColumn, int toColumn) const {
        return screenPicture(console.screen(), kGridLegend, fromRow, toRow, fromColumn, toColumn);
    }
    // Counts just the tones that isClick accepts, so another sound would go unnoticed here; a test
    // that wants silence has to look at speaker.tones itself.
    int clicks() const {
        int count = 0;
        for (const Tone& tone : speaker.tones) count += isClick(tone) ? 1 : 0;
        return count;
    }
};

// Two-digit numbers keep the titles at 8 characters, so the pictures show 4 blanks of filling
// before the right rim, and a tile in the wrong place shows by its number.
std::vector<std::string> numberedTitles(int count) {
    std::vector<std::string> titles;
    for (int n = 1; n <= count; ++n) titles.push_back((n < 10 ? "Entry 0" : "Entry ") + std::to_string(n));
    return titles;
}

// The expected picture of an area the grid has not touched; the counts must match the size of the
// rectangle asked for, as in 25 by 62 for columns 19 to 80.
std::string backdrop(int rows, int columns) {
    return pictureLines(std::vector<std::string>(static_cast<std::size_t>(rows), std::string(columns, '.')));
}

// The basic tile, from which the larger pictures follow: title in row 3, columns 3 to 14, rims at
// columns 2 and 15, lower rim in row 4, and a shadow in row 5 from column 4 to 16. The shadow has
// no cell beside rows 3 and 4.
TEST(TileGrid, OneEntryIsOneRaisedTile) {
    GridRig grid({"Alpha"});
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(grid.picture(2, 6, 1, 18), pictureLines({
                                             "..................",
                                             ".[Alpha       ]...",
                                             ".L____________#...",
                                             "...:::::::::::::..",
                                             "..................",
                                         }));
    EXPECT_EQ(grid.picture(1, 25, 19, 80), backdrop(25, 62));
    EXPECT_EQ(grid.clicks(), 1);
}

// Tiles stand one row apart but are three rows high, so each later tile covers the lower rim and
// most of the shadow of the one above. What survives of a covered shadow is its last cell, at
// column 16. Entry 1's falls in row 5, beside Entry 03, which is why the strip starts there and
// not beside Entry 01.
TEST(TileGrid, TwelveEntriesFillTheFirstColumnAsOnePanel) {
    GridRig grid(numberedTitles(12));
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(grid.picture(2, 17, 1, 20), pictureLines({
                                              "....................",
                                              ".[Entry 01    ].....",
                                              ".[Entry 02    ].....",
                                              ".[Entry 03    ]:....",
                                              ".[Entry 04    ]:....",
                                              ".[Entry 05    ]:....",
                                              ".[Entry 06    ]:....",
                                              ".[Entry 07    ]:....",
                                              ".[Entry 08    ]:....",
                                              ".[Entry 09    ]:....",
                                              ".[Entry 10    ]:....",
                                              ".[Entry 11    ]:....",
                                              ".[Entry 12    ]:....",
                                              ".L____________#:....",
                                              "...:::::::::::::....",
                                              "....................",
                                          }));
    EXPECT_EQ(grid.picture(1, 25, 21, 80), backdrop(25, 60));
    EXPECT_EQ(grid.clicks(), 12);
}

// A column takes 12 entries, and the next one starts 16 columns to the right: entry 13 is back in
// row 3 with its title at column 19. Its shadow starts at column 20, so it leaves the first
// column's strip at column 16 intact.
TEST(TileGrid, TheThirteenthEntryTopsTheSecondColumn) {
    GridRig grid(numberedTitles(13));
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(grid.picture(2, 6, 1, 34), pictureLines({
                                             "..................................",
                                             ".[Entry 01    ]..[Entry 13    ]...",
                                             ".[Entry 02    ]..L____________#...",
                                             ".[Entry 03    ]:...:::::::::::::..",
                                             ".[Entry 04    ]:..................",
                                         }));
}

// The fifth column's titles start at 3 + 4 * 16 = 67 and its right rim is at column 79, so the
// shadow's last cell would fall on column 80. It is left out there: the bottom shadow has 12
// cells, columns 68 to 79, where the other columns have 13, and no strip runs down the right side.
TEST(TileGrid, SixtyEntriesLeaveColumnEightyAlone) {
    GridRig grid(numberedTitles(60));
    drawMenuGrid(grid.console, grid.state);
    // The fifth column, with the shadow strip of the fourth at column 64.
    EXPECT_EQ(grid.picture(2, 17, 64, 80), pictureLines({
                                               ".................",
                                               "..[Entry 49    ].",
                                               "..[Entry 50    ].",
                                               ":.[Entry 51    ].",
                                               ":.[Entry 52    ].",
                                               ":.[Entry 53    ].",
                                               ":.[Entry 54    ].",
                                               ":.[Entry 55    ].",
                                               ":.[Entry 56    ].",
                                               ":.[Entry 57    ].",
                                               ":.[Entry 58    ].",
                                               ":.[Entry 59    ].",
                                               ":.[Entry 60    ].",
                                               ":.L____________#.",
                                               ":...::::::::::::.",
                                               ".................",
                                           }));
    EXPECT_EQ(grid.picture(1, 25, 80, 80), backdrop(25, 1));
    EXPECT_EQ(grid.picture(17, 25, 1, 80), backdrop(9, 80));
    EXPECT_EQ(grid.clicks(), 60);
}

// Entry 2 is skipped but its row is not closed up: Gamma stays in row 5. Row 4 therefore keeps
// Alpha's lower rim, and Gamma covers Alpha's shadow except for the cell at column 16. The skipped
// entry makes no click either.
TEST(TileGrid, AnEmptyTitleBetweenTwoLeavesTheRimAboveVisible) {
    GridRig grid({"Alpha", "", "Gamma"});
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(grid.picture(2, 8, 1, 18), pictureLines({
                                             "..................",
                                             ".[Alpha       ]...",
                                             ".L____________#...",
                                             ".[Gamma       ]:..",
                                             ".L____________#...",
                                             "...:::::::::::::..",
                                             "..................",
                                         }));
    EXPECT_EQ(grid.clicks(), 2);
}

TEST(TileGrid, AnEmptyMenuDrawsNothingAndSoundsNothing) {
    GridRig grid({});
    drawMenuGrid(grid.console, grid.state);
    selectFirstEntry(Held(grid.console, console::HoldStart::WithoutGap), grid.state);
    EXPECT_EQ(grid.picture(1, 25, 1, 80), backdrop(25, 80));
    // Looks at the whole list and not at clicks(), so that a tone of any kind fails the test.
    EXPECT_TRUE(grid.speaker.tones.empty());
    // The selection rests on entry 1's place, row 3 and column 3, even with no entry to highlight.
    EXPECT_EQ(grid.state.selectedIndex, 1);
    EXPECT_EQ(grid.state.selectedRow, 3);
    EXPECT_EQ(grid.state.selectedColumn, 3);
}

// The drawing changes the table, not just the screen. Titles under 12 characters grow to 12, and
// longer ones are stored uncut. An empty title stays empty, since emptiness marks a place to skip,
// while three blanks count as a title and are filled out.
TEST(TileGrid, ShortTitlesAreFilledOutInTheTableItself) {
    const std::string twenty = "A title of twenty ch";
    GridRig grid({"DOS", "Exactly12chr", twenty, "", "   "});
    drawMenuGrid(grid.console, grid.state);
    const MenuTable& table = grid.state.menu.table;
    EXPECT_EQ(table.title(1), "DOS         ");
    EXPECT_EQ(table.title(2), "Exactly12chr");
    EXPECT_EQ(table.title(3), twenty);
    EXPECT_EQ(table.title(4), "");
    EXPECT_EQ(table.title(5), std::string(12, ' '));
    // The long title shows its first 12 characters, and the right rim right
    // after them.
    EXPECT_EQ(grid.picture(5, 5, 2, 15), "[A title of t]");
}

// The hook looks at the screen while the tone is being played, so it catches a click that comes
// too early or too late, which the finished picture could not show. Fourteen titles stay within
// the first two columns; in the fifth, the shadow cell tested here is not drawn.
TEST(TileGrid, EachClickSoundsWhenItsTileIsComplete) {
    std::vector<std::string> titles = numberedTitles(14);
    titles[4].clear();  // place 5 stays empty
    GridRig grid(titles);
    std::vector<int> drawnAtClick;
    grid.speaker.onPlay = [&](const Tone&) {
        // The tile is complete when its last shadow cell is there; the next
        // tile down has not begun while its rim row still shows this tile's
        // lower-left corner.
        int entry = static_cast<int>(drawnAtClick.size()) + 1;
        // The empty place 5 makes no click, so from the fifth click on the entry is one ahead of
        // the count: click 5 belongs to entry 6.
        if (entry >= 5) ++entry;
        // Here column is the left rim's, one before the title. For entry 1 that is 2, so the
        // shadow ends at column 16, in row 5.
        int row = design::titleRow(entry), column = design::titleColumn(entry) - 1;
        int shadowEnd = column + 14;
        const auto& screen = grid.console.screen();
        bool complete = screen.at(row + 2, shadowEnd).glyph == console::glyph::kDarkShade &&
                        screen.at(row + 1, column).glyph == console::glyph::kUpperHalfBlock;
        // An incomplete tile is recorded as a negative number, so a failure names the entry whose
        // click came at the wrong moment.
        drawnAtClick.push_back(complete ? entry : -entry);
    };
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(drawnAtClick, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    for (const Tone& tone : grid.speaker.tones) EXPECT_EQ(tone, (Tone{854, 0.05}));
}

// If the second drawing went on counting from the first, Alpha would still stand in row 3. The new
// title is shorter than 12 characters again, so the second drawing has to fill it out as well.
TEST(TileGrid, ADrawingAfterAnotherNumbersThePlacesAfresh) {
    GridRig grid({"Alpha", "Beta"});
    drawMenuGrid(grid.console, grid.state);
    grid.state.menu.table.title(1) = "Omega";
    drawMenuGrid(grid.console, grid.state);
    EXPECT_EQ(grid.picture(3, 4, 2, 15), pictureLines({"[Omega       ]", "[Beta        ]"}));
}

// Colours 30 and 0 differ from the 0 on 7 of an ordinary title, so the loop over columns 3 to 14
// shows that all 12 cells were rewritten, blanks of the filling included.
TEST(Highlight, SelectFirstEntryHighlightsEntryOneInItsPlace) {
    GridRig grid({"Alpha", "Beta"});
    grid.state.highlightFg = 30;
    grid.state.highlightBg = 0;
    drawMenuGrid(grid.console, grid.state);
    selectFirstEntry(Held(grid.console, console::HoldStart::WithoutGap), grid.state);
    const auto& screen = grid.console.screen();
    EXPECT_EQ(rowText(screen, 3, 3, 14), "Alpha       ");
    for (int column = 3; column <= 14; ++column) {
        EXPECT_EQ(screen.at(3, column).fg, 30) << column;
        EXPECT_EQ(screen.at(3, column).bg, 0) << column;
    }
    // The highlight is read off the screen here and from the state below; the two must name the
    // same entry.
    EXPECT_EQ(highlightedEntry(screen), 1);
    EXPECT_EQ(grid.state.selectedIndex, 1);
    EXPECT_EQ(grid.state.selectedRow, 3);
    EXPECT_EQ(grid.state.selectedColumn, 3);
    // The rims beside the title keep their colours.
    EXPECT_EQ(grid.picture(3, 3, 2, 2), "[");
    EXPECT_EQ(grid.picture(3, 3, 15, 15), "]");
}

// Calls writeTitle without drawing the grid first, at a place and in colours of the test's own, to
// show that it takes both from its arguments. The 12 characters fill columns 30 to 41; column 42
// must still be backdrop.
TEST(Highlight, WriteTitleShowsAtMostTwelveCharacters) {
    GridRig grid({"A title of twenty ch"});
    writeTitle(grid.console, grid.state, 1, 20, 30, 14, 4);
    const auto& screen = grid.console.screen();
    EXPECT_EQ(rowText(screen, 20, 30, 42), "A title of t ");
    EXPECT_EQ(screen.at(20, 41), (console::Cell{'t', 14, 4}));
    EXPECT_EQ(screen.at(20, 42), (console::Cell{' ', 9, 1}));
    // An entry outside the table is a run-time failure, not a crash.
    EXPECT_THROW(writeTitle(grid.console, grid.state, 61, 3, 3, 0, 7), console::RuntimeFailure);
}

}  // namespace
}  // namespace korv::testing

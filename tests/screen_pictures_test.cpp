// The pictures of the screen: the cells of a screen as SVG, and the demo
// menu as a terminal shows it, the screen program's backdrop under the
// tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/scenes.h"
#include "render/screen_svg.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::Cell;
using console::ScreenModel;

TEST(ScreenPictures, CellsAreDrawnInTheirColoursWithTheirGlyphs) {
    ScreenModel screen;
    screen.at(1, 1) = Cell{'A', 14, 1};
    screen.at(1, 2) = Cell{3, 12, 1};     // a heart, a picture of code page 437
    screen.at(2, 1) = Cell{201, 15, 4};   // a frame's corner
    screen.at(2, 2) = Cell{219, 10, 0};   // a full block
    screen.at(3, 1) = Cell{'&', 7, 0};
    screen.at(4, 1) = Cell{'B', 30, 0};   // yellow, blinking
    screen.cursorRow = 5;
    screen.cursorColumn = 10;
    screen.cursorVisible = true;
    const std::string svg = render::screenToSvg(screen, "cells <1>");

    EXPECT_NE(svg.find("<title>cells &lt;1&gt;</title>"), std::string::npos);
    // The backgrounds: blue under A and the heart, red under the corner.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000aa\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"20\" width=\"10\" height=\"20\" fill=\"#aa0000\"/>"), std::string::npos);
    // A in yellow; the heart as its Unicode glyph in light red.
    EXPECT_NE(svg.find("fill=\"#ffff55\">A</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"#ff5555\">\u2665</text>"), std::string::npos) << svg;
    // The corner and the block are shapes that fill their cells, not glyphs.
    EXPECT_EQ(svg.find("\u2554"), std::string::npos);
    EXPECT_NE(svg.find("stroke=\"#ffffff\""), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"10\" y=\"20\" width=\"10\" height=\"20\" fill=\"#55ff55\"/>"), std::string::npos);
    EXPECT_NE(svg.find(">&amp;</text>"), std::string::npos);
    // Blinking text and the cursor, an underline in the colour of its cell,
    // blink; the steady text does not.
    const std::size_t blinking = svg.find("<g class=\"blink\">");
    ASSERT_NE(blinking, std::string::npos);
    EXPECT_GT(svg.find("fill=\"#ffff55\">B</text>"), blinking);
    EXPECT_LT(svg.find(">A</text>"), blinking);
    EXPECT_GT(svg.find("<rect x=\"90\" y=\"97\" width=\"10\" height=\"2\" fill=\"#aaaaaa\"/>"), blinking);
}

TEST(ScreenPictures, TheDemoMenuIsDrawnOverTheBackdrop) {
    const auto scenes = render::readmeScenes(std::filesystem::path(KORV_SOURCE_DIR) / "demo/menu.dat");
    ASSERT_FALSE(scenes.empty());
    ASSERT_EQ(scenes.front().name, "menu");
    const ScreenModel& screen = scenes.front().screen;
    // The screen program's title bar and hints, red on light grey.
    EXPECT_EQ(rowText(screen, 1, 2, 10), "Korvalith");
    EXPECT_EQ(screen.at(1, 2), (Cell{'K', 4, 7}));
    EXPECT_EQ(rowText(screen, 25, 2, 10), "Enter Run");
    // The first tile highlighted, the second plain, the backdrop beside them.
    EXPECT_EQ(rowText(screen, 3, 3, 14), "Shell       ");
    EXPECT_EQ(screen.at(3, 3), (Cell{'S', 30, 0}));
    EXPECT_EQ(rowText(screen, 4, 3, 14), "Files       ");
    EXPECT_EQ(screen.at(4, 3), (Cell{'F', 0, 7}));
    EXPECT_EQ(screen.at(20, 40).bg, 1);
}

}  // namespace
}  // namespace korv::testing

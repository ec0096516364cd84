// The pictures of the screen: the cells of a screen as SVG, and the screens
// they show as a terminal shows them, the screen program's backdrop under
// what the menu draws.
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

TEST(ScreenPictures, TheScenesShowWhatTheirTitlesSay) {
    const auto scenes = render::readmeScenes(std::filesystem::path(KORV_SOURCE_DIR) / "demo/menu.dat");
    ASSERT_EQ(scenes.size(), 3u);

    ASSERT_EQ(scenes[0].name, "menu");
    const ScreenModel& menu = scenes[0].screen;
    // The screen program's title bar and hints, red on light grey.
    EXPECT_EQ(rowText(menu, 1, 2, 10), "Korvalith");
    EXPECT_EQ(menu.at(1, 2), (Cell{'K', 4, 7}));
    EXPECT_EQ(rowText(menu, 25, 2, 10), "Enter Run");
    // The first tile highlighted, the second plain, the backdrop beside them.
    EXPECT_EQ(rowText(menu, 3, 3, 14), "Shell       ");
    EXPECT_EQ(menu.at(3, 3), (Cell{'S', 30, 0}));
    EXPECT_EQ(rowText(menu, 4, 3, 14), "Files       ");
    EXPECT_EQ(menu.at(4, 3), (Cell{'F', 0, 7}));
    EXPECT_EQ(menu.at(20, 40).bg, 1);

    ASSERT_EQ(scenes[1].name, "help");
    const ScreenModel& help = scenes[1].screen;
    EXPECT_NE(rowText(help, 2).find("Korvalith HELP File"), std::string::npos) << rowText(help, 2);
    EXPECT_EQ(help.at(2, 30), (Cell{'K', 0, 2}));

    ASSERT_EQ(scenes[2].name, "insert");
    const ScreenModel& insert = scenes[2].screen;
    // The fourth entry highlighted, the frame over the backdrop, the title
    // and one command answered, the cursor after the half-typed second.
    EXPECT_EQ(insert.at(6, 3), (Cell{'F', 30, 0}));
    EXPECT_EQ(insert.at(8, 22), (Cell{201, 0, 4}));
    EXPECT_EQ(rowText(insert, 9, 28, 39), "Title? notes");
    EXPECT_EQ(rowText(insert, 11, 28, 55), "Next Command? nano notes.txt");
    EXPECT_EQ(rowText(insert, 12, 28, 49), "Next Command? less no ");
    EXPECT_TRUE(insert.cursorVisible);
    EXPECT_EQ(insert.cursorRow, 12);
    EXPECT_EQ(insert.cursorColumn, 49);
}

}  // namespace
}  // namespace korv::testing

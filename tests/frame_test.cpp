// The double-line frame: its pieces, its colours, the inside left alone, and
// the two degenerate boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/screen_picture.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

// Legend: the frame's pieces in yellow on red, '.' the backdrop (blank,
// bright blue on blue) that the frame must not touch.
const PictureLegend kFrameLegend = {
    {'.', ' ', 9, 1},    {'/', 201, 14, 4}, {'\\', 187, 14, 4}, {'L', 200, 14, 4},
    {'J', 188, 14, 4},   {'|', 186, 14, 4}, {'=', 205, 14, 4},
};

struct FrameRig : Rig {
    FrameRig() {
        console.setColour(9, 1);
        console.clearScreen();
        console.setColour(14, 4);
    }
    std::string picture(int fromRow, int toRow, int fromColumn, int toColumn) const {
        return screenPicture(console.screen(), kFrameLegend, fromRow, toRow, fromColumn, toColumn);
    }
};

std::string boxPicture(int width, int height) {
    std::vector<std::string> lines;
    lines.push_back("." + std::string(width + 2, '.') + ".");
    lines.push_back("./" + std::string(width, '=') + "\\.");
    for (int row = 0; row < height; ++row) lines.push_back(".|" + std::string(width, '.') + "|.");
    lines.push_back(".L" + std::string(width, '=') + "J.");
    lines.push_back("." + std::string(width + 2, '.') + ".");
    return pictureLines(lines);
}

struct BoxCase {
    const char* name;
    int left, right, top, bottom;
};

TEST(FramedBox, DrawsOnlyTheFrameForEveryShape) {
    const BoxCase cases[] = {
        {"blanker", 16, 66, 10, 15},
        {"insert dialog", 22, 60, 8, 22},
        {"two rows: no sides", 10, 20, 5, 6},
        {"two columns: corners touch", 10, 11, 5, 9},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        drawFramedBox(rig.console, c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(rig.picture(c.top - 1, c.bottom + 1, c.left - 1, c.right + 1),
                  boxPicture(c.right - c.left - 1, c.bottom - c.top - 1));
        // Nothing outside the rectangle either.
        EXPECT_EQ(rig.picture(1, c.top - 1, 1, 80), pictureLines(std::vector<std::string>(c.top - 1, std::string(80, '.'))));
        EXPECT_EQ(rig.console.screen().cursorRow, c.bottom + 1);
        EXPECT_EQ(rig.console.screen().cursorColumn, 1);
    }
}

}  // namespace
}  // namespace korv::testing

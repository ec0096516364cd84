// Messages the program composes, broken at blanks to fit the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/message_lines.h"

namespace korv::testing {
namespace {

using Lines = std::vector<std::string>;

// Lines are filled greedily: a word joins the current line while the total stays within the width,
// so a text exactly as long as the width is not broken.
TEST(MessageLines, BrokenAtBlanksNeverInsideAWord) {
    // At width 40 the first line stops at 38 characters, since a blank and "80" would make 41; at
    // 20, two of the lines fill the width exactly.
    const std::string size = "Korvalith needs a terminal of at least 80 x 24; this one is 20 x 5";
    // With its slash this word has 101 characters: 80 fill a line of their own, and the 21 left
    // share the next with " has gone".
    const std::string folder(100, 'f');
    struct Case {
        const char* name;
        std::string text;
        std::size_t width;
        Lines lines;
    };
    const Case cases[] = {
        {"fits", "menu.dat could not be read", 80, {"menu.dat could not be read"}},
        {"exactly the width", "abc de", 6, {"abc de"}},
        {"one blank over", "abc def", 6, {"abc", "def"}},
        {"the size message at 40", size, 40, {"Korvalith needs a terminal of at least", "80 x 24; this one is 20 x 5"}},
        {"the size message at 20", size, 20,
         {"Korvalith needs a", "terminal of at least", "80 x 24; this one is", "20 x 5"}},
        {"blanks inside a line stay, at a break they go", "a  b   cd", 4, {"a  b", "cd"}},
        {"a word longer than the line is cut where it ends", "the folder /" + folder + " has gone", 80,
         {"the folder", "/" + folder.substr(0, 79), folder.substr(79) + " has gone"}},
        {"leading and trailing blanks go", "  ab  ", 10, {"ab"}},
        {"nothing", "", 80, {}},
        {"a width of nothing is one", "ab", 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors also catches a stray empty line, as for the empty text, which
        // must give no lines.
        EXPECT_EQ(console::breakAtBlanks(c.text, c.width), c.lines);
    }
}

}  // namespace
}  // namespace korv::testing

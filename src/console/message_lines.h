// Messages the program composes itself (a failure's cause, the size a
// terminal lacks), broken into lines that fit the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korv::console {

// `text` in lines of at most `width` characters, broken at blanks and never
// inside a word, unless a word is longer than a whole line (a long file
// name): then it is cut where the line ends. The blanks at a break go; those
// between the words of a line stay.
std::vector<std::string> breakAtBlanks(std::string_view text, std::size_t width);

}  // namespace korv::console

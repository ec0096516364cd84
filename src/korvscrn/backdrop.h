// The backdrop korvscrn paints: a title bar on row 1, a blue backdrop under
// the grid and the dialogs, and a bar of key hints on row 25 where the
// terminal has one below row 24. Kept apart from the program so that the
// pictures of the screen are painted by the same code.
#pragma once

#include <string>

#include "console/colours.h"
#include "console/devices.h"

namespace korv::korvscrn {

struct Size {
    int rows = console::kRows;
    int columns = console::kColumns;
};

// The bytes that paint the backdrop over what fits of the top-left 80 x 25
// cells of a terminal of `size`, with `folder` on the right of the title
// bar (cut from the left where it is too long; its characters beyond ASCII
// shown as they are where the terminal takes `utf8`, each byte of them as
// '?' otherwise). The bytes never make the terminal scroll and leave the
// cursor at the start of the bottom row drawn. When `cells` is given, the
// cells painted are also put there. With `erase` (the terminal's entry has
// ech and bce) long runs of blanks are erased in one sequence each.
std::string paintBackdrop(console::ColourMode mode, Size size, const std::string& folder, bool utf8,
                          console::ScreenModel* cells = nullptr, bool erase = false);

}  // namespace korv::korvscrn

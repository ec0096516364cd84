// Pictures of the text screen: a cell model drawn as an SVG image, each
// cell in its VGA colours, code page 437 as Unicode glyphs of a monospace
// font. The block, shade and box-drawing glyphs are drawn as shapes, so
// that tiles and frames join without the gaps that font glyphs leave
// between rows.
#pragma once

#include <string>

#include "console/devices.h"

namespace korv::render {

inline constexpr int kCellWidth = 10;
inline constexpr int kCellHeight = 20;

// The whole 80 x 25 screen, with the cursor as an underline where it is
// shown; blinking cells blink as the terminal blinks them. `title` names
// the picture for readers of the SVG.
std::string screenToSvg(const console::ScreenModel& screen, const std::string& title);

}  // namespace korv::render

// Small text pictures of the cell model, for comparing what the screen shows
// with what a test expects. Each cell becomes one character by a legend.
#pragma once

#include <string>
#include <vector>

#include "console/devices.h"

namespace korv::testing {

struct PictureSymbol {
    char symbol;
    int glyph;  // a code-page-437 code, or kAnyGlyph: the cell is shown as its own glyph
    int fg;
    int bg;
};
inline constexpr int kAnyGlyph = -1;

using PictureLegend = std::vector<PictureSymbol>;

// Rows `fromRow`..`toRow`, columns `fromColumn`..`toColumn`, one line each,
// joined by '\n'. A cell that no symbol of the legend matches is '?'.
std::string screenPicture(const console::ScreenModel& screen, const PictureLegend& legend, int fromRow, int toRow,
                          int fromColumn, int toColumn);

// Joins lines with '\n', for writing an expected picture one row a line.
std::string pictureLines(const std::vector<std::string>& lines);

}  // namespace korv::testing

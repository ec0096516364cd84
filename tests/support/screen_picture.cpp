/*
 * Turns a rectangle of screen cells into text, one character a cell, and joins expected rows the
 * same way, so that a test can compare two strings. Neither function adds a newline after the last
 * row.
 */
#include "support/screen_picture.h"

namespace korv::testing {

std::string screenPicture(const console::ScreenModel& screen, const PictureLegend& legend, int fromRow, int toRow,
                          int fromColumn, int toColumn) {
    std::string picture;
    for (int row = fromRow; row <= toRow; ++row) {
        if (row > fromRow) picture += '\n';
        for (int column = fromColumn; column <= toColumn; ++column) {
            const console::Cell& cell = screen.at(row, column);
            char shown = '?';
            // The first symbol that fits wins, so an entry with kAnyGlyph must come after the
            // entries for particular glyphs in the same colours, or it hides them.
            for (const PictureSymbol& symbol : legend) {
                if (symbol.fg != cell.fg || symbol.bg != cell.bg) continue;
                if (symbol.glyph == kAnyGlyph) {
                    shown = static_cast<char>(cell.glyph);
                    break;
                }
                if (symbol.glyph == cell.glyph) {
                    shown = symbol.symbol;
                    break;
                }
            }
            picture += shown;
        }
    }
    return picture;
}

std::string pictureLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

}  // namespace korv::testing

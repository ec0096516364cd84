/*
 * Turns a screen of character cells into SVG text by appending layers in painting order:
 * backgrounds, steady glyphs, blinking glyphs, then the cursor. Later elements cover earlier ones,
 * so this order must stay. Each layer is gathered in a Picture and moved into the result when
 * complete. Block, shade and box-drawing glyphs become rectangles and lines that reach the cell
 * edges, while the other glyphs go out as text with a position for each character.
 */
#include "render/screen_svg.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/devices/tty_terminal.h"
#include "console/utf8.h"

namespace korv::render {

namespace {

using console::Cell;
using console::kColumns;
using console::kRows;

constexpr double kLine = 1.6;        // width of a box-drawing line
constexpr double kDoubleGap = 2.6;   // half the distance between the lines of a double line
constexpr double kBaseline = 15.5;   // from the top of the cell
constexpr int kFontSize = 16;
// A glyph of a monospace font at 16 px is about 9.6 px wide: centred in its
// cell.
constexpr double kGlyphInset = 0.2;

// Only the low four bits pick the colour, so a blinking foreground of 23 gives the same colour as
// a steady 7.
std::string hex(int colour) {
    const console::Rgb& rgb = console::kVgaPalette[colour & 15];
    // Room for the hash sign, six digits and the terminator, and no more.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    return text;
}

// Gives at most two decimals without trailing zeros: 15.5 becomes "15.50" and then "15.5". For 100
// the zeros go only as far as the point in "100.00", which the last step removes.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// Quotes pass unchanged, so the result fits between tags but not inside an attribute.
void appendEscaped(std::string& out, char32_t c) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: console::appendUtf8(out, c);
    }
}

// The arms of a box-drawing glyph: 0 none, 1 single, 2 double line.
struct Arms {
    // The rows of kBoxArms rely on this order.
    std::uint8_t up, down, left, right;
};

// Code page 437's box-drawing glyphs, 179..218.
constexpr std::array<Arms, 40> kBoxArms = {{
    {1, 1, 0, 0},  // 179 │
    {1, 1, 1, 0},  // 180 ┤
    {1, 1, 2, 0},  // 181 ╡
    {2, 2, 1, 0},  // 182 ╢
    {0, 2, 1, 0},  // 183 ╖
    {0, 1, 2, 0},  // 184 ╕
    {2, 2, 2, 0},  // 185 ╣
    {2, 2, 0, 0},  // 186 ║
    {0, 2, 2, 0},  // 187 ╗
    {2, 0, 2, 0},  // 188 ╝
    {2, 0, 1, 0},  // 189 ╜
    {1, 0, 2, 0},  // 190 ╛
    {0, 1, 1, 0},  // 191 ┐
    {1, 0, 0, 1},  // 192 └
    {1, 0, 1, 1},  // 193 ┴
    {0, 1, 1, 1},  // 194 ┬
    {1, 1, 0, 1},  // 195 ├
    {0, 0, 1, 1},  // 196 ─
    {1, 1, 1, 1},  // 197 ┼
    {1, 1, 0, 2},  // 198 ╞
    {2, 2, 0, 1},  // 199 ╟
    {2, 0, 0, 2},  // 200 ╚
    {0, 2, 0, 2},  // 201 ╔
    {2, 0, 2, 2},  // 202 ╩
    {0, 2, 2, 2},  // 203 ╦
    {2, 2, 0, 2},  // 204 ╠
    {0, 0, 2, 2},  // 205 ═
    {2, 2, 2, 2},  // 206 ╬
    {1, 0, 2, 2},  // 207 ╧
    {2, 0, 1, 1},  // 208 ╨
    {0, 1, 2, 2},  // 209 ╤
    {0, 2, 1, 1},  // 210 ╥
    {2, 0, 0, 1},  // 211 ╙
    {1, 0, 0, 2},  // 212 ╘
    {0, 1, 0, 2},  // 213 ╒
    {0, 2, 0, 1},  // 214 ╓
    {2, 2, 1, 1},  // 215 ╫
    {1, 1, 2, 2},  // 216 ╪
    {1, 0, 1, 0},  // 217 ┘
    {0, 1, 0, 1},  // 218 ┌
}};

constexpr std::uint8_t kFirstBox = 179;
constexpr std::uint8_t kLastBox = 218;

// The three ranges adjoin and cover 176 to 223. Whatever is accepted here must have a case in
// drawShape or a row in kBoxArms.
bool isShape(std::uint8_t glyph) {
    return (glyph >= 176 && glyph <= 178) || (glyph >= kFirstBox && glyph <= kLastBox) ||
           (glyph >= 219 && glyph <= 223);
}

// Collects SVG elements in the order of the calls. Nothing is escaped here, so callers pass markup
// that is ready to use.
class Picture {
public:
    void rect(double x, double y, double width, double height, const std::string& fill, double opacity = 1) {
        out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
                number(height) + "\" fill=\"" + fill + "\"";
        if (opacity < 1) out_ += " fill-opacity=\"" + number(opacity) + "\"";
        out_ += "/>\n";
    }

    // A path through the points, as horizontal and vertical steps.
    void polyline(std::initializer_list<std::pair<double, double>> points, const std::string& stroke) {
        out_ += "<path d=\"";
        bool first = true;
        for (auto [x, y] : points) {
            out_ += (first ? "M" : "L") + number(x) + " " + number(y);
            first = false;
        }
        out_ += "\" stroke=\"" + stroke + "\"/>\n";
    }

    void raw(const std::string& text) { out_ += text; }
    // Moves the text out, so call it last.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A box-drawing glyph as lines from the cell's centre to its edges. A
// corner of two double lines is drawn as two nested corners; elsewhere the
// lines of each arm run a little past the centre, so that they meet.
void drawBox(Picture& picture, Arms arms, double left, double top, const std::string& colour) {
    const double cx = left + kCellWidth / 2.0, cy = top + kCellHeight / 2.0;
    const double right = left + kCellWidth, bottom = top + kCellHeight;
    const double d = kDoubleGap;
    const int vertical = (arms.up ? 1 : 0) + (arms.down ? 1 : 0);
    const int horizontal = (arms.left ? 1 : 0) + (arms.right ? 1 : 0);
    // With just one vertical and one horizontal arm, the missing arm of each pair is 0, so the OR
    // gives the kind of the one present.
    if (vertical == 1 && horizontal == 1 && (arms.up | arms.down) == 2 && (arms.left | arms.right) == 2) {
        // These signs point from the centre towards the arms, so one pair of paths serves all four
        // corners.
        const double h = arms.right ? 1 : -1, v = arms.down ? 1 : -1;
        const double xEdge = arms.right ? right : left, yEdge = arms.down ? bottom : top;
        // The outer corner, on the side away from the arms. For glyph 201 in a cell at 0, 0 it
        // runs from 10, 7.4 over 2.4, 7.4 to 2.4, 20; the inner one turns at 7.6, 12.6.
        picture.polyline({{xEdge, cy - v * d}, {cx - h * d, cy - v * d}, {cx - h * d, yEdge}}, colour);
        picture.polyline({{xEdge, cy + v * d}, {cx + h * d, cy + v * d}, {cx + h * d, yEdge}}, colour);
        return;
    }
    auto offsets = [&](std::uint8_t kind) -> std::array<double, 2> {
        return kind == 2 ? std::array<double, 2>{-d, d} : std::array<double, 2>{0, 0};
    };
    // How far past the centre an arm runs: to the far line of a double
    // line across it, or half a line's width.
    const double overV = (arms.left == 2 || arms.right == 2) ? d + kLine / 2 : kLine / 2;
    // For glyph 212 the single upper arm runs 3.4 past the centre, to the far edge of the lower
    // line, and the double right arm starts only 0.8 before it.
    const double overH = (arms.up == 2 || arms.down == 2) ? d + kLine / 2 : kLine / 2;
    auto vLine = [&](double x, double y1, double y2) {
        picture.raw("<path d=\"M" + number(x) + " " + number(y1) + "V" + number(y2) + "\" stroke=\"" + colour +
                    "\"/>\n");
    };
    auto hLine = [&](double y, double x1, double x2) {
        picture.raw("<path d=\"M" + number(x1) + " " + number(y) + "H" + number(x2) + "\" stroke=\"" + colour +
                    "\"/>\n");
    };
    // Equal opposite arms are drawn as one stroke through the cell, which leaves no joint at the
    // centre.
    if (arms.up && arms.down && arms.up == arms.down) {
        for (double o : offsets(arms.up)) vLine(cx + o, top, bottom);
    } else {
        if (arms.up)
            for (double o : offsets(arms.up)) vLine(cx + o, top, cy + (arms.down ? 0 : overV));
        if (arms.down)
            for (double o : offsets(arms.down)) vLine(cx + o, cy - (arms.up ? 0 : overV), bottom);
    }
    if (arms.left && arms.right && arms.left == arms.right) {
        for (double o : offsets(arms.left)) hLine(cy + o, left, right);
    } else {
        if (arms.left)
            for (double o : offsets(arms.left)) hLine(cy + o, left, cx + (arms.right ? 0 : overH));
        if (arms.right)
            for (double o : offsets(arms.right)) hLine(cy + o, cx - (arms.left ? 0 : overH), right);
    }
}

// Takes only glyphs that isShape accepts. The shades are the text colour at partial opacity, so
// the background painted earlier shows through.
void drawShape(Picture& picture, std::uint8_t glyph, double x, double y, const std::string& colour) {
    const double w = kCellWidth, h = kCellHeight;
    switch (glyph) {
    case 176: picture.rect(x, y, w, h, colour, 0.25); return;
    case 177: picture.rect(x, y, w, h, colour, 0.5); return;
    case 178: picture.rect(x, y, w, h, colour, 0.75); return;
    case 219: picture.rect(x, y, w, h, colour); return;
    case 220: picture.rect(x, y + h / 2, w, h / 2, colour); return;
    case 221: picture.rect(x, y, w / 2, h, colour); return;
    case 222: picture.rect(x + w / 2, y, w / 2, h, colour); return;
    case 223: picture.rect(x, y, w, h / 2, colour); return;
    // Glyph 196, for example, reads row 17, a single line from left to right.
    default: drawBox(picture, kBoxArms[glyph - kFirstBox], x, y, colour);
    }
}

}  // namespace

std::string screenToSvg(const console::ScreenModel& screen, const std::string& title) {
    const int width = kColumns * kCellWidth, height = kRows * kCellHeight;
    // One phase shown and one hidden: the keyframe at 50% hides the group, and step-end switches
    // without fading. The count is written out as milliseconds.
    const auto blinkPeriod = 2 * console::TtyTerminal::kBlinkPhase;
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\">\n";
    out += "<title>";
    // Each byte is taken as one code point, so the title must be ASCII. The cast keeps a negative
    // char from turning into a huge code point.
    for (char c : title) appendEscaped(out, static_cast<unsigned char>(c));
    out += "</title>\n";
    out += "<style>text{font-family:'DejaVu Sans Mono',Consolas,Menlo,monospace;font-size:" +
           std::to_string(kFontSize) +
           "px;white-space:pre}path{fill:none;stroke-width:" + number(kLine) +
           "}.blink{animation:blink " + std::to_string(blinkPeriod.count()) +
           "ms step-end infinite}@keyframes blink{50%{visibility:hidden}}</style>\n";

    Picture backgrounds;
    for (int row = 1; row <= kRows; ++row) {
        int column = 1;
        while (column <= kColumns) {
            // Only eight background colours count; a higher bit does not split a run.
            const int bg = screen.at(row, column).bg & 7;
            int end = column;
            while (end < kColumns && (screen.at(row, end + 1).bg & 7) == bg) ++end;
            // One rectangle covers the whole run, so a row of one colour is a single element, 800
            // wide, with no seams between cells.
            backgrounds.rect((column - 1) * kCellWidth, (row - 1) * kCellHeight, (end - column + 1) * kCellWidth,
                             kCellHeight, hex(bg));
            column = end + 1;
        }
    }
    out += backgrounds.take();

    // The glyphs, the steady ones first and then those that blink, each a
    // run of cells of one colour.
    for (bool blinking : {false, true}) {
        Picture glyphs;
        for (int row = 1; row <= kRows; ++row) {
            const double top = (row - 1) * kCellHeight;
            int column = 1;
            while (column <= kColumns) {
                const Cell& cell = screen.at(row, column);
                // A foreground of 16 or more marks a blinking cell, so each visible cell is drawn
                // in just one of the two passes.
                if (console::isBlankGlyph(cell.glyph) || (cell.fg >= 16) != blinking) {
                    ++column;
                    continue;
                }
                const std::string colour = hex(cell.fg);
                if (isShape(cell.glyph)) {
                    drawShape(glyphs, cell.glyph, (column - 1) * kCellWidth, top, colour);
                    ++column;
                    continue;
                }
                std::string xs, text;
                int end = column;
                // The first cell has already passed these tests, so the run holds at least one
                // cell and the scan moves on. Comparing the whole foreground value also keeps
                // steady and blinking cells apart.
                for (; end <= kColumns; ++end) {
                    const Cell& next = screen.at(row, end);
                    if (console::isBlankGlyph(next.glyph) || isShape(next.glyph) || next.fg != cell.fg) break;
                    if (!xs.empty()) xs += ' ';
                    // An x for each character holds it in its column whatever the font's real
                    // width: columns 3 and 4 give "20.2 30.2".
                    xs += number((end - 1) * kCellWidth + kGlyphInset);
                    appendEscaped(text, console::kCp437[next.glyph].unicode);
                }
                glyphs.raw("<text x=\"" + xs + "\" y=\"" + number(top + kBaseline) + "\" fill=\"" + colour + "\">" +
                           text + "</text>\n");
                column = end;
            }
        }
        std::string drawn = glyphs.take();
        // Without blinking cells no empty group is written.
        if (drawn.empty()) continue;
        out += blinking ? "<g class=\"blink\">\n" + drawn + "</g>\n" : drawn;
    }

    // The position is checked before the cell is read; a cursor outside the screen is not drawn.
    if (screen.cursorVisible && screen.cursorRow >= 1 && screen.cursorRow <= kRows && screen.cursorColumn >= 1 &&
        screen.cursorColumn <= kColumns) {
        const Cell& under = screen.at(screen.cursorRow, screen.cursorColumn);
        Picture cursor;
        // Rows count from 1, so the row number times the cell height is the cell's bottom edge. In
        // row 1 the underline spans 17 to 19.
        cursor.rect((screen.cursorColumn - 1) * kCellWidth, screen.cursorRow * kCellHeight - 3, kCellWidth, 2,
                    hex(under.fg));
        out += "<g class=\"blink\">\n" + cursor.take() + "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace korv::render

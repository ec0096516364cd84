/*
 * Turns VGA colour numbers into SGR parameters for three terminal modes. appendSgrParameters does
 * the work on the caller's string, and the two functions that return a string build on it. Ansi16
 * goes through a small renumbering table, Ansi256 through a table of nearest matches fixed at
 * compile time, and true colour reads the palette directly. Numbers are masked before each table
 * lookup, so one out of range wraps.
 */
#include "console/colours.h"

#include <array>

namespace korv::console {

namespace {

// The 256-colour palette as xterm defines it: a 6 x 6 x 6 cube from 16 and
// 24 greys from 232.
constexpr Rgb palette256(int index) {
    constexpr std::uint8_t kCube[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    // Red counts in 36s, green in 6s and blue in ones: index 124 leaves 108, so steps 3, 0, 0 and
    // the colour 175, 0, 0.
    int cube = index - 16;
    return {kCube[cube / 36], kCube[cube / 6 % 6], kCube[cube % 6]};
}

constexpr int distance(const Rgb& a, const Rgb& b) {
    int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// Worked out while compiling: at run time the search cost each of the three
// processes of a start about 260,000 instructions.
constexpr std::array<int, 16> kNearest256 = [] {
    std::array<int, 16> nearest{};
    for (int colour = 0; colour < 16; ++colour) {
        int best = 16;
        // Only a strictly nearer entry replaces the best, so a tie keeps the lowest index.
        for (int index = 17; index < 256; ++index)
            if (distance(palette256(index), kVgaPalette[colour]) < distance(palette256(best), kVgaPalette[colour]))
                best = index;
        nearest[colour] = best;
    }
    return nearest;
}();

// Decimal digits without a string of their own: SGR sequences are built for
// every cell drawn.
void appendNumber(std::string& out, int value) {
    char digits[12];
    int length = 0;
    // Negated as unsigned, since negating the lowest int would overflow.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    while (length > 0) out += digits[--length];
}

}  // namespace

int nearest256For(int vgaColour) { return kNearest256[vgaColour & 15]; }

int ansiColourFor(int vgaColour) {
    // Swaps the red and blue bits: 6 (brown) becomes 3, while 5 stays.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[vgaColour & 7];
}

namespace {

void appendColour(std::string& out, int selector, int vgaColour, ColourMode mode) {
    appendNumber(out, selector);
    if (mode == ColourMode::Ansi256) {
        out += ";5;";
        appendNumber(out, nearest256For(vgaColour));
        return;
    }
    const Rgb& rgb = kVgaPalette[vgaColour & 15];
    out += ";2;";
    appendNumber(out, rgb.red);
    out += ';';
    appendNumber(out, rgb.green);
    out += ';';
    appendNumber(out, rgb.blue);
}

}  // namespace

void appendSgrParameters(std::string& out, int fg, int bg, ColourMode mode) {
    std::size_t start = out.size();
    if (fg >= 0) {
        // Bit 8 picks the bright range: 12 gives 90 + 1 = 91. The blink bit, 16, is masked away in
        // each mode.
        if (mode == ColourMode::Ansi16)
            appendNumber(out, (fg & 8 ? 90 : 30) + ansiColourFor(fg));
        else
            appendColour(out, 38, fg & 15, mode);
    }
    if (bg >= 0) {
        // Compared with start because out may already hold the caller's text.
        if (out.size() != start) out += ';';
        if (mode == ColourMode::Ansi16)
            appendNumber(out, 40 + ansiColourFor(bg));
        else
            appendColour(out, 48, bg & 7, mode);
    }
}

std::string sgrParameters(int fg, int bg, ColourMode mode) {
    std::string out;
    appendSgrParameters(out, fg, bg, mode);
    return out;
}

std::string sgrSequence(int fg, int bg, ColourMode mode) {
    std::string parameters = sgrParameters(fg, bg, mode);
    // ESC [ m without parameters would reset every attribute.
    if (parameters.empty()) return parameters;
    return "\x1b[" + parameters + "m";
}

}  // namespace korv::console

#include "console/colours.h"

#include <array>

namespace korv::console {

const Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00},  //  0 black
    {0x00, 0x00, 0xAA},  //  1 blue
    {0x00, 0xAA, 0x00},  //  2 green
    {0x00, 0xAA, 0xAA},  //  3 cyan
    {0xAA, 0x00, 0x00},  //  4 red
    {0xAA, 0x00, 0xAA},  //  5 magenta
    {0xAA, 0x55, 0x00},  //  6 brown
    {0xAA, 0xAA, 0xAA},  //  7 light grey
    {0x55, 0x55, 0x55},  //  8 dark grey
    {0x55, 0x55, 0xFF},  //  9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
};

namespace {

// The 256-colour palette as xterm defines it: a 6 x 6 x 6 cube from 16 and
// 24 greys from 232.
Rgb palette256(int index) {
    static constexpr std::uint8_t kCube[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    int cube = index - 16;
    return {kCube[cube / 36], kCube[cube / 6 % 6], kCube[cube % 6]};
}

int distance(const Rgb& a, const Rgb& b) {
    int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

}  // namespace

int nearest256For(int vgaColour) {
    static const auto kNearest = [] {
        std::array<int, 16> nearest{};
        for (int colour = 0; colour < 16; ++colour) {
            int best = 16;
            for (int index = 17; index < 256; ++index)
                if (distance(palette256(index), kVgaPalette[colour]) < distance(palette256(best), kVgaPalette[colour]))
                    best = index;
            nearest[colour] = best;
        }
        return nearest;
    }();
    return kNearest[vgaColour & 15];
}

int ansiColourFor(int vgaColour) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[vgaColour & 7];
}

namespace {

void appendColour(std::string& out, int selector, int vgaColour, ColourMode mode) {
    out += std::to_string(selector);
    if (mode == ColourMode::Ansi256) {
        out += ";5;";
        out += std::to_string(nearest256For(vgaColour));
        return;
    }
    const Rgb& rgb = kVgaPalette[vgaColour & 15];
    out += ";2;";
    out += std::to_string(rgb.red);
    out += ';';
    out += std::to_string(rgb.green);
    out += ';';
    out += std::to_string(rgb.blue);
}

}  // namespace

std::string sgrParameters(int fg, int bg, ColourMode mode) {
    std::string out;
    if (fg >= 0) {
        if (mode == ColourMode::Ansi16)
            out += std::to_string((fg & 8 ? 90 : 30) + ansiColourFor(fg));
        else
            appendColour(out, 38, fg & 15, mode);
    }
    if (bg >= 0) {
        if (!out.empty()) out += ';';
        if (mode == ColourMode::Ansi16)
            out += std::to_string(40 + ansiColourFor(bg));
        else
            appendColour(out, 48, bg & 7, mode);
    }
    return out;
}

std::string sgrSequence(int fg, int bg, ColourMode mode) {
    std::string parameters = sgrParameters(fg, bg, mode);
    if (parameters.empty()) return parameters;
    return "\x1b[" + parameters + "m";
}

}  // namespace korv::console

#include "console/colours.h"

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

ColourMode colourModeForTerm(std::string_view term) {
    if (term == "dumb" || term == "linux" || term.starts_with("linux-") || term.starts_with("vt"))
        return ColourMode::Ansi16;
    return ColourMode::TrueColour;
}

int ansiColourFor(int vgaColour) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[vgaColour & 7];
}

namespace {

void appendRgb(std::string& out, int selector, const Rgb& rgb) {
    out += std::to_string(selector);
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
        if (mode == ColourMode::TrueColour)
            appendRgb(out, 38, kVgaPalette[fg & 15]);
        else
            out += std::to_string((fg & 8 ? 90 : 30) + ansiColourFor(fg));
    }
    if (bg >= 0) {
        if (!out.empty()) out += ';';
        if (mode == ColourMode::TrueColour)
            appendRgb(out, 48, kVgaPalette[bg & 7]);
        else
            out += std::to_string(40 + ansiColourFor(bg));
    }
    return out;
}

std::string sgrSequence(int fg, int bg, ColourMode mode) {
    std::string parameters = sgrParameters(fg, bg, mode);
    if (parameters.empty()) return parameters;
    return "\x1b[" + parameters + "m";
}

}  // namespace korv::console

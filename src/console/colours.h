// The sixteen colours of the VGA text screen and the SGR sequences that show
// them on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korv::console {

// The sixteen colours of the text screen by their numbers, for foregrounds
// (0..15) and backgrounds (0..7); a foreground kBlink higher blinks.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
inline constexpr int kBlink = 16;

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Indexed by the colour number 0..15 of the text screen.
inline constexpr Rgb kVgaPalette[16] = {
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

enum class ColourMode {
    TrueColour,  // the exact VGA values by SGR 38;2 and 48;2
    Ansi256,     // the nearest of the 256-colour cube and grey ramp, by SGR 38;5 and 48;5
    Ansi16,      // the terminal's own 16 colours, nearest by name
};

// The colour of the 256-colour palette (16..255, never the first 16, which
// are the terminal theme's) nearest to VGA colour 0..15.
int nearest256For(int vgaColour);

// The ANSI colour number (0..7) for VGA colour 0..7: VGA puts blue first,
// ANSI red.
int ansiColourFor(int vgaColour);

// The SGR parameters that make `fg` (0..15) the foreground and `bg` (0..7)
// the background, without the introducer: "38;2;170;0;0", "38;5;124" or "91". Either may
// be -1 to leave it as it is. Nothing when both are -1.
std::string sgrParameters(int fg, int bg, ColourMode mode);
// The same appended to `out`.
void appendSgrParameters(std::string& out, int fg, int bg, ColourMode mode);

// A whole SGR sequence, ESC [ ... m, or nothing when both are -1.
std::string sgrSequence(int fg, int bg, ColourMode mode);

}  // namespace korv::console

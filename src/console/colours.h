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
extern const Rgb kVgaPalette[16];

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

// A whole SGR sequence, ESC [ ... m, or nothing when both are -1.
std::string sgrSequence(int fg, int bg, ColourMode mode);

}  // namespace korv::console

// Code page 437: how each of its 256 codes is drawn on a terminal, and which
// code a typed Unicode character stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korv::console {

struct Cp437Glyph {
    char32_t unicode;  // the glyph as Unicode; 0..31 and 127 are the pictures, never control codes
    char ascii;        // a plain ASCII look-alike, for terminals whose locale is not UTF-8
};

// Indexed by the code.
extern const Cp437Glyph kCp437[256];

// The codes of the glyphs the screens are drawn with, by their Unicode
// names; kCp437 draws them.
namespace glyph {
inline constexpr std::uint8_t kDarkShade = 178;             // ▓
inline constexpr std::uint8_t kDoubleVertical = 186;        // ║
inline constexpr std::uint8_t kDoubleDownAndLeft = 187;     // ╗
inline constexpr std::uint8_t kDoubleUpAndLeft = 188;       // ╝
inline constexpr std::uint8_t kDoubleUpAndRight = 200;      // ╚
inline constexpr std::uint8_t kDoubleDownAndRight = 201;    // ╔
inline constexpr std::uint8_t kDoubleHorizontal = 205;      // ═
inline constexpr std::uint8_t kFullBlock = 219;             // █
inline constexpr std::uint8_t kLowerHalfBlock = 220;        // ▄
inline constexpr std::uint8_t kLeftHalfBlock = 221;         // ▌
inline constexpr std::uint8_t kRightHalfBlock = 222;        // ▐
inline constexpr std::uint8_t kUpperHalfBlock = 223;        // ▀
}  // namespace glyph

// The bytes that draw `code`: its glyph in UTF-8, or its ASCII look-alike.
// Never a control byte.
void appendGlyph(std::string& out, std::uint8_t code, bool utf8);

// True for the codes drawn as an empty cell (0, space, 255).
inline bool isBlankGlyph(std::uint8_t code) { return code == 0 || code == ' ' || code == 255; }

// The code a typed character stands for. Printable ASCII is itself; the
// pictures of the control codes (1..31, 127) are not taken from typed text,
// since a typed arrow glyph must not arrive as Esc or Ctrl+X; nothing for a
// character the code page lacks.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character);

}  // namespace korv::console

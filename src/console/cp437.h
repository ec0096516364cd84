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

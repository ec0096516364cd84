// Text in UTF-8 as the screen shows it: characters decoded from their bytes,
// and the cells each takes (two for the wide characters of East Asian
// scripts, none for a combining mark). Only valid UTF-8 is read so; every
// other byte stays a code-page-437 glyph.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korv::console {

// The character that starts `text`, and how many bytes it takes; nothing
// where `text` does not start with a whole, shortest-form UTF-8 character
// beyond ASCII (a surrogate or a value past U+10FFFF is none).
struct Utf8Character {
    char32_t value;
    std::size_t length;
};
std::optional<Utf8Character> utf8CharacterAt(std::string_view text);

// How many bytes the UTF-8 character that `lead` starts takes (2 to 4);
// 0 where `lead` starts none (ASCII, a continuation byte, a byte never
// used).
std::size_t utf8SequenceLength(unsigned char lead);

// Whether all of `bytes` is UTF-8.
bool isValidUtf8(std::string_view bytes);

// The cells a character takes on a terminal: 1, 2 for a wide one, 0 for a
// combining mark or another character that shows nothing of its own, -1 for
// one that is not printable. As glibc counts them under C.UTF-8, whatever
// the process's own locale.
int characterColumns(char32_t character);

// The cells of text in UTF-8: one for each byte that is not part of a
// character beyond ASCII.
int utf8Columns(std::string_view text);

// The longest start of `text` that fits in `columns` cells, never part of a
// character.
std::string utf8Prefix(std::string_view text, int columns);

// Appends `character` in UTF-8.
void appendUtf8(std::string& out, char32_t character);
// The same, or '?' for a terminal that does not take UTF-8.
void appendUtf8(std::string& out, char32_t character, bool utf8);

}  // namespace korv::console

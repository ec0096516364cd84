/*
 * Decodes, checks, measures, cuts and encodes UTF-8. utf8CharacterAt is the decoder the other
 * readers share, and it answers only for a valid character beyond ASCII. Its callers therefore
 * settle what an empty answer means: isValidUtf8 takes ASCII out first and fails on the rest,
 * while the column functions count one byte as one cell and go on.
 */
#include "console/utf8.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace korv::console {

std::size_t utf8SequenceLength(unsigned char lead) {
    // C0 and C1 could only begin overlong forms, and F5 and above only values past 10FFFF; ASCII
    // and continuation bytes give 0 too.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::optional<Utf8Character> utf8CharacterAt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = utf8SequenceLength(lead);
    if (length == 0) return std::nullopt;
    // The lead byte's own bits: five of a two-byte form, four, three.
    char32_t value = lead & (0x7F >> length);
    // A character cut off by the end of the text is no character, and the loop below never reads
    // past the end.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 * 64 + 0x29 is
        // 0xE9.
        value = (value << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Utf8Character{value, length};
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        auto character = utf8CharacterAt(bytes.substr(i));
        if (!character) return false;
        i += character->length;
    }
    return true;
}

int characterColumns(char32_t character) {
    if (character < 0x80) return character >= 0x20 && character != 0x7F ? 1 : -1;
    // wcwidth reads the locale of the calling thread: C.UTF-8 for the call,
    // the program's own locale kept.
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // Without that locale wcwidth cannot be relied on, so every character beyond ASCII counts as
    // one cell.
    if (utf8 == static_cast<locale_t>(0)) return 1;
    locale_t previous = ::uselocale(utf8);
    // -1 for a character that is not printable, 0 for a combining mark, 2 for a wide one.
    int columns = ::wcwidth(static_cast<wchar_t>(character));
    ::uselocale(previous);
    return columns;
}

namespace {

// A character's cells as the screen gives them: one that is not printable
// shows as one cell (a question mark).
int shownColumns(char32_t character) {
    int columns = characterColumns(character);
    return columns < 0 ? 1 : columns;
}

}  // namespace

int utf8Columns(std::string_view text) {
    int columns = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto character = utf8CharacterAt(text.substr(i));
        if (character) {
            columns += shownColumns(character->value);
            i += character->length;
        } else {
            ++columns;
            ++i;
        }
    }
    return columns;
}

std::string utf8Prefix(std::string_view text, int columns) {
    int used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto character = utf8CharacterAt(text.substr(i));
        std::size_t length = character ? character->length : 1;
        int width = character ? shownColumns(character->value) : 1;
        // A wide character is not split: of two wide ones in 3 columns only the first is kept, and
        // the result is 2 wide. A combining mark adds 0, so it still joins a prefix that is
        // already full.
        if (used + width > columns) break;
        used += width;
        i += length;
    }
    return std::string(text.substr(0, i));
}

void appendUtf8(std::string& out, char32_t character) {
    auto byte = [&](char32_t value) { out += static_cast<char>(value); };
    if (character < 0x80) {
        byte(character);
    } else if (character < 0x800) {
        byte(0xC0 | (character >> 6));
        byte(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        // For 20AC the three bytes are E2, 82 and AC: the top four bits, then six and six.
        byte(0xE0 | (character >> 12));
        byte(0x80 | ((character >> 6) & 0x3F));
        byte(0x80 | (character & 0x3F));
    } else {
        byte(0xF0 | (character >> 18));
        byte(0x80 | ((character >> 12) & 0x3F));
        byte(0x80 | ((character >> 6) & 0x3F));
        byte(0x80 | (character & 0x3F));
    }
}

// Without utf8 any character, ASCII included, becomes a single '?'.
void appendUtf8(std::string& out, char32_t character, bool utf8) {
    if (utf8)
        appendUtf8(out, character);
    else
        out += '?';
}

}  // namespace korv::console

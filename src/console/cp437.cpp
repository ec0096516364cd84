#include "console/cp437.h"

#include <algorithm>
#include <array>

#include "console/utf8.h"

namespace korv::console {

// One row per code: the Unicode glyph, the ASCII look-alike, the glyph's name.
const Cp437Glyph kCp437[256] = {
    {0x0020, ' '},  //   0 blank
    {0x263A, 'o'},  //   1 white smiling face
    {0x263B, 'o'},  //   2 black smiling face
    {0x2665, '*'},  //   3 black heart suit
    {0x2666, '*'},  //   4 black diamond suit
    {0x2663, '*'},  //   5 black club suit
    {0x2660, '*'},  //   6 black spade suit
    {0x2022, '*'},  //   7 bullet
    {0x25D8, 'o'},  //   8 inverse bullet
    {0x25CB, '0'},  //   9 white circle
    {0x25D9, 'o'},  //  10 inverse white circle
    {0x2642, 'm'},  //  11 male sign
    {0x2640, 'f'},  //  12 female sign
    {0x266A, 'd'},  //  13 eighth note
    {0x266B, 'd'},  //  14 beamed eighth notes
    {0x263C, '*'},  //  15 white sun with rays
    {0x25BA, '>'},  //  16 black right-pointing pointer
    {0x25C4, '<'},  //  17 black left-pointing pointer
    {0x2195, '|'},  //  18 up down arrow
    {0x203C, '!'},  //  19 double exclamation mark
    {0x00B6, 'P'},  //  20 pilcrow sign
    {0x00A7, 'S'},  //  21 section sign
    {0x25AC, '_'},  //  22 black rectangle
    {0x21A8, '|'},  //  23 up down arrow with base
    {0x2191, '^'},  //  24 upwards arrow
    {0x2193, 'v'},  //  25 downwards arrow
    {0x2192, '>'},  //  26 rightwards arrow
    {0x2190, '<'},  //  27 leftwards arrow
    {0x221F, 'L'},  //  28 right angle
    {0x2194, '-'},  //  29 left right arrow
    {0x25B2, '^'},  //  30 black up-pointing triangle
    {0x25BC, 'v'},  //  31 black down-pointing triangle
    {0x0020, ' '},  //  32 space
    {0x0021, '!'},  //  33 exclamation mark
    {0x0022, '"'},  //  34 quotation mark
    {0x0023, '#'},  //  35 number sign
    {0x0024, '$'},  //  36 dollar sign
    {0x0025, '%'},  //  37 percent sign
    {0x0026, '&'},  //  38 ampersand
    {0x0027, '\''},  //  39 apostrophe
    {0x0028, '('},  //  40 left parenthesis
    {0x0029, ')'},  //  41 right parenthesis
    {0x002A, '*'},  //  42 asterisk
    {0x002B, '+'},  //  43 plus sign
    {0x002C, ','},  //  44 comma
    {0x002D, '-'},  //  45 hyphen-minus
    {0x002E, '.'},  //  46 full stop
    {0x002F, '/'},  //  47 solidus
    {0x0030, '0'},  //  48 digit zero
    {0x0031, '1'},  //  49 digit one
    {0x0032, '2'},  //  50 digit two
    {0x0033, '3'},  //  51 digit three
    {0x0034, '4'},  //  52 digit four
    {0x0035, '5'},  //  53 digit five
    {0x0036, '6'},  //  54 digit six
    {0x0037, '7'},  //  55 digit seven
    {0x0038, '8'},  //  56 digit eight
    {0x0039, '9'},  //  57 digit nine
    {0x003A, ':'},  //  58 colon
    {0x003B, ';'},  //  59 semicolon
    {0x003C, '<'},  //  60 less-than sign
    {0x003D, '='},  //  61 equals sign
    {0x003E, '>'},  //  62 greater-than sign
    {0x003F, '?'},  //  63 question mark
    {0x0040, '@'},  //  64 commercial at
    {0x0041, 'A'},  //  65 latin capital letter a
    {0x0042, 'B'},  //  66 latin capital letter b
    {0x0043, 'C'},  //  67 latin capital letter c
    {0x0044, 'D'},  //  68 latin capital letter d
    {0x0045, 'E'},  //  69 latin capital letter e
    {0x0046, 'F'},  //  70 latin capital letter f
    {0x0047, 'G'},  //  71 latin capital letter g
    {0x0048, 'H'},  //  72 latin capital letter h
    {0x0049, 'I'},  //  73 latin capital letter i
    {0x004A, 'J'},  //  74 latin capital letter j
    {0x004B, 'K'},  //  75 latin capital letter k
    {0x004C, 'L'},  //  76 latin capital letter l
    {0x004D, 'M'},  //  77 latin capital letter m
    {0x004E, 'N'},  //  78 latin capital letter n
    {0x004F, 'O'},  //  79 latin capital letter o
    {0x0050, 'P'},  //  80 latin capital letter p
    {0x0051, 'Q'},  //  81 latin capital letter q
    {0x0052, 'R'},  //  82 latin capital letter r
    {0x0053, 'S'},  //  83 latin capital letter s
    {0x0054, 'T'},  //  84 latin capital letter t
    {0x0055, 'U'},  //  85 latin capital letter u
    {0x0056, 'V'},  //  86 latin capital letter v
    {0x0057, 'W'},  //  87 latin capital letter w
    {0x0058, 'X'},  //  88 latin capital letter x
    {0x0059, 'Y'},  //  89 latin capital letter y
    {0x005A, 'Z'},  //  90 latin capital letter z
    {0x005B, '['},  //  91 left square bracket
    {0x005C, '\\'},  //  92 reverse solidus
    {0x005D, ']'},  //  93 right square bracket
    {0x005E, '^'},  //  94 circumflex accent
    {0x005F, '_'},  //  95 low line
    {0x0060, '`'},  //  96 grave accent
    {0x0061, 'a'},  //  97 latin small letter a
    {0x0062, 'b'},  //  98 latin small letter b
    {0x0063, 'c'},  //  99 latin small letter c
    {0x0064, 'd'},  // 100 latin small letter d
    {0x0065, 'e'},  // 101 latin small letter e
    {0x0066, 'f'},  // 102 latin small letter f
    {0x0067, 'g'},  // 103 latin small letter g
    {0x0068, 'h'},  // 104 latin small letter h
    {0x0069, 'i'},  // 105 latin small letter i
    {0x006A, 'j'},  // 106 latin small letter j
    {0x006B, 'k'},  // 107 latin small letter k
    {0x006C, 'l'},  // 108 latin small letter l
    {0x006D, 'm'},  // 109 latin small letter m
    {0x006E, 'n'},  // 110 latin small letter n
    {0x006F, 'o'},  // 111 latin small letter o
    {0x0070, 'p'},  // 112 latin small letter p
    {0x0071, 'q'},  // 113 latin small letter q
    {0x0072, 'r'},  // 114 latin small letter r
    {0x0073, 's'},  // 115 latin small letter s
    {0x0074, 't'},  // 116 latin small letter t
    {0x0075, 'u'},  // 117 latin small letter u
    {0x0076, 'v'},  // 118 latin small letter v
    {0x0077, 'w'},  // 119 latin small letter w
    {0x0078, 'x'},  // 120 latin small letter x
    {0x0079, 'y'},  // 121 latin small letter y
    {0x007A, 'z'},  // 122 latin small letter z
    {0x007B, '{'},  // 123 left curly bracket
    {0x007C, '|'},  // 124 vertical line
    {0x007D, '}'},  // 125 right curly bracket
    {0x007E, '~'},  // 126 tilde
    {0x2302, '^'},  // 127 house
    {0x00C7, 'C'},  // 128 latin capital letter c with cedilla
    {0x00FC, 'u'},  // 129 latin small letter u with diaeresis
    {0x00E9, 'e'},  // 130 latin small letter e with acute
    {0x00E2, 'a'},  // 131 latin small letter a with circumflex
    {0x00E4, 'a'},  // 132 latin small letter a with diaeresis
    {0x00E0, 'a'},  // 133 latin small letter a with grave
    {0x00E5, 'a'},  // 134 latin small letter a with ring above
    {0x00E7, 'c'},  // 135 latin small letter c with cedilla
    {0x00EA, 'e'},  // 136 latin small letter e with circumflex
    {0x00EB, 'e'},  // 137 latin small letter e with diaeresis
    {0x00E8, 'e'},  // 138 latin small letter e with grave
    {0x00EF, 'i'},  // 139 latin small letter i with diaeresis
    {0x00EE, 'i'},  // 140 latin small letter i with circumflex
    {0x00EC, 'i'},  // 141 latin small letter i with grave
    {0x00C4, 'A'},  // 142 latin capital letter a with diaeresis
    {0x00C5, 'A'},  // 143 latin capital letter a with ring above
    {0x00C9, 'E'},  // 144 latin capital letter e with acute
    {0x00E6, 'a'},  // 145 latin small letter ae
    {0x00C6, 'A'},  // 146 latin capital letter ae
    {0x00F4, 'o'},  // 147 latin small letter o with circumflex
    {0x00F6, 'o'},  // 148 latin small letter o with diaeresis
    {0x00F2, 'o'},  // 149 latin small letter o with grave
    {0x00FB, 'u'},  // 150 latin small letter u with circumflex
    {0x00F9, 'u'},  // 151 latin small letter u with grave
    {0x00FF, 'y'},  // 152 latin small letter y with diaeresis
    {0x00D6, 'O'},  // 153 latin capital letter o with diaeresis
    {0x00DC, 'U'},  // 154 latin capital letter u with diaeresis
    {0x00A2, 'c'},  // 155 cent sign
    {0x00A3, 'L'},  // 156 pound sign
    {0x00A5, 'Y'},  // 157 yen sign
    {0x20A7, 'P'},  // 158 peseta sign
    {0x0192, 'f'},  // 159 latin small letter f with hook
    {0x00E1, 'a'},  // 160 latin small letter a with acute
    {0x00ED, 'i'},  // 161 latin small letter i with acute
    {0x00F3, 'o'},  // 162 latin small letter o with acute
    {0x00FA, 'u'},  // 163 latin small letter u with acute
    {0x00F1, 'n'},  // 164 latin small letter n with tilde
    {0x00D1, 'N'},  // 165 latin capital letter n with tilde
    {0x00AA, 'a'},  // 166 feminine ordinal indicator
    {0x00BA, 'o'},  // 167 masculine ordinal indicator
    {0x00BF, '?'},  // 168 inverted question mark
    {0x2310, '-'},  // 169 reversed not sign
    {0x00AC, '-'},  // 170 not sign
    {0x00BD, '%'},  // 171 vulgar fraction one half
    {0x00BC, '%'},  // 172 vulgar fraction one quarter
    {0x00A1, '!'},  // 173 inverted exclamation mark
    {0x00AB, '<'},  // 174 left-pointing double angle quotation mark
    {0x00BB, '>'},  // 175 right-pointing double angle quotation mark
    {0x2591, '.'},  // 176 light shade
    {0x2592, ':'},  // 177 medium shade
    {0x2593, '#'},  // 178 dark shade
    {0x2502, '|'},  // 179 box drawings light vertical
    {0x2524, '+'},  // 180 box drawings light vertical and left
    {0x2561, '+'},  // 181 box drawings vertical single and left double
    {0x2562, '+'},  // 182 box drawings vertical double and left single
    {0x2556, '+'},  // 183 box drawings down double and left single
    {0x2555, '+'},  // 184 box drawings down single and left double
    {0x2563, '+'},  // 185 box drawings double vertical and left
    {0x2551, '|'},  // 186 box drawings double vertical
    {0x2557, '+'},  // 187 box drawings double down and left
    {0x255D, '+'},  // 188 box drawings double up and left
    {0x255C, '+'},  // 189 box drawings up double and left single
    {0x255B, '+'},  // 190 box drawings up single and left double
    {0x2510, '+'},  // 191 box drawings light down and left
    {0x2514, '+'},  // 192 box drawings light up and right
    {0x2534, '+'},  // 193 box drawings light up and horizontal
    {0x252C, '+'},  // 194 box drawings light down and horizontal
    {0x251C, '+'},  // 195 box drawings light vertical and right
    {0x2500, '-'},  // 196 box drawings light horizontal
    {0x253C, '+'},  // 197 box drawings light vertical and horizontal
    {0x255E, '+'},  // 198 box drawings vertical single and right double
    {0x255F, '+'},  // 199 box drawings vertical double and right single
    {0x255A, '+'},  // 200 box drawings double up and right
    {0x2554, '+'},  // 201 box drawings double down and right
    {0x2569, '+'},  // 202 box drawings double up and horizontal
    {0x2566, '+'},  // 203 box drawings double down and horizontal
    {0x2560, '+'},  // 204 box drawings double vertical and right
    {0x2550, '='},  // 205 box drawings double horizontal
    {0x256C, '+'},  // 206 box drawings double vertical and horizontal
    {0x2567, '+'},  // 207 box drawings up single and horizontal double
    {0x2568, '+'},  // 208 box drawings up double and horizontal single
    {0x2564, '+'},  // 209 box drawings down single and horizontal double
    {0x2565, '+'},  // 210 box drawings down double and horizontal single
    {0x2559, '+'},  // 211 box drawings up double and right single
    {0x2558, '+'},  // 212 box drawings up single and right double
    {0x2552, '+'},  // 213 box drawings down single and right double
    {0x2553, '+'},  // 214 box drawings down double and right single
    {0x256B, '+'},  // 215 box drawings vertical double and horizontal single
    {0x256A, '+'},  // 216 box drawings vertical single and horizontal double
    {0x2518, '+'},  // 217 box drawings light up and left
    {0x250C, '+'},  // 218 box drawings light down and right
    {0x2588, '#'},  // 219 full block
    {0x2584, '_'},  // 220 lower half block
    {0x258C, '|'},  // 221 left half block
    {0x2590, '|'},  // 222 right half block
    {0x2580, '~'},  // 223 upper half block
    {0x03B1, 'a'},  // 224 greek small letter alpha
    {0x00DF, 'B'},  // 225 latin small letter sharp s
    {0x0393, 'G'},  // 226 greek capital letter gamma
    {0x03C0, 'p'},  // 227 greek small letter pi
    {0x03A3, 'S'},  // 228 greek capital letter sigma
    {0x03C3, 's'},  // 229 greek small letter sigma
    {0x00B5, 'm'},  // 230 micro sign
    {0x03C4, 't'},  // 231 greek small letter tau
    {0x03A6, 'F'},  // 232 greek capital letter phi
    {0x0398, 'T'},  // 233 greek capital letter theta
    {0x03A9, 'O'},  // 234 greek capital letter omega
    {0x03B4, 'd'},  // 235 greek small letter delta
    {0x221E, 'i'},  // 236 infinity
    {0x03C6, 'f'},  // 237 greek small letter phi
    {0x03B5, 'e'},  // 238 greek small letter epsilon
    {0x2229, 'U'},  // 239 intersection
    {0x2261, '='},  // 240 identical to
    {0x00B1, '+'},  // 241 plus-minus sign
    {0x2265, '>'},  // 242 greater-than or equal to
    {0x2264, '<'},  // 243 less-than or equal to
    {0x2320, '|'},  // 244 top half integral
    {0x2321, '|'},  // 245 bottom half integral
    {0x00F7, '/'},  // 246 division sign
    {0x2248, '='},  // 247 almost equal to
    {0x00B0, 'o'},  // 248 degree sign
    {0x2219, '.'},  // 249 bullet operator
    {0x00B7, '.'},  // 250 middle dot
    {0x221A, 'V'},  // 251 square root
    {0x207F, 'n'},  // 252 superscript latin small letter n
    {0x00B2, '2'},  // 253 superscript two
    {0x25A0, '#'},  // 254 black square
    {0x00A0, ' '},  // 255 no-break space
};

namespace {

struct ReverseEntry {
    char32_t unicode;
    std::uint8_t code;
    bool operator<(const ReverseEntry& other) const { return unicode < other.unicode; }
};

// Codes 128..255 by their glyphs, plus the look-alike letters that keyboards
// send for the same glyph (Greek beta and mu, the ohm sign).
const std::array<ReverseEntry, 131> kReverse = [] {
    std::array<ReverseEntry, 131> table{};
    for (int code = 128; code < 256; ++code)
        table[code - 128] = {kCp437[code].unicode, static_cast<std::uint8_t>(code)};
    table[128] = {0x03B2, 225};
    table[129] = {0x03BC, 230};
    table[130] = {0x2126, 234};
    std::sort(table.begin(), table.end());
    return table;
}();

}  // namespace

void appendGlyph(std::string& out, std::uint8_t code, bool utf8) {
    if (utf8)
        appendUtf8(out, kCp437[code].unicode);
    else
        out += kCp437[code].ascii;
}

std::optional<std::uint8_t> cp437FromUnicode(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ReverseEntry{character, 0});
    if (it != kReverse.end() && it->unicode == character) return it->code;
    return std::nullopt;
}

}  // namespace korv::console

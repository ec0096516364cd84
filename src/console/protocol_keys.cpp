// Keys in the form of the kitty keyboard protocol, CSI code ; modifiers u,
// which a terminal sends once the menu has pushed its "disambiguate" flag
// (and xterm with formatOtherKeys): Esc as \E[27u, so that it never waits
// to be told from the start of a sequence; Alt and Ctrl with a character
// as its code (\E[120;3u is Alt+x); the keypad's keys as code points of
// their own. Each comes out as the PC key the older forms give.
#include "console/cp437.h"
#include "console/decoder_parts.h"
#include "console/utf8.h"

namespace korv::console::decoding {

using namespace scan;

namespace {

// The protocol's modifier bits, one less than the parameter: Shift 1, Alt 2,
// Ctrl 4, Super 8, Hyper 16, Meta 32 (taken as Alt), Caps Lock 64 and Num
// Lock 128 (not modifiers of the key).
std::uint8_t protocolModifiers(int parameter) {
    if (parameter < 2) return 0;
    int bits = parameter - 1;
    std::uint8_t modifiers = 0;
    if (bits & 1) modifiers |= kShiftKey;
    if (bits & (2 | 32)) modifiers |= kAltKey;
    if (bits & 4) modifiers |= kCtrlKey;
    return modifiers;
}

// The keypad's own code points, 57399 (KP_0) to 57427 (KP_BEGIN).
constexpr int kKeypadFirst = 57399;
constexpr int kKeypadLast = 57427;

std::optional<Key> keypadKey(int code, std::uint8_t modifiers) {
    int index = code - kKeypadFirst;
    if (index <= 9) return characterKey(static_cast<std::uint8_t>('0' + index));
    static constexpr char kOperators[] = "./*-+";  // 57409..57413
    if (index <= 14) return characterKey(static_cast<std::uint8_t>(kOperators[index - 10]));
    switch (code) {
    case 57414: return pcKey(kEnter, modifiers);
    case 57415: return characterKey('=');
    case 57416: return characterKey(',');
    default: break;
    }
    static constexpr std::uint8_t kMoves[] = {kLeft, kRight, kUp, kDown, kPageUp, kPageDown,
                                              kHome, kEnd,  kInsert, kDelete, kCentre};  // 57417..57427
    return pcKey(kMoves[code - 57417], modifiers, true);
}

// Alt and Ctrl with a character of ASCII, as a terminal without the
// protocol sends them: Alt as an Esc before it, Ctrl as its control code.
std::optional<Key> asciiKey(int code, std::uint8_t modifiers) {
    bool alt = modifiers & kAltKey;
    bool ctrl = modifiers & kCtrlKey;
    auto byte = static_cast<std::uint8_t>(code);
    if (ctrl && (code == ' ' || (code >= '@' && code <= '~' && code != '`'))) {
        auto control = static_cast<std::uint8_t>(code == ' ' ? 0 : code & 0x1F);
        Key key = controlKey(control);
        key.shift |= alt ? kAltKey : 0;
        return key;
    }
    if ((modifiers & kShiftKey) && code >= 'a' && code <= 'z') byte = static_cast<std::uint8_t>(code - 'a' + 'A');
    if (alt) return altKey(byte);
    return characterKey(byte);
}

}  // namespace

std::optional<Key> protocolKey(std::string_view parameterText, std::uint8_t extra, bool utf8) {
    Parameters p = parseParameters(parameterText);
    if (!p.valid || p.first < 0) return std::nullopt;
    const int code = p.first;
    const auto modifiers = static_cast<std::uint8_t>(protocolModifiers(p.second) | extra);
    switch (code) {
    case 27:
    case 13:
    case 127:
    case 8: {
        if ((modifiers & kAltKey) && code != 27) return altKey(static_cast<std::uint8_t>(code));
        Key key = controlKey(static_cast<std::uint8_t>(code));
        key.shift |= modifiers;
        return key;
    }
    case 9:
        if (modifiers & kShiftKey) return pcKey(kTab, modifiers);
        if (modifiers & kAltKey) return altKey('\t');
        return controlKey('\t');
    default: break;
    }
    if (code >= kKeypadFirst && code <= kKeypadLast) return keypadKey(code, modifiers);
    if (code >= 32 && code < 127) return asciiKey(code, modifiers);
    // A character beyond ASCII, as it is typed; the private-use code points
    // of the keys the menu has no use for (media keys, F13 and on) are none.
    if (code < 128 || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF)
        return std::nullopt;
    // As the character's own bytes would come: its code-page code, and in
    // UTF-8 the bytes too.
    auto cp437 = cp437FromUnicode(static_cast<char32_t>(code));
    if (!utf8 && !cp437) return std::nullopt;
    Key key = cp437 ? characterKey(*cp437) : Key{};
    if (utf8) appendUtf8(key.utf8, static_cast<char32_t>(code));
    if (modifiers & kAltKey) key.shift |= kAltKey;
    return key;
}

}  // namespace korv::console::decoding

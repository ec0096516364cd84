#include "console/key_decoder.h"

#include <array>
#include <charconv>

#include "console/cp437.h"
#include "console/utf8.h"

namespace korv::console {

namespace {

// ------------------------------------------------------------ the PC keys

enum class Named : std::uint8_t {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right,
    Insert, Delete, Home, End, PageUp, PageDown,
    BackTab, Enter, Centre,
};

// The extended codes of one key, by shift state, as the PC keyboard gives
// them.
struct PcKey {
    std::uint8_t scan, plain, shifted, ctrl, alt;
    bool grey;
};

constexpr PcKey kPcKeys[] = {
    {59, 59, 84, 94, 104, false},   // F1
    {60, 60, 85, 95, 105, false},   // F2
    {61, 61, 86, 96, 106, false},   // F3
    {62, 62, 87, 97, 107, false},   // F4
    {63, 63, 88, 98, 108, false},   // F5
    {64, 64, 89, 99, 109, false},   // F6
    {65, 65, 90, 100, 110, false},  // F7
    {66, 66, 91, 101, 111, false},  // F8
    {67, 67, 92, 102, 112, false},  // F9
    {68, 68, 93, 103, 113, false},  // F10
    {87, 133, 135, 137, 139, false},  // F11
    {88, 134, 136, 138, 140, false},  // F12
    // The terminal's arrow keys are the keypad arrows: the built-in traps
    // take those in every shift state.
    {72, 72, 72, 141, 152, false},  // Up
    {80, 80, 80, 145, 160, false},  // Down
    {75, 75, 75, 115, 155, false},  // Left
    {77, 77, 77, 116, 157, false},  // Right
    // The six keys above the arrows are the grey block.
    {82, 82, 82, 146, 162, true},   // Insert
    {83, 83, 83, 147, 163, true},   // Delete
    {71, 71, 71, 119, 151, true},   // Home
    {79, 79, 79, 117, 159, true},   // End
    {73, 73, 73, 132, 153, true},   // Page Up
    {81, 81, 81, 118, 161, true},   // Page Down
    {15, 15, 15, 15, 15, false},    // Shift+Tab
    {28, 13, 13, 13, 13, false},    // Enter (keypad, application mode)
    {76, 76, 76, 143, 76, false},   // keypad 5 without Num Lock, as the enhanced keyboard reports it
};

// `keypad`: the key came from the numeric keypad, which is not the grey
// block even for Insert, Delete, Home, End, Page Up and Page Down.
Key pcKey(Named named, std::uint8_t modifiers, bool keypad = false) {
    const PcKey& pc = kPcKeys[static_cast<int>(named)];
    if (named == Named::Enter) return Key{"\r", pc.scan, 0};
    if (named == Named::BackTab) modifiers |= kShiftKey;
    // Ctrl is looked at before Alt, and both before Shift.
    std::uint8_t code = (modifiers & kCtrlKey) ? pc.ctrl : (modifiers & kAltKey) ? pc.alt
                        : (modifiers & kShiftKey) ? pc.shifted : pc.plain;
    std::uint8_t shift = static_cast<std::uint8_t>(modifiers | (pc.grey && !keypad ? kGreyKey : 0));
    return Key{std::string{'\0', static_cast<char>(code)}, pc.scan, shift};
}

// The US layout: the scan code of the key each ASCII character is typed on,
// and whether Shift is held for it.
struct TypedOn {
    std::uint8_t scan = 0;
    bool shifted = false;
};

const std::array<TypedOn, 128> kTypedOn = [] {
    struct Row {
        std::uint8_t firstScan;
        const char* plain;
        const char* shifted;
    };
    const Row rows[] = {
        {2, "1234567890-=", "!@#$%^&*()_+"},
        {16, "qwertyuiop[]", "QWERTYUIOP{}"},
        {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {43, "\\", "|"},
        {44, "zxcvbnm,./", "ZXCVBNM<>?"},
        {57, " ", " "},
    };
    std::array<TypedOn, 128> table{};
    for (const Row& row : rows)
        for (int i = 0; row.plain[i]; ++i) {
            auto scan = static_cast<std::uint8_t>(row.firstScan + i);
            table[static_cast<unsigned char>(row.shifted[i])] = {scan, true};
            table[static_cast<unsigned char>(row.plain[i])] = {scan, false};
        }
    return table;
}();

Key characterKey(std::uint8_t code) {
    Key key{std::string(1, static_cast<char>(code)), 0, 0};
    if (code < 128) {
        key.scan = kTypedOn[code].scan;
        if (kTypedOn[code].shifted) key.shift = kShiftKey;
    }
    return key;
}

// Enter, Backspace, Tab and the Ctrl+letter codes.
Key controlKey(std::uint8_t byte) {
    switch (byte) {
    case '\r':
    case '\n': return Key{"\r", 28, 0};
    case 0x7F:
    case 0x08: return Key{"\b", 14, 0};
    case '\t': return Key{"\t", 15, 0};
    case 0x1B: return Key{"\x1b", 1, 0};
    case 0x00: return Key{std::string{'\0', '\x03'}, 3, kCtrlKey};  // Ctrl+@ is Ctrl+2
    default: break;
    }
    // 1..26 are Ctrl+A..Ctrl+Z; 28..31 Ctrl+\ ] ^ _.
    static constexpr char kLetters[] = "@abcdefghijklmnopqrstuvwxyz[\\]^_";
    std::uint8_t scan = kTypedOn[static_cast<unsigned char>(kLetters[byte])].scan;
    return Key{std::string(1, static_cast<char>(byte)), scan, kCtrlKey};
}

// Alt with a typed character, as the PC gives it: character 0 and the scan
// code for letters and punctuation, 120..131 for the digit row.
std::optional<Key> altKey(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n') return Key{std::string{'\0', '\x1c'}, 28, kAltKey};
    if (byte == 0x7F || byte == 0x08) return Key{std::string{'\0', '\x0e'}, 14, kAltKey};
    if (byte == '\t') return Key{std::string{'\0', static_cast<char>(165)}, 15, kAltKey};
    if (byte < 0x20 || byte >= 0x7F) return std::nullopt;
    TypedOn on = kTypedOn[byte];
    auto shift = static_cast<std::uint8_t>(kAltKey | (on.shifted ? kShiftKey : 0));
    if (on.scan == 57) return Key{" ", 57, shift};
    std::uint8_t code = (on.scan >= 2 && on.scan <= 13) ? static_cast<std::uint8_t>(on.scan + 118) : on.scan;
    return Key{std::string{'\0', static_cast<char>(code)}, on.scan, shift};
}

// ------------------------------------------------------- the sequence table

struct Sequence {
    std::string_view form;  // after Esc: "[" or "O", the key's number for "~" keys, the final byte
    Named key;
    std::uint8_t shift;
    bool keypad = false;  // the numeric keypad's key, not the grey block's
    bool exact = false;   // only these very bytes: no parameters, no modifiers
};

// Modifiers come on top of these as xterm's "1;m" or "n;m" parameter, or as
// rxvt's final byte (^ Ctrl, $ Shift, @ both), read from the sequence.
constexpr Sequence kSequences[] = {
    {"[A", Named::Up, 0},            // xterm, VTE, kitty, alacritty, tmux, screen, rxvt, Linux console
    {"[B", Named::Down, 0},          // the same
    {"[C", Named::Right, 0},         // the same
    {"[D", Named::Left, 0},          // the same
    {"OA", Named::Up, 0},            // the same terminals in application cursor mode
    {"OB", Named::Down, 0},          // the same
    {"OC", Named::Right, 0},         // the same
    {"OD", Named::Left, 0},          // the same
    {"[a", Named::Up, kShiftKey},    // rxvt-unicode: Shift+Up
    {"[b", Named::Down, kShiftKey},  // rxvt-unicode: Shift+Down
    {"[c", Named::Right, kShiftKey},  // rxvt-unicode: Shift+Right
    {"[d", Named::Left, kShiftKey},  // rxvt-unicode: Shift+Left
    {"Oa", Named::Up, kCtrlKey},     // rxvt-unicode: Ctrl+Up
    {"Ob", Named::Down, kCtrlKey},   // rxvt-unicode: Ctrl+Down
    {"Oc", Named::Right, kCtrlKey},  // rxvt-unicode: Ctrl+Right
    {"Od", Named::Left, kCtrlKey},   // rxvt-unicode: Ctrl+Left
    {"[H", Named::Home, 0},          // xterm, VTE, kitty, alacritty
    {"[F", Named::End, 0},           // xterm, VTE, kitty, alacritty
    {"OH", Named::Home, 0},          // the same in application cursor mode
    {"OF", Named::End, 0},           // the same in application cursor mode
    {"[1~", Named::Home, 0},         // tmux, screen, Linux console
    {"[4~", Named::End, 0},          // tmux, screen, Linux console
    {"[7~", Named::Home, 0},         // rxvt-unicode
    {"[8~", Named::End, 0},          // rxvt-unicode
    {"[2~", Named::Insert, 0},       // every terminal
    {"[3~", Named::Delete, 0},       // every terminal
    {"[5~", Named::PageUp, 0},       // every terminal
    {"[6~", Named::PageDown, 0},     // every terminal
    {"OP", Named::F1, 0},            // xterm, VTE, kitty, alacritty, tmux, screen
    {"OQ", Named::F2, 0},            // the same
    {"OR", Named::F3, 0},            // the same
    {"OS", Named::F4, 0},            // the same
    {"[P", Named::F1, 0},            // xterm with modifiers (\E[1;2P is Shift+F1), kitty
    {"[Q", Named::F2, 0},            // the same
    {"[R", Named::F3, 0},            // the same
    {"[S", Named::F4, 0},            // the same
    {"[11~", Named::F1, 0},          // rxvt-unicode
    {"[12~", Named::F2, 0},          // rxvt-unicode
    {"[13~", Named::F3, 0},          // rxvt-unicode
    {"[14~", Named::F4, 0},          // rxvt-unicode
    {"[[A", Named::F1, 0},           // Linux console
    {"[[B", Named::F2, 0},           // Linux console
    {"[[C", Named::F3, 0},           // Linux console
    {"[[D", Named::F4, 0},           // Linux console
    {"[[E", Named::F5, 0},           // Linux console
    {"[15~", Named::F5, 0},          // xterm, VTE, kitty, alacritty, tmux, screen, rxvt
    {"[17~", Named::F6, 0},          // every terminal
    {"[18~", Named::F7, 0},          // every terminal
    {"[19~", Named::F8, 0},          // every terminal
    {"[20~", Named::F9, 0},          // every terminal
    {"[21~", Named::F10, 0},         // every terminal
    {"[23~", Named::F11, 0},         // every terminal; also Shift+F1 in rxvt and the Linux console
    {"[24~", Named::F12, 0},         // every terminal; also Shift+F2 in rxvt and the Linux console
    {"[25~", Named::F3, kShiftKey},  // rxvt-unicode, Linux console: Shift+F3
    {"[26~", Named::F4, kShiftKey},  // rxvt-unicode, Linux console: Shift+F4
    {"[28~", Named::F5, kShiftKey},  // rxvt-unicode, Linux console: Shift+F5
    {"[29~", Named::F6, kShiftKey},  // rxvt-unicode, Linux console: Shift+F6
    {"[31~", Named::F7, kShiftKey},  // rxvt-unicode, Linux console: Shift+F7
    {"[32~", Named::F8, kShiftKey},  // rxvt-unicode, Linux console: Shift+F8
    {"[33~", Named::F9, kShiftKey},  // rxvt-unicode, Linux console: Shift+F9
    {"[34~", Named::F10, kShiftKey},  // rxvt-unicode, Linux console: Shift+F10
    {"[Z", Named::BackTab, 0},       // every terminal: Shift+Tab
    {"OM", Named::Enter, 0},         // xterm, rxvt: keypad Enter in application keypad mode
    {"[E", Named::Centre, 0},        // xterm, st, kitty, VTE, konsole: keypad 5 without Num Lock
    {"OE", Named::Centre, 0},        // the same in application cursor mode
    // st while the keypad is not in application mode (it is once the menu
    // has sent smkx, but not in a program that left it before).
    {"[4h", Named::Insert, 0, false, true},          // st: Insert
    {"[4l", Named::Insert, kShiftKey, false, true},  // st: Shift+Insert
    {"[L", Named::Insert, kCtrlKey, false, true},    // st: Ctrl+Insert
    {"[P", Named::Delete, 0, false, true},           // st: Delete and Alt+Delete (\E[1;mP is F1)
    {"[2K", Named::Delete, kShiftKey, false, true},  // st: Shift+Delete
    {"[M", Named::Delete, kCtrlKey, false, true},    // st: Ctrl+Delete
    {"[2J", Named::Home, kShiftKey, false, true},    // st: Shift+Home
    {"[K", Named::End, kShiftKey, false, true},      // st: Shift+End
    {"[J", Named::End, kCtrlKey, false, true},       // st: Ctrl+End
    // The keypad in application keypad mode (rxvt-unicode once smkx is sent;
    // Shift+keypad before that), read as the PC keypad without Num Lock, as
    // terminfo's ka1, kb2, kc3 and the like name them.
    {"Ox", Named::Up, 0, true},        // rxvt-unicode: keypad 8
    {"Or", Named::Down, 0, true},      // rxvt-unicode: keypad 2
    {"Ot", Named::Left, 0, true},      // rxvt-unicode: keypad 4
    {"Ov", Named::Right, 0, true},     // rxvt-unicode: keypad 6
    {"Ow", Named::Home, 0, true},      // rxvt-unicode: keypad 7
    {"Oq", Named::End, 0, true},       // rxvt-unicode: keypad 1
    {"Oy", Named::PageUp, 0, true},    // rxvt-unicode: keypad 9
    {"Os", Named::PageDown, 0, true},  // rxvt-unicode: keypad 3
    {"Op", Named::Insert, 0, true},    // rxvt-unicode: keypad 0
    {"On", Named::Delete, 0, true},    // rxvt-unicode: keypad .
    {"Ou", Named::Centre, 0, true},    // rxvt-unicode: keypad 5
};

// The keypad's operators in application keypad mode (xterm, rxvt-unicode):
// the characters they stand for.
std::optional<char> keypadCharacter(char final) {
    switch (final) {
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'o': return '/';
    case 'X': return '=';
    default: return std::nullopt;
    }
}

// `exact`: among the keys known only by their very bytes.
std::optional<Sequence> findSequence(std::string_view form, bool exact = false) {
    for (const Sequence& sequence : kSequences)
        if (sequence.form == form && sequence.exact == exact) return sequence;
    return std::nullopt;
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8, taken
// as Alt).
std::uint8_t modifiersFromParameter(int m) {
    if (m < 2) return 0;
    int bits = m - 1;
    std::uint8_t modifiers = 0;
    if (bits & 1) modifiers |= kShiftKey;
    if (bits & (2 | 8)) modifiers |= kAltKey;
    if (bits & 4) modifiers |= kCtrlKey;
    return modifiers;
}

// ------------------------------------------------------------------ parsing

enum class Outcome { Key, Drop, Partial, Answer };

struct Match {
    Outcome outcome;
    std::size_t length = 0;
    Key key{};
    TerminalAnswer answer{};
    KeyDecoder::CutAnswer cut = KeyDecoder::CutAnswer::None;  // a dropped answer the timeout cut off
};

Match partial() { return {Outcome::Partial}; }
Match drop(std::size_t length) { return {Outcome::Drop, length}; }
Match deliver(Key key, std::size_t length) { return {Outcome::Key, length, std::move(key)}; }
Match answered(TerminalAnswer answer, std::size_t length) { return {Outcome::Answer, length, {}, std::move(answer)}; }
Match cutOff(std::size_t length, KeyDecoder::CutAnswer cut) { return {Outcome::Drop, length, {}, {}, cut}; }

// How many of the bytes at the start of `text` can be the rest of an answer
// the timeout cut off: the parameters and final bytes of DECRPM, the shape,
// "q" and string terminator of DECRQSS's.
std::size_t restOfCutAnswer(std::string_view text, KeyDecoder::CutAnswer cut) {
    std::string_view continues = cut == KeyDecoder::CutAnswer::PrivateMode ? "0123456789;$" : "0123456789$r q\\";
    std::size_t rest = 0;
    while (rest < text.size() && continues.find(text[rest]) != std::string_view::npos) ++rest;
    if (cut == KeyDecoder::CutAnswer::PrivateMode && rest < text.size() && text[rest] == 'y') return rest + 1;
    if (cut == KeyDecoder::CutAnswer::DeviceString && text.substr(rest, 2) == "\x1b\\") return rest + 2;
    return rest;
}

// A sequence longer than this is not one any terminal sends for a key.
constexpr std::size_t kLongestSequence = 32;

// Up to two numeric parameters, "n;m"; nothing if they are not plain
// numbers (private markers, sub-parameters).
struct Parameters {
    int first = -1;  // -1: absent
    int second = -1;
    bool valid = true;
};

Parameters parseParameters(std::string_view text) {
    Parameters p;
    int index = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view field = text.substr(start, end - start);
        int value = -1;
        if (!field.empty()) {
            auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (error != std::errc() || ptr != field.data() + field.size()) return {-1, -1, false};
        }
        if (index == 0) p.first = value;
        else if (index == 1) p.second = value;
        else return {-1, -1, false};
        ++index;
        start = end + 1;
    }
    return p;
}

// The key of a complete sequence "Esc introducer parameters final".
std::optional<Key> sequenceKey(char introducer, std::string_view parameterText, char final, std::uint8_t extra) {
    // Keys known by their very bytes come first: st's \E[P is Delete,
    // while \E[1;2P is Shift+F1.
    std::string exactForm(1, introducer);
    exactForm += parameterText;
    exactForm += final;
    if (auto sequence = findSequence(exactForm, true))
        return pcKey(sequence->key, static_cast<std::uint8_t>(sequence->shift | extra));
    if (introducer == 'O' && parameterText.empty())
        if (auto character = keypadCharacter(final)) {
            Key key = characterKey(static_cast<std::uint8_t>(*character));
            key.shift |= extra;
            return key;
        }
    Parameters p = parseParameters(parameterText);
    if (!p.valid) return std::nullopt;
    std::uint8_t modifiers = extra;
    switch (final) {  // rxvt-unicode's modified "~" keys
    case '^': modifiers = kCtrlKey; final = '~'; break;
    case '$': modifiers = kShiftKey; final = '~'; break;
    case '@': modifiers = kCtrlKey | kShiftKey; final = '~'; break;
    default: break;
    }
    std::string form(1, introducer);
    if (final == '~') {
        if (p.first < 0) return std::nullopt;
        form += std::to_string(p.first);
    } else if (introducer == '[' && p.first > 1) {
        return std::nullopt;  // letter keys carry "1;m", never another number
    }
    form += final;
    auto sequence = findSequence(form);
    if (!sequence) return std::nullopt;
    // SS3 forms carry a modifier as their only number (\EO5A, \EO2P), or
    // after a 1 as CSI does (\EO1;5P).
    int modifierParameter = introducer == 'O' && p.second < 0 ? p.first : p.second;
    modifiers |= modifiersFromParameter(modifierParameter);
    return pcKey(sequence->key, static_cast<std::uint8_t>(sequence->shift | modifiers), sequence->keypad);
}

// `sequence` is a whole CSI sequence with the private marker, parameters up
// to `parametersEnd`: the state of a private mode (DECRPM), or dropped.
Match modeAnswer(std::string_view sequence, std::size_t parametersEnd) {
    std::string_view intermediates = sequence.substr(parametersEnd, sequence.size() - 1 - parametersEnd);
    Parameters p = parseParameters(sequence.substr(3, parametersEnd - 3));
    if (sequence.back() != 'y' || intermediates != "$" || !p.valid || p.first < 0 || p.second < 0)
        return drop(sequence.size());
    return answered({TerminalAnswer::Kind::PrivateMode, p.first, p.second, std::string(sequence)}, sequence.size());
}

// A device control string, \EP to the string terminator \E\\: the terminal's
// answer to DECRQSS. Of the settings asked about, only the cursor shape is
// read ("1$r2 q"); xterm before patch 343 said 0 for valid and 1 for invalid,
// so the shape counts wherever it is there. Any other string is dropped
// whole; one broken off by an Esc is dropped up to it.
constexpr std::size_t kLongestDeviceString = 128;

Match parseDeviceString(std::string_view text, bool timedOut) {
    for (std::size_t i = 2; i + 1 < text.size(); ++i) {
        if (text[i] != 0x1B) continue;
        if (text[i + 1] != '\\') return drop(i);
        std::string_view content = text.substr(2, i - 2);
        std::size_t length = i + 2;
        if (content.size() < 3 || (content[0] != '0' && content[0] != '1') || content.substr(1, 2) != "$r")
            return drop(length);
        std::string_view setting = content.substr(3);
        int shape = -1;
        if (setting.size() >= 3 && setting.ends_with(" q")) {
            std::string_view number = setting.substr(0, setting.size() - 2);
            int value = -1;
            auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (error == std::errc() && end == number.data() + number.size() && value >= 0 && value <= 6)
                shape = value;
        } else if (!setting.empty()) {
            return drop(length);  // another setting: not asked for
        }
        return answered({TerminalAnswer::Kind::CursorShape, 0, shape, std::string(text.substr(0, length))}, length);
    }
    if (!timedOut && text.size() < kLongestDeviceString) return partial();
    // Never ended: the part that can be the start of the answer is dropped,
    // and what came after it (keys typed meanwhile) is read again. With
    // nothing of an answer after Esc P, that was Alt+P.
    std::size_t fits = 2;
    auto next = [&](char wanted) {
        bool match = fits < text.size() && text[fits] == wanted;
        if (match) ++fits;
        return match;
    };
    if (!next('0') && !next('1')) return deliver(*altKey('P'), 2);
    if (next('$') && next('r')) {
        while (fits < text.size() && text[fits] >= '0' && text[fits] <= '9') ++fits;
        if (next(' ')) next('q');
    }
    // The Esc of a terminator that lost its backslash.
    if (fits + 1 == text.size()) next('\x1b');
    // All of it can be the start of the answer: its rest may still come.
    if (timedOut && fits == text.size()) return cutOff(fits, KeyDecoder::CutAnswer::DeviceString);
    return drop(fits);
}

// xterm's SGR mouse report (modes 1000 and 1006), "Esc [ < b ; x ; y M" for
// a press and "... m" for a release: b is the button (0 left, 1 middle, 2
// right; +4 Shift, +8 Alt, +16 Ctrl, +32 motion, +64 the wheel), x the
// column and y the row. What is not a press, a release or a turn of the
// wheel up or down (motion, the wheel sideways, buttons 8 to 11) is nothing
// the menu answers, and is dropped.
std::optional<Key> mouseKey(std::string_view parameterText, char final) {
    int values[3];
    std::size_t start = 0;
    for (int index = 0; index < 3; ++index) {
        std::size_t end = parameterText.find(';', start);
        if ((index < 2) != (end != std::string_view::npos)) return std::nullopt;
        if (end == std::string_view::npos) end = parameterText.size();
        const char* first = parameterText.data() + start;
        const char* last = parameterText.data() + end;
        auto [ptr, error] = std::from_chars(first, last, values[index]);
        if (first == last || error != std::errc() || ptr != last) return std::nullopt;
        start = end + 1;
    }
    auto [code, column, row] = values;
    if (column < 1 || row < 1 || code < 0) return std::nullopt;
    MouseReport report;
    report.row = row;
    report.column = column;
    int button = code & ~(4 | 8 | 16);  // the modifiers do not matter
    if (button == 64 || button == 65) {
        if (final == 'm') return std::nullopt;
        report.action = button == 64 ? MouseReport::Action::WheelUp : MouseReport::Action::WheelDown;
    } else if (button <= 2) {
        report.action = final == 'M' ? MouseReport::Action::Press : MouseReport::Action::Release;
        report.button = button;
    } else {
        return std::nullopt;
    }
    return Key(report);
}

// `text` begins with Esc [ or Esc O; `extra` holds the modifiers of an Esc
// prefix.
Match parseSequence(std::string_view text, bool timedOut, std::uint8_t extra) {
    char introducer = text[1];
    if (text.size() == 2) {
        // Esc [ or Esc O and nothing more: Alt+[ or Alt+O once the wait is over.
        if (!timedOut) return partial();
        Key key = *altKey(static_cast<std::uint8_t>(introducer));
        key.shift |= extra;
        return deliver(std::move(key), 2);
    }
    std::size_t i = 2;
    if (introducer == '[' && text[2] == '[') {  // the Linux console's F1..F5
        if (text.size() == 3) return timedOut ? drop(3) : partial();
        auto c = static_cast<unsigned char>(text[3]);
        if (c < 0x40 || c > 0x7E) return drop(3);
        auto sequence = findSequence(std::string{'[', '[', static_cast<char>(c)});
        if (!sequence) return drop(4);
        return deliver(pcKey(sequence->key, static_cast<std::uint8_t>(sequence->shift | extra)), 4);
    }
    std::size_t parametersEnd;
    while (i < text.size() && text[i] >= 0x30 && text[i] <= 0x3F) ++i;
    parametersEnd = i;
    // No key carries the private marker '?': such a sequence is the
    // terminal's answer to a question, and its '$' an intermediate byte
    // (DECRPM's \E[?1036;1$y), where elsewhere '$' is rxvt-unicode's final
    // byte for Shift.
    bool answer = introducer == '[' && text[2] == '?';
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F && (text[i] != '$' || answer)) ++i;
    if (i == text.size()) {
        if (answer && timedOut && i < kLongestSequence) return cutOff(i, KeyDecoder::CutAnswer::PrivateMode);
        if (timedOut || i >= kLongestSequence) return drop(i);
        return partial();
    }
    auto final = static_cast<unsigned char>(text[i]);
    bool isFinal = (final >= 0x40 && final <= 0x7E) || final == '$';
    if (!isFinal) return drop(i);  // broken off by a control byte or a new Esc
    if (answer) return modeAnswer(text.substr(0, i + 1), parametersEnd);
    bool hasIntermediates = i != parametersEnd;
    std::optional<Key> key;
    if (introducer == '[' && text[2] == '<') {
        if (!hasIntermediates && extra == 0 && (final == 'M' || final == 'm'))
            key = mouseKey(text.substr(3, parametersEnd - 3), static_cast<char>(final));
    } else if (!hasIntermediates) {
        key = sequenceKey(introducer, text.substr(2, parametersEnd - 2), static_cast<char>(final), extra);
    }
    if (!key) return drop(i + 1);
    return deliver(std::move(*key), i + 1);
}

Match parseCharacter(std::string_view text, bool timedOut, bool utf8) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (!utf8) {
        auto code = cp437FromUnicode(lead);  // Latin-1 bytes are their own code points
        if (!code) return drop(1);
        return deliver(characterKey(*code), 1);
    }
    std::size_t length = utf8SequenceLength(lead);
    if (length == 0) return drop(1);
    std::size_t i = 1;
    for (; i < length && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return drop(i);
    if (i < length) return timedOut ? drop(i) : partial();
    // The character keeps the bytes it came as, for text in UTF-8; its
    // code-page code is its text, or nothing where the code page lacks it.
    auto character = utf8CharacterAt(text.substr(0, length));
    if (!character) return drop(length);
    auto code = cp437FromUnicode(character->value);
    Key key = code ? characterKey(*code) : Key{};
    key.utf8 = std::string(text.substr(0, length));
    return deliver(std::move(key), length);
}

Match parseEscape(std::string_view text, bool timedOut) {
    if (text.size() == 1) return timedOut ? deliver(controlKey(0x1B), 1) : partial();
    auto second = static_cast<unsigned char>(text[1]);
    if (second == '[' || second == 'O') return parseSequence(text, timedOut, 0);
    if (second == 'P') {
        // Alt+P, or the start of the terminal's answer in a device control
        // string: only the next byte or the timeout tells.
        if (text.size() > 2) return parseDeviceString(text, timedOut);
        if (!timedOut) return partial();
    }
    if (second == 0x1B) {
        // Esc before a sequence is Alt (rxvt-unicode: \E\E[A is Alt+Up);
        // otherwise the first Esc is a key of its own.
        if (text.size() == 2) return timedOut ? deliver(controlKey(0x1B), 1) : partial();
        if (text[2] != '[' && text[2] != 'O') return deliver(controlKey(0x1B), 1);
        Match rest = parseSequence(text.substr(1), timedOut, kAltKey);
        // The terminal's answer right after an Esc key: the Esc stays a key.
        if (rest.outcome == Outcome::Answer) return deliver(controlKey(0x1B), 1);
        if (rest.outcome != Outcome::Partial) rest.length += 1;
        return rest;
    }
    if (auto alt = altKey(second)) return deliver(std::move(*alt), 2);
    return deliver(controlKey(0x1B), 1);
}

Match parse(std::string_view text, bool timedOut, bool utf8) {
    auto first = static_cast<unsigned char>(text[0]);
    if (first == 0x1B) return parseEscape(text, timedOut);
    if (first < 0x20 || first == 0x7F) return deliver(controlKey(first), 1);
    if (first < 0x80) return deliver(characterKey(first), 1);
    return parseCharacter(text, timedOut, utf8);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, DecoderTime now) {
    if (bytes.empty()) return;
    buffer_.append(bytes);
    lastByte_ = now;
}

std::optional<Key> KeyDecoder::next(DecoderTime now) {
    while (!buffer_.empty()) {
        if (cut_ != CutAnswer::None) {
            std::size_t rest = lastByte_ - cutAt_ <= kCutAnswerRest ? restOfCutAnswer(buffer_, cut_) : 0;
            cut_ = CutAnswer::None;
            if (rest > 0) {
                dropped_.push_back(buffer_.substr(0, rest));
                buffer_.erase(0, rest);
                continue;
            }
        }
        bool timedOut = now - lastByte_ >= kEscTimeout;
        Match match = parse(buffer_, timedOut, utf8_);
        if (match.outcome == Outcome::Partial) return std::nullopt;
        std::string bytes = buffer_.substr(0, match.length);
        buffer_.erase(0, match.length);
        if (match.outcome == Outcome::Key) {
            lastBytes_ = std::move(bytes);
            if (match.key.mouse) noteMouse(*match.key.mouse);
            return std::move(match.key);
        }
        if (match.outcome == Outcome::Answer) {
            answers_.push_back(std::move(match.answer));
            continue;
        }
        dropped_.push_back(std::move(bytes));
        if (match.cut != CutAnswer::None) {
            cut_ = match.cut;
            cutAt_ = lastByte_;
        }
    }
    return std::nullopt;
}

// The report's bytes came at lastByte_: a left press there soon after the
// one before, on the same cell, is the second of a double click; a third
// press begins a new pair.
void KeyDecoder::noteMouse(MouseReport& report) {
    bool leftPress = report.action == MouseReport::Action::Press && report.button == 0;
    if (!leftPress) {
        if (report.action != MouseReport::Action::Release) lastPress_.reset();
        return;
    }
    report.doubleClick = lastPress_ && lastPress_->row == report.row && lastPress_->column == report.column &&
                         lastByte_ - lastPressTime_ <= kDoubleClick;
    if (report.doubleClick) {
        lastPress_.reset();
    } else {
        lastPress_ = report;
        lastPressTime_ = lastByte_;
    }
}

std::optional<DecoderTime> KeyDecoder::deadline() const {
    if (buffer_.empty()) return std::nullopt;
    return lastByte_ + kEscTimeout;
}

std::vector<std::string> KeyDecoder::takeDropped() {
    std::vector<std::string> dropped;
    dropped.swap(dropped_);
    return dropped;
}

std::vector<TerminalAnswer> KeyDecoder::takeAnswers() {
    std::vector<TerminalAnswer> answers;
    answers.swap(answers_);
    return answers;
}

void KeyDecoder::clear() {
    buffer_.clear();
    lastPress_.reset();
    dropped_.clear();
}

namespace {

std::string baseName(std::uint8_t scan) {
    switch (scan) {
    case 1: return "Esc";
    case 14: return "Backspace";
    case 15: return "Tab";
    case 28: return "Enter";
    case 57: return "Space";
    case 72: return "Up";
    case 80: return "Down";
    case 75: return "Left";
    case 77: return "Right";
    case 82: return "Insert";
    case 83: return "Delete";
    case 71: return "Home";
    case 79: return "End";
    case 73: return "Page Up";
    case 81: return "Page Down";
    case 87: return "F11";
    case 88: return "F12";
    case 76: return "Keypad 5";
    default: break;
    }
    if (scan >= 59 && scan <= 68) return "F" + std::to_string(scan - 58);
    for (int c = 0; c < 128; ++c)
        if (kTypedOn[c].scan == scan && !kTypedOn[c].shifted) {
            char shown = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            return std::string(1, shown);
        }
    return "scan " + std::to_string(scan);
}

std::string modifierNames(std::uint8_t shift) {
    std::string names;
    if (shift & kCtrlKey) names += "Ctrl+";
    if (shift & kAltKey) names += "Alt+";
    if (shift & kShiftKey) names += "Shift+";
    return names;
}

}  // namespace

std::string keyName(const Key& key) {
    if (key.mouse) {
        const MouseReport& m = *key.mouse;
        static constexpr const char* kButtons[] = {"left", "middle", "right"};
        std::string name;
        switch (m.action) {
        case MouseReport::Action::Press:
            name = std::string(m.doubleClick ? "Mouse double click " : "Mouse press ") + kButtons[m.button];
            break;
        case MouseReport::Action::Release: name = std::string("Mouse release ") + kButtons[m.button]; break;
        case MouseReport::Action::WheelUp: name = "Wheel up"; break;
        case MouseReport::Action::WheelDown: name = "Wheel down"; break;
        }
        return name + " at row " + std::to_string(m.row) + ", column " + std::to_string(m.column);
    }
    if (key.text.size() == 2 && key.text[0] == '\0') {
        std::string name = modifierNames(key.shift) + baseName(key.scan);
        if (key.shift & kGreyKey) name += " (grey)";
        return name;
    }
    if (key.text.empty() && !key.utf8.empty()) return "'" + key.utf8 + "'";
    if (key.text.size() != 1) return "?";
    auto c = static_cast<unsigned char>(key.text[0]);
    switch (c) {
    case '\r': return "Enter";
    case '\b': return "Backspace";
    case '\t': return "Tab";
    case 0x1B: return "Esc";
    case ' ': return "Space";
    default: break;
    }
    if (c < 0x20) return "Ctrl+" + std::string(1, static_cast<char>(c + 64));
    if (c < 0x7F) return "'" + std::string(1, static_cast<char>(c)) + "'";
    return "code " + std::to_string(c);
}

}  // namespace korv::console

// The PC keyboard as the system models it: the extended codes of each key
// in each shift state, the US layout's scan codes for the characters typed,
// and the keys' names.
#include <array>
#include <string>

#include "console/pc_keys.h"

namespace korv::console {

using namespace scan;

namespace {

// The extended codes of one key, by shift state, as the PC keyboard gives
// them.
struct PcKey {
    std::uint8_t scan, plain, shifted, ctrl, alt;
    bool grey;
};


constexpr PcKey kPcKeys[] = {
    {kF1, 59, 84, 94, 104, false},   // F1
    {60, 60, 85, 95, 105, false},   // F2
    {61, 61, 86, 96, 106, false},   // F3
    {62, 62, 87, 97, 107, false},   // F4
    {63, 63, 88, 98, 108, false},   // F5
    {64, 64, 89, 99, 109, false},   // F6
    {65, 65, 90, 100, 110, false},  // F7
    {66, 66, 91, 101, 111, false},  // F8
    {67, 67, 92, 102, 112, false},  // F9
    {68, 68, 93, 103, 113, false},  // F10
    {kF11, 133, 135, 137, 139, false},  // F11
    {kF12, 134, 136, 138, 140, false},  // F12
    // The terminal's arrow keys are the keypad arrows: the built-in traps
    // take those in every shift state.
    {kUp, 72, 72, 141, 152, false},  // Up
    {kDown, 80, 80, 145, 160, false},  // Down
    {kLeft, 75, 75, 115, 155, false},  // Left
    {kRight, 77, 77, 116, 157, false},  // Right
    // The six keys above the arrows are the grey block.
    {kInsert, 82, 82, 146, 162, true},   // Insert
    {kDelete, 83, 83, 147, 163, true},   // Delete
    {kHome, 71, 71, 119, 151, true},   // Home
    {kEnd, 79, 79, 117, 159, true},   // End
    {kPageUp, 73, 73, 132, 153, true},   // Page Up
    {kPageDown, 81, 81, 118, 161, true},   // Page Down
    {kTab, 15, 15, 15, 15, false},    // Shift+Tab
    {kEnter, 13, 13, 13, 13, false},    // Enter (keypad, application mode)
    {kCentre, 76, 76, 143, 76, false},   // keypad 5 without Num Lock, as the enhanced keyboard reports it
};

const PcKey& pcKeyOf(std::uint8_t scanCode) {
    for (const PcKey& pc : kPcKeys)
        if (pc.scan == scanCode) return pc;
    return kPcKeys[0];
}

}  // namespace

Key pcKey(std::uint8_t scanCode, std::uint8_t modifiers, bool keypad) {
    const PcKey& pc = pcKeyOf(scanCode);
    if (scanCode == kEnter) return Key{"\r", pc.scan, 0};
    if (scanCode == kTab) modifiers |= kShiftKey;  // Shift+Tab is the only extended Tab
    // Ctrl is looked at before Alt, and both before Shift.
    std::uint8_t code = (modifiers & kCtrlKey) ? pc.ctrl : (modifiers & kAltKey) ? pc.alt
                        : (modifiers & kShiftKey) ? pc.shifted : pc.plain;
    std::uint8_t shift = static_cast<std::uint8_t>(modifiers | (pc.grey && !keypad ? kGreyKey : 0));
    return Key{std::string{'\0', static_cast<char>(code)}, pc.scan, shift};
}

namespace {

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

}  // namespace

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
    case '\n': return Key{"\r", kEnter, 0};
    case 0x7F:
    case 0x08: return Key{"\b", kBackspace, 0};
    case '\t': return Key{"\t", kTab, 0};
    case 0x1B: return Key{"\x1b", kEsc, 0};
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
    if (byte == '\r' || byte == '\n') return Key{std::string{'\0', '\x1c'}, kEnter, kAltKey};
    if (byte == 0x7F || byte == 0x08) return Key{std::string{'\0', '\x0e'}, kBackspace, kAltKey};
    if (byte == '\t') return Key{std::string{'\0', static_cast<char>(165)}, kTab, kAltKey};
    if (byte < 0x20 || byte >= 0x7F) return std::nullopt;
    TypedOn on = kTypedOn[byte];
    auto shift = static_cast<std::uint8_t>(kAltKey | (on.shifted ? kShiftKey : 0));
    if (on.scan == kSpace) return Key{" ", kSpace, shift};
    std::uint8_t code = (on.scan >= 2 && on.scan <= 13) ? static_cast<std::uint8_t>(on.scan + 118) : on.scan;
    return Key{std::string{'\0', static_cast<char>(code)}, on.scan, shift};
}

namespace {

std::string baseName(std::uint8_t code) {
    switch (code) {
    case kEsc: return "Esc";
    case kBackspace: return "Backspace";
    case kTab: return "Tab";
    case kEnter: return "Enter";
    case kSpace: return "Space";
    case kUp: return "Up";
    case kDown: return "Down";
    case kLeft: return "Left";
    case kRight: return "Right";
    case kInsert: return "Insert";
    case kDelete: return "Delete";
    case kHome: return "Home";
    case kEnd: return "End";
    case kPageUp: return "Page Up";
    case kPageDown: return "Page Down";
    case kF11: return "F11";
    case kF12: return "F12";
    case kCentre: return "Keypad 5";
    default: break;
    }
    if (code >= kF1 && code <= kF10) return "F" + std::to_string(code - kF1 + 1);
    for (int c = 0; c < 128; ++c)
        if (kTypedOn[c].scan == code && !kTypedOn[c].shifted) {
            char shown = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            return std::string(1, shown);
        }
    return "scan " + std::to_string(code);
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
    if (key.extended()) {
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

// The keys as the system knows them: the PC keyboard's scan codes and shift
// byte, the key numbers of the traps, and what one poll of the keyboard
// finds. Every part of the program names keys from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korv::console {

// Bits of the shift byte that comes with every key, as the PC keyboard
// reports them; kGreyKey marks the separate cursor block of an enhanced
// keyboard.
inline constexpr std::uint8_t kShiftKey = 0x01;
inline constexpr std::uint8_t kCtrlKey = 0x04;
inline constexpr std::uint8_t kAltKey = 0x08;
inline constexpr std::uint8_t kGreyKey = 0x80;

// Scan codes of the physical keys, whatever the shift state.
namespace scan {
inline constexpr std::uint8_t kEsc = 1;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kSpace = 57;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kCentre = 76;  // keypad 5 without Num Lock
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kF11 = 87;
inline constexpr std::uint8_t kF12 = 88;

// The function key F`n`, 1..10.
constexpr std::uint8_t function(int n) { return static_cast<std::uint8_t>(kF1 + n - 1); }
}  // namespace scan

// Key numbers of the traps: F1..F10, the keypad arrows and the four keys
// that move like them are built in and trapped in any shift state, the
// keypad arrows only from the keypad; the user keys are defined by a shift
// byte and a scan code.
namespace trap {
inline constexpr int kF1 = 1;  // F1..F10 are 1..10
inline constexpr int kF10 = 10;
inline constexpr int kKeypadUp = 11;
inline constexpr int kKeypadLeft = 12;
inline constexpr int kKeypadRight = 13;
inline constexpr int kKeypadDown = 14;
inline constexpr int kFirstUserKey = 15;
inline constexpr int kLastUserKey = 25;
inline constexpr int kHome = 26;
inline constexpr int kEnd = 27;
inline constexpr int kPageUp = 28;
inline constexpr int kPageDown = 29;
inline constexpr int kCount = 29;  // key numbers 1..29

// The scan code a built-in key number stands for; 0 for a user key.
constexpr std::uint8_t scanOf(int keyNumber) {
    constexpr std::uint8_t kArrows[] = {scan::kUp, scan::kLeft, scan::kRight, scan::kDown};
    constexpr std::uint8_t kPages[] = {scan::kHome, scan::kEnd, scan::kPageUp, scan::kPageDown};
    if (keyNumber >= kF1 && keyNumber <= kF10) return scan::function(keyNumber);
    if (keyNumber >= kKeypadUp && keyNumber <= kKeypadDown) return kArrows[keyNumber - kKeypadUp];
    if (keyNumber >= kHome && keyNumber <= kPageDown) return kPages[keyNumber - kHome];
    return 0;
}
}  // namespace trap

// The keys that move the highlight: the arrows and Home, End, Page Up and
// Page Down, from the keypad or the grey block.
constexpr bool isMoveScan(std::uint8_t code) {
    return code == scan::kUp || code == scan::kDown || code == scan::kLeft || code == scan::kRight ||
           code == scan::kHome || code == scan::kEnd || code == scan::kPageUp || code == scan::kPageDown;
}

// What the mouse did, from the terminal's mouse reports: a button pressed
// or let go at a cell, or the wheel turned there.
struct MouseReport {
    enum class Action : std::uint8_t { Press, Release, WheelUp, WheelDown };
    Action action = Action::Press;
    int button = 0;  // Press and Release: 0 left, 1 middle, 2 right
    int row = 1;     // the cell, 1-based, as the terminal counts it
    int column = 1;
    // A left press on the cell of the left press before it, and soon after.
    bool doubleClick = false;
    bool operator==(const MouseReport&) const = default;
};

// A key as the system sees it: `text` is one character, or character 0
// followed by the extended code (Up is "\0H", Ctrl+Insert "\0\x92");
// `scan` is the PC scan code of the physical key (82 for Insert in every
// shift state), which trap definitions match; `shift` is the shift byte.
// A mouse report comes in the same stream as a key without text.
struct Key {
    Key() = default;
    Key(std::string keyText, std::uint8_t scanCode = 0, std::uint8_t shiftByte = 0)
        : text(std::move(keyText)), scan(scanCode), shift(shiftByte) {}
    explicit Key(const MouseReport& report) : mouse(report) {}

    std::string text;
    std::uint8_t scan = 0;
    std::uint8_t shift = 0;
    std::optional<MouseReport> mouse;
    // A character beyond ASCII from a UTF-8 terminal, as the bytes it sent;
    // `text` is then its code-page-437 code, or empty where the code page
    // has none.
    std::string utf8;
    bool operator==(const Key&) const = default;

    // An extended key: character 0 and a code.
    bool extended() const { return text.size() == 2 && text[0] == '\0'; }
};

// What one poll of the keyboard found: nothing, a key as the menu reads it
// (its text; in text of UTF-8 a character beyond ASCII as its bytes), or a
// mouse report.
struct Input {
    std::string text;
    std::optional<MouseReport> mouse;

    bool empty() const { return text.empty() && !mouse; }
    bool operator==(const Input&) const = default;
};

// The PC keyboard's keys as a terminal's bytes name them. The extended key
// of scan code `scanCode` with `modifiers` (kShiftKey, kCtrlKey, kAltKey),
// its code as the PC gives it in that shift state; `keypad`: from the
// numeric keypad, which is not the grey block even for Insert, Delete, Home,
// End, Page Up and Page Down. scan::kEnter is the keypad's Enter, scan::kTab
// Shift+Tab.
Key pcKey(std::uint8_t scanCode, std::uint8_t modifiers, bool keypad = false);
// A character typed, with the scan code and Shift of its key on the US
// layout.
Key characterKey(std::uint8_t code);
// Enter, Backspace, Tab, Esc and the Ctrl+letter codes.
Key controlKey(std::uint8_t byte);
// Alt with a typed character, as the PC gives it: character 0 and the scan
// code for letters and punctuation, 120..131 for the digit row; nothing for
// a byte no key types.
std::optional<Key> altKey(std::uint8_t byte);

// A short name for a key, as the key dump shows it: "Ctrl+Up",
// "Shift+F3", "Alt+X", "Enter", "'a'".
std::string keyName(const Key& key);

}  // namespace korv::console

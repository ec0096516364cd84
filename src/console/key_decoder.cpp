#include "console/key_decoder.h"

#include <charconv>

#include "console/cp437.h"
#include "console/decoder_parts.h"
#include "console/utf8.h"

namespace korv::console::decoding {

using namespace scan;

namespace {

// ------------------------------------------------------- the sequence table

struct Sequence {
    std::string_view form;  // after Esc: "[" or "O", the key's number for "~" keys, the final byte
    std::uint8_t key;  // the scan code
    std::uint8_t shift;
    bool keypad = false;  // the numeric keypad's key, not the grey block's
    bool exact = false;   // only these very bytes: no parameters, no modifiers
};

// Modifiers come on top of these as xterm's "1;m" or "n;m" parameter, or as
// rxvt's final byte (^ Ctrl, $ Shift, @ both), read from the sequence.
constexpr Sequence kSequences[] = {
    {"[A", kUp, 0},            // xterm, VTE, kitty, alacritty, tmux, screen, rxvt, Linux console
    {"[B", kDown, 0},          // the same
    {"[C", kRight, 0},         // the same
    {"[D", kLeft, 0},          // the same
    {"OA", kUp, 0},            // the same terminals in application cursor mode
    {"OB", kDown, 0},          // the same
    {"OC", kRight, 0},         // the same
    {"OD", kLeft, 0},          // the same
    {"[a", kUp, kShiftKey},    // rxvt-unicode: Shift+Up
    {"[b", kDown, kShiftKey},  // rxvt-unicode: Shift+Down
    {"[c", kRight, kShiftKey},  // rxvt-unicode: Shift+Right
    {"[d", kLeft, kShiftKey},  // rxvt-unicode: Shift+Left
    {"Oa", kUp, kCtrlKey},     // rxvt-unicode: Ctrl+Up
    {"Ob", kDown, kCtrlKey},   // rxvt-unicode: Ctrl+Down
    {"Oc", kRight, kCtrlKey},  // rxvt-unicode: Ctrl+Right
    {"Od", kLeft, kCtrlKey},   // rxvt-unicode: Ctrl+Left
    {"[H", kHome, 0},          // xterm, VTE, kitty, alacritty
    {"[F", kEnd, 0},           // xterm, VTE, kitty, alacritty
    {"OH", kHome, 0},          // the same in application cursor mode
    {"OF", kEnd, 0},           // the same in application cursor mode
    {"[1~", kHome, 0},         // tmux, screen, Linux console
    {"[4~", kEnd, 0},          // tmux, screen, Linux console
    {"[7~", kHome, 0},         // rxvt-unicode
    {"[8~", kEnd, 0},          // rxvt-unicode
    {"[2~", kInsert, 0},       // every terminal
    {"[3~", kDelete, 0},       // every terminal
    {"[5~", kPageUp, 0},       // every terminal
    {"[6~", kPageDown, 0},     // every terminal
    {"OP", function(1), 0},            // xterm, VTE, kitty, alacritty, tmux, screen
    {"OQ", function(2), 0},            // the same
    {"OR", function(3), 0},            // the same
    {"OS", function(4), 0},            // the same
    {"[P", function(1), 0},            // xterm with modifiers (\E[1;2P is Shift+F1), kitty
    {"[Q", function(2), 0},            // the same
    {"[R", function(3), 0},            // the same
    {"[S", function(4), 0},            // the same
    {"[11~", function(1), 0},          // rxvt-unicode
    {"[12~", function(2), 0},          // rxvt-unicode
    {"[13~", function(3), 0},          // rxvt-unicode
    {"[14~", function(4), 0},          // rxvt-unicode
    {"[[A", function(1), 0},           // Linux console
    {"[[B", function(2), 0},           // Linux console
    {"[[C", function(3), 0},           // Linux console
    {"[[D", function(4), 0},           // Linux console
    {"[[E", function(5), 0},           // Linux console
    {"[15~", function(5), 0},          // xterm, VTE, kitty, alacritty, tmux, screen, rxvt
    {"[17~", function(6), 0},          // every terminal
    {"[18~", function(7), 0},          // every terminal
    {"[19~", function(8), 0},          // every terminal
    {"[20~", function(9), 0},          // every terminal
    {"[21~", function(10), 0},         // every terminal
    {"[23~", kF11, 0},         // every terminal; also Shift+F1 in rxvt and the Linux console
    {"[24~", kF12, 0},         // every terminal; also Shift+F2 in rxvt and the Linux console
    {"[25~", function(3), kShiftKey},  // rxvt-unicode, Linux console: Shift+F3
    {"[26~", function(4), kShiftKey},  // rxvt-unicode, Linux console: Shift+F4
    {"[28~", function(5), kShiftKey},  // rxvt-unicode, Linux console: Shift+F5
    {"[29~", function(6), kShiftKey},  // rxvt-unicode, Linux console: Shift+F6
    {"[31~", function(7), kShiftKey},  // rxvt-unicode, Linux console: Shift+F7
    {"[32~", function(8), kShiftKey},  // rxvt-unicode, Linux console: Shift+F8
    {"[33~", function(9), kShiftKey},  // rxvt-unicode, Linux console: Shift+F9
    {"[34~", function(10), kShiftKey},  // rxvt-unicode, Linux console: Shift+F10
    {"[Z", kTab, 0},       // every terminal: Shift+Tab
    {"OM", kEnter, 0},         // xterm, rxvt: keypad Enter in application keypad mode
    {"[E", kCentre, 0},        // xterm, st, kitty, VTE, konsole: keypad 5 without Num Lock
    {"OE", kCentre, 0},        // the same in application cursor mode
    // st while the keypad is not in application mode (it is once the menu
    // has sent smkx, but not in a program that left it before).
    {"[4h", kInsert, 0, false, true},          // st: Insert
    {"[4l", kInsert, kShiftKey, false, true},  // st: Shift+Insert
    {"[L", kInsert, kCtrlKey, false, true},    // st: Ctrl+Insert
    {"[P", kDelete, 0, false, true},           // st: Delete and Alt+Delete (\E[1;mP is F1)
    {"[2K", kDelete, kShiftKey, false, true},  // st: Shift+Delete
    {"[M", kDelete, kCtrlKey, false, true},    // st: Ctrl+Delete
    {"[2J", kHome, kShiftKey, false, true},    // st: Shift+Home
    {"[K", kEnd, kShiftKey, false, true},      // st: Shift+End
    {"[J", kEnd, kCtrlKey, false, true},       // st: Ctrl+End
    // The keypad in application keypad mode (rxvt-unicode once smkx is sent;
    // Shift+keypad before that), read as the PC keypad without Num Lock, as
    // terminfo's ka1, kb2, kc3 and the like name them.
    {"Ox", kUp, 0, true},        // rxvt-unicode: keypad 8
    {"Or", kDown, 0, true},      // rxvt-unicode: keypad 2
    {"Ot", kLeft, 0, true},      // rxvt-unicode: keypad 4
    {"Ov", kRight, 0, true},     // rxvt-unicode: keypad 6
    {"Ow", kHome, 0, true},      // rxvt-unicode: keypad 7
    {"Oq", kEnd, 0, true},       // rxvt-unicode: keypad 1
    {"Oy", kPageUp, 0, true},    // rxvt-unicode: keypad 9
    {"Os", kPageDown, 0, true},  // rxvt-unicode: keypad 3
    {"Op", kInsert, 0, true},    // rxvt-unicode: keypad 0
    {"On", kDelete, 0, true},    // rxvt-unicode: keypad .
    {"Ou", kCentre, 0, true},    // rxvt-unicode: keypad 5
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

// What the terminal's bytes mean: characters in UTF-8 or Latin-1, and the
// kitty keyboard protocol on or not.
struct Forms {
    bool utf8;
    bool protocol;
};

// The key of a complete sequence "Esc introducer parameters final". Where
// the terminal speaks the kitty keyboard protocol, \E[P is F1 (st, which
// does not, sends it for Delete).
std::optional<Key> sequenceKey(char introducer, std::string_view parameterText, char final, std::uint8_t extra,
                               const Forms& forms) {
    if (introducer == '[' && final == 'u') return protocolKey(parameterText, extra, forms.utf8);
    // Keys known by their very bytes come first: st's \E[P is Delete,
    // while \E[1;2P is Shift+F1.
    std::string exactForm(1, introducer);
    exactForm += parameterText;
    exactForm += final;
    if (!forms.protocol)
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

// `text` begins with Esc [ or Esc O; `extra` holds the modifiers of an Esc
// prefix.
Match parseSequence(std::string_view text, bool timedOut, std::uint8_t extra, const Forms& forms) {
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
        // A mouse report (\E[<0;12;4M) broken off after its parameters.
        if (introducer == '[' && text[2] == '<' && timedOut && i == parametersEnd && i < kLongestSequence)
            return cutOff(i, KeyDecoder::CutAnswer::MouseReport);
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
        key = sequenceKey(introducer, text.substr(2, parametersEnd - 2), static_cast<char>(final), extra, forms);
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

Match parseEscape(std::string_view text, bool timedOut, const Forms& forms) {
    if (text.size() == 1) return timedOut ? deliver(controlKey(0x1B), 1) : partial();
    auto second = static_cast<unsigned char>(text[1]);
    if (second == '[' || second == 'O') return parseSequence(text, timedOut, 0, forms);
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
        Match rest = parseSequence(text.substr(1), timedOut, kAltKey, forms);
        // The terminal's answer right after an Esc key: the Esc stays a key.
        if (rest.outcome == Outcome::Answer) return deliver(controlKey(0x1B), 1);
        if (rest.outcome != Outcome::Partial) rest.length += 1;
        return rest;
    }
    if (auto alt = altKey(second)) return deliver(std::move(*alt), 2);
    return deliver(controlKey(0x1B), 1);
}

Match parse(std::string_view text, bool timedOut, const Forms& forms) {
    auto first = static_cast<unsigned char>(text[0]);
    if (first == 0x1B) return parseEscape(text, timedOut, forms);
    if (first < 0x20 || first == 0x7F) return deliver(controlKey(first), 1);
    if (first < 0x80) return deliver(characterKey(first), 1);
    return parseCharacter(text, timedOut, forms.utf8);
}

}  // namespace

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


}  // namespace korv::console::decoding

namespace korv::console {

using namespace decoding;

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
        Match match = parse(buffer_, timedOut, Forms{utf8_, protocol_});
        if (match.outcome == Outcome::Partial) return std::nullopt;
        std::string bytes = buffer_.substr(0, match.length);
        buffer_.erase(0, match.length);
        if (match.outcome == Outcome::Key) {
            lastBytes_ = std::move(bytes);
            if (match.key.mouse) doubleClicks_.note(*match.key.mouse, lastByte_);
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
    doubleClicks_.clear();
    dropped_.clear();
}

}  // namespace korv::console

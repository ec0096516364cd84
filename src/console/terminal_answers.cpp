// The terminal's answers to the set-up's questions, read from among the
// keys: DECRPM's private mode states and DECRQSS's cursor shape.
#include <charconv>
#include <string_view>

#include "console/decoder_parts.h"

namespace korv::console::decoding {

// How many of the bytes at the start of `text` can be the rest of an answer
// the timeout cut off: the parameters and final bytes of DECRPM, the shape,
// "q" and string terminator of DECRQSS's, the numbers and final M or m of a
// mouse report.
std::size_t restOfCutAnswer(std::string_view text, KeyDecoder::CutAnswer cut) {
    std::string_view continues = cut == KeyDecoder::CutAnswer::PrivateMode   ? "0123456789;$"
                                 : cut == KeyDecoder::CutAnswer::MouseReport ? "0123456789;"
                                                                             : "0123456789$r q\\";
    std::size_t rest = 0;
    while (rest < text.size() && continues.find(text[rest]) != std::string_view::npos) ++rest;
    if (cut == KeyDecoder::CutAnswer::PrivateMode && rest < text.size() && text[rest] == 'y') return rest + 1;
    // A mouse report's rest ends in M or m: a report that broke off after
    // a number may go on with it, and digits alone are not taken for one.
    if (cut == KeyDecoder::CutAnswer::MouseReport)
        return rest < text.size() && (text[rest] == 'M' || text[rest] == 'm') ? rest + 1 : 0;
    if (cut == KeyDecoder::CutAnswer::DeviceString && text.substr(rest, 2) == "\x1b\\") return rest + 2;
    return rest;
}

// `sequence` is a whole CSI sequence with the private marker, parameters up
// to `parametersEnd`: the state of a private mode (DECRPM), or dropped.
Match modeAnswer(std::string_view sequence, std::size_t parametersEnd) {
    std::string_view intermediates = sequence.substr(parametersEnd, sequence.size() - 1 - parametersEnd);
    // DA1: the terminal's class and what it has, as numbers.
    if (sequence.back() == 'c' && intermediates.empty() && parametersEnd > 3 &&
        sequence.substr(3, parametersEnd - 3).find_first_not_of("0123456789;") == std::string_view::npos)
        return answered({TerminalAnswer::Kind::DeviceAttributes, 0, 0, std::string(sequence)}, sequence.size());
    Parameters p = parseParameters(sequence.substr(3, parametersEnd - 3));
    if (sequence.back() == 'u' && intermediates.empty() && p.valid && p.first >= 0 && p.second < 0)
        return answered({TerminalAnswer::Kind::KeyboardFlags, 0, p.first, std::string(sequence)}, sequence.size());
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

}  // namespace korv::console::decoding

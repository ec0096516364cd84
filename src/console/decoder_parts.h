// The parts of the keyboard decoder (key_decoder.h) that decode different
// things: keys and their sequences (key_decoder.cpp), the terminal's
// answers (terminal_answers.cpp) and mouse reports (mouse_reports.cpp).
// What one part made of the bytes at hand is a Match.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/key_decoder.h"

namespace korv::console::decoding {

enum class Outcome { Key, Drop, Partial, Answer };

struct Match {
    Outcome outcome;
    std::size_t length = 0;
    Key key{};
    TerminalAnswer answer{};
    KeyDecoder::CutAnswer cut = KeyDecoder::CutAnswer::None;  // a dropped answer the timeout cut off
};

inline Match partial() { return {Outcome::Partial}; }
inline Match drop(std::size_t length) { return {Outcome::Drop, length}; }
inline Match deliver(Key key, std::size_t length) { return {Outcome::Key, length, std::move(key)}; }
inline Match answered(TerminalAnswer answer, std::size_t length) { return {Outcome::Answer, length, {}, std::move(answer)}; }
inline Match cutOff(std::size_t length, KeyDecoder::CutAnswer cut) { return {Outcome::Drop, length, {}, {}, cut}; }

// A sequence longer than this is not one any terminal sends for a key.
constexpr std::size_t kLongestSequence = 32;

// Up to two numeric parameters, "n;m"; nothing if they are not plain
// numbers (private markers, sub-parameters).
struct Parameters {
    int first = -1;  // -1: absent
    int second = -1;
    bool valid = true;
};

Parameters parseParameters(std::string_view text);

// The terminal's answers (terminal_answers.cpp).

// `sequence` is a whole CSI sequence with the private marker, parameters up
// to `parametersEnd`: the state of a private mode (DECRPM), or dropped.
Match modeAnswer(std::string_view sequence, std::size_t parametersEnd);
// A device control string from its Esc P on: the terminal's answer to
// DECRQSS, or dropped.
Match parseDeviceString(std::string_view text, bool timedOut);
// How many of the bytes at the start of `text` can be the rest of an answer
// the timeout cut off.
std::size_t restOfCutAnswer(std::string_view text, KeyDecoder::CutAnswer cut);

// Keys of the kitty keyboard protocol (protocol_keys.cpp).

// The key of \E[code;modifiers u with these parameters, the modifiers of an
// Esc prefix on top; nothing for what the menu has no key for.
std::optional<Key> protocolKey(std::string_view parameterText, std::uint8_t extra, bool utf8);

// Mouse reports (mouse_reports.cpp).

// The report of xterm's SGR mouse mode with these parameters and final
// byte; nothing for what the menu does not answer.
std::optional<Key> mouseKey(std::string_view parameterText, char final);

}  // namespace korv::console::decoding

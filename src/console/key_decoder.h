// The keyboard decoder: the bytes a terminal sends, and the time they came,
// in; the system's keys out. No input or output of its own, so that every
// terminal's sequences can be fed to it in a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc_keys.h"

namespace korv::console {

// Time as the terminal device measures it, from any fixed origin.
using DecoderTime = std::chrono::nanoseconds;

// The terminal's answer to a question about its own state, read from among
// the keys: the set-up asks what it had before changing it.
struct TerminalAnswer {
    enum class Kind : std::uint8_t {
        PrivateMode,  // DECRPM, \E[?mode;state$y
        CursorShape,  // DECRQSS of DECSCUSR, \EP1$rN q\E\\ (\EP0$r\E\\: it cannot say)
        // DA1, \E[?62;22c: every terminal answers it, and answers in order,
        // so it arriving says that no answer to a question before it is
        // still coming.
        DeviceAttributes,
        // The kitty keyboard protocol's flags, \E[?flags u: the terminal
        // speaks it.
        KeyboardFlags,
    };
    Kind kind = Kind::PrivateMode;
    int mode = 0;  // PrivateMode: the mode asked about
    // PrivateMode: 0 not recognised, 1 set, 2 reset, 3 permanently set, 4
    // permanently reset. CursorShape: DECSCUSR's 0..6, or -1 when the
    // terminal could not say.
    int value = 0;
    std::string bytes;  // as they came
    bool operator==(const TerminalAnswer&) const = default;
};

namespace decoding {

// Pairs left presses into double clicks (mouse_reports.cpp): a left press
// on the cell of the one before, soon after it, is the second of a double
// click; a third press begins a new pair.
class DoubleClicks {
public:
    // Two left presses on one cell this close together are a double click
    // (GTK's default; xterm's own is 250 ms).
    static constexpr std::chrono::milliseconds kDoubleClick{400};

    // A report whose bytes came at `when`; marks it a double click or not.
    void note(MouseReport& report, DecoderTime when);
    void clear() { lastPress_.reset(); }

private:
    std::optional<MouseReport> lastPress_;
    DecoderTime lastPressTime_{};
};

}  // namespace decoding

// The decoder's own part is the keys (key_decoder.cpp); the terminal's
// answers and mouse reports are decoded in files of their own.
class KeyDecoder {
public:
    // How long an Esc that may begin a sequence waits for the rest of it.
    static constexpr std::chrono::milliseconds kEscTimeout{50};
    static constexpr std::chrono::milliseconds kDoubleClick = decoding::DoubleClicks::kDoubleClick;

    // `utf8`: the terminal sends UTF-8; otherwise bytes from 128 up are
    // Latin-1 characters.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    // Bytes read from the terminal at time `now`.
    void feed(std::string_view bytes, DecoderTime now);

    // The next key, if one is complete at `now`. An Esc that is the last byte
    // read becomes the Esc key once kEscTimeout has passed without more
    // bytes; an unfinished sequence is dropped then. Unknown and broken
    // sequences are dropped whole.
    std::optional<Key> next(DecoderTime now);

    // When next() can decide what it holds without more bytes; nothing when
    // it holds nothing.
    std::optional<DecoderTime> deadline() const;

    // The bytes of the key next() returned last.
    const std::string& lastBytes() const { return lastBytes_; }

    // Byte strings dropped since the last call, oldest first.
    std::vector<std::string> takeDropped();

    // The terminal's answers read since the last call, oldest first. They
    // never come out as keys, nor as dropped bytes.
    std::vector<TerminalAnswer> takeAnswers();

    // Forgets everything held, the press a double click would pair with too.
    void clear();

    // The terminal speaks the kitty keyboard protocol (it answered the
    // question, and the menu pushed its flag): \E[P is F1, not st's Delete.
    void setProtocol(bool on) { protocol_ = on; }

    // An answer of the terminal, or a mouse report, that the Esc timeout
    // cut off, as a slow link may split it: its rest, when it comes soon
    // after, is dropped too, and never read as keys.
    enum class CutAnswer : std::uint8_t { None, PrivateMode, DeviceString, MouseReport };
    static constexpr std::chrono::seconds kCutAnswerRest{1};

private:
    bool utf8_;
    bool protocol_ = false;
    decoding::DoubleClicks doubleClicks_;
    std::string buffer_;
    DecoderTime lastByte_{};
    std::string lastBytes_;
    std::vector<std::string> dropped_;
    std::vector<TerminalAnswer> answers_;
    CutAnswer cut_ = CutAnswer::None;
    DecoderTime cutAt_{};
};

}  // namespace korv::console

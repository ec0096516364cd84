// The keyboard decoder from recorded byte sequences of several terminals:
// one row per case, with split writes, the Esc timeout and broken sequences.
#include <gtest/gtest.h>

#include <random>

#include "console/key_decoder.h"
#include "console/terminal_description.h"

namespace korv::console {
namespace {

using std::chrono::milliseconds;

// The text is two characters, a zero and the code. The braces list them one by one, so the zero
// stays in the string, where a plain C string literal would end at it. Codes above 127 need the
// cast to char: ext(141, 72, C) gives "\0\x8d" with scan code 72.
Key ext(int code, int scan, int shift = 0) {
    return Key{std::string{'\0', static_cast<char>(code)}, static_cast<std::uint8_t>(scan),
               static_cast<std::uint8_t>(shift)};
}
// A key whose text is the character itself. The scan code is the position on a US PC keyboard, so
// a shifted letter keeps its key's: chr("a", 30) and chr("A", 30, S). Characters beyond ASCII are
// given scan code 0 in the tables.
Key chr(std::string text, int scan, int shift = 0) {
    return Key{std::move(text), static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(shift)};
}

// A character from a UTF-8 terminal: its code-page key, or none, with the
// bytes it came as.
Key typed(Key key, std::string bytes) {
    // The code-page text and the received bytes stand side by side. For a character that code page
    // 437 lacks, the row passes an empty Key{}, and these bytes are then all that tells which
    // character was typed.
    key.utf8 = std::move(bytes);
    return key;
}

// Bits, to be joined with |, so G | C | S is a grey key with Ctrl and Shift. Grey marks the
// separate block between letters and keypad: Insert there is ext(82, 82, G), the keypad's own is
// ext(82, 82).
constexpr int S = kShiftKey, C = kCtrlKey, A = kAltKey, G = kGreyKey;
// Esc as a key of its own. Its text is the byte that also begins the escape sequences, which is
// why most rows expecting it have to let the timeout pass first.
const Key kEsc = chr("\x1b", 1);

// Bytes arriving at a time in milliseconds; the decoder is asked for keys
// after each arrival. An arrival with no bytes only lets time pass.
struct Arrival {
    // Empty means that nothing came in. Such an arrival still makes decode() look at the decoder,
    // and that look is how a row lets the timeout take effect before the next bytes come.
    std::string bytes;
    // Counted from the start of the case, not from the arrival before: {"\x1b[", 0}, {"1;5", 10},
    // {"A", 20} puts 10 ms between each two. Times in a row must not run backwards.
    int atMs = 0;
};

// The row holds the complete outcome: the keys from all arrivals together in their order, where an
// empty list means that no key may come out at all.
struct Case {
    // Goes into the failure message, as the loop over the table has no other way to tell which row
    // failed.
    const char* what;
    std::vector<Arrival> arrivals;
    std::vector<Key> keys;
    // Compared with whether the decoder still has a deadline after the last arrival. It is true
    // just for the lone Esc looked at after 49 ms, one short of the timeout; in the other rows
    // nothing may be left waiting.
    bool escStillWaiting = false;
};

// Each name is followed by a space, so the messages can go straight on with "wanted" after the
// list. No keys give an empty text.
std::string describe(const std::vector<Key>& keys) {
    std::string text;
    for (const Key& key : keys) text += keyName(key) + " ";
    return text;
}

// The decoder is the caller's, so that after the keys the caller can still ask it for its
// deadline, its answers or what it dropped. Keys of all arrivals go into one list, which does not
// tell at which arrival a key came; a row that cares about this ends its arrivals at the moment in
// question.
std::vector<Key> decode(KeyDecoder& decoder, const std::vector<Arrival>& arrivals) {
    std::vector<Key> keys;
    for (const Arrival& arrival : arrivals) {
        // Feeding and asking use the same time, and the decoder is emptied before the next
        // arrival. The rows count on an empty feed not restarting the timeout: Esc at 0 and an
        // empty arrival at 50 must give Esc, though something was "fed" at 50.
        decoder.feed(arrival.bytes, milliseconds(arrival.atMs));
        while (auto key = decoder.next(milliseconds(arrival.atMs))) keys.push_back(*key);
    }
    return keys;
}

// A case whose bytes all arrive at once, and a late look well after the Esc
// timeout.
Case whole(const char* what, std::string bytes, std::vector<Key> keys) {
    // The look at 1000 ms brings out whatever waited for the timeout, so a row built here does not
    // show whether its key came at once or only after the wait. Rows about timing are written out
    // as a Case instead.
    return Case{what, {{std::move(bytes), 0}, {"", 1000}}, std::move(keys)};
}

// xterm's modifier number is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. In "\x1b[1;5A" 5 - 1 = 4,
// Ctrl; in "\x1b[15;14~" 14 - 1 = 13 = 8 + 4 + 1, Meta, Ctrl and Shift. With several held, the key
// code is Ctrl's before Alt's before Shift's, while the shift state keeps them all: Ctrl+Alt+Right
// has Ctrl+Right's code 116 with C | A.
TEST(KeyDecoder, RecordedSequences) {
    // Some literals are split, as in "\x1b" "a", because a \x escape takes in all hex digits that
    // follow and would swallow the a. Rows for dropped input often end in a plain key: "\x1b[99~x"
    // must give just x, which shows that the sequence goes up to its final byte and not one byte
    // further.
    const std::vector<Case> cases = {
        // Arrows: the keypad arrows in every shift state, never grey.
        whole("xterm Up", "\x1b[A", {ext(72, 72)}),
        whole("xterm Down, Right, Left", "\x1b[B\x1b[C\x1b[D", {ext(80, 80), ext(77, 77), ext(75, 75)}),
        whole("application mode Up", "\x1bOA", {ext(72, 72)}),
        whole("xterm Shift+Right", "\x1b[1;2C", {ext(77, 77, S)}),
        whole("xterm Ctrl+Up", "\x1b[1;5A", {ext(141, 72, C)}),
        whole("xterm Ctrl+Down", "\x1b[1;5B", {ext(145, 80, C)}),
        whole("xterm Alt+Left", "\x1b[1;3D", {ext(155, 75, A)}),
        whole("xterm Ctrl+Alt+Right", "\x1b[1;7C", {ext(116, 77, C | A)}),
        whole("rxvt Shift+Up", "\x1b[a", {ext(72, 72, S)}),
        whole("rxvt Ctrl+Down", "\x1bOb", {ext(145, 80, C)}),
        whole("rxvt Alt+Up", "\x1b\x1b[A", {ext(152, 72, A)}),
        whole("SS3 with a modifier", "\x1bO5D", {ext(115, 75, C)}),
        // The grey block.
        whole("xterm Home", "\x1b[H", {ext(71, 71, G)}),
        whole("application mode End", "\x1bOF", {ext(79, 79, G)}),
        whole("tmux Home, End", "\x1b[1~\x1b[4~", {ext(71, 71, G), ext(79, 79, G)}),
        whole("rxvt Home, End", "\x1b[7~\x1b[8~", {ext(71, 71, G), ext(79, 79, G)}),
        whole("xterm Ctrl+End", "\x1b[1;5F", {ext(117, 79, G | C)}),
        whole("Insert", "\x1b[2~", {ext(82, 82, G)}),
        whole("Delete", "\x1b[3~", {ext(83, 83, G)}),
        whole("xterm Shift+Insert", "\x1b[2;2~", {ext(82, 82, G | S)}),
        whole("xterm Ctrl+Delete", "\x1b[3;5~", {ext(147, 83, G | C)}),
        whole("xterm Alt+Delete", "\x1b[3;3~", {ext(163, 83, G | A)}),
        whole("rxvt Ctrl+Insert", "\x1b[2^", {ext(146, 82, G | C)}),
        whole("rxvt Shift+Delete", "\x1b[3$", {ext(83, 83, G | S)}),
        whole("rxvt Ctrl+Shift+Insert", "\x1b[2@", {ext(146, 82, G | C | S)}),
        whole("rxvt Alt+Insert", "\x1b\x1b[2~", {ext(162, 82, G | A)}),
        whole("Page Up, Page Down", "\x1b[5~\x1b[6~", {ext(73, 73, G), ext(81, 81, G)}),
        whole("xterm Ctrl+Page Down", "\x1b[6;5~", {ext(118, 81, G | C)}),
        // Function keys.
        whole("xterm F1..F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59, 59), ext(60, 60), ext(61, 61), ext(62, 62)}),
        whole("rxvt F1, F4", "\x1b[11~\x1b[14~", {ext(59, 59), ext(62, 62)}),
        whole("Linux console F1, F5", "\x1b[[A\x1b[[E", {ext(59, 59), ext(63, 63)}),
        whole("F5..F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
              {ext(63, 63), ext(64, 64), ext(65, 65), ext(66, 66), ext(67, 67), ext(68, 68)}),
        whole("F11 (also rxvt Shift+F1), F12", "\x1b[23~\x1b[24~", {ext(133, 87), ext(134, 88)}),
        whole("xterm Shift+F1", "\x1b[1;2P", {ext(84, 59, S)}),
        whole("xterm Ctrl+F5", "\x1b[15;5~", {ext(98, 63, C)}),
        whole("xterm Alt+F10", "\x1b[21;3~", {ext(113, 68, A)}),
        whole("xterm Shift+F12, Ctrl+F11, Alt+F12", "\x1b[24;2~\x1b[23;5~\x1b[24;3~",
              {ext(136, 88, S), ext(137, 87, C), ext(140, 88, A)}),
        whole("rxvt Shift+F3, Shift+F5, Shift+F10", "\x1b[25~\x1b[28~\x1b[34~",
              {ext(86, 61, S), ext(88, 63, S), ext(93, 68, S)}),
        whole("rxvt Ctrl+F1", "\x1b[11^", {ext(94, 59, C)}),
        whole("rxvt Shift+F11", "\x1b[23$", {ext(135, 87, S)}),
        // xterm's Meta (modifiers 9 to 16) counts as Alt.
        whole("Meta+Insert", "\x1b[2;9~", {ext(162, 82, G | A)}),
        whole("Meta+Shift+Up", "\x1b[1;10A", {ext(152, 72, A | S)}),
        whole("Meta+Alt+Right", "\x1b[1;11C", {ext(157, 77, A)}),
        whole("Meta+Alt+Shift+Left", "\x1b[1;12D", {ext(155, 75, A | S)}),
        whole("Meta+Ctrl+Delete", "\x1b[3;13~", {ext(147, 83, G | C | A)}),
        whole("Meta+Ctrl+Shift+F5", "\x1b[15;14~", {ext(98, 63, C | A | S)}),
        whole("Meta+Ctrl+Alt+F1", "\x1b[1;15P", {ext(94, 59, C | A)}),
        whole("Meta with all three on F12", "\x1b[24;16~", {ext(138, 88, C | A | S)}),
        whole("SS3 with 1 and a modifier: Ctrl+F1", "\x1bO1;5P", {ext(94, 59, C)}),
        // st before the keypad is in application mode.
        whole("st Insert, Shift+Insert, Ctrl+Insert", "\x1b[4h\x1b[4l\x1b[L",
              {ext(82, 82, G), ext(82, 82, G | S), ext(146, 82, G | C)}),
        whole("st Delete, Shift+Delete, Ctrl+Delete", "\x1b[P\x1b[2K\x1b[M",
              {ext(83, 83, G), ext(83, 83, G | S), ext(147, 83, G | C)}),
        whole("st Shift+Home, Shift+End, Ctrl+End", "\x1b[2J\x1b[K\x1b[J",
              {ext(71, 71, G | S), ext(79, 79, G | S), ext(117, 79, G | C)}),
        whole("st's Delete does not swallow Shift+F1", "\x1b[P\x1b[1;2P", {ext(83, 83, G), ext(84, 59, S)}),
        // The numeric keypad.
        whole("keypad 5 without Num Lock", "\x1b[E\x1bOE\x1b[1;5E", {ext(76, 76), ext(76, 76), ext(143, 76, C)}),
        whole("rxvt keypad arrows in application mode", "\x1bOx\x1bOr\x1bOt\x1bOv",
              {ext(72, 72), ext(80, 80), ext(75, 75), ext(77, 77)}),
        whole("rxvt keypad 7, 1, 9, 3, 0, . and 5 are the keypad's, not grey", "\x1bOw\x1bOq\x1bOy\x1bOs\x1bOp\x1bOn\x1bOu",
              {ext(71, 71), ext(79, 79), ext(73, 73), ext(81, 81), ext(82, 82), ext(83, 83), ext(76, 76)}),
        whole("keypad operators in application mode", "\x1bOk\x1bOm\x1bOj\x1bOo",
              {chr("+", 13, S), chr("-", 12), chr("*", 9, S), chr("/", 53)}),
        // Plain keys and control characters.
        whole("Shift+Tab", "\x1b[Z", {ext(15, 15, S)}),
        whole("Enter as CR and as LF", "\r\n", {chr("\r", 28), chr("\r", 28)}),
        whole("keypad Enter, application mode", "\x1bOM", {chr("\r", 28)}),
        whole("Backspace as DEL and as BS", "\x7f\b", {chr("\b", 14), chr("\b", 14)}),
        whole("Tab", "\t", {chr("\t", 15)}),
        whole("Ctrl+C, Ctrl+Z, Ctrl+Backslash", "\x03\x1a\x1c",
              {chr("\x03", 46, C), chr("\x1a", 44, C), chr("\x1c", 43, C)}),
        whole("letters and a digit", "aZ5 ", {chr("a", 30), chr("Z", 44, S), chr("5", 6), chr(" ", 57)}),
        whole("Alt+a as an Esc prefix", "\x1b" "a", {ext(30, 30, A)}),
        whole("Alt+Shift+x", "\x1bX", {ext(45, 45, A | S)}),
        whole("Alt+1 and Alt+=", "\x1b" "1\x1b=", {ext(120, 2, A), ext(131, 13, A)}),
        whole("Alt+Enter, Alt+Backspace", "\x1b\r\x1b\x7f", {ext(28, 28, A), ext(14, 14, A)}),
        // UTF-8 turned into code page 437.
        whole("e acute", "\xc3\xa9", {typed(chr("\x82", 0), "\xc3\xa9")}),
        whole("light shade and pound sign", "\xe2\x96\x91\xc2\xa3",
              {typed(chr("\xb0", 0), "\xe2\x96\x91"), typed(chr("\x9c", 0), "\xc2\xa3")}),
        whole("Greek beta typed for sharp s", "\xce\xb2", {typed(chr("\xe1", 0), "\xce\xb2")}),
        whole("a character the code page lacks has its bytes only", "\xe2\x82\xac" "b",
              {typed(Key{}, "\xe2\x82\xac"), chr("b", 48)}),
        whole("a wide character", "\xe4\xb8\xad", {typed(Key{}, "\xe4\xb8\xad")}),
        whole("an overlong form is dropped", "\xe0\x80\xaf" "b", {chr("b", 48)}),
        whole("a surrogate is dropped", "\xed\xa0\x80" "b", {chr("b", 48)}),
        whole("an arrow glyph does not become Esc", "\xe2\x86\x90", {typed(Key{}, "\xe2\x86\x90")}),
        whole("an invalid byte is dropped", "\xff" "c", {chr("c", 46)}),
        // The Esc timeout.
        Case{"lone Esc, just before the timeout", {{"\x1b", 0}, {"", 49}}, {}, true},
        Case{"lone Esc, at the timeout", {{"\x1b", 0}, {"", 50}}, {kEsc}},
        Case{"Esc twice, then the timeout", {{"\x1b\x1b", 0}, {"", 60}}, {kEsc, kEsc}},
        Case{"Esc then a key after the timeout", {{"\x1b", 0}, {"", 55}, {"[A", 60}}, {kEsc, chr("[", 26), chr("A", 30, S)}},
        Case{"Esc before a character that is no sequence", {{"\x1b\x01", 0}}, {kEsc, chr("\x01", 30, C)}},
        // Split writes.
        Case{"Ctrl+Up in three writes", {{"\x1b[", 0}, {"1;5", 10}, {"A", 20}}, {ext(141, 72, C)}},
        Case{"Esc, then the rest 30 ms later", {{"\x1b", 0}, {"[2~", 30}}, {ext(82, 82, G)}},
        Case{"the timeout counts from the last byte", {{"\x1b[", 0}, {"1", 40}, {"", 80}, {"5~", 85}},
             {ext(63, 63)}},
        Case{"UTF-8 split between writes", {{"\xc3", 0}, {"\xa9", 5}}, {typed(chr("\x82", 0), "\xc3\xa9")}},
        Case{"Linux console F2 split", {{"\x1b[[", 0}, {"B", 5}}, {ext(60, 60)}},
        // Broken and unknown sequences are dropped whole.
        Case{"unfinished sequence at the timeout", {{"\x1b[1;5", 0}, {"", 60}}, {}},
        whole("unknown number", "\x1b[99~x", {chr("x", 45)}),
        whole("unknown final", "\x1b[1;5Yx", {chr("x", 45)}),
        whole("terminal reply (device attributes)", "\x1b[?1;2cx", {chr("x", 45)}),
        whole("focus report", "\x1b[I\x1b[O", {}),
        whole("sequence broken off by a new one", "\x1b[1;5\x1b[B", {ext(80, 80)}),
        whole("Linux console, unknown letter", "\x1b[[Zq", {chr("q", 16)}),
        whole("bracketed paste markers", "\x1b[200~hi\x1b[201~", {chr("h", 35), chr("i", 23)}),
        Case{"Esc [ alone is Alt+[", {{"\x1b[", 0}, {"", 60}}, {ext(26, 26, A)}},
    };
    // The checks in this loop are EXPECTs, so a failing row does not keep the later ones from
    // running.
    for (const Case& c : cases) {
        // A new decoder for each row, so that bytes or a cut sequence from one row cannot change
        // the next. Built without an argument it reads UTF-8, which the character rows need.
        KeyDecoder decoder;
        std::vector<Key> keys = decode(decoder, c.arrivals);
        EXPECT_EQ(keys, c.keys) << c.what << ": got " << describe(keys) << "wanted " << describe(c.keys);
        // The keys alone would not show bytes that the decoder still holds. A deadline does, since
        // it is there while something waits for the timeout.
        EXPECT_EQ(decoder.deadline().has_value(), c.escStillWaiting) << c.what << ": bytes left over";
    }
}

// The answers the terminal sends to the set-up's questions, as xterm, VTE
// and others were seen to send them, among keys, late, split and garbled:
// never a key, and each taken once.
TEST(KeyDecoder, TheTerminalsAnswersAreNeverKeys) {
    using Kind = TerminalAnswer::Kind;
    // The terminal's report on a private mode, "\x1b[?number;state$y". State 0 is a mode it does
    // not know, 1 set and 2 reset, so "\x1b[?1036;2$y" is number 1036 with state 2.
    auto mode = [](int number, int state, std::string bytes) {
        return TerminalAnswer{Kind::PrivateMode, number, state, std::move(bytes)};
    };
    // The number stays 0, as this answer has none; the shape is the value. In "\x1bP1$r2 q\x1b\\"
    // it is the 2 before " q". The value is -1 both when the terminal refuses ("0$r") and when the
    // shape is out of range, as 99 is.
    auto shape = [](int value, std::string bytes) { return TerminalAnswer{Kind::CursorShape, 0, value, std::move(bytes)}; };
    struct AnswerCase {
        const char* what;
        std::vector<Arrival> arrivals;
        // Keys and answers are compared as two separate lists. A row with an answer between two
        // keys therefore checks the order of the keys and the answer itself, but not where among
        // the keys it came.
        std::vector<Key> keys;
        std::vector<TerminalAnswer> answers;
    };
    // Stands in the rows where an arrow comes after or around an answer: its own Esc must end a
    // broken answer and still begin a good sequence.
    const Key down = ext(80, 80);
    // In the cut rows the empty arrival at 60 is what makes the cut, being past the 50 ms timeout.
    // For "\x1b[?1036;1" the start is given up at 60, "$y" at 80 is taken as its rest and dropped,
    // and x at 90 is a key again. The same kind of cut followed by "5" at 3000 gives the key 5,
    // because too much time has passed for it to belong to the answer.
    const std::vector<AnswerCase> cases = {
        {"xterm: 1036 reset, a steady block", {{"\x1b[?1036;2$y\x1bP1$r2 q\x1b\\", 0}},
         {}, {mode(1036, 2, "\x1b[?1036;2$y"), shape(2, "\x1bP1$r2 q\x1b\\")}},
        {"VTE: 1036 set, a steady bar", {{"\x1b[?1036;1$y\x1bP1$r6 q\x1b\\", 0}},
         {}, {mode(1036, 1, "\x1b[?1036;1$y"), shape(6, "\x1bP1$r6 q\x1b\\")}},
        {"a terminal that cannot say its cursor", {{"\x1bP0$r\x1b\\", 0}}, {}, {shape(-1, "\x1bP0$r\x1b\\")}},
        {"a mode the terminal does not know", {{"\x1b[?1036;0$y", 0}}, {}, {mode(1036, 0, "\x1b[?1036;0$y")}},
        {"between keys typed at once", {{"\x1b[B\x1b[?1036;1$yx\x1b[B", 0}},
         {down, chr("x", 45), down}, {mode(1036, 1, "\x1b[?1036;1$y")}},
        {"right after Esc, which stays a key", {{"\x1b\x1b[?1036;1$y", 0}, {"", 100}},
         {kEsc}, {mode(1036, 1, "\x1b[?1036;1$y")}},
        {"late, long after start", {{"\x1b[A", 0}, {"\x1bP1$r2 q\x1b\\", 5000}},
         {ext(72, 72)}, {shape(2, "\x1bP1$r2 q\x1b\\")}},
        {"split over three reads", {{"\x1bP", 0}, {"1$r4", 2}, {" q\x1b\\", 4}},
         {}, {shape(4, "\x1bP1$r4 q\x1b\\")}},
        {"DECRPM split at the dollar", {{"\x1b[?1036;1", 0}, {"$", 3}, {"y", 6}}, {}, {mode(1036, 1, "\x1b[?1036;1$y")}},
        {"a shape out of range is one the terminal cannot say", {{"\x1bP1$r99 q\x1b\\", 0}},
         {}, {shape(-1, "\x1bP1$r99 q\x1b\\")}},
        // Garbled: dropped whole, with nothing of it taken for keys.
        {"DECRPM without its final byte, then an arrow", {{"\x1b[?1036;1$\x1b[B", 0}}, {down}, {}},
        {"DECRPM with a field too many", {{"\x1b[?1036;;1$yq", 0}}, {chr("q", 16)}, {}},
        {"DECRPM with another final byte", {{"\x1b[?1036;1$pq", 0}}, {chr("q", 16)}, {}},
        {"a device string never ended", {{"\x1bP1$r2 q", 0}, {"", 100}}, {}, {}},
        {"a device string never ended, and a key typed right after it", {{"\x1bP1$r2 q", 0}, {"1", 5}, {"", 100}},
         {chr("1", 2)}, {}},
        {"a terminator without its backslash", {{"\x1bP1$r2 q\x1b", 0}, {"", 100}}, {}, {}},
        {"Alt+P and a key typed with it", {{"\x1bPx", 0}, {"", 100}}, {ext(25, 25, A | S), chr("x", 45)}, {}},
        {"a device string broken off by an arrow", {{"\x1bP1$r2 q\x1b[B", 0}}, {down}, {}},
        {"another setting's answer", {{"\x1bP1$r0m\x1b\\", 0}}, {}, {}},
        {"xterm's version string", {{"\x1bP>|XTerm(379)\x1b\\", 0}}, {}, {}},
        // DA1, the answer that comes last.
        {"DA1 of xterm", {{"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0}}, {},
         {{TerminalAnswer::Kind::DeviceAttributes, 0, 0, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}}},
        {"DA1 of st, split", {{"\x1b[?6", 0}, {"2;22c", 3}}, {}, {{TerminalAnswer::Kind::DeviceAttributes, 0, 0, "\x1b[?62;22c"}}},
        {"DA1 with no number is none", {{"\x1b[?c", 0}}, {}, {}},
        // Cut by the Esc timeout, as a slow link may split them: the rest,
        // when it comes soon after, is dropped with the rest; a key typed
        // much later is a key.
        {"DECRPM cut before its dollar", {{"\x1b[?1036;1", 0}, {"", 60}, {"$y", 80}, {"x", 90}}, {chr("x", 45)}, {}},
        {"DECRQSS cut after its shape", {{"\x1bP1$r6", 0}, {"", 60}, {" q\x1b\\", 80}}, {}, {}},
        {"DECRQSS cut before its terminator", {{"\x1bP1$r6 q", 0}, {"", 60}, {"\x1b\\x", 80}}, {chr("x", 45)}, {}},
        {"a digit long after a cut answer", {{"\x1b[?1036;", 0}, {"", 60}, {"5", 3000}}, {chr("5", 6)}, {}},
        // Alt+Shift+P still arrives once its wait is over.
        {"Esc P alone is Alt+P", {{"\x1bP", 0}, {"", 60}}, {ext(25, 25, A | S)}, {}},
    };
    for (const AnswerCase& c : cases) {
        KeyDecoder decoder;
        // The rows here are not built by whole(), so many end at their last bytes. The loop below
        // looks once more, a second after that arrival, and adds what the timeout brings out; a
        // part of an answer mistaken for keys would show up there. It reads the last arrival, so a
        // row needs at least one.
        std::vector<Key> keys = decode(decoder, c.arrivals);
        while (auto key = decoder.next(milliseconds(c.arrivals.back().atMs + 1000))) keys.push_back(*key);
        EXPECT_EQ(keys, c.keys) << c.what << ": got " << describe(keys) << "wanted " << describe(c.keys);
        EXPECT_EQ(decoder.takeAnswers(), c.answers) << c.what;
        // Taking the answers must also clear them. Were they kept, a caller that asks after each
        // read would act on the same answer again.
        EXPECT_TRUE(decoder.takeAnswers().empty()) << c.what;
        EXPECT_FALSE(decoder.deadline()) << c.what << ": bytes left over";
    }
}

// Row comes before column here, the other way round from the report: "\x1b[<0;10;5M" is
// mouse(kPress, 5, 10). Buttons count from 0 for left, 1 middle and 2 right. Wheel turns are
// expected with button 0, and doubleClick belongs to the second press of a pair alone.
Key mouse(MouseReport::Action action, int row, int column, int button = 0, bool doubleClick = false) {
    MouseReport report;
    report.action = action;
    report.row = row;
    report.column = column;
    report.button = button;
    report.doubleClick = doubleClick;
    return Key(report);
}

constexpr auto kPress = MouseReport::Action::Press;
constexpr auto kRelease = MouseReport::Action::Release;

// xterm's SGR mouse reports (modes 1000 and 1006), as xterm, VTE, kitty,
// alacritty, rxvt-unicode and tmux send them: "\E[<b;x;yM" a press, "m" its
// release, x the column and y the row.
TEST(KeyDecoder, MouseReports) {
    // The report's first number is the button plus 4 for Shift, 8 for Alt, 16 for Ctrl, 32 for
    // motion and 64 for the wheel, so 12 is the left button with Alt and Shift. Presses at 0 and
    // 400 ms are a double click, at 0 and 401 they are two single ones. In the cut rows "4M" is
    // dropped as the missing end of a report, but "45" has no final byte and must come out as two
    // keys already at 80, the row's last look.
    const std::vector<Case> cases = {
        whole("left press and release", "\x1b[<0;10;5M\x1b[<0;10;5m",
              {mouse(kPress, 5, 10), mouse(kRelease, 5, 10)}),
        whole("middle and right", "\x1b[<1;1;1M\x1b[<2;80;25M",
              {mouse(kPress, 1, 1, 1), mouse(kPress, 25, 80, 2)}),
        whole("Ctrl, Alt and Shift do not change the button", "\x1b[<16;3;4M\x1b[<12;3;4m",
              {mouse(kPress, 4, 3), mouse(kRelease, 4, 3)}),
        whole("wheel up and down", "\x1b[<64;7;8M\x1b[<65;7;8M",
              {mouse(MouseReport::Action::WheelUp, 8, 7), mouse(MouseReport::Action::WheelDown, 8, 7)}),
        whole("a cell beyond 223 (what the old X10 form cannot say)", "\x1b[<0;300;120M", {mouse(kPress, 120, 300)}),
        Case{"double click within the interval",
             {{"\x1b[<0;10;5M", 0}, {"\x1b[<0;10;5m", 80}, {"\x1b[<0;10;5M", 400}, {"", 1000}},
             {mouse(kPress, 5, 10), mouse(kRelease, 5, 10), mouse(kPress, 5, 10, 0, true)}},
        Case{"two presses outside the interval",
             {{"\x1b[<0;10;5M", 0}, {"\x1b[<0;10;5M", 401}, {"", 1000}},
             {mouse(kPress, 5, 10), mouse(kPress, 5, 10)}},
        Case{"two presses on different cells", {{"\x1b[<0;10;5M", 0}, {"\x1b[<0;11;5M", 100}},
             {mouse(kPress, 5, 10), mouse(kPress, 5, 11)}},
        Case{"a third press begins a new pair",
             {{"\x1b[<0;2;2M", 0}, {"\x1b[<0;2;2M", 100}, {"\x1b[<0;2;2M", 200}, {"\x1b[<0;2;2M", 300}},
             {mouse(kPress, 2, 2), mouse(kPress, 2, 2, 0, true), mouse(kPress, 2, 2), mouse(kPress, 2, 2, 0, true)}},
        Case{"the wheel between two presses parts them",
             {{"\x1b[<0;2;2M", 0}, {"\x1b[<65;2;2M", 50}, {"\x1b[<0;2;2M", 100}},
             {mouse(kPress, 2, 2), mouse(MouseReport::Action::WheelDown, 2, 2), mouse(kPress, 2, 2)}},
        Case{"a report split between writes", {{"\x1b[<0;1", 0}, {"0;5", 5}, {"M", 10}}, {mouse(kPress, 5, 10)}},
        // What the menu does not answer, and broken reports, go whole.
        whole("motion with a button held", "\x1b[<32;10;5Mx", {chr("x", 45)}),
        whole("wheel sideways", "\x1b[<66;10;5M\x1b[<67;10;5Mx", {chr("x", 45)}),
        whole("button 8", "\x1b[<128;10;5Mx", {chr("x", 45)}),
        whole("two numbers", "\x1b[<0;10Mx", {chr("x", 45)}),
        whole("four numbers", "\x1b[<0;10;5;1Mx", {chr("x", 45)}),
        whole("an empty number", "\x1b[<0;;5Mx", {chr("x", 45)}),
        whole("row 0", "\x1b[<0;10;0Mx", {chr("x", 45)}),
        whole("a number too large", "\x1b[<0;99999999999;5Mx", {chr("x", 45)}),
        whole("another final byte", "\x1b[<0;10;5Hx", {chr("x", 45)}),
        whole("an Esc prefix", "\x1b\x1b[<0;10;5Mx", {chr("x", 45)}),
        Case{"truncated at the timeout", {{"\x1b[<0;10;5", 0}, {"", 60}, {"x", 70}}, {chr("x", 45)}},
        // Split over reads more than the timeout apart: the rest that comes
        // soon after is dropped, never typed; much later, digits are keys.
        Case{"cut after its second number", {{"\x1b[<0;10;", 0}, {"", 60}, {"4Mtyped", 80}},
             {chr("t", 20), chr("y", 21), chr("p", 25), chr("e", 18), chr("d", 32)}},
        Case{"cut inside its last number", {{"\x1b[<0;10;1", 0}, {"", 60}, {"2mx", 80}}, {chr("x", 45)}},
        Case{"cut, then digits without a final byte", {{"\x1b[<0;10;", 0}, {"", 60}, {"45", 80}},
             {chr("4", 5), chr("5", 6)}},
        Case{"cut, then a report's tail much later", {{"\x1b[<0;10;", 0}, {"", 60}, {"4m", 3000}},
             {chr("4", 5), chr("m", 50)}},
        whole("broken off by a key", "\x1b[<0;10\x1b[A", {ext(72, 72)}),
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        // Nothing is looked at after the last arrival, so the rows written as a Case also show
        // that a finished report gives its key without a wait: the second press on another cell
        // must be there at 100 ms.
        std::vector<Key> keys = decode(decoder, c.arrivals);
        EXPECT_EQ(keys, c.keys) << c.what << ": got " << describe(keys) << "wanted " << describe(c.keys);
        EXPECT_EQ(decoder.deadline().has_value(), c.escStillWaiting) << c.what << ": bytes left over";
    }
}

// What each common terminal's terminfo entry says its keys send (the
// application mode the menu puts the keypad in) decodes to the PC key.
TEST(KeyDecoder, TheKeysOfEveryCommonTerminalsTerminfoEntry) {
    // Names of entries in the terminfo database of the machine that runs the test. All of them
    // have to be installed there, or the test fails.
    const char* terminals[] = {"xterm", "xterm-256color", "rxvt-unicode", "st", "screen", "tmux",
                               "kitty", "alacritty", "linux", "vte-256color", "konsole", "putty"};
    struct Capability {
        const char* name;
        Key key;
    };
    // The names are terminfo's: kcuu1, kcud1, kcub1 and kcuf1 are the arrows up, down, left and
    // right, kich1 and kdch1 Insert and Delete, kpp and knp Page Up and Page Down. The codes of F1
    // to F10 run from 59 to 68, but F11 and F12 have 133 and 134, so they do not follow on from
    // F10.
    const Capability capabilities[] = {
        {"kcuu1", ext(72, 72)},      {"kcud1", ext(80, 80)},      {"kcub1", ext(75, 75)},
        {"kcuf1", ext(77, 77)},      {"kich1", ext(82, 82, G)},   {"kdch1", ext(83, 83, G)},
        {"khome", ext(71, 71, G)},   {"kend", ext(79, 79, G)},    {"kpp", ext(73, 73, G)},
        {"knp", ext(81, 81, G)},     {"kf1", ext(59, 59)},        {"kf2", ext(60, 60)},
        {"kf3", ext(61, 61)},        {"kf4", ext(62, 62)},        {"kf5", ext(63, 63)},
        {"kf6", ext(64, 64)},        {"kf7", ext(65, 65)},        {"kf8", ext(66, 66)},
        {"kf9", ext(67, 67)},        {"kf10", ext(68, 68)},       {"kf11", ext(133, 87)},
        {"kf12", ext(134, 88)},
    };
    for (const char* terminal : terminals) {
        // An ASSERT, which ends the whole test at the first missing entry: without one there are
        // no strings to decode, and each key of that terminal would fail with a message that hides
        // the cause.
        ASSERT_TRUE(describeTerminal(terminal).described) << terminal << " has no terminfo entry here";
        for (const Capability& capability : capabilities) {
            std::string bytes = terminfoString(terminal, capability.name);
            // Without this check an entry lacking the key would feed the decoder nothing, and the
            // failure would look like a decoding error.
            ASSERT_FALSE(bytes.empty()) << terminal << " " << capability.name;
            KeyDecoder decoder;
            std::vector<Key> keys = decode(decoder, {{bytes, 0}, {"", 1000}});
            // Compared as a list of exactly one key, so a sequence that falls apart into Esc and
            // some letters fails even if the right key is among them.
            EXPECT_EQ(keys, std::vector<Key>{capability.key})
                << terminal << " " << capability.name << ": got " << describe(keys);
        }
    }
}

// The kitty keyboard protocol's forms, as kitty 0.26.5 sent them with the
// "disambiguate" flag pushed (Num Lock on: its bit 128 in the modifiers),
// each read as the same PC key as the form xterm sends for that key.
TEST(KeyDecoder, TheKeyboardProtocolsFormsAreTheKeysOfTheOlderForms) {
    // The modifier number is again 1 plus the bits, with 128 more for Num Lock: 130 is 1 + 1 +
    // 128, Shift, and 133 is 1 + 4 + 128, Ctrl. Num Lock must leave no trace in the key. In the
    // forms ending in u the first number is the character without Shift, so Alt+Shift+x is 120,
    // the small x, with 4 = 1 + 1 + 2.
    const struct {
        const char* key;
        std::string protocol;  // kitty, the protocol on
        std::string older;     // xterm (and rxvt-unicode for the keypad's moves)
    } cases[] = {
        {"F1", "\x1b[P", "\x1bOP"},
        {"F2", "\x1b[Q", "\x1bOQ"},
        {"F3", "\x1b[R", "\x1bOR"},
        {"F4", "\x1b[S", "\x1bOS"},
        {"F5", "\x1b[15~", "\x1b[15~"},
        {"Shift+F1", "\x1b[1;130P", "\x1b[1;2P"},
        {"Ctrl+Up", "\x1b[1;133A", "\x1b[1;5A"},
        {"Insert", "\x1b[2~", "\x1b[2~"},
        {"Alt+x", "\x1b[120;3u", "\x1bx"},
        {"Alt+Shift+x", "\x1b[120;4u", "\x1bX"},
        {"Ctrl+x", "\x1b[120;5u", "\x18"},
        {"Ctrl+c", "\x1b[99;5u", "\x03"},
        {"Ctrl+[", "\x1b[91;5u", "\x1b"},
        {"Shift+Tab", "\x1b[9;2u", "\x1b[Z"},
        {"Alt+Enter", "\x1b[13;3u", "\x1b\r"},
        {"Alt+Backspace", "\x1b[127;3u", "\x1b\x7f"},
        {"keypad Enter", "\x1b[57414;129u", "\x1bOM"},
        {"keypad 0, Num Lock on", "\x1b[57399;129u", "0"},
        {"keypad +", "\x1b[57413u", "+"},
        {"keypad Left, Num Lock off", "\x1b[57417u", "\x1bOt"},
        {"keypad 5, Num Lock off", "\x1b[57427u", "\x1bOu"},
    };
    for (const auto& c : cases) {
        // Puts the key's name into any failure below, including those of the ASSERTs, which have
        // no message of their own.
        SCOPED_TRACE(c.key);
        KeyDecoder protocol, older;
        // Only one of the two decoders is told of the protocol, because the same bytes can mean
        // different keys: "\x1b[P" is F1 with it and Delete without.
        protocol.setProtocol(true);
        protocol.feed(c.protocol, milliseconds(0));
        older.feed(c.older, milliseconds(0));
        // Asked at the very time of the bytes, as the protocol's forms must be complete without a
        // wait. The older form is asked 100 ms later, since the single Esc byte in the row for
        // Ctrl+[ becomes a key only after the timeout.
        auto fromProtocol = protocol.next(milliseconds(0));
        auto fromOlder = older.next(milliseconds(100));
        // Both have to be there before they are compared, since the comparison below reads through
        // them.
        ASSERT_TRUE(fromProtocol);
        ASSERT_TRUE(fromOlder);
        EXPECT_EQ(*fromProtocol, *fromOlder) << keyName(*fromProtocol) << " vs " << keyName(*fromOlder);
        // One form must give one key: nothing more may come even after the timeout, and nothing
        // may have been dropped on the way to it.
        EXPECT_FALSE(protocol.next(milliseconds(100)));
        EXPECT_TRUE(protocol.takeDropped().empty());
    }
    // Esc is whole at once, in one piece or two: no wait for more.
    for (const std::vector<Arrival>& arrivals :
         {std::vector<Arrival>{{"\x1b[27u", 0}}, std::vector<Arrival>{{"\x1b[2", 0}, {"7u", 1}}}) {
        KeyDecoder decoder;
        decoder.setProtocol(true);
        // The arrivals end with the last byte, at 0 or 1 ms, so the key has to be out by then.
        // Without the protocol a lone Esc would still be waiting for its timeout.
        EXPECT_EQ(decode(decoder, arrivals), std::vector<Key>{kEsc});
        EXPECT_FALSE(decoder.deadline());
    }
    // A character beyond ASCII with Alt, as typed; keys the menu has no use
    // for (F13, a media key) are dropped whole.
    KeyDecoder decoder;
    decoder.setProtocol(true);
    // Three forms in one read. 233 is the code point of e acute, whose UTF-8 bytes are c3 a9, and
    // 3 = 1 + 2 is Alt.
    decoder.feed("\x1b[233;3u\x1b[57376u\x1b[57428u", milliseconds(0));
    auto alt = decoder.next(milliseconds(0));
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->utf8, "\xc3\xa9");
    // Masked, so that the test asks for Alt alone and does not settle the other bits.
    EXPECT_EQ(alt->shift & kAltKey, kAltKey);
    // This call comes before takeDropped() so that the decoder has been asked to go past both
    // unknown forms. It must return nothing for them, and each is then listed on its own with all
    // its bytes.
    EXPECT_FALSE(decoder.next(milliseconds(0)));
    EXPECT_EQ(decoder.takeDropped(), (std::vector<std::string>{"\x1b[57376u", "\x1b[57428u"}));
    // Without the protocol, st's \E[P is still Delete.
    KeyDecoder st;
    // No setProtocol() here. The key has to come at time 0, with no wait for more bytes.
    st.feed("\x1b[P", milliseconds(0));
    EXPECT_EQ(keyName(*st.next(milliseconds(0))), "Delete (grey)");
}

TEST(KeyDecoder, DeadlineIsTheEscTimeoutAfterTheLastByte) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.deadline());
    decoder.feed("\x1b", milliseconds(100));
    // The Esc is held back, as a sequence may still follow. Asking for a key must not use it up,
    // since the deadline is expected right after.
    EXPECT_FALSE(decoder.next(milliseconds(100)));
    ASSERT_TRUE(decoder.deadline());
    // 100 + 50: the time of the byte plus the timeout, given as a point in time and not as a span.
    EXPECT_EQ(*decoder.deadline(), milliseconds(150));
    decoder.feed("[", milliseconds(120));
    // The byte at 120 moves the deadline to 120 + 50 = 170 instead of leaving it at 150. It moves
    // with feed() alone, without a call to next() in between.
    EXPECT_EQ(*decoder.deadline(), milliseconds(170));
}

TEST(KeyDecoder, ReportsTheBytesOfEachKeyAndWhatItDropped) {
    KeyDecoder decoder;
    // A sequence with an unknown number, then Ctrl+Up, in one read. A single next() must pass over
    // the first and return the second, so a caller does not mistake dropped input for the end of
    // the keys.
    decoder.feed("\x1b[99~\x1b[1;5A", milliseconds(0));
    auto key = decoder.next(milliseconds(0));
    ASSERT_TRUE(key);
    // The bytes of the returned key alone, without those dropped before it. The dropped ones are
    // reported separately, and once: the second takeDropped() finds none.
    EXPECT_EQ(decoder.lastBytes(), "\x1b[1;5A");
    EXPECT_EQ(decoder.takeDropped(), std::vector<std::string>{"\x1b[99~"});
    EXPECT_TRUE(decoder.takeDropped().empty());
}

TEST(KeyDecoder, Latin1TerminalsSendOneByteCharacters) {
    // False turns off the reading of UTF-8, where e9 would begin a character of three bytes and a3
    // could not stand alone.
    KeyDecoder decoder(false);
    // In Latin-1 e9 is e acute and a3 the pound sign. They must become 82 and 9c of code page 437,
    // the same texts as in the UTF-8 rows above, with each byte giving a key at once.
    decoder.feed("\xe9\xa3", milliseconds(0));
    EXPECT_EQ(decoder.next(milliseconds(0)), chr("\x82", 0));
    EXPECT_EQ(decoder.next(milliseconds(0)), chr("\x9c", 0));
}

// The wording is checked to the letter: a modifier goes in front with a plus, "(grey)" goes
// behind, and a plain character stands in quotes. The failure messages of the other tests use
// these names too, by way of describe().
TEST(KeyDecoder, NamesKeysForTheKeyDump) {
    EXPECT_EQ(keyName(ext(141, 72, C)), "Ctrl+Up");
    EXPECT_EQ(keyName(ext(82, 82, G)), "Insert (grey)");
    EXPECT_EQ(keyName(ext(86, 61, S)), "Shift+F3");
    EXPECT_EQ(keyName(ext(30, 30, A)), "Alt+A");
    EXPECT_EQ(keyName(chr("\x03", 46, C)), "Ctrl+C");
    EXPECT_EQ(keyName(chr("q", 16)), "'q'");
    EXPECT_EQ(keyName(kEsc), "Esc");
}

// Whatever arrives, in whatever pieces, the decoder ends up holding nothing
// once the timeout has passed, and every key is one character or character 0
// and a code.
TEST(KeyDecoder, ArbitraryBytesInArbitraryPieces) {
    // A fixed seed, and the generator's sequence is laid down by the C++ standard, so a failing
    // round fails again under the same number.
    std::mt19937 random(437);
    // Bytes that often make up sequences, or nearly do, along with the first bytes of UTF-8
    // characters that may stay unfinished. Evenly spread random bytes would seldom get past the
    // Esc. There is no '<' in it, so no mouse report can arise; the check below knows just the
    // shapes of typed keys.
    const std::string alphabet = "\x1b[O;0123456789~^$@ABCDHFPQRSZabcd\r\x7f\xc3\xa9\xe2\x96";
    for (int round = 0; round < 2000; ++round) {
        KeyDecoder decoder;
        int time = 0;
        int pieces = 1 + static_cast<int>(random() % 6);
        for (int piece = 0; piece < pieces; ++piece) {
            std::string bytes;
            // From 0 to 7 bytes. A piece of none only lets time pass, like an empty Arrival.
            int length = static_cast<int>(random() % 8);
            for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
            // A gap of 0 to 69 ms, so that some pieces come within the 50 ms timeout and others
            // after it, when the bytes held have to be given up first. Time never runs backwards.
            time += static_cast<int>(random() % 70);
            decoder.feed(bytes, milliseconds(time));
            while (auto key = decoder.next(milliseconds(time))) {
                // The three shapes a key may have: one character; a zero and a code; or, for a
                // character the code page lacks, no text but its UTF-8 bytes. A key with neither
                // text nor bytes would tell the caller nothing, and fails.
                bool single = key->text.size() == 1;
                bool extended = key->text.size() == 2 && key->text[0] == '\0';
                bool beyondTheCodePage = key->text.empty() && !key->utf8.empty();
                ASSERT_TRUE(single || extended || beyondTheCodePage) << round;
            }
        }
        // A second after the last piece whatever still waits is past its timeout. The keys that
        // come out are thrown away, as the loop is there to empty the decoder; the check after it
        // is that no deadline is left. A deadline that never went away would keep waking a caller
        // that sleeps until then.
        while (decoder.next(milliseconds(time + 1000))) {
        }
        ASSERT_FALSE(decoder.deadline()) << round;
    }
}

}  // namespace
}  // namespace korv::console

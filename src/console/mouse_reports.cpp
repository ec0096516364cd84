// Mouse reports: xterm's SGR reports, and the pairing of presses into
// double clicks.
#include <charconv>
#include <string_view>

#include "console/decoder_parts.h"

namespace korv::console::decoding {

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

void DoubleClicks::note(MouseReport& report, DecoderTime when) {
    bool leftPress = report.action == MouseReport::Action::Press && report.button == 0;
    if (!leftPress) {
        if (report.action != MouseReport::Action::Release) lastPress_.reset();
        return;
    }
    report.doubleClick = lastPress_ && lastPress_->row == report.row && lastPress_->column == report.column &&
                         when - lastPressTime_ <= kDoubleClick;
    if (report.doubleClick) {
        lastPress_.reset();
    } else {
        lastPress_ = report;
        lastPressTime_ = when;
    }
}

}  // namespace korv::console::decoding

// Random bytes, split into reads at random times: every key that comes out
// has the system's form (a mouse report: a cell on the screen's grid, a
// known button, a double click only for a left press), and once the time
// has passed every deadline the decoder holds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/key_decoder.h"
#include "console/utf8.h"

using korv::console::DecoderTime;
using korv::console::KeyDecoder;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void drain(KeyDecoder& decoder, DecoderTime now) {
    while (auto key = decoder.next(now)) {
        const std::string& text = key->text;
        if (key->mouse) {
            const auto& mouse = *key->mouse;
            using Action = korv::console::MouseReport::Action;
            check(text.empty() && mouse.row >= 1 && mouse.column >= 1);
            check(mouse.button >= 0 && mouse.button <= 2);
            check(!mouse.doubleClick || (mouse.action == Action::Press && mouse.button == 0));
            continue;
        }
        check(text.size() == 1 || (text.size() == 2 && text[0] == '\0') || (text.empty() && !key->utf8.empty()));
        check(key->utf8.empty() || korv::console::isValidUtf8(key->utf8));
    }
    // An answer of the terminal is a whole sequence, and a cursor shape one
    // that DECSCUSR can set again.
    for (const auto& answer : decoder.takeAnswers()) {
        check(answer.bytes.size() >= 2 && answer.bytes[0] == '\x1b');
        if (answer.kind == korv::console::TerminalAnswer::Kind::CursorShape)
            check(answer.value >= -1 && answer.value <= 6);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KeyDecoder decoder(size > 0 && (data[0] & 1));
    DecoderTime now{0};
    std::size_t i = size > 0 ? 1 : 0;
    while (i < size) {
        // One byte chooses the length of the next read and the time before it.
        std::size_t length = 1 + data[i] % 8;
        now += std::chrono::milliseconds(data[i] >> 3);
        ++i;
        std::string_view chunk(reinterpret_cast<const char*>(data + i), std::min(length, size - i));
        i += chunk.size();
        decoder.feed(chunk, now);
        drain(decoder, now);
    }
    now += std::chrono::seconds(1);
    drain(decoder, now);
    check(!decoder.deadline());
    return 0;
}

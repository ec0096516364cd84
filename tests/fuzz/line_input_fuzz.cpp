// Typed bytes, each one key, then Enter: the line input gives an answer that
// begins with no blank or tab and ends with no space unless it was quoted,
// holds no comma unless quoted (and none at all for an answer kept in a
// file), and leaves the cursor on the screen. The same bytes from a UTF-8
// terminal, into text of UTF-8: the answer is UTF-8 of at most 255
// characters, and the echo leaves no half of a wide character alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/key_decoder.h"
#include "console/utf8.h"
#include "support/scripted_devices.h"

using namespace korv::testing;

namespace {

void checkUtf8Input(const std::string& typed) {
    Rig rig;
    rig.terminal.utf8 = true;
    rig.console.setTextUtf8(true);
    korv::console::KeyDecoder decoder(true);
    decoder.feed(typed + "\r", std::chrono::milliseconds(0));
    while (auto key = decoder.next(std::chrono::seconds(1))) rig.terminal.press(*key);
    rig.console.moveCursor(24, 70);
    std::string answer;
    try {
        answer = rig.console.readLine("Title");
    } catch (const ScriptExhausted&) {
        return;
    }
    if (!korv::console::isValidUtf8(answer)) std::abort();
    std::size_t characters = 0;
    for (unsigned char c : answer) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    if (characters > 255) std::abort();
    const auto& screen = rig.console.screen();
    for (int row = 1; row <= korv::console::kRows; ++row)
        for (int column = 1; column <= korv::console::kColumns; ++column)
            if (screen.at(row, column).character == korv::console::Cell::kRightHalf) {
                const auto& left = screen.at(row, column - (column > 1 ? 1 : 0));
                if (column == 1 || left.character == 0 || left.character == korv::console::Cell::kRightHalf)
                    std::abort();
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string typed(reinterpret_cast<const char*>(data), size);
    checkUtf8Input(typed);
    {
        Rig rig;
        rig.terminal.type(typed + "\r");
        try {
            if (rig.console.readLine("Title", korv::console::AnswerRule::NoComma).find(',') != std::string::npos)
                std::abort();
        } catch (const ScriptExhausted&) {
        }
    }
    Rig rig;
    rig.terminal.type(typed + "\r");
    rig.console.moveCursor(20, 1);
    std::string answer;
    try {
        answer = rig.console.readLine("Next Command");
    } catch (const ScriptExhausted&) {
        return 0;  // every line typed was refused
    }
    const auto& screen = rig.console.screen();
    if (screen.cursorRow < 1 || screen.cursorRow > korv::console::kRows || screen.cursorColumn != 1) std::abort();
    if (answer.size() > 255) std::abort();
    bool quoted = typed.find('"') != std::string::npos;
    if (!quoted && !answer.empty()) {
        if (answer.front() == ' ' || answer.front() == '\t' || answer.back() == ' ') std::abort();
        if (answer.find(',') != std::string::npos) std::abort();
    }
    return 0;
}

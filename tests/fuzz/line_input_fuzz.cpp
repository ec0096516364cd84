// Typed bytes, each one key, then Enter: the line input gives an answer that
// begins with no blank or tab and ends with no space unless it was quoted,
// holds no comma unless quoted (and none at all for an answer kept in a
// file), and leaves the cursor on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/scripted_devices.h"

using namespace korv::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string typed(reinterpret_cast<const char*>(data), size);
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

#include "state/flow.h"

#include <utility>

namespace korv {

void restartProgram(console::Console& console, TypedAhead typedAhead, int resumeEntry, std::string resumeTitle) {
    // No handler runs on the way: a press waiting now is forgotten when the
    // new run switches the traps off.
    console::Console::TrapHold hold(console, console::HoldStart::WithoutGap);
    console.closeAllFiles();
    throw RestartRequest{typedAhead, resumeEntry, std::move(resumeTitle)};
}

}  // namespace korv

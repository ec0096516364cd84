#include "state/flow.h"

namespace korv {

void restartProgram(console::Console& console, SystemState& state) {
    // No handler runs on the way: a press waiting now is forgotten when the
    // new run switches the traps off.
    console::Console::TrapHold hold(console, console::HoldStart::WithoutGap);
    console.closeAllFiles();
    bool reachedMainLoop = state.reachedMainLoop;
    state = SystemState{};
    throw RestartRequest{reachedMainLoop};
}

}  // namespace korv

#include "state/flow.h"

namespace korv {

void restartProgram(console::Console& console, SystemState& state) {
    console.closeAllFiles();
    bool reachedMainLoop = state.reachedMainLoop;
    state = SystemState{};
    throw RestartRequest{reachedMainLoop};
}

}  // namespace korv

// Search and launch: placeholder until they are built.
#include "launch/launch.h"

#include "control/control.h"

namespace korv {

LoopContinuation quickSearch(console::Console&, SystemState&, std::string) { return LoopContinuation::PollAgain; }
void launchSelectedEntry(console::Console&, SystemState&) { throw ProcessEnd{0}; }
void exitToCommandLine(console::Console&, SystemState&) { throw ProcessEnd{0}; }
void toneSweep(console::Console&) {}

}  // namespace korv

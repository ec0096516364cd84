#include "screens/screens.h"

#include "state/flow.h"

namespace korv {

// The help screen is not built yet: F1 restarts the menu, as the help
// screen does once a key ends it.
void showHelp(console::Console& console, SystemState& state) { restartProgram(console, state); }

// The blanker is not built yet: the main loop goes straight on to its wait
// for a key.
void showBlanker(console::Console&, SystemState&) {}

}  // namespace korv

#include "editing/editing.h"

#include "state/flow.h"

namespace korv {

// The insert and delete dialogs are not built yet: their keys restart the
// menu unchanged, as a declined dialog does.
void insertEntry(console::Console& console, SystemState& state) { restartProgram(console, state); }
void deleteEntry(console::Console& console, SystemState& state) { restartProgram(console, state); }

}  // namespace korv

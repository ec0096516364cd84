// Menu editing: the insert and delete dialogs.
#pragma once

#include "console/console.h"
#include "state/state.h"

namespace korv {

// The handler of both Insert keys: asks, then takes a title and up to nine
// command lines in a framed dialog and puts the new entry in front of the
// highlighted one; with 60 entries it only writes the menu back. Ends in a
// restart on every path.
[[noreturn]] void insertEntry(console::Console& console, SystemState& state);
// The handler of both Delete keys: asks, then removes the highlighted entry.
// Ends in a restart on every path.
[[noreturn]] void deleteEntry(console::Console& console, SystemState& state);

}  // namespace korv

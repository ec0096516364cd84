// Menu editing: the insert and delete dialogs.
#pragma once

#include "console/console.h"
#include "state/state.h"

namespace korv {

[[noreturn]] void insertEntry(console::Console& console, SystemState& state);
[[noreturn]] void deleteEntry(console::Console& console, SystemState& state);

}  // namespace korv

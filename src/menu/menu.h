// Menu data: the menu table and the menu file.
#pragma once

#include <string>

#include "console/console.h"
#include "control/state.h"

namespace korv {

void loadMenuFile(console::Console& console, SystemState& state);
void splitMenuLine(const std::string& line, MenuEntry& row);

}  // namespace korv

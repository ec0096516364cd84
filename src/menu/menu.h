// Menu data: the menu table and the menu file.
#pragma once

#include <string>

#include "console/console.h"
#include "menu/menu_table.h"

namespace korv {

// Reads menu.dat into the menu table and sets entryCount. A missing file is
// created empty; an existing one is only read. Every row is emptied first,
// so nothing of an earlier load survives. Lines after the 60th are not
// entries: they are kept, unchanged, in linesBeyondTable.
void loadMenuFile(console::Console& console, Menu& menu);

// Cuts one line of the menu file into the fields of `row` at its commas.
// The search for a field's closing comma starts one character into the
// field, so a comma that opens a field belongs to it. Fields after the last
// one the line supplies are left as they are; text after a tenth comma is
// dropped.
void splitMenuLine(const std::string& line, MenuEntry& row);

}  // namespace korv

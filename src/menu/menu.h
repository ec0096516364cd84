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

// Writes the menu back to menu.dat: each row up to the last with a title,
// the title as held and a comma and the text of each non-empty command
// field, a row without a title as an empty line (so the entries after it
// stay), then the lines kept after the 60th, unchanged; every line ends in
// CR LF, and nothing follows the last. The file is replaced whole, its
// version before kept as menu.dat~; if another program has changed menu.dat
// since it was loaded, nothing is written and the change stays. Trapped
// keys are held while it writes, so no handler runs in the middle of it. A
// failure leaves menu.dat as it was.
void writeMenuFile(console::Console& console, const Menu& menu);

// Cuts one line of the menu file into the fields of `row` at its commas.
// The search for a field's closing comma starts one character into the
// field, so a comma that opens a field belongs to it. Fields after the last
// one the line supplies are left as they are; text after a tenth comma is
// dropped.
void splitMenuLine(const std::string& line, MenuEntry& row);

}  // namespace korv

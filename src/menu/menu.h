// Menu data: the menu table and the menu file.
#pragma once

#include <string>

#include "console/console.h"
#include "menu/menu_table.h"

namespace korv {

// Reads menu.dat into the menu table and sets entryCount. A missing file is
// created empty; an existing one is only read. Every row is emptied first,
// so nothing of an earlier load survives. Each entry keeps its line's bytes;
// lines after the 60th are not entries: they are kept, byte for byte, in
// linesBeyondTable.
void loadMenuFile(console::Console& console, Menu& menu);

// Writes the menu back to menu.dat, row by row up to the last row that was
// read from the file or has a title: a row read from the file as the bytes
// it was read from, a row the program made as its title and a comma and the
// text of each non-empty command field, ended as the file's lines are (a
// row without either, as an empty line); then the lines kept after the
// 60th. So an edit changes only the lines it inserts or deletes. The file is
// replaced whole, its version before kept as menu.dat~; if another program
// has changed menu.dat since it was loaded, nothing is written and the
// change stays. Trapped keys are held while it writes, so no handler runs in
// the middle of it. A failure leaves menu.dat as it was.
void writeMenuFile(console::Console& console, const Menu& menu);

// Cuts one line of the menu file into the fields of `row` at its commas.
// The search for a field's closing comma starts one character into the
// field, so a comma that opens a field belongs to it. Fields after the last
// one the line supplies are left as they are; text after a tenth comma is
// dropped.
void splitMenuLine(const std::string& line, MenuEntry& row);

}  // namespace korv

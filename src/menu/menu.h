// Menu data: the menu table and the menu file.
#pragma once

#include <optional>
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

// An edit as the dialogs make it, kept beside the table they change, so
// that it can be made again on menu.dat as it is on disk.
struct MenuEdit {
    enum class Kind { Insert, Delete } kind = Kind::Insert;
    // The entry that was highlighted: its number, and the bytes of its line
    // as loaded (none where it has no line).
    int place = 1;
    std::optional<std::string> placeLine;
    // Insert: the new entry, put before the highlighted one.
    MenuEntry entry;
};

// Why the commands of menu.dat are not to be run (console::Console::
// whyNotTrusted): a menu every user may change, or another user's menu run
// by the superuser; nothing when they may be.
std::optional<std::string> whyNotToRunMenu(const console::Console& console);
// Why this user cannot change menu.dat (a shared menu they may only read),
// as a short reason; nothing when they can.
std::optional<std::string> whyMenuCannotChange(const console::Console& console);
// Whether menu.dat on disk holds other bytes than `menu` was loaded from:
// another window, an editor or a second menu changed it. A menu.dat that is
// not there now (removed, or between an editor's removal and its new file)
// is no change: the menu keeps what it shows. menuFileChanged asks the
// watch first and reads the file only when it says so, as often as the
// idle menu wakes; menuFileDiffers reads it every time.
bool menuFileChanged(console::Console& console, const Menu& menu);
bool menuFileDiffers(const console::Console& console, const Menu& menu);

// Writes the menu back to menu.dat, row by row up to the last row that was
// read from the file or has a title: a row read from the file as the bytes
// it was read from, a row the program made as its title and a comma and the
// text of each non-empty command field, ended as the file's lines are (a
// row without either, as an empty line); then the lines kept after the
// 60th. So an edit changes only the lines it inserts or deletes.
//
// Only the file that was loaded is written (console::isSameFile). Where
// another program (another menu on the same file, say) has changed it since
// it was loaded, `edit` is made on the file as it is now instead: the
// insert goes before the line of the highlighted entry, found by its bytes
// (where it is gone, at the same place, or last); the delete removes that
// line (where it is gone, nothing). No edit leaves that file as it is; an
// insert into a file that holds 60 entries by now leaves it as it is too,
// and fails with the cause, so the user learns that the entry did not fit.
// A lock keeps two menus from doing this at the same time. The version
// before is kept as menu.dat~ where it can be. It takes a console whose
// traps are held, so that no handler runs in the middle of it. A failure
// leaves menu.dat as it was. Returns the entry the edit's place is in the
// file written: the new entry, the one after the entry removed (or the
// last), the place itself where the file stays as it is; 0 without an edit.
int writeMenuFile(console::HeldConsole& held, const Menu& menu, const std::optional<MenuEdit>& edit = std::nullopt);

// Cuts one line of the menu file into the fields of `row` at its commas.
// The search for a field's closing comma starts one character into the
// field, so a comma that opens a field belongs to it. Fields after the last
// one the line supplies are left as they are; text after a tenth comma is
// dropped.
void splitMenuLine(const std::string& line, MenuEntry& row);

}  // namespace korv

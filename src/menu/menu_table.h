// The menu in memory: the table of entries and what the loader learned of
// menu.dat. The loader fills it; the writer reads it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/console.h"

namespace korv {

inline constexpr int kMaxEntries = 60;
inline constexpr int kMaxFields = 10;
inline constexpr int kTitleWidth = 12;

// Fields 1..10 of one entry: field 1 the title, 2..10 its command lines.
// Field 0 is never used.
using MenuEntry = std::array<std::string, kMaxFields + 1>;

// Rows 1..60 are entries 1..60; row 0 is never used.
struct MenuTable {
    std::array<MenuEntry, kMaxEntries + 1> rows{};

    std::string& field(int row, int field) { return rows.at(row).at(field); }
    const std::string& field(int row, int field) const { return rows.at(row).at(field); }
    std::string& title(int row) { return field(row, 1); }
    const std::string& title(int row) const { return field(row, 1); }
};

struct Menu {
    MenuTable table;
    // Lines loaded at the start of the run, at most 60.
    int entryCount = 0;
    // Lines of menu.dat after the 60th, kept unchanged for the writer.
    std::vector<std::string> linesBeyondTable;
    // menu.dat as it was read, so that a rewrite can tell whether another
    // program has changed it since.
    console::FileSnapshot loadedFile;
};

}  // namespace korv

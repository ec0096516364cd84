// The menu in memory: the table of entries and what the loader learned of
// menu.dat. The loader fills it; the writer reads it.
//
// Every entry read from menu.dat keeps the bytes of its line (fileLine), and
// the writer writes those bytes back unchanged, so an edit changes only the
// lines it inserts or deletes. To find an entry's line in menu.dat as it is
// on disk now, cut the file with console::takeTextLine and compare each
// line's bytes with the entry's fileLine.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace korv {

inline constexpr int kMaxEntries = 60;
inline constexpr int kMaxFields = 10;
inline constexpr int kTitleWidth = 12;

// One entry: fields 1..10, field 1 the title and 2..10 its command lines
// (field 0 is never used), and the line of menu.dat it was read from.
struct MenuEntry {
    std::array<std::string, kMaxFields + 1> fields{};
    // The line's bytes as they stand in menu.dat, its line end included (the
    // last line of a file may have none; code 0 stays in). None for an entry
    // the program made, such as an inserted one. The writer writes this line,
    // not the fields: what the program does to the fields in memory (the
    // grid fills a short title with blanks) never reaches the file.
    std::optional<std::string> fileLine;

    std::string& operator[](std::size_t field) { return fields[field]; }
    const std::string& operator[](std::size_t field) const { return fields[field]; }
    bool operator==(const MenuEntry&) const = default;
};

// Rows 1..60 are entries 1..60; row 0 is never used.
struct MenuTable {
    std::array<MenuEntry, kMaxEntries + 1> rows{};

    std::string& field(int row, int field) { return rows.at(row).fields.at(field); }
    const std::string& field(int row, int field) const { return rows.at(row).fields.at(field); }
    std::string& title(int row) { return field(row, 1); }
    const std::string& title(int row) const { return field(row, 1); }
};

inline constexpr char kDefaultLineEnd[] = "\r\n";

struct Menu {
    MenuTable table;
    // Lines loaded at the start of the run, at most 60.
    int entryCount = 0;
    // The lines of menu.dat after the 60th, byte for byte with their line
    // ends, kept for the writer.
    std::vector<std::string> linesBeyondTable;
    // The line end of a line the program adds: that of the file's first
    // line, so a file of LF lines stays one; CR LF for a file without one.
    std::string lineEnd = kDefaultLineEnd;
    // menu.dat as it was read, and which file it was, so that a rewrite
    // writes that file only and can tell whether another program has
    // changed it since.
    console::FileSnapshot loadedFile;
    console::FileIdentity loadedIdentity;
};

}  // namespace korv

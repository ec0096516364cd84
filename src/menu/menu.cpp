#include "menu/menu.h"

namespace korv {

namespace {

constexpr char kMenuFile[] = "menu.dat";
// The same file: names are matched ignoring case.
constexpr char kMenuFileForReading[] = "MENU.DAT";

// The line end that closes a line's bytes, empty for a last line without.
std::string lineEndOf(const std::string& bytes) {
    if (bytes.ends_with("\r\n")) return "\r\n";
    if (bytes.ends_with('\n') || bytes.ends_with('\r')) return bytes.substr(bytes.size() - 1);
    return {};
}

// A line the program made: the title, then a comma and each command field
// that is not empty.
std::string builtLine(const MenuEntry& entry) {
    std::string line = entry[1];
    if (!line.empty())
        for (int field = 2; field <= kMaxFields; ++field)
            if (!entry[field].empty()) line += "," + entry[field];
    return line;
}

}  // namespace

void loadMenuFile(console::Console& console, Menu& menu) {
    // Opening for appending would create a missing file, but it also fails on
    // a menu the user may read and not write, such as a shared one; so the
    // file is created only when it is not there.
    if (!console.fileExists(kMenuFile)) {
        console.openFile(kMenuFile, console::FileMode::Append);
        console.closeAllFiles();
    }
    console.openFile(kMenuFileForReading, console::FileMode::Read);
    menu.loadedFile = console.snapshotOfOpenFile();
    for (MenuEntry& row : menu.table.rows) row = MenuEntry{};
    menu.linesBeyondTable.clear();
    menu.lineEnd = kDefaultLineEnd;
    menu.entryCount = 0;
    bool first = true;
    while (!console.atEndOfFile()) {
        console::TextLine line = console.readTextLine();
        if (first) {
            first = false;
            if (std::string end = lineEndOf(line.bytes); !end.empty()) menu.lineEnd = end;
        }
        if (menu.entryCount < kMaxEntries) {
            MenuEntry& row = menu.table.rows[++menu.entryCount];
            splitMenuLine(line.text, row);
            row.fileLine = std::move(line.bytes);
        } else {
            menu.linesBeyondTable.push_back(std::move(line.bytes));
        }
    }
    console.closeAllFiles();
}

void writeMenuFile(console::Console& console, const Menu& menu) {
    console::Console::TrapHold hold(console, console::HoldStart::WithoutGap);
    int lastRow = 0;
    for (int row = 1; row <= kMaxEntries; ++row)
        if (menu.table.rows[row].fileLine || !menu.table.title(row).empty()) lastRow = row;
    console.openFile(kMenuFile, console::FileMode::Write,
                     console::ReplaceOptions{.unchangedSince = menu.loadedFile, .keepBackup = true});
    for (int row = 1; row <= lastRow; ++row) {
        const MenuEntry& entry = menu.table.rows[row];
        console.writeFileBytes(entry.fileLine ? *entry.fileLine : builtLine(entry) + menu.lineEnd);
    }
    for (const std::string& line : menu.linesBeyondTable) console.writeFileBytes(line);
    console.closeAllFiles();
}

void splitMenuLine(const std::string& line, MenuEntry& row) {
    // Positions are 0-based here; `start` is where the field begins.
    std::size_t start = 0;
    for (int field = 1; field <= kMaxFields; ++field) {
        std::size_t comma = start + 1 <= line.size() ? line.find(',', start + 1) : std::string::npos;
        if (comma == std::string::npos) {
            row[field] = start < line.size() ? line.substr(start) : std::string();
            return;
        }
        row[field] = line.substr(start, comma - start);
        start = comma + 1;
    }
}

}  // namespace korv

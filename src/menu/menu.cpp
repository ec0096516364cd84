#include "menu/menu.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/utf8.h"

namespace korv {

namespace {

constexpr char kMenuFile[] = "menu.dat";
// The same file: names are matched ignoring case.
constexpr char kMenuFileForReading[] = "MENU.DAT";

using console::lineEndOf;

// A line the program made: the title, then a comma and each command field
// that is not empty.
std::string builtLine(const MenuEntry& entry) {
    std::string line = entry[1];
    if (!line.empty())
        for (int field = 2; field <= kMaxFields; ++field)
            if (!entry[field].empty()) line += "," + entry[field];
    return line;
}

std::string_view withoutLineEnd(std::string_view bytes) { return bytes.substr(0, bytes.size() - lineEndOf(bytes).size()); }

// The lines of `bytes` (menu.dat as it is now) with `edit` made on them, or
// nothing when the edit leaves them as they are; and the entry the edit's
// place now is (the new entry, or the one after the entry removed).
struct EditedLines {
    enum class Result {
        Edited,
        EntryGone,  // a delete whose line is no longer there as it was read
        MenuFull,   // an insert into a file that holds 60 entries by now
    } result = Result::Edited;
    std::vector<std::string> lines;
    int entry = 0;
};

// The entry at line index `at` of `lines`, or the last entry where there is
// no line there.
int entryAt(const std::vector<std::string>& lines, std::size_t at) {
    std::size_t entries = std::min(lines.size(), static_cast<std::size_t>(kMaxEntries));
    return static_cast<int>(std::min(at + 1, entries));
}

// `rank`: how many lines equal to the highlighted entry's stood before it
// in the file as loaded; `loadedEnd`: that file's line end.
EditedLines editedLines(const std::string& bytes, const MenuEdit& edit, int rank, const std::string& loadedEnd) {
    using Result = EditedLines::Result;
    // The text as the loader read it.
    std::string_view data = console::textOfFile(bytes);
    std::vector<std::string> lines;
    for (std::size_t position = 0; position < data.size();) lines.push_back(console::takeTextLine(data, position).bytes);
    // The highlighted entry's line: among the lines with its bytes, the one
    // at its rank among its equals, as it was loaded; where there are fewer
    // of them now, the one nearest its place.
    const std::size_t wanted = static_cast<std::size_t>(edit.place > 1 ? edit.place - 1 : 0);
    std::vector<std::size_t> equals;
    if (edit.placeLine)
        for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(kMaxEntries); ++i)
            if (withoutLineEnd(lines[i]) == withoutLineEnd(*edit.placeLine)) equals.push_back(i);
    std::optional<std::size_t> found;
    if (rank >= 0 && static_cast<std::size_t>(rank) < equals.size()) {
        found = equals[static_cast<std::size_t>(rank)];
    } else {
        auto distance = [wanted](std::size_t i) { return i > wanted ? i - wanted : wanted - i; };
        for (std::size_t i : equals)
            if (!found || distance(i) < distance(*found)) found = i;
    }
    if (edit.kind == MenuEdit::Kind::Delete) {
        if (!found) return EditedLines{Result::EntryGone, {}, 0};
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*found));
        int entry = entryAt(lines, *found);
        return EditedLines{Result::Edited, std::move(lines), entry};
    }
    std::size_t entries = std::min(lines.size(), static_cast<std::size_t>(kMaxEntries));
    if (entries >= static_cast<std::size_t>(kMaxEntries)) return EditedLines{Result::MenuFull, {}, 0};
    std::size_t at = found ? *found : std::min(wanted, entries);
    // Ended as the file's lines are: its first line's end, or the file's as
    // it was loaded where the first line has none.
    std::string end = lines.empty() ? std::string() : std::string(lineEndOf(lines.front()));
    if (end.empty()) end = loadedEnd.empty() ? std::string(kDefaultLineEnd) : loadedEnd;
    // A last line without its line end gets one before a line after it.
    if (at == lines.size() && !lines.empty() && lineEndOf(lines.back()).empty()) lines.back() += end;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), builtLine(edit.entry) + end);
    int entry = entryAt(lines, at);
    return EditedLines{Result::Edited, std::move(lines), entry};
}

}  // namespace

std::optional<std::string> whyNotToRunMenu(const console::Console& console) {
    return console.whyNotTrusted(kMenuFileForReading);
}

std::optional<std::string> whyMenuCannotChange(const console::Console& console) {
    return console.whyNotWritable(kMenuFileForReading);
}

bool menuFileDiffers(const console::Console& console, const Menu& menu) {
    const console::FileSnapshot now = console.fileOnDisk(kMenuFileForReading);
    return now.exists && now.bytes != menu.loadedFile.bytes;
}

bool menuFileChanged(console::Console& console, const Menu& menu) {
    if (!console.watchedFileChanged()) return false;
    if (menuFileDiffers(console, menu)) return true;
    // Written again as it was (or not there): watched afresh while it
    // stands, so that the next wake-ups read nothing.
    if (console.fileExists(kMenuFileForReading)) console.watchFile(kMenuFileForReading);
    return false;
}

void loadMenuFile(console::Console& console, Menu& menu) {
    // Opening for appending would create a missing file, but it also fails on
    // a menu the user may read and not write, such as a shared one; so the
    // file is created only when it is not there.
    if (!console.fileExists(kMenuFile)) {
        console.openFile(kMenuFile, console::FileMode::Append);
        console.closeAllFiles();
    }
    // Watched from before it is read, so that no change after the read is
    // missed.
    console.watchFile(kMenuFileForReading);
    console.openFile(kMenuFileForReading, console::FileMode::Read);
    menu.loadedFile = console.snapshotOfOpenFile();
    menu.loadedIdentity = console.identityOfOpenFile();
    // A file that is not UTF-8 throughout was written in the code page.
    // The console's text mode is the one place this is kept.
    console.setTextUtf8(console::isValidUtf8(menu.loadedFile.bytes));
    for (MenuEntry& row : menu.table.rows) row = MenuEntry{};
    menu.linesBeyondTable.clear();
    menu.lineEnd = kDefaultLineEnd;
    menu.entryCount = 0;
    bool first = true;
    while (!console.atEndOfFile()) {
        console::TextLine line = console.readTextLine();
        if (first) {
            first = false;
            if (std::string_view end = lineEndOf(line.bytes); !end.empty()) menu.lineEnd = end;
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

int writeMenuFile(console::HeldConsole& held, const Menu& menu, const std::optional<MenuEdit>& edit) {
    console::Console& console = held.console();
    // A menu.dat removed since it was read (from another window, say) is
    // written anew from what the menu shows, with the edit made.
    const bool removed = menu.loadedIdentity.known && !console.fileExists(kMenuFile);
    console::ReplaceOptions options{.sameFileAs = {}, .keepBackup = true};
    if (menu.loadedIdentity.known && !removed) options.sameFileAs = menu.loadedIdentity;
    console.openFile(kMenuFile, console::FileMode::Write, options);
    const console::FileSnapshot& now = removed ? menu.loadedFile : console.snapshotOfOpenFile();
    // What follows a code 26 is no text of the menu's, and goes back as it
    // stands.
    const std::string afterText = now.bytes.substr(console::textOfFile(now.bytes).size());
    if (now != menu.loadedFile) {
        if (!edit) {
            console.dropFile();
            return 0;
        }
        // Equal lines before the highlighted entry, in the file as loaded
        // (the rows before its place are as they were loaded).
        int rank = 0;
        if (edit->placeLine)
            for (int row = 1; row < edit->place && row <= kMaxEntries; ++row)
                if (const auto& line = menu.table.rows[row].fileLine;
                    line && withoutLineEnd(*line) == withoutLineEnd(*edit->placeLine))
                    ++rank;
        const EditedLines edited = editedLines(now.bytes, *edit, rank, menu.lineEnd);
        // An edit that cannot be made is said, not dropped unseen.
        if (edited.result != EditedLines::Result::Edited) {
            console.dropFile();
            throw console::RuntimeFailure(console::FailureCause::WriteFile, "writeMenuFile", kMenuFile,
                                          edited.result == EditedLines::Result::MenuFull
                                              ? "another program filled it with 60 entries since it was read"
                                              : "another program changed or removed the entry since it was "
                                                "read, so nothing was deleted");
        }
        for (const std::string& line : edited.lines) console.writeFileBytes(line);
        console.writeFileBytes(afterText);
        console.closeAllFiles();
        return edited.entry;
    }
    int lastRow = 0;
    for (int row = 1; row <= kMaxEntries; ++row)
        if (menu.table.rows[row].fileLine || !menu.table.title(row).empty()) lastRow = row;
    for (int row = 1; row <= lastRow; ++row) {
        const MenuEntry& entry = menu.table.rows[row];
        console.writeFileBytes(entry.fileLine ? *entry.fileLine : builtLine(entry) + menu.lineEnd);
    }
    for (const std::string& line : menu.linesBeyondTable) console.writeFileBytes(line);
    console.writeFileBytes(afterText);
    console.closeAllFiles();
    return edit ? std::min(edit->place, lastRow) : 0;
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

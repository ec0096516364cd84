// The program's state: one value, owned by the run loop and passed to every
// operation. A restart replaces it whole; a recovery keeps it as it is.
#pragma once

#include <array>
#include <string>
#include <vector>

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

// What the main loop does after a quick search.
enum class LoopContinuation { PollAgain, ResetLoop, HomeToFirst };

struct SystemState {
    MenuTable menuTable;
    int entryCount = 0;
    // Lines of menu.dat after the 60th, kept unchanged for the writer.
    std::vector<std::string> linesBeyondTable;

    int selectedIndex = 0;
    int selectedRow = 0;
    int selectedColumn = 0;
    int columnWrap = 0;

    int highlightFg = 0;
    int highlightBg = 0;

    std::string keyText;
    std::string searchText;
    long idleCount = 0;

    bool failureHandlerInstalled = false;
    // Set as the start-up hands over to the main loop; tells the run loop
    // that failures since the last one are no longer in a row.
    bool reachedMainLoop = false;
};

}  // namespace korv

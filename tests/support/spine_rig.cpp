#include "support/design.h"
#include "support/spine_rig.h"

#include <cstdio>

namespace korv::testing {

void HookedSpeaker::play(double frequency, double ticks) {
    RecordingSpeaker::play(frequency, ticks);
    if (onPlay) onPlay(tones.back());
}

// Enough idle passes for the idle limit of the main loop and the pauses
// after it, and still a bound on a run that no hook ends.
SpineRig::SpineRig() { terminal.idleLimit = 2'000'000; }

void SpineRig::writeMenu(std::initializer_list<std::string> lines) const {
    writeMenu(std::vector<std::string>(lines));
}

void SpineRig::writeMenu(const std::vector<std::string>& lines) const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    dir.write("menu.dat", bytes);
}

std::vector<std::string> numberedEntries(int count) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
        char line[48];
        std::snprintf(line, sizeof line, "Entry %02d,echo %d", n, n);
        lines.emplace_back(line);
    }
    return lines;
}


int highlightedEntry(const console::ScreenModel& screen) {
    int found = 0;
    for (int entry = 1; entry <= 60; ++entry) {
        const console::Cell& cell = screen.at(design::titleRow(entry), design::titleColumn(entry));
        if (cell.fg != 30 || cell.bg != 0 || (cell.glyph == ' ' && cell.character == 0)) continue;
        if (found != 0) return -1;
        found = entry;
    }
    return found;
}

bool isClick(const Tone& tone) { return tone == design::kClick; }
bool isMoveTone(const Tone& tone) { return tone == design::kMoveTone; }

}  // namespace korv::testing

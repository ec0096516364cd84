// The hand-off: Enter writes the highlighted entry's command lines into the
// hand-off batch file and Esc writes one that only clears the screen; either
// way the process then ends, and the session loop runs the file.
#include <optional>
#include <string>

#include "state/flow.h"
#include "launch/launch.h"
#include "menu/menu.h"
#include "screen/screen.h"

namespace korv {

namespace {

constexpr int kFirstCommandField = 2;
// The session loop reads the hand-off file as soon as the process ends, and
// the next start replaces it: it is put in place whole, without waiting for
// the disk.
const console::ReplaceOptions kHandOffFile{.sameFileAs = {}, .keepBackup = false, .durable = false};
constexpr double kParameterToneHz = 864;
constexpr int kEscFailureStatus = 1;

// The hand-off file `name` in the folder the session named, or in the
// menu's own folder (the drive prefix names it, as the design writes it).
std::string handOffFile(const SystemState& state, const std::string& name) {
    return state.handOffFolder.empty() ? name : state.handOffFolder + "/" + name;
}

bool isReturnMarker(const std::string& field) { return field == "X" || field == "x"; }

// `text` as one word for the session's shell: in single quotes, each quote
// inside written as '\''. Nothing in it is a command, a variable or a
// pattern.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// A title with a hyphen asks for text to append to the command line just
// before the first empty field or return marker (the title itself when the
// first command field is one). One prompt at most; only the table in memory
// changes. Esc on an empty answer runs nothing: the menu comes back on the
// entry. A restricted menu hands the text off as one quoted word (none when
// nothing was typed), so that what is typed there is never a command.
void askForParameters(console::Console& console, const SystemState& state, MenuEntry& entry, int entryNumber) {
    console.tone(kParameterToneHz, 1);
    console.setColour(kPlainFg, kPlainBg);
    console.moveCursor(1, 1);
    for (int field = kFirstCommandField; field <= kMaxFields; ++field) {
        if (!entry[field].empty() && !isReturnMarker(entry[field])) continue;
        console.writeMenuText(entry[field - 1]);
        std::optional<std::string> parameters = console.readAnswer("");
        if (!parameters) restartProgram(console, TypedAhead::Dropped, entryNumber);
        if (!state.restricted)
            entry[field - 1] += " " + *parameters;
        else if (!parameters->empty())
            entry[field - 1] += " " + shellWord(*parameters);
        return;
    }
}

void endWithClearedScreen(console::Console& console) {
    console.setColour(console::kLightGrey, console::kBlack);
    console.clearScreen();
}

}  // namespace

void toneSweep(console::Console& console) {
    for (double frequency = 300; frequency <= 600; frequency += 125) console.tone(frequency, 1);
}

void launchSelectedEntry(console::Console& console, SystemState& state) {
    // The entry is the one highlighted when Enter was read. A trapped arrow
    // served during the prompt moves the highlight, but the file must hold
    // the commands the user typed the parameters for.
    const int launched = state.selectedIndex;
    // A menu that others may change runs nothing: what it holds may not be
    // what its owner wrote.
    if (auto why = whyNotToRunMenu(console))
        throw console::RuntimeFailure(console::FailureCause::NotTrusted, "launchSelectedEntry", "menu.dat", *why);
    // Only what the file holds now is run: a menu.dat changed since it was
    // read is shown first, on the same entry, and Enter asks again.
    if (menuFileDiffers(console, state.menu))
        restartProgram(console, TypedAhead::Kept, launched, state.menu.table.title(launched));
    console.stopWatchingFile();
    MenuEntry& entry = state.menu.table.rows.at(launched);
    if (entry[1].find('-') != std::string::npos) askForParameters(console, state, entry, launched);

    console.openFile(state.handOffFolder.empty() ? "C:AUTOEXE.BAT" : handOffFile(state, "AUTOEXE.BAT"),
                     console::FileMode::Write, kHandOffFile);
    console.writeFileLine("CLS");
    for (int field = kFirstCommandField; field <= kMaxFields; ++field)
        if (!entry[field].empty()) console.writeFileLine(entry[field]);
    console.writeFileLine("echo Type X to Return to Main Menu");
    console.closeAllFiles();
    endWithClearedScreen(console);
    throw ProcessEnd{0, {}, launched};
}

// Esc is the user's way out, so it must not lead back into the menu: when
// its file cannot be written the process still ends, cleared, and the
// cause goes on the report with a status that tells the session loop not
// to run what may be there.
void exitToCommandLine(console::Console& console, const SystemState& state) {
    // The file's watch goes first: its teardown is done by the sweep's end.
    console.stopWatchingFile();
    toneSweep(console);
    try {
        console.openFile(handOffFile(state, "autoexe.bat"), console::FileMode::Write, kHandOffFile);
        console.writeFileLine("cls");
        console.writeFileLine("echo Type X to return to Main Menu");
        endWithClearedScreen(console);
        console.closeAllFiles();
    } catch (const console::RuntimeFailure& failure) {
        // No handler may take the run elsewhere now.
        console::Console::TrapHold hold(console, console::HoldStart::WithoutGap);
        console.closeAllFiles();
        endWithClearedScreen(console);
        throw ProcessEnd{kEscFailureStatus, "Korvalith ended without its hand-off file: " +
                                                console::failureSentence(failure) + "."};
    }
    throw ProcessEnd{0, {}};
}

}  // namespace korv

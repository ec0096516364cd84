// The insert and delete dialogs. Each asks on the menu screen, changes the
// menu table, has it written back to menu.dat and restarts, so the next run
// shows the file as written. Both run as trapped-key handlers, and every
// other trapped key stays live between their steps: a handler pressed during
// a dialog runs on top of it. That is why each takes the place it changes
// from selectedIndex at the moment the update begins.
#include "editing/editing.h"

#include <algorithm>
#include <optional>
#include <string>

#include "console/utf8.h"
#include "menu/menu.h"
#include "screen/screen.h"
#include "state/flow.h"

namespace korv {

namespace {

using console::kBlack;
using console::kBlink;
using console::kRed;
using console::kWhite;
using console::kYellow;
constexpr int kBlinkingYellow = kYellow + kBlink;

// An answer with a comma in it is asked for again, quoted or not: written
// into menu.dat, the comma would split it into two fields.
constexpr console::AnswerRule kAnswers = console::AnswerRule::NoComma;

// The question of both dialogs: the heading, the highlighted entry's title
// on a bar, and the <Y/N> question under it, from one column.
constexpr int kHeadingRow = 18;
constexpr int kTitleBarRow = 19;
constexpr int kQuestionRow = 20;
constexpr int kConfirmColumn = 27;
constexpr int kTitleBarLead = 10;  // blanks before the title, and after it
constexpr int kTitleBarTail = 7;
constexpr int kQuestionWidth = 29;
// The notice once the answers are in: its first line on the heading's row,
// the second on the next row (insert) or the one after (delete).
constexpr int kNoticeRow = kHeadingRow;
// The insert dialog's frame, over a black area one column and one row
// larger, and the prompts inside it: the title's on the first row, each
// command's one row lower than its field number says.
constexpr int kFrameLeft = 22, kFrameRight = 60, kFrameTop = 8, kFrameBottom = 22;
constexpr int kDialogColumn = 28;
constexpr int kTitlePromptRow = kFrameTop + 1;
constexpr int commandPromptRow(int field) { return kTitlePromptRow + field; }

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// The heading, the title of `place` (the entry highlighted when the key was
// pressed) on a white-on-red bar, and the question under it; true when the
// answer is Y. Esc on an empty answer is no.
//
// On a menu this user cannot change the question is not asked: the dialog
// says so and why, and waits for a key.
bool confirm(console::Console& console, const SystemState& state, int place, const char* heading) {
    console.setColour(kYellow, kBlack);
    console.moveCursor(kHeadingRow, kConfirmColumn);
    console.writeText(heading);
    console.moveCursor(kTitleBarRow, kConfirmColumn);
    console.setColour(kWhite, kRed);
    console.writeText(std::string(kTitleBarLead, ' '));
    console.writeMenuText(titlePlaces(console, state.menu.table.title(place)));
    console.writeText(std::string(kTitleBarTail, ' '));
    console.moveCursor(kQuestionRow, kConfirmColumn);
    console.setColour(kYellow, kBlack);
    console.writeText(std::string(kQuestionWidth, ' '));
    console.moveCursor(kQuestionRow, kConfirmColumn);
    std::optional<std::string> why;
    if (state.restricted)
        why = "this session is restricted";
    else
        why = whyMenuCannotChange(console);
    if (why) {
        console.writeText(" The menu cannot be changed:");
        console.moveCursor(kQuestionRow + 1, kConfirmColumn);
        console.writeText((" " + *why).substr(0, kQuestionWidth));
        console.moveCursor(kQuestionRow + 2, kConfirmColumn);
        console.readAnswer(" <Enter>", kAnswers);
        return false;
    }
    console.writeText(" <Y/N>");
    std::optional<std::string> answer = console.readAnswer("", kAnswers);
    return answer && upperCase(*answer) == "Y";
}

// The dialog ends with nothing written: the menu comes back on `place`, and
// what was typed for the dialog goes with it.
[[noreturn]] void leaveDialog(console::Console& console, int place) {
    restartProgram(console, TypedAhead::Dropped, place);
}

// An answer at a prompt of the dialog; Esc on an empty one leaves it.
std::string answerOrLeave(console::Console& console, int place, const std::string& prompt) {
    std::optional<std::string> answer = console.readAnswer(prompt, kAnswers);
    if (!answer) leaveDialog(console, place);
    return *answer;
}

enum class Dialog { Insert, Delete };

// The two blinking lines, once the last answer is in: from here the keys
// typed are dropped when the menu is back, after the restart or after the
// recovery from a rewrite that failed, which keeps the state. The delete
// dialog puts the second line one row lower, so that the title bar stays
// visible between them, and places the cursor before it sets the colours.
void updateNotice(console::Console& console, SystemState& state, Dialog dialog) {
    state.typedAhead = TypedAhead::Dropped;
    if (dialog == Dialog::Insert) console.setColour(kBlinkingYellow, kBlack);
    console.moveCursor(kNoticeRow, kDialogColumn, false);
    if (dialog == Dialog::Delete) console.setColour(kBlinkingYellow, kBlack);
    console.writeText("Updating your Menu.dat file");
    console.moveCursor(kNoticeRow + (dialog == Dialog::Insert ? 1 : 2), kDialogColumn, false);
    console.writeText("     One moment please   ");
}

// The menu file is written with no handler in between, and the run begins
// again on what it holds, on the entry where the edit went (`place` for the
// table written back as it is); keys typed for the dialog go with it.
[[noreturn]] void saveThenRestart(console::Console& console, const Menu& menu, const std::optional<MenuEdit>& edit,
                                  int place) {
    int resumeEntry = place;
    {
        console::Console::TrapHold hold(console, console::HoldStart::WithoutGap);
        if (int entry = writeMenuFile(hold.console(), menu, edit); entry != 0) resumeEntry = entry;
    }
    restartProgram(console, TypedAhead::Dropped, resumeEntry);
}


// While a dialog is up, help comes over it and gives it back; however the
// dialog ends, it is no longer up.
struct DialogUp {
    explicit DialogUp(SystemState& state) : state_(state) { state_.dialogOpen = true; }
    ~DialogUp() { state_.dialogOpen = false; }
    DialogUp(const DialogUp&) = delete;
    DialogUp& operator=(const DialogUp&) = delete;

private:
    SystemState& state_;
};

}  // namespace

// Both dialogs act on the entry their question named: a trapped arrow
// served between the prompts moves the highlight, not the edit.
void insertEntry(console::Console& console, SystemState& state) {
    DialogUp up(state);
    const int place = state.selectedIndex;
    if (!confirm(console, state, place, " Insert Menu Entry prior to: ")) leaveDialog(console, place);
    Menu& menu = state.menu;
    if (menu.entryCount < kMaxEntries) {
        // The frame, black on red, over a black area one column and one row
        // larger: its shadow on the right and below.
        for (int row = kFrameTop + 1; row <= kFrameBottom + 1; ++row) {
            console.moveCursor(row, kFrameLeft + 1);
            console.writeText(std::string(kFrameRight - kFrameLeft + 1, ' '));
        }
        console.setColour(kBlack, kRed);
        drawFramedBox(console, kFrameLeft, kFrameRight, kFrameTop, kFrameBottom);

        MenuEntry newEntry{};
        console.moveCursor(kTitlePromptRow, kDialogColumn);
        console.setColour(kWhite, kBlack);
        std::string title = upperCase(answerOrLeave(console, place, "Title"));
        if (console.textUtf8()) {
            // Twelve cells of it, never part of a character.
            title = console::utf8Prefix(title, kTitleWidth);
            title.append(static_cast<std::size_t>(kTitleWidth - console::utf8Columns(title)), ' ');
        } else {
            title.resize(kTitleWidth, ' ');
        }
        newEntry[1] = title;
        bool full = true;
        for (int field = 2; field <= kMaxFields; ++field) {
            console.moveCursor(commandPromptRow(field), kDialogColumn);
            newEntry[field] = answerOrLeave(console, place, "Next Command");
            if (!newEntry[field].empty()) continue;
            full = false;
            console.moveCursor(console.screen().cursorRow, kDialogColumn);
            console.writeLine("Do you want the program to");
            console.moveCursor(console.screen().cursorRow, kDialogColumn);
            console.writeLine("return to Korvalith after its ");
            // Enter alone takes the capital, yes; N is no; anything else is
            // asked again on the same row.
            const int row = console.screen().cursorRow;
            for (;;) {
                console.moveCursor(row, kDialogColumn);
                const std::string answer = upperCase(answerOrLeave(console, place, "done <Y/n>"));
                if (answer.empty() || answer == "Y") newEntry[field] = "X";
                if (answer.empty() || answer == "Y" || answer == "N") break;
                console.moveCursor(row, kDialogColumn);
                console.writeText(std::string(kFrameRight - kDialogColumn, ' '));
            }
            break;
        }
        if (full) {
            // Nine commands are all an entry holds: said, and a key waited
            // for, so that a tenth command typed on goes to this wait and
            // never to the menu.
            console.moveCursor(console.screen().cursorRow, kDialogColumn);
            console.writeLine("Nine commands: the entry is full");
            console.moveCursor(console.screen().cursorRow, kDialogColumn);
            answerOrLeave(console, place, "Save it");
        }

        updateNotice(console, state, Dialog::Insert);
        MenuEdit edit{MenuEdit::Kind::Insert, place, menu.table.rows[place].fileLine, newEntry};
        for (int row = menu.entryCount; row >= place; --row) menu.table.rows[row + 1] = menu.table.rows[row];
        menu.table.rows[place] = newEntry;
        saveThenRestart(console, menu, edit, place);
    }
    // A full table is written back as it is, once the user has read why
    // nothing is asked.
    console.moveCursor(kQuestionRow, kConfirmColumn);
    console.writeText(" The menu is full: 60 entries");
    console.moveCursor(kQuestionRow + 1, kConfirmColumn);
    answerOrLeave(console, place, " <Enter>");
    saveThenRestart(console, menu, std::nullopt, place);
}

void deleteEntry(console::Console& console, SystemState& state) {
    DialogUp up(state);
    const int place = state.selectedIndex;
    if (!confirm(console, state, place, "      Delete Menu Entry:     ")) leaveDialog(console, place);
    updateNotice(console, state, Dialog::Delete);
    Menu& menu = state.menu;
    MenuEdit edit{MenuEdit::Kind::Delete, place, menu.table.rows[place].fileLine, {}};
    for (int row = place + 1; row <= menu.entryCount; ++row) menu.table.rows[row - 1] = menu.table.rows[row];
    if (menu.entryCount >= 1) menu.table.rows[menu.entryCount] = MenuEntry{};
    saveThenRestart(console, menu, edit, place);
}

}  // namespace korv

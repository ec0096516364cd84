#include "console/terminal_description.h"

#include <cstdlib>
#include <unistd.h>

// term.h defines a macro for every capability name; it comes last.
#include <term.h>

namespace korv::console {

namespace {

// Loads TERM's entry as the current terminal; false when there is none.
bool loadEntry(const std::string& term) {
    if (term.empty()) return false;
    int error = 0;
    return setupterm(term.c_str(), STDOUT_FILENO, &error) == 0;  // OK
}

void unloadEntry() {
    if (cur_term) del_curterm(cur_term);
    cur_term = nullptr;
}

std::string stringCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

}  // namespace

TerminalDescription describeTerminal(const std::string& term) {
    TerminalDescription description;
    if (!loadEntry(term)) return description;
    description.described = true;
    description.colours = tigetnum("colors");
    if (description.colours < 0) description.colours = -1;
    // RGB comes as a flag, a number or a string, by the entry's author.
    description.directColour = tigetflag("Tc") > 0 || tigetflag("RGB") > 0 || tigetnum("RGB") > 0 ||
                               !stringCapability("RGB").empty();
    description.keypadOn = stringCapability("smkx");
    description.keypadOff = stringCapability("rmkx");
    description.cursorShape = !stringCapability("Ss").empty();
    description.fullKeyboard = tigetflag("fullkbd") > 0;
    description.cursorReset = stringCapability("Se");
    description.cursorAddressing = !stringCapability("cup").empty();
    description.erasesInBackground = tigetflag("bce") > 0 && !stringCapability("ech").empty();
    description.columnAddress = stringCapability("hpa") == "\x1b[%i%p1%dG";
    description.lineFeedDown = stringCapability("cud1") == "\n";
    unloadEntry();
    return description;
}

std::string whyTerminalCannotDraw(const std::string& term, const TerminalDescription& description) {
    if (term == "dumb" || (description.described && !description.cursorAddressing))
        return "TERM=" + term + " names a terminal that cannot place the cursor";
    return {};
}

std::string terminfoString(const std::string& term, const char* name) {
    if (!loadEntry(term)) return {};
    std::string value = stringCapability(name);
    unloadEntry();
    return value;
}

ColourMode chooseColourMode(std::string_view term, std::string_view colorterm, bool gnuScreen,
                            const TerminalDescription& description) {
    if (term == "dumb" || term == "linux" || term.starts_with("linux-") || term.starts_with("vt"))
        return ColourMode::Ansi16;
    if ((colorterm == "truecolor" || colorterm == "24bit") && !gnuScreen) return ColourMode::TrueColour;
    if (!description.described) return ColourMode::Ansi16;
    if (description.directColour) return ColourMode::TrueColour;
    if (description.colours >= 256) return ColourMode::Ansi256;
    return ColourMode::Ansi16;
}

namespace {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

ColourMode colourModeFromEnvironment() { return colourModeFromEnvironment(describeTerminal(environmentVariable("TERM"))); }

ColourMode colourModeFromEnvironment(const TerminalDescription& description) {
    std::string term = environmentVariable("TERM");
    // GNU screen sets STY and a TERM of its own, and passes on the COLORTERM
    // of the terminal around it (TMUX and TERM_PROGRAM too, when that is
    // tmux). tmux inside screen with TERM=screen counts as screen: 256
    // colours at most, where 24-bit could have been lost.
    bool gnuScreen = !environmentVariable("STY").empty() && term.starts_with("screen");
    return chooseColourMode(term, environmentVariable("COLORTERM"), gnuScreen, description);
}

}  // namespace korv::console

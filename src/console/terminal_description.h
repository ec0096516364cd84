// What the terminal's own description says: its terminfo entry, read with
// ncurses' low-level library (no curses screen handling), and COLORTERM.
#pragma once

#include <string>
#include <string_view>

#include "console/colours.h"

namespace korv::console {

struct TerminalDescription {
    bool described = false;     // TERM has an entry in the terminfo database
    int colours = -1;           // `colors`; -1 when the entry does not say
    bool directColour = false;  // `RGB` or `Tc`: 24-bit colour
    std::string keypadOn;       // `smkx`: application keypad and cursor keys
    std::string keypadOff;      // `rmkx`
    bool cursorShape = false;   // `Ss`: takes DECSCUSR cursor shapes
    bool fullKeyboard = false;  // `fullkbd` (kitty's): has the kitty keyboard protocol
    std::string cursorReset;    // `Se`: the terminal's own cursor shape again
    bool cursorAddressing = false;  // `cup`: the cursor can be put on any cell
    // `ech` and `bce`: a run of cells can be erased in one sequence, in the
    // pen's background.
    bool erasesInBackground = false;
    bool columnAddress = false;  // `hpa` is CHA, \E[%i%p1%dG
    bool lineFeedDown = false;   // `cud1` is a line feed
};

// Why the menu cannot draw on the terminal TERM names, in a sentence; empty
// when it can. A terminal whose entry cannot place the cursor (dumb, say)
// cannot show a screen of cells. One with no entry here is taken to be
// like xterm, as most terminals are.
std::string whyTerminalCannotDraw(const std::string& term, const TerminalDescription& description);

// TERM's entry, or nothing described when there is none.
TerminalDescription describeTerminal(const std::string& term);

// One string capability of TERM's entry ("kcuu1"); empty when it has none.
std::string terminfoString(const std::string& term, const char* name);

// The colours a terminal gets: 24-bit where it says it has them (COLORTERM
// "truecolor" or "24bit", or RGB or Tc in its entry), else the nearest of
// 256 where its entry has 256 or more, else the 16 ANSI colours; the Linux
// console, VT terminals and dumb ones always the 16. Inside GNU screen
// (`gnuScreen`), which drops 24-bit colour, a COLORTERM inherited from the
// terminal around it does not count.
ColourMode chooseColourMode(std::string_view term, std::string_view colorterm, bool gnuScreen,
                            const TerminalDescription& description);

// The same from this process's environment: TERM, COLORTERM, and STY for
// GNU screen; `description` is TERM's, read here when not given.
ColourMode colourModeFromEnvironment();
ColourMode colourModeFromEnvironment(const TerminalDescription& description);

}  // namespace korv::console

// The bytes that make a terminal show the core's cells: what the terminal is
// known to show and the cells wanted in, escape sequences and glyphs out. No
// input or output of its own, so that every terminal width can be tried in a
// table.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/colours.h"
#include "console/devices.h"

namespace korv::console {

// What the terminal is known to show: the drawn cells, the cursor and the
// pen. Anything unknown is drawn or set again before it is relied on.
struct TerminalView {
    struct Shown {
        std::uint8_t glyph = 0;
        std::uint8_t fg = 0;
        std::uint8_t bg = 0;
        char32_t character = 0;  // as Cell::character
        bool operator==(const Shown&) const = default;
    };
    // Blank glyphs show no foreground: any pen will do for them.
    static constexpr std::uint8_t kAnyFg = 0xFF;
    // The terminal's own colour (SGR 39 and 49), whatever its theme.
    static constexpr std::uint8_t kOwnColour = 0xFE;

    Shown cells[kRows * kColumns];
    std::bitset<kRows * kColumns> known;
    int cursorRow = -1;  // 0-based; -1 unknown
    int cursorColumn = -1;
    int cursorVisible = -1;  // -1 unknown
    int penFg = -1;  // -1 unknown
    int penBg = -1;

    // Nothing is known any more (another program drew, or a write failed).
    void forget();
};

// How the terminal takes its output.
struct OutputFormat {
    int rows = kRows;  // the terminal's own size
    int columns = kColumns;
    ColourMode colours = ColourMode::TrueColour;
    bool utf8 = true;
    // Runs of blanks may be erased with ECH, which clears in the pen's
    // background (the entry has `ech` and `bce`); otherwise each is written.
    bool erase = false;
    // The entry's hpa is xterm's CHA, "\x1b[nG": a move to a column of the
    // row takes its number alone.
    bool columnAddress = false;
    // The entry's cud1 is a line feed: a move down takes one byte a row.
    bool lineFeedDown = false;
};

// Builds the bytes of one frame against what the terminal shows, which it
// reads and never changes: the frame's own changes to the view are kept
// beside it, so that a frame of a few cells (a blink change, a move) costs
// those cells, not a copy of the whole view. The caller applies them to the
// view (applyTo) only once all of bytes() has reached the terminal; after
// a failed or short write it knows nothing. `shown` must outlive the frame.
class FrameWriter {
public:
    FrameWriter(const TerminalView& shown, const OutputFormat& format)
        : base_(shown), format_(format), cursorRow_(shown.cursorRow), cursorColumn_(shown.cursorColumn),
          cursorVisible_(shown.cursorVisible), penFg_(shown.penFg), penBg_(shown.penBg) {}
    FrameWriter(TerminalView&&, const OutputFormat&) = delete;

    // Cell `index` of the model, with blinking text hidden unless
    // `blinkShown`. Nothing is sent when the terminal shows it already.
    void drawCell(int index, const Cell& cell, bool blinkShown);
    // The same for a hand-over to the shell or another program: the text
    // screen's default colours, light grey on black, become the terminal's
    // own, so that what the menu cleared is left as the terminal clears.
    void handOverCell(int index, const Cell& cell);
    // Cell `index`, to be shown as `wanted` (shownFor, or handOverShown).
    void drawShown(int index, TerminalView::Shown wanted) { draw(index, wanted); }
    // Cells `index` to `index + count - 1` of one row, each to be shown as
    // `blank` (isErasable): where more than a few need it and the terminal
    // erases in the background (OutputFormat::erase), erased in one sequence
    // (ECH, which leaves the cursor) instead of written blank by blank.
    // `next`, the cell (0-based row and column) the cursor goes to after
    // the run, where one is known: an erase is taken where it and the move
    // from where it leaves the cursor cost fewer bytes than the blanks and
    // the move from their end.
    void drawBlankRun(int index, int count, TerminalView::Shown blank,
                      std::optional<std::pair<int, int>> next = std::nullopt);
    // The core's cursor (1-based; column 81 is a wrap pending after column 80).
    void placeCursor(int row, int column, bool visible);
    // Bytes of the caller's own, after which the pen and cursor are unknown.
    void append(std::string_view bytes);

    const std::string& bytes() const { return out_; }
    // What the terminal shows once it has taken bytes(): the frame's changes
    // applied to `view`, which was the view the frame was built against.
    void applyTo(TerminalView& view) const;
    // The same as a view of its own.
    TerminalView view() const;

private:
    void draw(int index, TerminalView::Shown wanted);
    void moveTo(int row, int column);
    // Moves along the row by writing the cells on the way again, where they
    // show what they are to show in the pen's colours and that is shorter.
    bool writeOver(int row, int column);
    // The bytes of the shortest move from one cell to another, and their
    // count; moveTo sends them (unless writing over is shorter).
    std::string moveBytes(int fromRow, int fromColumn, int row, int column) const;
    int moveCost(int fromRow, int fromColumn, int row, int column) const;
    void setPen(int fg, int bg);

    // The view's cell `index` as the frame leaves it.
    bool known(int index) const;
    const TerminalView::Shown& cell(int index) const;
    void setCell(int index, const TerminalView::Shown& shown);
    void forgetCell(int index);

    struct Change {
        int index;
        bool known;
        TerminalView::Shown shown;
    };

    const TerminalView& base_;
    OutputFormat format_;
    std::string out_;
    std::vector<Change> changes_;
    std::bitset<kRows * kColumns> changed_;
    int cursorRow_, cursorColumn_, cursorVisible_, penFg_, penBg_;
};

// How the terminal should show a cell: blinking text hidden in the off
// phase, blank glyphs with no foreground.
TerminalView::Shown shownFor(const Cell& cell, bool blinkShown);
// The same for a hand-over (FrameWriter::handOverCell).
TerminalView::Shown handOverShown(const Cell& cell);
// Whether `shown` is a blank that drawBlankRun may erase: no glyph to show,
// in any pen or the terminal's own.
inline bool isErasable(const TerminalView::Shown& shown) {
    return shown.glyph == ' ' && shown.character == 0 &&
           (shown.fg == TerminalView::kAnyFg || shown.fg == TerminalView::kOwnColour);
}

// The rows of the model the terminal has room for.
inline int drawnRows(const OutputFormat& format) { return format.rows < kRows ? format.rows : kRows; }

}  // namespace korv::console

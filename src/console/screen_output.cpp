#include "console/screen_output.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/utf8.h"

namespace korv::console {

void TerminalView::forget() {
    known.reset();
    cursorRow = cursorColumn = -1;
    cursorVisible = -1;
    penFg = penBg = -1;
}

TerminalView::Shown shownFor(const Cell& cell, bool blinkShown) {
    bool hidden = cell.fg >= 16 && !blinkShown;
    std::uint8_t glyph = hidden ? ' ' : cell.glyph;
    auto bg = static_cast<std::uint8_t>(cell.bg & 7);
    if (cell.character != 0 && !hidden) return {' ', static_cast<std::uint8_t>(cell.fg & 15), bg, cell.character};
    if (isBlankGlyph(glyph)) return {' ', TerminalView::kAnyFg, bg};
    return {glyph, static_cast<std::uint8_t>(cell.fg & 15), bg};
}

namespace {

// Row and column numbers are 1..999: no string of their own for each.
void appendSmallNumber(std::string& out, int value) {
    if (value >= 100) out += static_cast<char>('0' + value / 100);
    if (value >= 10) out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

int digitCount(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// CUP, or CUU, CUD, CUF and CUB `distance` cells towards `positive` or
// `negative`, or HPA: the bytes of each.
std::string cursorPosition(int row, int column) {
    std::string bytes = "\x1b[";
    appendSmallNumber(bytes, row + 1);
    if (column != 0) {
        bytes += ';';
        appendSmallNumber(bytes, column + 1);
    }
    return bytes + 'H';
}

std::string relativeMove(int distance, char positive, char negative) {
    if (distance == 0) return {};
    std::string bytes = "\x1b[";
    const int cells = distance < 0 ? -distance : distance;
    if (cells > 1) appendSmallNumber(bytes, cells);
    return bytes + (distance > 0 ? positive : negative);
}

std::string columnAddress(int column) {
    std::string bytes = "\x1b[";
    appendSmallNumber(bytes, column + 1);
    return bytes + 'G';
}

}  // namespace

// The shortest way from one place to another: CUP; along the row CR to the
// first column, CUF or CUB, CR and CUF, or HPA where the entry has xterm's;
// down a few rows line feeds (no output processing turns them into CR LF
// here) where the entry's cud1 is one, or CUU and CUD, each with the way
// along the row after it. None scrolls: a line feed never leaves the last
// row, and the relative moves stop at the edges, which a move inside the
// screen never reaches.
std::string FrameWriter::moveBytes(int fromRow, int fromColumn, int row, int column) const {
    if (row == fromRow && column == fromColumn) return {};
    std::string best = cursorPosition(row, column);
    if (fromRow < 0 || fromColumn < 0) return best;
    auto along = [&](int from) {
        if (from == column) return std::string();
        if (column == 0) return std::string("\r");
        std::string way = relativeMove(column - from, 'C', 'D');
        std::string viaReturn = "\r" + relativeMove(column, 'C', 'D');
        if (viaReturn.size() < way.size()) way = std::move(viaReturn);
        if (format_.columnAddress) {
            std::string address = columnAddress(column);
            if (address.size() < way.size()) way = std::move(address);
        }
        return way;
    };
    auto consider = [&](std::string way) {
        if (way.size() < best.size()) best = std::move(way);
    };
    const int down = row - fromRow;
    consider(relativeMove(down, 'B', 'A') + along(fromColumn));
    constexpr int kMostLineFeeds = 3;
    if (format_.lineFeedDown && down > 0 && down <= kMostLineFeeds && row < format_.rows)
        consider(std::string(static_cast<std::size_t>(down), '\n') + along(fromColumn));
    return best;
}

int FrameWriter::moveCost(int fromRow, int fromColumn, int row, int column) const {
    return static_cast<int>(moveBytes(fromRow, fromColumn, row, column).size());
}

// A few cells along the row that already show, in the pen's colours, what
// they are to show: written again, where that takes fewer bytes than a move
// over them ("\x1b[C" is three bytes, a letter one).
bool FrameWriter::writeOver(int row, int column) {
    if (row != cursorRow_ || cursorColumn_ < 0 || column <= cursorColumn_ || column - cursorColumn_ > 3) return false;
    const int moveBytes = moveCost(cursorRow_, cursorColumn_, row, column);
    std::string bytes;
    for (int at = cursorColumn_; at < column; ++at) {
        const int index = row * kColumns + at;
        if (!known(index)) return false;
        const TerminalView::Shown& shown = cell(index);
        if (shown.bg != penBg_ || (shown.fg != penFg_ && shown.fg != TerminalView::kAnyFg)) return false;
        if (shown.character == Cell::kRightHalf) return false;
        if (shown.character != 0) {
            if (characterColumns(shown.character) != 1) return false;
            appendUtf8(bytes, shown.character, format_.utf8);
        } else {
            appendGlyph(bytes, shown.glyph, format_.utf8);
        }
        if (static_cast<int>(bytes.size()) >= moveBytes) return false;
    }
    out_ += bytes;
    cursorColumn_ = column;
    return true;
}

void FrameWriter::moveTo(int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    if (writeOver(row, column)) return;
    out_ += moveBytes(cursorRow_, cursorColumn_, row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
}

void FrameWriter::setPen(int fg, int bg) {
    int changeFg = (fg != TerminalView::kAnyFg && fg != penFg_) ? fg : -1;
    int changeBg = bg != penBg_ ? bg : -1;
    if (changeFg < 0 && changeBg < 0) return;
    constexpr int kOwn = TerminalView::kOwnColour;
    out_ += "\x1b[";
    if (changeFg == kOwn)
        out_ += "39";
    else
        appendSgrParameters(out_, changeFg, -1, format_.colours);
    if (changeFg >= 0 && changeBg >= 0) out_ += ';';
    if (changeBg == kOwn)
        out_ += "49";
    else
        appendSgrParameters(out_, -1, changeBg, format_.colours);
    out_ += 'm';
    if (changeFg >= 0) penFg_ = changeFg;
    if (changeBg >= 0) penBg_ = changeBg;
}

void FrameWriter::drawCell(int index, const Cell& cell, bool blinkShown) { draw(index, shownFor(cell, blinkShown)); }

TerminalView::Shown handOverShown(const Cell& cell) {
    TerminalView::Shown wanted = shownFor(cell, true);
    if (wanted.bg == 0 && (wanted.fg == 7 || wanted.fg == TerminalView::kAnyFg))
        wanted.fg = wanted.bg = TerminalView::kOwnColour;
    return wanted;
}

void FrameWriter::handOverCell(int index, const Cell& cell) { draw(index, handOverShown(cell)); }

void FrameWriter::drawBlankRun(int index, int count, TerminalView::Shown blank,
                               std::optional<std::pair<int, int>> next) {
    const int row = index / kColumns;
    int first = index % kColumns;
    int last = std::min(first + count, format_.columns) - 1;
    if (row >= drawnRows(format_) || first > last) return;
    // Only the cells that do not show it already.
    while (first <= last && known(row * kColumns + first) && cell(row * kColumns + first) == blank) ++first;
    while (last >= first && known(row * kColumns + last) && cell(row * kColumns + last) == blank) --last;
    const int length = last - first + 1;
    // "\x1b[nX" takes four or five bytes beside a blank a cell, and leaves
    // the cursor at the run's start, where the blanks leave it past the end.
    const int afterBlanks = std::min(last + 1, format_.columns - 1);
    const int eraseBytes = 3 + digitCount(length);
    const bool erase = next ? eraseBytes + moveCost(row, first, next->first, next->second) <
                                  length + moveCost(row, afterBlanks, next->first, next->second)
                            : eraseBytes < length;
    if (!erase || !format_.erase) {
        for (int column = first; column <= last; ++column) draw(row * kColumns + column, blank);
        return;
    }
    // Erasing one half of a wide character blanks its other half.
    int begin = row * kColumns + first, end = row * kColumns + last;
    if (known(begin) && cell(begin).character == Cell::kRightHalf && first > 0) forgetCell(begin - 1);
    if (known(end) && cell(end).character != 0 && cell(end).character != Cell::kRightHalf && last + 1 < kColumns)
        forgetCell(end + 1);
    moveTo(row, first);
    setPen(blank.fg, blank.bg);
    out_ += "\x1b[";
    appendSmallNumber(out_, length);
    out_ += 'X';
    for (int at = begin; at <= end; ++at) setCell(at, blank);
}

void FrameWriter::draw(int index, TerminalView::Shown wanted) {
    int row = index / kColumns;
    int column = index % kColumns;
    if (row >= drawnRows(format_) || column >= format_.columns) return;
    if (known(index) && cell(index) == wanted) return;
    if (wanted.character == Cell::kRightHalf) {
        // Drawn with the character to its left, which comes first.
        setCell(index, wanted);
        return;
    }
    // Over one half of a wide character the terminal blanks the other half.
    if (known(index) && cell(index).character == Cell::kRightHalf && column > 0) forgetCell(index - 1);
    if (known(index) && cell(index).character != 0 && column + 1 < kColumns) forgetCell(index + 1);
    moveTo(row, column);
    setPen(wanted.fg, wanted.bg);
    int width = 1;
    if (wanted.character != 0) {
        width = characterColumns(wanted.character) == 2 && column + 1 < kColumns ? 2 : 1;
        appendUtf8(out_, wanted.character, format_.utf8);
    } else {
        appendGlyph(out_, wanted.glyph, format_.utf8);
    }
    setCell(index, wanted);
    if (width == 2) setCell(index + 1, {' ', wanted.fg, wanted.bg, Cell::kRightHalf});
    // With autowrap off the cursor stays on the terminal's last column; on a
    // wider terminal than the model it moves on past column 80.
    for (int step = 0; step < width; ++step)
        if (cursorColumn_ + 1 < format_.columns) ++cursorColumn_;
}

void FrameWriter::placeCursor(int row, int column, bool visible) {
    if (!visible) {
        if (cursorVisible_ != 0) {
            out_ += "\x1b[?25l";
            cursorVisible_ = 0;
        }
        return;
    }
    int lastRow = drawnRows(format_);
    moveTo((row < lastRow ? row : lastRow) - 1, (column < kColumns ? column : kColumns) - 1);
    if (cursorVisible_ != 1) {
        out_ += "\x1b[?25h";
        cursorVisible_ = 1;
    }
}

void FrameWriter::append(std::string_view bytes) {
    out_ += bytes;
    cursorRow_ = cursorColumn_ = -1;
    penFg_ = penBg_ = -1;
}

// The frame's own changes are few, and a cell is seldom changed twice in one
// frame: the last change of a cell is found from the end.
bool FrameWriter::known(int index) const {
    if (!changed_[index]) return base_.known[index];
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change)
        if (change->index == index) return change->known;
    return base_.known[index];
}

const TerminalView::Shown& FrameWriter::cell(int index) const {
    if (changed_[index])
        for (auto change = changes_.rbegin(); change != changes_.rend(); ++change)
            if (change->index == index) return change->shown;
    return base_.cells[index];
}

void FrameWriter::setCell(int index, const TerminalView::Shown& shown) {
    changes_.push_back({index, true, shown});
    changed_[index] = true;
}

void FrameWriter::forgetCell(int index) {
    changes_.push_back({index, false, cell(index)});
    changed_[index] = true;
}

void FrameWriter::applyTo(TerminalView& view) const {
    for (const Change& change : changes_) {
        view.cells[change.index] = change.shown;
        view.known[change.index] = change.known;
    }
    view.cursorRow = cursorRow_;
    view.cursorColumn = cursorColumn_;
    view.cursorVisible = cursorVisible_;
    view.penFg = penFg_;
    view.penBg = penBg_;
}

TerminalView FrameWriter::view() const {
    TerminalView view = base_;
    applyTo(view);
    return view;
}

}  // namespace korv::console

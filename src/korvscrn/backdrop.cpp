#include "korvscrn/backdrop.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace korv::korvscrn {

namespace {

using korv::console::ColourMode;

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr int kHintRow = 25;

using korv::console::kBlack;
using korv::console::kBlue;
using korv::console::kDarkGrey;
using korv::console::kLightGrey;
using korv::console::kRed;

constexpr std::string_view kName = "Korvalith";
constexpr std::string_view kSubtitle = "program launcher";

struct Hint {
    std::string_view key;
    std::string_view label;
};
constexpr Hint kHints[] = {
    {"Enter", "Run"}, {"Esc", "Leave"},        {"F1", "Help"},
    {"Insert", "Add"}, {"Delete", "Remove"}, {"Letters", "Find a title"},
};

// One row of the drawing: cells of text in colours, built left to right.
class Painter {
public:
    Painter(ColourMode mode, Size terminal, console::ScreenModel* cells)
        : mode_(mode), rows_(std::min(terminal.rows, kHeight)), columns_(std::min(terminal.columns, kWidth)),
          cornerIsLast_(terminal.rows <= kHeight && terminal.columns <= kWidth), cells_(cells) {}

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    void startRow(int row) {
        row_ = row;
        column_ = 1;
        out_ += "\x1b[" + std::to_string(row) + ";1H";
        fg_ = bg_ = -1;
    }

    // Text at the current column, cut at the right edge.
    void put(std::string_view text, int fg, int bg) {
        for (char c : text) {
            if (column_ > columns_) return;
            colour(fg, bg);
            if (cells_)
                cells_->at(row_, column_) = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(fg),
                                             static_cast<std::uint8_t>(bg)};
            if (row_ == rows_ && column_ == columns_ && cornerIsLast_) {
                // The last cell of the terminal: a character there would
                // leave a wrap pending on some terminals, so it is erased in
                // the background colour instead of written.
                out_ += "\x1b[X";
            } else {
                out_ += c;
            }
            ++column_;
        }
    }

    void fillTo(int lastColumn, int fg, int bg) {
        int count = std::min(lastColumn, columns_) - column_ + 1;
        if (count > 0) put(std::string(static_cast<std::size_t>(count), ' '), fg, bg);
    }

    std::string finish() {
        // The cursor rests at the start of the bottom row, clear of the grid
        // and the dialogs, and the pen is put back as the terminal had it.
        out_ += "\x1b[0m\x1b[" + std::to_string(rows_) + ";1H";
        if (cells_) {
            cells_->cursorRow = rows_;
            cells_->cursorColumn = 1;
        }
        return std::move(out_);
    }

private:
    void colour(int fg, int bg) {
        if (fg == fg_ && bg == bg_) return;
        out_ += korv::console::sgrSequence(fg == fg_ ? -1 : fg, bg == bg_ ? -1 : bg, mode_);
        fg_ = fg;
        bg_ = bg;
    }

    ColourMode mode_;
    int rows_;
    int columns_;
    bool cornerIsLast_;
    console::ScreenModel* cells_;
    std::string out_;
    int row_ = 1;
    int column_ = 1;
    int fg_ = -1;
    int bg_ = -1;
};

// The folder as the title bar shows it: printable ASCII, cut from the left
// to `width` characters.
std::string cutFolder(std::string folder, std::size_t width) {
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    if (folder.size() > width) folder = "..." + folder.substr(folder.size() - (width - 3));
    return folder;
}

void paintTitleBar(Painter& painter, const std::string& fullFolder) {
    painter.startRow(1);
    painter.put(" ", kBlack, kLightGrey);
    painter.put(kName, kRed, kLightGrey);
    painter.put("  ", kBlack, kLightGrey);
    painter.put(kSubtitle, kBlack, kLightGrey);
    // The folder on the right, where the bar has room for it.
    constexpr int kFolderStart = 33;
    std::string folder = cutFolder(fullFolder, static_cast<std::size_t>(kWidth - kFolderStart - 1));
    int folderColumn = kWidth - static_cast<int>(folder.size());
    if (!folder.empty() && folderColumn + static_cast<int>(folder.size()) - 1 <= painter.columns()) {
        painter.fillTo(folderColumn - 1, kBlack, kLightGrey);
        painter.put(folder, kDarkGrey, kLightGrey);
    }
    painter.fillTo(kWidth, kBlack, kLightGrey);
}

void paintHintBar(Painter& painter) {
    painter.startRow(kHintRow);
    painter.put(" ", kBlack, kLightGrey);
    bool first = true;
    for (const Hint& hint : kHints) {
        if (!first) painter.put("  ", kBlack, kLightGrey);
        first = false;
        painter.put(hint.key, kRed, kLightGrey);
        painter.put(" ", kBlack, kLightGrey);
        painter.put(hint.label, kBlack, kLightGrey);
    }
    painter.fillTo(kWidth, kBlack, kLightGrey);
}

}  // namespace

std::string paintBackdrop(ColourMode mode, Size size, const std::string& folder, console::ScreenModel* cells) {
    Painter painter(mode, size, cells);
    if (painter.rows() < 1 || painter.columns() < 1) return {};
    paintTitleBar(painter, folder);
    // Rows below the title bar are the backdrop; the row 24 of a terminal
    // of 24 rows is backdrop too, since it has no room for the hints.
    int lastBackdropRow = painter.rows() >= kHintRow ? kHintRow - 1 : painter.rows();
    for (int row = 2; row <= lastBackdropRow; ++row) {
        painter.startRow(row);
        painter.fillTo(kWidth, kDarkGrey, kBlue);
    }
    if (painter.rows() >= kHintRow) paintHintBar(painter);
    return painter.finish();
}

}  // namespace korv::korvscrn

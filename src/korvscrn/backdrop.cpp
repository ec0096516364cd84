#include "korvscrn/backdrop.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"
#include "console/utf8.h"

namespace korv::korvscrn {

namespace {

using korv::console::ColourMode;

// The console's screen, whose last row holds the hints.
constexpr int kWidth = korv::console::kColumns;
constexpr int kHeight = korv::console::kRows;
constexpr int kHintRow = kHeight;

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
    Painter(ColourMode mode, Size terminal, bool erase, console::ScreenModel* cells)
        : mode_(mode), rows_(std::min(terminal.rows, kHeight)), columns_(std::min(terminal.columns, kWidth)),
          cornerIsLast_(terminal.rows <= kHeight && terminal.columns <= kWidth), erase_(erase), cells_(cells) {}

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

    // A character beyond ASCII of one or two cells, whose UTF-8 `bytes` the
    // terminal shows; nothing where it does not fit before the right edge.
    void putCharacter(std::string_view bytes, char32_t value, int cells, int fg, int bg) {
        if (column_ + cells - 1 > columns_) return;
        colour(fg, bg);
        if (cells_) {
            auto f = static_cast<std::uint8_t>(fg), b = static_cast<std::uint8_t>(bg);
            cells_->at(row_, column_) = console::Cell{' ', f, b, value};
            if (cells == 2) cells_->at(row_, column_ + 1) = console::Cell{' ', f, b, console::Cell::kRightHalf};
        }
        out_ += bytes;
        column_ += cells;
    }

    // Blanks up to `lastColumn`: a long run erased in one sequence (ECH, in
    // the background, leaving the cursor) where the terminal erases so.
    void fillTo(int lastColumn, int fg, int bg) {
        int count = std::min(lastColumn, columns_) - column_ + 1;
        if (count <= 0) return;
        constexpr int kShortest = 8;
        if (!erase_ || count < kShortest) {
            put(std::string(static_cast<std::size_t>(count), ' '), fg, bg);
            return;
        }
        colour(fg, bg);
        out_ += "\x1b[" + std::to_string(count) + "X";
        if (cells_)
            for (int column = column_; column < column_ + count; ++column)
                cells_->at(row_, column) = {' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
        column_ += count;
        if (column_ <= columns_) out_ += "\x1b[" + std::to_string(count) + "C";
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
    bool erase_;
    console::ScreenModel* cells_;
    std::string out_;
    int row_ = 1;
    int column_ = 1;
    int fg_ = -1;
    int bg_ = -1;
};

// One character of the folder's name as the title bar shows it: its bytes,
// its cells, and for a character beyond ASCII its value.
struct NameCharacter {
    std::string bytes;
    int columns = 1;
    char32_t value = 0;
};

// The folder's name in characters: printable ASCII as it is, and where the
// locale is UTF-8 every printable character of one or two cells; a '?'
// for anything else (a control character, a byte of no character, a mark
// that shows nothing of its own).
std::vector<NameCharacter> nameCharacters(std::string_view folder, bool utf8) {
    std::vector<NameCharacter> characters;
    for (std::size_t at = 0; at < folder.size();) {
        auto byte = static_cast<unsigned char>(folder[at]);
        if (byte >= 32 && byte < 127) {
            characters.push_back({std::string(1, folder[at]), 1, 0});
            ++at;
            continue;
        }
        if (auto character = utf8 ? console::utf8CharacterAt(folder.substr(at)) : std::nullopt) {
            int columns = console::characterColumns(character->value);
            if (columns >= 1) {
                characters.push_back({std::string(folder.substr(at, character->length)), columns, character->value});
                at += character->length;
                continue;
            }
            at += character->length;
        } else {
            ++at;
        }
        characters.push_back({"?", 1, 0});
    }
    return characters;
}

int columnsOf(const std::vector<NameCharacter>& characters, std::size_t from = 0) {
    int columns = 0;
    for (std::size_t i = from; i < characters.size(); ++i) columns += characters[i].columns;
    return columns;
}

// The folder cut from the left to `width` cells, "..." standing for what
// was cut.
std::vector<NameCharacter> cutFolder(std::string_view folder, int width, bool utf8) {
    std::vector<NameCharacter> characters = nameCharacters(folder, utf8);
    if (columnsOf(characters) <= width) return characters;
    std::size_t from = 0;
    while (from < characters.size() && columnsOf(characters, from) > width - 3) ++from;
    std::vector<NameCharacter> cut(3, NameCharacter{".", 1, 0});
    cut.insert(cut.end(), characters.begin() + static_cast<std::ptrdiff_t>(from), characters.end());
    return cut;
}

void paintTitleBar(Painter& painter, const std::string& fullFolder, bool utf8) {
    painter.startRow(1);
    painter.put(" ", kBlack, kLightGrey);
    painter.put(kName, kRed, kLightGrey);
    painter.put("  ", kBlack, kLightGrey);
    painter.put(kSubtitle, kBlack, kLightGrey);
    // The folder on the right, where the bar has room for it.
    constexpr int kFolderStart = 33;
    std::vector<NameCharacter> folder = cutFolder(fullFolder, kWidth - kFolderStart - 1, utf8);
    int width = columnsOf(folder);
    int folderColumn = kWidth - width;
    if (!folder.empty() && folderColumn + width - 1 <= painter.columns()) {
        painter.fillTo(folderColumn - 1, kBlack, kLightGrey);
        for (const NameCharacter& character : folder) {
            if (character.value == 0)
                painter.put(character.bytes, kDarkGrey, kLightGrey);
            else
                painter.putCharacter(character.bytes, character.value, character.columns, kDarkGrey, kLightGrey);
        }
    }
    painter.fillTo(kWidth, kBlack, kLightGrey);
}

void paintHintBar(Painter& painter, int row) {
    painter.startRow(row);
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

std::string paintBackdrop(ColourMode mode, Size size, const std::string& folder, bool utf8,
                          console::ScreenModel* cells, bool erase) {
    Painter painter(mode, size, erase, cells);
    if (painter.rows() < 1 || painter.columns() < 1) return {};
    paintTitleBar(painter, folder, utf8);
    // Rows below the title bar are the backdrop, down to the hints on the
    // last row: row 25, or row 24 of a terminal of 24 rows, the backdrop's
    // bottom row giving way (nothing of the menu's stands there). A smaller
    // terminal has no room for them.
    const int hintRow = std::min(painter.rows(), kHintRow);
    const bool hints = hintRow >= kHintRow - 1;
    const int lastBackdropRow = hints ? hintRow - 1 : painter.rows();
    for (int row = 2; row <= lastBackdropRow; ++row) {
        painter.startRow(row);
        painter.fillTo(kWidth, kDarkGrey, kBlue);
    }
    if (hints) paintHintBar(painter, hintRow);
    return painter.finish();
}

}  // namespace korv::korvscrn

// korvscrn: paints the backdrop the menu is drawn on. The menu runs it
// through the shell while the terminal is handed back (cooked mode) and
// draws its tiles over the result without clearing the screen.
//
// The drawing covers the terminal's top-left 80 x 25 cells, or what fits: a
// title bar on row 1, a blue backdrop under the grid (rows 3..16) and the
// dialogs (rows 8..23), and a bar of key hints on row 25 where the terminal
// has one below row 24. It changes no terminal mode, writes nothing but the
// drawing, in one write, and never makes the terminal scroll.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/colours.h"

namespace {

using korv::console::ColourMode;

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr int kHintRow = 25;

// VGA colour numbers.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kRed = 4;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;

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

struct Size {
    int rows = kHeight;
    int columns = kWidth;
};

// A terminal that does not tell its size is taken to be 80 x 25.
Size terminalSize() {
    Size size;
    winsize window{};
    for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
        if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
            size.rows = window.ws_row;
            size.columns = window.ws_col;
            break;
        }
    return size;
}

// One row of the drawing: cells of text in colours, built left to right.
class Painter {
public:
    Painter(ColourMode mode, Size terminal)
        : mode_(mode), rows_(std::min(terminal.rows, kHeight)), columns_(std::min(terminal.columns, kWidth)),
          cornerIsLast_(terminal.rows <= kHeight && terminal.columns <= kWidth) {}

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
    std::string out_;
    int row_ = 1;
    int column_ = 1;
    int fg_ = -1;
    int bg_ = -1;
};

// The folder whose menu.dat is shown, with the home folder as ~, cut from
// the left to `width` characters.
std::string folderName(std::size_t width) {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return {};
    std::string folder = buffer;
    const char* home = std::getenv("HOME");
    std::string_view homeView = home ? home : "";
    if (homeView.size() > 1 && folder.compare(0, homeView.size(), homeView) == 0 &&
        (folder.size() == homeView.size() || folder[homeView.size()] == '/'))
        folder = "~" + folder.substr(homeView.size());
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    if (folder.size() > width) folder = "..." + folder.substr(folder.size() - (width - 3));
    return folder;
}

void paintTitleBar(Painter& painter) {
    painter.startRow(1);
    painter.put(" ", kBlack, kLightGrey);
    painter.put(kName, kRed, kLightGrey);
    painter.put("  ", kBlack, kLightGrey);
    painter.put(kSubtitle, kBlack, kLightGrey);
    // The folder on the right, where the bar has room for it.
    constexpr int kFolderStart = 33;
    std::string folder = folderName(static_cast<std::size_t>(kWidth - kFolderStart - 1));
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

std::string drawing(ColourMode mode, Size size) {
    Painter painter(mode, size);
    if (painter.rows() < 1 || painter.columns() < 1) return {};
    paintTitleBar(painter);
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

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::string_view option = argv[1];
        if (option == "--help" || option == "-h") {
            std::string text =
                "usage: korvscrn\n"
                "Paints the backdrop that korvalith-menu draws its tiles on.\n";
            return writeAll(STDOUT_FILENO, text) ? 0 : 1;
        }
        std::string text = "usage: korvscrn\n";
        writeAll(STDERR_FILENO, text);
        return 2;
    }
    const char* term = std::getenv("TERM");
    std::string bytes = drawing(korv::console::colourModeForTerm(term ? term : ""), terminalSize());
    return writeAll(STDOUT_FILENO, bytes) ? 0 : 1;
}

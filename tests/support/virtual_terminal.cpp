/*
 * Runs a program on a pseudo-terminal and reads back what it drew. A reader thread moves bytes
 * from the master side into a buffer, which it shares under a mutex with the calls that wait for
 * output or take it. The caller feeds the taken bytes to libvterm, whose callbacks record cursor
 * changes and scrolled lines and whose cells are then read with 1-based positions. The two halves
 * are joined only by the caller, so a change of size has to be made on both.
 */
#include "support/virtual_terminal.h"

#include "console/utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

namespace korv::testing {

Pty::Pty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Set before the thread starts, so this write needs no lock.
    lastByte_ = std::chrono::steady_clock::now();
    reader_ = std::thread([this] { drain(); });
}

Pty::~Pty() {
    // The reader polls the stop pipe, so it has to be joined before the pipe's ends are closed.
    hangUp();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    closeSlave();
}

void Pty::hangUp() {
    // The reader is joined before the master is closed, so it never polls a closed descriptor. A
    // second call finds no joinable thread and a master of -1 and does nothing, which lets the
    // destructor follow an explicit call. Output already collected can still be taken.
    if (reader_.joinable()) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
        reader_.join();
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void Pty::closeSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

void Pty::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void Pty::type(std::string_view bytes) {
    [[maybe_unused]] ssize_t ignored = ::write(master_, bytes.data(), bytes.size());
}

void Pty::drain() {
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Output is looked at before the stop byte, and each successful read starts the loop
        // again, so bytes already waiting on the master are collected before the thread ends.
        if (fds[0].revents & POLLIN) {
            ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(got));
                lastByte_ = std::chrono::steady_clock::now();
                continue;
            }
        }
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // The slave side is closed for now; look again shortly.
            pollfd stop{stopPipe_[0], POLLIN, 0};
            // While the hang-up lasts, the poll above returns at once. Waiting up to 5 ms on the
            // stop pipe alone keeps the loop from spinning and still ends it promptly.
            if (::poll(&stop, 1, 5) > 0) return;
        }
    }
}

std::string Pty::take(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            // Quiet time counts from the later of the last byte and this call, so old output is
            // not returned at once: with the defaults, a byte that came a second ago still means a
            // 30 ms wait. A steady stream is cut off at 3000 ms. The result may be empty.
            if (now - std::max(lastByte_, start) >= quiet || now - start >= limit) {
                std::string taken;
                taken.swap(output_);
                return taken;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Pty::waitFor(std::string_view text, std::chrono::milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // The whole untaken buffer is searched, so a text split over two reads is found. Text
            // seen earlier matches again until it is taken.
            if (output_.find(text) != std::string::npos) return true;
        }
        if (std::chrono::steady_clock::now() - start >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* screen = static_cast<VirtualScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        screen->cursorVisible = value->boolean != 0;
        // Stays set once the cursor is shown again, so a passing hide can still be seen
        // afterwards.
        if (!screen->cursorVisible) screen->cursorWasHidden = true;
    }
    if (prop == VTERM_PROP_CURSORSHAPE) screen->cursorShape = value->number;
    if (prop == VTERM_PROP_CURSORBLINK) screen->cursorBlink = value->boolean != 0;
    return 1;
}

int onPushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<VirtualScreen*>(user)->linesScrolledOff;
    return 1;
}

ShownColour shownColour(const VTermColor& colour) {
    ShownColour shown;
    // The default mark is a flag beside the colour's type, so a default colour may also carry rgb
    // values or an index.
    shown.terminalDefault = VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
    if (VTERM_COLOR_IS_RGB(&colour)) {
        shown.rgb = true;
        shown.red = colour.rgb.red;
        shown.green = colour.rgb.green;
        shown.blue = colour.rgb.blue;
    } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
        shown.index = colour.indexed.idx;
    }
    return shown;
}

}  // namespace

VirtualScreen::VirtualScreen(int rows, int columns) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // Static because libvterm keeps the pointer to this table, not a copy.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = onTermProp;
        c.sb_pushline = onPushLine;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Comes after the callbacks are set, so the cursor properties the reset announces reach this
    // object.
    vterm_screen_reset(screen_, 1);
}

VirtualScreen::~VirtualScreen() { vterm_free(vterm_); }

void VirtualScreen::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
}

// A terminal made smaller keeps its cursor on the screen, as xterm, VTE and
// the others do; libvterm 0.1.4 can leave it outside (row -1 after losing
// rows under it), and the next erase there writes outside its rows.
void VirtualScreen::resize(int rows, int columns) {
    vterm_set_size(vterm_, rows, columns);
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
    if (cursor.row < 0 || cursor.row >= rows || cursor.col < 0 || cursor.col >= columns) {
        // Cursor positions count from 0 and the escape sequence from 1: row -1, column 5 on a 20 x
        // 60 screen gives row 1, column 6.
        std::string move = "\x1b[" + std::to_string(std::clamp(cursor.row, 0, rows - 1) + 1) + ";" +
                           std::to_string(std::clamp(cursor.col, 0, columns - 1) + 1) + "H";
        vterm_input_write(vterm_, move.data(), move.size());
    }
}

ShownCell VirtualScreen::cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    return ShownCell{raw.chars[0], shownColour(raw.fg), shownColour(raw.bg)};
}

std::u32string VirtualScreen::rowText(int row, int from, int to) const {
    std::u32string text;
    for (int column = from; column <= to; ++column) {
        char32_t glyph = cell(row, column).glyph;
        // Cells never written to read as spaces, so they compare equal to cleared ones.
        text += glyph ? glyph : U' ';
    }
    return text;
}

int VirtualScreen::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.row + 1;
}

int VirtualScreen::cursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.col + 1;
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) console::appendUtf8(out, c);
    return out;
}

}  // namespace korv::testing

// A pseudo-terminal whose output is read as it comes, and libvterm's screen
// to read that output back as cells.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct VTerm;
struct VTermScreen;

namespace korv::testing {

// A pty pair of the given size. The master side is drained by a thread, so
// that the program writing on the slave never blocks on a full buffer.
class Pty {
public:
    Pty(int rows, int columns);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    // Closes the slave side in this process (after a child has it).
    void closeSlave();
    // Closes the master side, as a terminal window that is closed does: the
    // slave hangs up.
    void hangUp();
    void resize(int rows, int columns);
    // Types bytes as from the keyboard.
    void type(std::string_view bytes);

    // Everything output since the last take, once no byte has come for
    // `quiet` (at most `limit` in all).
    std::string take(std::chrono::milliseconds quiet = std::chrono::milliseconds(30),
                     std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Waits until the output so far holds `text` (without taking it); false
    // when `limit` passes first.
    bool waitFor(std::string_view text, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    void drain();
    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::string output_;
    std::chrono::steady_clock::time_point lastByte_;
    std::thread reader_;
};

struct ShownColour {
    bool rgb = false;
    std::uint8_t red = 0, green = 0, blue = 0;  // when rgb
    int index = -1;                              // when indexed; -1 for the default colour
    bool terminalDefault = false;                // the terminal's own colour (SGR 39, 49, 0)
};

struct ShownCell {
    char32_t glyph = 0;  // 0 for a cell nothing was written to
    ShownColour fg, bg;
};

// libvterm's screen, fed with a program's output.
class VirtualScreen {
public:
    VirtualScreen(int rows, int columns);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);
    ShownCell cell(int row, int column) const;  // 1-based
    std::u32string rowText(int row, int from, int to) const;
    int cursorRow() const;  // 1-based
    int cursorColumn() const;

    bool cursorVisible = true;
    bool cursorWasHidden = false;
    int cursorShape = 1;  // DECSCUSR as libvterm takes it: 1 block, 2 underline, 3 bar
    bool cursorBlink = true;
    int linesScrolledOff = 0;

private:
    VTerm* vterm_;
    VTermScreen* screen_;
};

std::string toUtf8(std::u32string_view text);

}  // namespace korv::testing

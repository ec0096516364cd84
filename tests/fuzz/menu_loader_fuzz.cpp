// Any bytes as menu.dat: the loader keeps every line, in order. Lines are
// cut here by their own rule (a CR or an LF ends a line, an LF right after a
// CR belongs to its line end, NUL is dropped from the text, code 26 ends the
// file); the first 60 are the entries, each split as the splitter splits its
// text and keeping its bytes, and the rest are kept byte for byte; the rows
// after the last entry stay empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "support/scripted_devices.h"

using namespace korv;

namespace {

// One folder for the whole run.
using Loader = testing::Rig;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Line {
    std::string text;
    std::string bytes;
};

std::vector<Line> linesOf(std::string data) {
    if (auto end = data.find('\x1a'); end != std::string::npos) data.resize(end);
    std::vector<Line> lines;
    Line line;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        line.bytes += c;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') line.bytes += data[++i];
            lines.push_back(line);
            line = Line{};
        } else if (c != '\0') {
            line.text += c;
        }
    }
    // A last line needs no line end.
    if (!line.bytes.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loader rig;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    rig.dir.write("menu.dat", bytes);

    auto menu = std::make_unique<Menu>();
    loadMenuFile(rig.console, *menu);

    std::vector<Line> lines = linesOf(bytes);
    std::size_t entries = std::min<std::size_t>(lines.size(), kMaxEntries);
    check(menu->entryCount == static_cast<int>(entries));
    for (std::size_t n = 1; n <= entries; ++n) {
        MenuEntry expected{};
        splitMenuLine(lines[n - 1].text, expected);
        expected.fileLine = lines[n - 1].bytes;
        check(menu->table.rows[n] == expected);
    }
    for (std::size_t n = entries + 1; n <= kMaxEntries; ++n)
        check(menu->table.rows[n] == MenuEntry{});
    check(menu->linesBeyondTable.size() == lines.size() - entries);
    for (std::size_t k = 0; k < menu->linesBeyondTable.size(); ++k)
        check(menu->linesBeyondTable[k] == lines[entries + k].bytes);
    // The file is only read.
    check(rig.dir.read("menu.dat") == bytes);
    return 0;
}

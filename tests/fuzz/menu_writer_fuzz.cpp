// Any bytes as menu.dat: whatever the loader makes of them, written back by
// the writer and loaded again, gives the same table and the same lines after
// the 60th. One shape is left out on purpose: empty rows at the end of a
// full table with lines after it. The writer ends the table at its last
// title, so that after a delete the 61st line moves up into it; the same
// rule moves it up when those rows were empty lines of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "menu/menu.h"
#include "support/scripted_devices.h"

using namespace korv;

namespace {

// One folder for the whole run.
struct Writer {
    testing::TempDir dir;
    testing::ScriptedTerminal terminal;
    testing::RecordingSpeaker speaker;
    testing::RecordingRunner runner;
    console::Console console;
    Writer() : console(terminal, speaker, runner, settings(dir)) {}
    static console::ConsoleSettings settings(const testing::TempDir& dir) {
        console::ConsoleSettings result;
        result.directory = dir.path();
        return result;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Writer rig;
    rig.dir.write("menu.dat", std::string(reinterpret_cast<const char*>(data), size));

    auto first = std::make_unique<Menu>();
    loadMenuFile(rig.console, *first);
    if (!first->linesBeyondTable.empty() && first->table.title(kMaxEntries).empty()) return 0;
    writeMenuFile(rig.console, *first);
    auto second = std::make_unique<Menu>();
    loadMenuFile(rig.console, *second);

    if (first->table.rows != second->table.rows) std::abort();
    if (first->linesBeyondTable != second->linesBeyondTable) std::abort();
    return 0;
}

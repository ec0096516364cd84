// Any bytes as menu.dat: loaded and written back by the writer, the file is
// what it was, byte for byte (what follows a code 26 too), and loads again
// into the same table and the same lines after the 60th.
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
using Writer = testing::Rig;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Writer rig;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    rig.dir.write("menu.dat", bytes);

    auto first = std::make_unique<Menu>();
    loadMenuFile(rig.console, *first);
    writeMenuFile(testing::Held(rig.console), *first);
    if (rig.dir.read("menu.dat") != bytes) std::abort();
    auto second = std::make_unique<Menu>();
    loadMenuFile(rig.console, *second);

    if (first->table.rows != second->table.rows) std::abort();
    if (first->linesBeyondTable != second->linesBeyondTable) std::abort();
    return 0;
}

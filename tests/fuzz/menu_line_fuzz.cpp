// Any line splits into fields that, joined by commas again, give back the
// line, as long as it has fewer than ten fields; and no field that ends at a
// comma is empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "menu/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    korv::MenuEntry row{};
    korv::splitMenuLine(line, row);
    int last = korv::kMaxFields;
    while (last > 1 && row[last].empty()) --last;
    std::string joined = row[1];
    for (int field = 2; field <= last; ++field) joined += "," + row[field];
    if (last < korv::kMaxFields && joined != line && joined + "," != line) std::abort();
    for (int field = 1; field < last; ++field)
        if (row[field].empty()) std::abort();
    return 0;
}

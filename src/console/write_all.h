// Writing a whole buffer to a descriptor, and UTF-8: the two small loops the
// programs, the devices and the file layer share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korv::console {

// A write(2); the system call itself where empty. The terminal's tests give
// one that fails on purpose.
using WriteCall = std::function<long(int fd, const char* bytes, std::size_t size)>;

// Writes `bytes` to `fd` whole, going on after interruptions and partial
// writes. Returns how many bytes went out: all of them, or fewer when a
// write failed (errno says why) or took nothing (errno 0).
std::size_t writeAll(int fd, std::string_view bytes, const WriteCall& write = {});

// Appends `character` to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t character);

}  // namespace korv::console

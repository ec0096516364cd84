// Writing a whole buffer to a descriptor: the one write loop the programs,
// the devices and the file layer share.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace korv::console {

// A write(2); the system call itself where empty. The terminal's tests give
// one that fails on purpose.
using WriteCall = std::function<long(int fd, const char* bytes, std::size_t size)>;

// Writes `bytes` to `fd` whole, going on after interruptions and partial
// writes. Returns how many bytes went out: all of them, or fewer when a
// write failed (errno says why) or took nothing (errno 0).
std::size_t writeAll(int fd, std::string_view bytes, const WriteCall& write = {});

}  // namespace korv::console

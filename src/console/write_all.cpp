/*
 * Each pass offers the descriptor the bytes still unwritten, until none are left or a write ends
 * the loop.
 */
#include "console/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace korv::console {

std::size_t writeAll(int fd, std::string_view bytes, const WriteCall& write) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        long put = write ? write(fd, bytes.data() + done, bytes.size() - done)
                         : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write returning 0 need not set errno, so an older value could pass for its cause.
            if (put == 0) errno = 0;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

}  // namespace korv::console

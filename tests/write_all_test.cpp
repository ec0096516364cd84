// The shared write loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/write_all.h"

namespace korv::testing {
namespace {

// Runs writeAll over a scripted write function that takes at most three bytes a call, and checks
// how many bytes it reports, what reached the sink and which errno is left. Each case starts its
// own call count, and the second call is always the interruption, which must be retried and not
// counted as written.
TEST(WriteAll, GoesOnAfterPartialWritesAndInterruptionsAndSaysHowFarItGot) {
    struct Case {
        const char* name;
        int failAfter;  // calls that succeed, then ENOSPC; -1 never
        std::size_t written;
        int error;
    };
    const Case cases[] = {
        {"all of it, three bytes a call", -1, 10, 0},
        {"a full disk after two calls", 3, 6, ENOSPC},  // the interruption is one of the calls
        {"a call that takes nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        int calls = 0;
        auto write = [&](int, const char* bytes, std::size_t size) -> long {
            ++calls;
            if (calls == 2) {
                errno = EINTR;
                return -1;
            }
            if (c.failAfter == 0) return 0;
            if (c.failAfter > 0 && calls > c.failAfter) {
                errno = ENOSPC;
                return -1;
            }
            std::size_t put = std::min<std::size_t>(size, 3);
            out.append(bytes, put);
            return static_cast<long>(put);
        };
        // The case before leaves ENOSPC behind, which would spoil the check for the call that
        // takes nothing.
        errno = 0;
        std::size_t written = console::writeAll(-1, "0123456789", write);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(out, std::string("0123456789").substr(0, c.written));
        // After a full write errno may still hold the EINTR.
        if (written < 10) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

}  // namespace
}  // namespace korv::testing

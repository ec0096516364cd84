// The pacing clock: counted passes stand for time, with a real wait only
// when the clock has run ahead of real time by more than the threshold.
#include <gtest/gtest.h>

#include "console/pacer.h"

namespace korv::console {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(Pacer, WaitsOnlyOnceTheClockIsAheadByTheThreshold) {
    Pacer pacer(1.0, milliseconds(10));
    nanoseconds now = milliseconds(500);
    int waits = 0;
    nanoseconds waited{};
    // 1000 polls of 375 us with no time passing in between but the waits.
    for (int i = 0; i < 1000; ++i) {
        nanoseconds wait = pacer.advance(microseconds(375), now);
        if (wait > nanoseconds::zero()) {
            ++waits;
            waited += wait;
            now += wait;
        }
    }
    // Every 27th poll waits (27 x 375 us = 10.1 ms), 375 ms in all but the
    // last poll's remainder.
    EXPECT_EQ(waits, 37);
    EXPECT_EQ(waited, microseconds(37 * 27 * 375));
}

TEST(Pacer, AClockLeftBehindIsPutBackToRealTime) {
    Pacer pacer(1.0, milliseconds(10));
    EXPECT_EQ(pacer.advance(milliseconds(4), milliseconds(0)), nanoseconds::zero());
    // The program was busy for a second: later passes do not race to catch up.
    EXPECT_EQ(pacer.advance(milliseconds(4), milliseconds(1000)), nanoseconds::zero());
    EXPECT_EQ(pacer.advance(milliseconds(4), milliseconds(1000)), nanoseconds::zero());
    EXPECT_EQ(pacer.advance(milliseconds(4), milliseconds(1000)), milliseconds(12));
}

TEST(Pacer, TheScaleMultipliesEveryStep) {
    Pacer never(0.0, milliseconds(10));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(never.advance(milliseconds(100), milliseconds(0)), nanoseconds::zero());
    Pacer faster(0.01, milliseconds(10));
    EXPECT_EQ(faster.advance(milliseconds(1000), milliseconds(0)), nanoseconds::zero());
    EXPECT_EQ(faster.advance(milliseconds(1000), milliseconds(0)), milliseconds(20));
}

}  // namespace
}  // namespace korv::console

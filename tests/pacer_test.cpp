// The pacing clock: counted passes run ahead of real time up to a horizon
// (the next blink change, the loop's end) and wait only there.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/pacer.h"

namespace korv::console {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr nanoseconds kPoll = microseconds(375);

// Real time, which moves only in waits; the screen changes every `blink`
// (zero: never).
struct Clock {
    nanoseconds now{};
    nanoseconds blink{};
    int wakeUps = 0;
    bool keyPassWaited = false;
    // How far the passes let through ran ahead of real time, at most.
    nanoseconds maxLead{};
    int batches = 0;

    nanoseconds nextEvent() const { return blink > nanoseconds::zero() ? (now / blink + 1) * blink : Pacer::kNever; }

    // One loop of `passes` passes, as the terminal runs them: a pass the
    // pacer does not let through waits up to its time, waking for every
    // screen change on the way. `told`: the loop says how many are left.
    // A key comes at `keyAt`, while the passes run ahead of real time.
    // `atOnce`: the passes that can only count are counted many at once
    // (countMany), as the idle menu's polls are, the key's pass excepted.
    void loop(Pacer& pacer, long passes, bool told = true, long keyAt = 0, bool atOnce = false) {
        const nanoseconds start = now;
        for (long pass = 1; pass <= passes; ++pass) {
            if (pass == keyAt) {
                now += milliseconds(1);
                pacer.interrupt();
            }
            std::uint64_t left = told ? static_cast<std::uint64_t>(passes - pass) : kPassesUnknown;
            if (atOnce && pass != keyAt) {
                long most = (keyAt > pass ? keyAt : passes + 1) - pass;
                if (auto counted = static_cast<long>(pacer.countMany(kPoll, left, static_cast<std::uint64_t>(most)))) {
                    pass += counted - 1;
                    maxLead = std::max(maxLead, start + pass * kPoll - now);
                    ++batches;
                    continue;
                }
            }
            if (pacer.count(kPoll, left)) {
                maxLead = std::max(maxLead, start + pass * kPoll - now);
                continue;
            }
            nanoseconds until = pacer.waitUntil(now);
            if (pass == keyAt) keyPassWaited = until > now;
            while (now < until) {
                now = std::min(until, nextEvent());
                ++wakeUps;
            }
            pacer.plan(now, nextEvent());
        }
    }
};

TEST(Pacer, AToldLoopWakesOncePerBlinkChangeAndEndsOnTime) {
    Pacer pacer;
    Clock clock{.now = seconds(1), .blink = milliseconds(250)};
    clock.loop(pacer, 8000);  // 3 s of polls
    EXPECT_EQ(clock.now, seconds(4));
    EXPECT_EQ(clock.wakeUps, 12);

    // With nothing blinking, one wait a second.
    Clock still{.now = seconds(1)};
    Pacer other;
    still.loop(other, 8000);
    EXPECT_EQ(still.now, seconds(4));
    EXPECT_EQ(still.wakeUps, 3);
}

// The idle menu's whole count with nothing blinking (an empty menu): the
// polls must not race to the end of the count while real time stands, or
// the first key would be seen by the last poll.
TEST(Pacer, ALongQuietLoopNeverRunsMoreThanASecondAhead) {
    Pacer pacer;
    Clock clock{.now = seconds(1)};
    clock.loop(pacer, 1'600'000);
    EXPECT_LE(clock.maxLead, seconds(1) + kPoll);
    EXPECT_EQ(clock.now, seconds(1) + 1'600'000 * kPoll);
}

TEST(Pacer, ThePollAfterAKeyDoesNotWaitAndTheLoopStillEndsOnTime) {
    Pacer pacer;
    Clock clock{.now = seconds(1), .blink = milliseconds(250)};
    // Pass 1000 stands for 1.375 s; the passes before it ran ahead to the
    // blink change at 1.5 s.
    clock.loop(pacer, 8000, true, 1000);
    EXPECT_FALSE(clock.keyPassWaited);
    EXPECT_EQ(clock.now, seconds(4));
}

TEST(Pacer, ALoopOfUnknownLengthRunsAheadByTheThresholdOnly) {
    Pacer pacer(1.0, milliseconds(20));
    Clock clock{.now = seconds(1), .blink = milliseconds(250)};
    clock.loop(pacer, 8000, false);
    EXPECT_GE(clock.now, seconds(4) - milliseconds(20));
    EXPECT_LE(clock.now, seconds(4));
    // About one wait per 20 ms, and the blink changes between them.
    EXPECT_GE(clock.wakeUps, 145);
    EXPECT_LE(clock.wakeUps, 165);
}

TEST(Pacer, ALoopUntilAKeyWithNothingToShowHasNoHorizon) {
    Pacer pacer;
    EXPECT_FALSE(pacer.count(kPoll, kUntilKey));
    pacer.waitUntil(seconds(1));
    EXPECT_EQ(pacer.plan(seconds(1), Pacer::kNever), Pacer::kNever);
    // A blink change still bounds it.
    EXPECT_EQ(pacer.plan(seconds(1), seconds(1) + milliseconds(250)), seconds(1) + milliseconds(250));
    // A key interrupts the counting: the next pass looks at the clock.
    EXPECT_TRUE(pacer.count(kPoll, kUntilKey));
    pacer.interrupt();
    EXPECT_FALSE(pacer.count(kPoll, kUntilKey));
}

// Many passes counted at once end where the same passes counted one by one
// end, with the same waits: the loop's end, the blink changes, the key.
TEST(Pacer, PassesCountedManyAtOnceWaitWhereTheyWaitOneByOne) {
    struct Case {
        const char* name;
        long passes;
        bool told;
        nanoseconds blink;
        long keyAt;
    };
    const Case cases[] = {
        {"a told loop with a blink", 8000, true, milliseconds(250), 0},
        {"a long quiet loop", 1'600'000, true, nanoseconds::zero(), 0},
        {"a key during the run ahead", 8000, true, milliseconds(250), 1000},
        {"a loop of unknown length", 8000, false, milliseconds(250), 0},
        {"a loop of three passes", 3, true, nanoseconds::zero(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pacer oneByOne, manyAtOnce;
        Clock single{.now = seconds(1), .blink = c.blink};
        Clock batched{.now = seconds(1), .blink = c.blink};
        single.loop(oneByOne, c.passes, c.told, c.keyAt);
        batched.loop(manyAtOnce, c.passes, c.told, c.keyAt, true);
        EXPECT_EQ(batched.now, single.now);
        EXPECT_EQ(batched.wakeUps, single.wakeUps);
        EXPECT_EQ(batched.keyPassWaited, single.keyPassWaited);
        EXPECT_EQ(batched.maxLead, single.maxLead);
        if (c.passes > 3) {
            EXPECT_GT(batched.batches, 0);
        }
    }
    // Unpaced, every pass goes on as it comes: none is counted ahead.
    Pacer unpaced(0.0);
    EXPECT_EQ(unpaced.countMany(kPoll, 100, 100), 0u);
}

TEST(Pacer, AClockLeftBehindIsPutForwardSoThatLaterPassesDoNotRace) {
    Pacer pacer;
    Clock clock{.now = seconds(1)};
    clock.loop(pacer, 100);
    EXPECT_EQ(clock.now, seconds(1) + 100 * kPoll);
    // The program was busy for a second: the next 100 polls still take
    // their 37.5 ms.
    clock.now += seconds(1);
    nanoseconds resumed = clock.now;
    clock.loop(pacer, 100);
    EXPECT_EQ(clock.now, resumed + 100 * kPoll);
}

TEST(Pacer, TheScaleMultipliesEveryStep) {
    Pacer never(0.0);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(never.count(seconds(1), 0));
    Pacer faster(0.01);
    Clock clock{.now = seconds(1)};
    clock.loop(faster, 8000);
    EXPECT_EQ(clock.now, seconds(1) + milliseconds(30));
}

}  // namespace
}  // namespace korv::console

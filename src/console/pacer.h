// The pacing clock that lets counted loops stand for time without a real
// wait on every pass.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "console/devices.h"

namespace korv::console {

// Passes run ahead of real time, without reading the clock, up to a horizon:
// the next time something must happen (the end of the Esc wait, the end of
// the loop, or whatever time the device names; the terminal names a blink
// change, one that comes within the second). The pass that crosses it waits
// until real time is there. A key ends any wait at once, so a far horizon
// costs a key nothing; each wait costs a wake-up.
class Pacer {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kNever = Duration::max();

    // How far ahead a loop of unknown length runs. Measured on the idle menu
    // (polls of 375 us): 5 ms cost 0.46..0.56% of a core, 10 ms 0.32..0.52%,
    // 20 ms 0.23..0.29%.
    static constexpr Duration kDefaultThreshold = std::chrono::milliseconds(20);

    // How far a counted loop may run ahead of real time. Passes that ran
    // ahead have already been counted, so a key that comes during the wait
    // at the horizon is seen by the pass at the horizon: with the idle
    // menu's 1,600,000 polls as one horizon, the first key after a quiet
    // start would reach the last poll and bring up the blanker. A second
    // puts a key at most 2,667 polls late and costs one wake-up a second
    // where nothing blinks.
    static constexpr Duration kMaxLead = std::chrono::seconds(1);

    // `scale` multiplies every step (0: never wait).
    explicit Pacer(double scale = 1.0, Duration threshold = kDefaultThreshold)
        : scale_(scale), threshold_(threshold) {}

    // One pass that stands for `step`, with `passesLeft` more to come in its
    // loop. True when it stays within the horizon: it needs neither the
    // clock nor a wait. The last pass of a loop always goes on to wait for
    // its own time, so that a loop never ends early.
    bool count(Duration step, std::uint64_t passesLeft) {
        if (scale_ == 0) return true;
        step_ = scaled(step);
        clock_ += step_;
        passesLeft_ = passesLeft;
        return passesLeft != 0 && clock_ <= horizon_;
    }

    // Up to `most` passes of `step`, the first with `passesLeft` more to come
    // in its loop and each one fewer after it, counted at once: as many as
    // count() would let through one by one, and the clock where they leave
    // it. The number counted; 0 when the next pass is one that waits (or
    // nothing is paced, where every pass goes on as it comes).
    std::uint64_t countMany(Duration step, std::uint64_t passesLeft, std::uint64_t most) {
        if (scale_ == 0 || most == 0) return 0;
        const Duration each = scaled(step);
        // With no horizon (a loop until a key, nothing to show) the next
        // pass waits for the key: nothing to count ahead to.
        if (each <= Duration::zero() || horizon_ == kNever || clock_ >= horizon_) return 0;
        const bool counted = passesLeft != kPassesUnknown && passesLeft != kUntilKey;
        // A pass with no passes after it always waits for its own time.
        std::uint64_t passes = counted ? std::min(most, passesLeft) : most;
        passes = std::min(passes, static_cast<std::uint64_t>((horizon_ - clock_) / each));
        if (passes == 0) return 0;
        step_ = each;
        clock_ += each * static_cast<Duration::rep>(passes);
        passesLeft_ = counted ? passesLeft - (passes - 1) : passesLeft;
        return passes;
    }

    // For a pass that count() did not let through, at real time `now`: the
    // real time to wait until (not after `now`: no wait). A clock that fell
    // behind real time is put forward to it, so that a pause in the program
    // never makes later passes race.
    Duration waitUntil(Duration now) {
        if (clock_ - step_ < now) clock_ = now + step_;
        if (passesLeft_ == 0) return clock_;
        // After a key the program goes on at once; the lead the passes had
        // is made up at the next horizon, which is real time.
        if (interrupted_) return now;
        return horizon_ > clock_ ? clock_ : horizon_;
    }

    // The wait is over at real time `now` and the next thing to happen on the
    // screen is at `nextEvent` (kNever: nothing): the new horizon. kNever
    // when there is nothing to count towards, and the loop's next pass may
    // wait for a key.
    Duration plan(Duration now, Duration nextEvent) {
        Duration from = clock_ < now ? now : clock_;
        Duration loopEnd = passesLeft_ == kUntilKey ? kNever
                           : passesLeft_ == kPassesUnknown
                               ? from + threshold_
                               : from + step_ * static_cast<Duration::rep>(passesLeft_);
        if (loopEnd != kNever && loopEnd - from > kMaxLead) loopEnd = from + kMaxLead;
        horizon_ = nextEvent < loopEnd ? nextEvent : loopEnd;
        interrupted_ = false;
        return horizon_;
    }

    // Something other than time happened (a key, a new screen): the next
    // pass looks at the clock again.
    void interrupt() {
        if (horizon_ > clock_) horizon_ = clock_;
        interrupted_ = true;
    }

    double scale() const { return scale_; }

private:
    Duration scaled(Duration step) const {
        return Duration(static_cast<Duration::rep>(static_cast<double>(step.count()) * scale_));
    }

    double scale_;
    Duration threshold_;
    Duration clock_{};
    Duration step_{};
    Duration horizon_{};
    std::uint64_t passesLeft_ = kPassesUnknown;
    bool interrupted_ = false;
};

}  // namespace korv::console

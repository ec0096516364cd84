// The pacing clock that lets counted loops stand for time without a real
// wait on every pass.
#pragma once

#include <chrono>

namespace korv::console {

class Pacer {
public:
    using Duration = std::chrono::nanoseconds;

    // Waits shorter than this are saved up: a wake-up costs CPU, so the
    // clock may run ahead of real time by this much before a pass waits.
    // Measured on the idle menu (polls of 375 us): 5 ms cost 0.46..0.56% of
    // a core, 10 ms 0.32..0.52%, 20 ms 0.23..0.29%. A key ends a wait at
    // once, so the threshold adds nothing to the time a key takes.
    static constexpr Duration kDefaultThreshold = std::chrono::milliseconds(20);

    // `scale` multiplies every step (0: never wait).
    explicit Pacer(double scale = 1.0, Duration threshold = kDefaultThreshold)
        : scale_(scale), threshold_(threshold) {}

    // One pass that stands for `step`, at real time `now`: how long to wait
    // now (zero: go on). A clock that fell behind real time is put back to
    // it, so a pause in the program never makes later passes race.
    Duration advance(Duration step, Duration now);

    double scale() const { return scale_; }
    Duration threshold() const { return threshold_; }

private:
    double scale_;
    Duration threshold_;
    Duration clock_{};
    bool started_ = false;
};

}  // namespace korv::console

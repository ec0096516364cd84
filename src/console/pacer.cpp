/*
 * Adds scaled steps to a clock and returns its lead over real time once that exceeds the
 * threshold.
 */
#include "console/pacer.h"

namespace korv::console {

Pacer::Duration Pacer::advance(Duration step, Duration now) {
    // Time lost in a pause is skipped, not caught up.
    if (!started_ || clock_ < now) {
        clock_ = now;
        started_ = true;
    }
    clock_ += Duration(static_cast<Duration::rep>(static_cast<double>(step.count()) * scale_));
    Duration ahead = clock_ - now;
    return ahead > threshold_ ? ahead : Duration::zero();
}

}  // namespace korv::console

// Tones: the menu's own, played in order on the speaker, and the beep of a
// full keyboard buffer.
#pragma once

#include "console/devices.h"

namespace korv::console {

class Tones {
public:
    explicit Tones(Speaker& speaker) : speaker_(speaker) {}

    // `frequency` in hertz for `ticks` clock ticks of 18.2 a second; returns
    // when the tone's time is over.
    void play(double frequency, double ticks) { speaker_.play(frequency, ticks); }
    // Keys were dropped because the keyboard buffer was full: short and
    // high, unlike every tone of the menu.
    void fullBufferBeep();

private:
    Speaker& speaker_;
};

}  // namespace korv::console

#include "console/tones.h"

namespace korv::console {

namespace {

constexpr double kFullBufferBeepHz = 1760;
constexpr double kFullBufferBeepTicks = 0.5;

}  // namespace

void Tones::fullBufferBeep() { speaker_.play(kFullBufferBeepHz, kFullBufferBeepTicks); }

}  // namespace korv::console

// The design's figures, written down here as the design states them and
// never taken from the program: the tests that use them fail when the
// program's own figures drift from these.
#pragma once

#include <chrono>

#include "support/scripted_devices.h"

namespace korv::design {

// Polls of the main loop before the blanker comes.
inline constexpr long kIdleLimit = 1'600'000;
// Empty passes of the fatal-error notice's pause and of the blanker's.
inline constexpr int kNoticePasses = 6000;
inline constexpr int kBlankerPasses = 89'000;
// The longest pause between two keys that still lengthen one search text.
inline constexpr std::chrono::milliseconds kSearchPause{1000};
// How long a reader or a rewrite of the menu file waits for another holder
// of its lock.
inline constexpr std::chrono::milliseconds kLockPatience{5000};

// The grid: twelve places a column from row 3, five columns 16 apart from
// column 3, titles twelve cells wide on a tile one cell wider each side.
inline constexpr int kTitleWidth = 12;
inline constexpr int titleRow(int entry) { return 3 + (entry - 1) % 12; }
inline constexpr int titleColumn(int entry) { return 3 + 16 * ((entry - 1) / 12); }

// The tones, in hertz and clock ticks of 18.2 a second.
inline constexpr testing::Tone kClick{854, 0.05};
inline constexpr testing::Tone kMoveTone{1854, 0.05};
inline constexpr testing::Tone kParameterTone{864, 1};
inline constexpr testing::Tone kSweep[] = {{300, 1}, {425, 1}, {550, 1}};

}  // namespace korv::design

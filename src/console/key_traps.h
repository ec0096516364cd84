// Key traps: keys taken out of the keyboard stream and served by handlers
// at the step boundaries of the console (Console's trap operations).
#pragma once

#include <cstddef>
#include <functional>

namespace korv::console {

using TrapHandler = std::function<void()>;

// Key numbers 1..10 are F1..F10, 11..14 the keypad arrows (Up, Left, Right,
// Down), 15..25 user keys, 26..29 Home, End, Page Up and Page Down. The
// arrows and the four keys after them are built in and trapped in any shift
// state, from the keypad or the grey block alike.
inline constexpr int kTrapKeyCount = 29;  // key numbers 1..29
inline constexpr int kLastUserKey = 25;
// Keys that can wait for the program, as in the PC's keyboard buffer; a key
// that arrives when they are all taken is dropped with a short beep.
inline constexpr std::size_t kKeyBufferSize = 15;

// How a hold of the key traps begins (Console::TrapHold).
enum class HoldStart {
    // At a step boundary of its own, which serves the presses waiting.
    AfterServing,
    // Held before its first boundary: a hold that follows the end of another
    // leaves no gap for a handler.
    WithoutGap,
};

}  // namespace korv::console

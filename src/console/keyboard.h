// The keyboard: the keys that wait for the program, as in the PC's keyboard
// buffer, and the key traps, which take presses of chosen keys out of the
// stream and serve them to handlers at the console's step boundaries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "console/devices.h"
#include "console/pc_keys.h"
#include "console/tones.h"

namespace korv::console {

using TrapHandler = std::function<void()>;

// Keys that can wait for the program; a key that arrives when they are all
// taken is dropped with the full buffer's beep.
inline constexpr std::size_t kKeyBufferSize = 15;

class Keyboard {
public:
    Keyboard(Terminal& terminal, Tones& tones) : terminal_(terminal), tones_(tones) {}

    // At a step boundary: one key that waits is served, a trapped one
    // remembered for its handler, an ordinary one put in the buffer.
    void takeOneKey();
    // At a step boundary: the handler of each remembered press runs once,
    // unless the traps are held or the key is.
    void serveTraps();

    // Who takes a key: a poll, which leaves a key behind a move not served
    // yet for after it, or a line input, inside whose one step no handler
    // runs.
    enum class Reader { Poll, LineInput };
    // The next ordinary key for the reader; presses of trapped keys met on
    // the way are remembered. Nothing when no key waits (a poll: or one
    // waits behind a move).
    std::optional<Key> take(Reader reader);
    // Drops every key that waits, here and at the terminal, and every press
    // not yet served, with the beep when there was one.
    void dropWaiting();
    // Whether an Esc waits among the keys typed and not yet taken.
    bool escWaiting();
    // No key waits here and no press is to be served.
    bool quiet() const { return arrivals_.empty() && buffer_.empty() && !anyRemembered_; }

    // The traps. Key numbers are those of pc_keys.h (trap::).
    // Every trap undefined, unbound and off; a press remembered is forgotten.
    void resetTraps();
    void defineTrap(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode);
    void bindTrap(int keyNumber, TrapHandler handler);
    void enableTrap(int keyNumber);
    // The arrows and the keys that move like them, built in or defined so.
    bool isMoveTrap(int keyNumber) const;

    // While held (holds nest), presses are remembered and no handler runs.
    void hold() { ++holds_; }
    void release() {
        if (holds_ > 0) --holds_;
    }

private:
    struct Trap {
        bool defined = false;  // user keys only
        std::uint8_t shiftState = 0;
        std::uint8_t scanCode = 0;
        bool enabled = false;
        TrapHandler handler;
        bool remembered = false;
        int running = 0;  // nesting depth of its handler
    };

    void takeArrivals();
    int trapNumberFor(const Key& key) const;
    // A press of a move trap is remembered and its handler can run.
    bool moveWaiting() const;
    void remember(int keyNumber);
    bool held(int keyNumber) const;
    static void checkKeyNumber(const char* operation, int keyNumber, int first, int last);

    Terminal& terminal_;
    Tones& tones_;
    // Keys taken from the terminal and not yet served, and the ordinary keys
    // served to the buffer, together at most kKeyBufferSize.
    std::deque<Key> arrivals_;
    std::deque<Key> buffer_;
    std::array<Trap, trap::kCount + 1> traps_{};
    int moveHandlersRunning_ = 0;
    int holds_ = 0;
    bool anyRemembered_ = false;  // some trap has a press to serve
};

}  // namespace korv::console

#include "console/keyboard.h"

#include <algorithm>
#include <string>

#include "console/failure.h"

namespace korv::console {

// Everything the terminal has joins the keys that wait, up to the bound;
// what does not fit is dropped, with one beep for the keys dropped together
// (a paste of thousands would otherwise be searched key by key for half an
// hour, with Esc queued behind it).
void Keyboard::takeArrivals() {
    bool dropped = false;
    while (auto key = terminal_.takeKey()) {
        if (buffer_.size() + arrivals_.size() < kKeyBufferSize)
            arrivals_.push_back(std::move(*key));
        else
            dropped = true;
    }
    if (dropped) tones_.fullBufferBeep();
}

void Keyboard::dropWaiting() {
    bool dropped = !arrivals_.empty() || !buffer_.empty();
    arrivals_.clear();
    buffer_.clear();
    while (terminal_.takeKey()) dropped = true;
    for (Trap& trap : traps_) {
        dropped = dropped || trap.remembered;
        trap.remembered = false;
    }
    anyRemembered_ = false;
    if (dropped) tones_.fullBufferBeep();
}

bool Keyboard::escWaiting() {
    takeArrivals();
    auto isEsc = [](const Key& key) { return key.text == "\x1b"; };
    return std::any_of(buffer_.begin(), buffer_.end(), isEsc) ||
           std::any_of(arrivals_.begin(), arrivals_.end(), isEsc);
}

// Keys are served one per boundary, in the order they came, so that presses
// that arrived in one read stay separate presses of their keys.
void Keyboard::takeOneKey() {
    takeArrivals();
    if (arrivals_.empty()) return;
    int trap = trapNumberFor(arrivals_.front());
    // An arrow pressed again before its last press was served waits, with
    // the keys behind it, as a press of its own: each press is one move.
    if (trap != 0 && traps_[trap].remembered && isMoveTrap(trap)) return;
    // An ordinary key behind a move not served yet waits for it too: Down,
    // Down, Enter typed ahead runs the entry the second Down reaches, even
    // when that Down came while the first one's move was being made. So does
    // another trapped key: Down, Down, Delete asks about that entry.
    if ((trap == 0 || !isMoveTrap(trap)) && moveWaiting()) return;
    Key key = std::move(arrivals_.front());
    arrivals_.pop_front();
    if (trap != 0)
        remember(trap);
    else
        buffer_.push_back(std::move(key));
}

bool Keyboard::moveWaiting() const {
    if (!anyRemembered_) return false;
    for (int n = 1; n <= trap::kCount; ++n)
        if (traps_[n].remembered && traps_[n].enabled && traps_[n].handler && isMoveTrap(n)) return true;
    return false;
}

int Keyboard::trapNumberFor(const Key& key) const {
    if (!key.extended()) return 0;
    for (int n = 1; n <= trap::kCount; ++n) {
        const Trap& trap = traps_[n];
        if (!trap.enabled) continue;
        bool matches = false;
        if (n >= trap::kFirstUserKey && n <= trap::kLastUserKey)
            matches = trap.defined && key.scan == trap.scanCode && key.shift == trap.shiftState;
        else if (n >= trap::kKeypadUp && n <= trap::kKeypadDown)
            matches = key.scan == trap::scanOf(n) && !(key.shift & kGreyKey);
        else
            matches = key.scan == trap::scanOf(n);
        if (matches) return n;
    }
    return 0;
}

bool Keyboard::isMoveTrap(int n) const {
    if (n >= trap::kFirstUserKey && n <= trap::kLastUserKey) return traps_[n].defined && isMoveScan(traps_[n].scanCode);
    return isMoveScan(trap::scanOf(n));
}

// While a move of the highlight runs, no other trap's handler does: a
// dialog or the help screen opened half-way through a move would name the
// entry the selection has reached while the screen still highlights the one
// it left. The press waits for the move's end, a few steps later.
bool Keyboard::held(int n) const { return traps_[n].running > 0 || moveHandlersRunning_ > 0; }

void Keyboard::remember(int keyNumber) {
    traps_[keyNumber].remembered = true;
    anyRemembered_ = true;
}

void Keyboard::serveTraps() {
    // Most boundaries have no press to serve: the idle menu passes one 2,667
    // times a second.
    if (holds_ > 0 || !anyRemembered_) return;
    anyRemembered_ = false;
    for (int n = 1; n <= trap::kCount; ++n) {
        Trap& trap = traps_[n];
        if (!trap.remembered) continue;
        if (!trap.enabled || !trap.handler || held(n)) {
            anyRemembered_ = true;  // served at a later boundary
            continue;
        }
        trap.remembered = false;
        // The guard releases the key however the handler ends: a restart or
        // a failure unwinds through here.
        struct Running {
            Trap& trap;
            int& moves;
            bool move;
            Running(Trap& t, int& m, bool isMove) : trap(t), moves(m), move(isMove) {
                ++trap.running;
                if (move) ++moves;
            }
            ~Running() {
                --trap.running;
                if (move) --moves;
            }
        } running(trap, moveHandlersRunning_, isMoveTrap(n));
        TrapHandler handler = trap.handler;  // the handler may rebind its own key
        handler();
    }
}

// A handler that runs keeps its own count of runs.
void Keyboard::resetTraps() {
    for (auto& trap : traps_) {
        int running = trap.running;
        trap = Trap{};
        trap.running = running;
    }
}

void Keyboard::checkKeyNumber(const char* operation, int keyNumber, int first, int last) {
    if (keyNumber >= first && keyNumber <= last) return;
    throw RuntimeFailure(FailureCause::Operation, operation, "",
                         "key number " + std::to_string(keyNumber) +
                             (first == trap::kFirstUserKey ? " is not a user key" : " does not exist"));
}

void Keyboard::defineTrap(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode) {
    checkKeyNumber("defineTrapKey", keyNumber, trap::kFirstUserKey, trap::kLastUserKey);
    Trap& trap = traps_[keyNumber];
    trap.defined = true;
    trap.shiftState = shiftState;
    trap.scanCode = scanCode;
}

void Keyboard::bindTrap(int keyNumber, TrapHandler handler) {
    checkKeyNumber("trapKey", keyNumber, 1, trap::kCount);
    traps_[keyNumber].handler = std::move(handler);
}

void Keyboard::enableTrap(int keyNumber) {
    checkKeyNumber("enableKeyTrap", keyNumber, 1, trap::kCount);
    traps_[keyNumber].enabled = true;
}

std::optional<Key> Keyboard::take(Reader reader) {
    const bool poll = reader == Reader::Poll;
    for (;;) {
        if (!buffer_.empty()) {
            Key key = std::move(buffer_.front());
            buffer_.pop_front();
            return key;
        }
        if (poll && !arrivals_.empty() && moveWaiting()) return std::nullopt;
        std::optional<Key> key;
        if (!arrivals_.empty()) {
            key = std::move(arrivals_.front());
            arrivals_.pop_front();
        } else {
            // Keys read here go straight to the reader: the buffer is being
            // emptied as fast as they come.
            key = terminal_.takeKey();
        }
        if (!key) return std::nullopt;
        int trap = trapNumberFor(*key);
        if (trap == 0) return key;
        if (poll && traps_[trap].remembered && isMoveTrap(trap)) {
            arrivals_.push_front(std::move(*key));  // a press of its own, as at a boundary
            return std::nullopt;
        }
        // Inside a step no handler runs; the press waits for the boundary.
        remember(trap);
        if (poll) return std::nullopt;
    }
}

}  // namespace korv::console

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"

namespace korv::console {

namespace {

// The scan codes of F1..F10, of the four keypad arrows (Up, Left, Right,
// Down) and of Home, End, Page Up and Page Down, which the built-in trap keys
// 1..10, 11..14 and 26..29 stand for.
constexpr std::uint8_t kFunctionScan1 = 59;
constexpr std::uint8_t kArrowScans[4] = {72, 75, 77, 80};
constexpr int kFirstPageKey = 26;
constexpr std::uint8_t kPageScans[4] = {71, 79, 73, 81};

// The beep of a full keyboard buffer: short and high, unlike every tone of
// the menu.
constexpr double kFullBufferBeepHz = 1760;
constexpr double kFullBufferBeepTicks = 0.5;

bool isMoveScan(std::uint8_t scan) {
    for (auto s : kArrowScans)
        if (s == scan) return true;
    for (auto s : kPageScans)
        if (s == scan) return true;
    return false;
}

}  // namespace

void Console::stepBoundary() {
    ++step_;
    terminal_.noteStep(step_);
    if (terminal_.takeScreenLost()) redrawLostScreen();
    takeOneKey();
    serviceKeyTraps();
}

// Everything the terminal has joins the keys that wait, up to the bound;
// what does not fit is dropped, with one short beep for the keys dropped
// together (a paste of thousands would otherwise be searched key by key for
// half an hour, with Esc queued behind it).
void Console::takeArrivals() {
    bool dropped = false;
    while (auto key = terminal_.takeKey()) {
        if (buffer_.size() + arrivals_.size() < kKeyBufferSize)
            arrivals_.push_back(std::move(*key));
        else
            dropped = true;
    }
    if (dropped) speaker_.play(kFullBufferBeepHz, kFullBufferBeepTicks);
}

void Console::dropWaitingKeys() {
    stepBoundary();
    bool dropped = !arrivals_.empty() || !buffer_.empty();
    arrivals_.clear();
    buffer_.clear();
    while (terminal_.takeKey()) dropped = true;
    for (Trap& trap : traps_) {
        dropped = dropped || trap.remembered;
        trap.remembered = false;
    }
    anyRemembered_ = false;
    if (dropped) speaker_.play(kFullBufferBeepHz, kFullBufferBeepTicks);
}

bool Console::escWaiting() {
    takeArrivals();
    auto isEsc = [](const Key& key) { return key.text == "\x1b"; };
    return std::any_of(buffer_.begin(), buffer_.end(), isEsc) ||
           std::any_of(arrivals_.begin(), arrivals_.end(), isEsc);
}

// Keys are served one per boundary, in the order they came, so that presses
// that arrived in one read stay separate presses of their keys.
void Console::takeOneKey() {
    takeArrivals();
    if (arrivals_.empty()) return;
    int trap = trapNumberFor(arrivals_.front());
    // An arrow pressed again before its last press was served waits, with
    // the keys behind it, as a press of its own: each press is one move.
    if (trap != 0 && traps_[trap].remembered && isMoveTrap(trap)) return;
    // An ordinary key behind a move not served yet waits for it too: Down,
    // Down, Enter typed ahead runs the entry the second Down reaches, even
    // when that Down came while the first one's move was being made.
    if (trap == 0 && moveWaiting()) return;
    std::optional<Key> key = std::move(arrivals_.front());
    arrivals_.pop_front();
    if (trap != 0)
        rememberTrap(trap);
    else
        buffer_.push_back(std::move(*key));
}

bool Console::moveWaiting() const {
    if (!anyRemembered_) return false;
    for (int n = 1; n <= kTrapKeyCount; ++n)
        if (traps_[n].remembered && traps_[n].enabled && traps_[n].handler && isMoveTrap(n)) return true;
    return false;
}

int Console::trapNumberFor(const Key& key) const {
    if (key.text.size() != 2 || key.text[0] != '\0') return 0;
    for (int n = 1; n <= kTrapKeyCount; ++n) {
        const Trap& trap = traps_[n];
        if (!trap.enabled) continue;
        bool matches = false;
        if (n <= 10)
            matches = key.scan == kFunctionScan1 + (n - 1);
        else if (n <= 14)
            matches = key.scan == kArrowScans[n - 11] && !(key.shift & kGreyKey);
        else if (n >= kFirstPageKey)
            matches = key.scan == kPageScans[n - kFirstPageKey];
        else
            matches = trap.defined && key.scan == trap.scanCode && key.shift == trap.shiftState;
        if (matches) return n;
    }
    return 0;
}

bool Console::isMoveTrap(int n) const {
    if ((n >= 11 && n <= 14) || n >= kFirstPageKey) return true;
    return n >= 15 && traps_[n].defined && isMoveScan(traps_[n].scanCode);
}

bool Console::held(int n) const {
    return traps_[n].running > 0 || (moveHandlersRunning_ > 0 && isMoveTrap(n));
}

void Console::rememberTrap(int keyNumber) {
    traps_[keyNumber].remembered = true;
    anyRemembered_ = true;
}

void Console::serviceKeyTraps() {
    // Most boundaries have no press to serve: the idle menu passes one 2,667
    // times a second.
    if (trapHolds_ > 0 || !anyRemembered_) return;
    anyRemembered_ = false;
    for (int n = 1; n <= kTrapKeyCount; ++n) {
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
            int& arrows;
            bool arrow;
            Running(Trap& t, int& a, bool isArrow) : trap(t), arrows(a), arrow(isArrow) {
                ++trap.running;
                if (arrow) ++arrows;
            }
            ~Running() {
                --trap.running;
                if (arrow) --arrows;
            }
        } running(trap, moveHandlersRunning_, isMoveTrap(n));
        TrapHandler handler = trap.handler;  // the handler may rebind its own key
        handler();
    }
}

void Console::holdKeyTraps(bool held) {
    stepBoundary();
    if (held)
        ++trapHolds_;
    else if (trapHolds_ > 0)
        --trapHolds_;
}

Console::TrapHold::TrapHold(Console& console, HoldStart start) : console_(console) {
    if (start == HoldStart::AfterServing) {
        console_.holdKeyTraps(true);
    } else {
        ++console_.trapHolds_;
        console_.stepBoundary();
    }
}

Console::TrapHold::~TrapHold() {
    if (console_.trapHolds_ > 0) --console_.trapHolds_;
}

// The traps go before the step's boundary, so that a press remembered from
// the run before runs no handler.
void Console::resetKeyTraps() {
    for (auto& trap : traps_) {
        int running = trap.running;
        trap = Trap{};
        trap.running = running;
    }
    stepBoundary();
}

void Console::defineTrapKey(int keyNumber, std::uint8_t shiftState, std::uint8_t scanCode) {
    stepBoundary();
    if (keyNumber < 15 || keyNumber > kLastUserKey)
        throw RuntimeFailure(FailureCause::Operation, "defineTrapKey", "", "key number " + std::to_string(keyNumber) + " is not a user key");
    Trap& trap = traps_[keyNumber];
    trap.defined = true;
    trap.shiftState = shiftState;
    trap.scanCode = scanCode;
}

void Console::trapKey(int keyNumber, TrapHandler handler) {
    stepBoundary();
    if (keyNumber < 1 || keyNumber > kTrapKeyCount)
        throw RuntimeFailure(FailureCause::Operation, "trapKey", "", "key number " + std::to_string(keyNumber) + " does not exist");
    traps_[keyNumber].handler = std::move(handler);
}

void Console::enableKeyTrap(int keyNumber) {
    stepBoundary();
    if (keyNumber < 1 || keyNumber > kTrapKeyCount)
        throw RuntimeFailure(FailureCause::Operation, "enableKeyTrap", "", "key number " + std::to_string(keyNumber) + " does not exist");
    traps_[keyNumber].enabled = true;
}

void Console::countedPass(std::chrono::nanoseconds pace, std::uint64_t passesLeft) {
    stepBoundary();
    flush();
    terminal_.pace(pace, passesLeft);
}

std::optional<Key> Console::nextKey(bool wait) {
    for (;;) {
        if (!buffer_.empty()) {
            Key key = std::move(buffer_.front());
            buffer_.pop_front();
            return key;
        }
        std::optional<Key> key;
        // A poll leaves a key behind a move not served yet for after it (a
        // line input cannot: no handler runs inside it).
        if (!wait && !arrivals_.empty() && moveWaiting()) return std::nullopt;
        if (!arrivals_.empty()) {
            key = std::move(arrivals_.front());
            arrivals_.pop_front();
        } else {
            // Keys read here go straight to the reader: the buffer is being
            // emptied as fast as they come.
            key = terminal_.takeKey();
        }
        if (key) {
            int trap = trapNumberFor(*key);
            if (trap == 0) return key;
            if (!wait && traps_[trap].remembered && isMoveTrap(trap)) {
                arrivals_.push_front(std::move(*key));  // a press of its own, as at a boundary
                return std::nullopt;
            }
            // Inside a step no handler runs; the press waits for the boundary.
            rememberTrap(trap);
            if (!wait) return std::nullopt;
            continue;
        }
        if (!wait) return std::nullopt;
        flush();
        terminal_.waitForKey();
        // A line input waits inside one step: a screen lost meanwhile is
        // drawn again here, what was typed so far with it.
        if (terminal_.takeScreenLost()) redrawLostScreen();
    }
}

std::string Console::pollKey() { return pollKey(kPassesUnknown); }

bool Console::pollFindsNothing() const {
    return terminal_.onlyCounting() && arrivals_.empty() && buffer_.empty() && !anyRemembered_ && written_.empty() &&
           !cursorDirty_;
}

std::uint64_t Console::pollNothing(std::uint64_t pollsLeft, std::uint64_t most) {
    if (!pollFindsNothing()) return 0;
    std::uint64_t polls = terminal_.countPasses(settings_.pollPace, pollsLeft, most);
    if (polls == 0) return 0;
    step_ += polls;
    mouseReport_ = std::nullopt;
    return polls;
}

std::string Console::pollKey(std::uint64_t pollsLeft) {
    // Most polls of an idle menu find nothing anywhere (2,667 a second):
    // with no key waiting, no press to serve, nothing to draw and a device
    // that only counts, the boundary and the poll come to counting the pass.
    if (pollFindsNothing()) {
        ++step_;
        mouseReport_ = std::nullopt;
        terminal_.pace(settings_.pollPace, pollsLeft);
        return {};
    }
    stepBoundary();
    auto key = nextKey(false);
    mouseReport_ = key ? key->mouse : std::nullopt;
    flush();
    // A key ends a loop that waits for one: no wait is left to bank.
    terminal_.pace(settings_.pollPace, key && pollsLeft == kUntilKey ? kPassesUnknown : pollsLeft);
    if (!key) return {};
    // A character beyond ASCII is searched for as the menu's text holds it.
    if (textUtf8_ && !key->utf8.empty()) return key->utf8;
    return key->text;
}

}  // namespace korv::console

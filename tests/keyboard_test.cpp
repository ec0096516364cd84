// The keyboard: its buffer on its own, and the key traps at the console's
// step boundaries: when handlers run, what they hold, and what reaches the
// keyboard buffer instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/scripted_devices.h"

namespace korv::testing {
namespace {


// A console with the arrow traps of the menu bound to handlers that log.
struct TrapRig : Rig {
    std::vector<std::string> log;
    TrapRig() {
        bind(14, "down");
        bind(11, "up");
        bind(1, "f1");
        console.defineTrapKey(16, 128, 72);
        bind(16, "grey up");
        console.defineTrapKey(20, 0, 82);
        bind(20, "insert");
        console.defineTrapKey(22, 128, 82);
        bind(22, "grey insert");
        bind(26, "home");
        bind(29, "page down");
    }
    void bind(int key, std::string name) {
        console.trapKey(key, [this, name] { log.push_back(name); });
        console.enableKeyTrap(key);
    }
};

TEST(ConsoleTraps, AHandlerRunsAtTheStepBoundaryWhereItsKeyArrives) {
    TrapRig rig;
    rig.console.trapKey(14, [&] { rig.console.writeText("H"); });
    rig.console.moveCursor(1, 1);
    std::uint64_t now = rig.console.stepCount();
    rig.terminal.keyAt(now + 3, keypadDown());
    for (int i = 0; i < 5; ++i) rig.console.writeText("A");
    EXPECT_EQ(rowText(rig.console.screen(), 1, 1, 6), "AAHAAA");
}

TEST(ConsoleTraps, NoHandlerRunsInsideAPoll) {
    TrapRig rig;
    // Two presses in one read: the boundary takes and serves the first; the
    // poll takes the second, which waits for the next boundary.
    rig.terminal.press(keypadDown());
    rig.terminal.press(keypadDown());
    EXPECT_EQ(rig.console.pollKey(), "");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
    rig.console.writeText("x");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down", "down"}));
}

TEST(ConsoleTraps, PressesDuringALineInputAreServedOnceAfterIt) {
    TrapRig rig;
    rig.terminal.type("a");
    rig.terminal.press(keypadDown());
    rig.terminal.type("b");
    rig.terminal.press(keypadDown());
    rig.terminal.press(functionKey(1));
    rig.terminal.type("c\r");
    EXPECT_EQ(rig.console.readLine(""), "abc");
    EXPECT_TRUE(rig.log.empty());
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"f1", "down"}));
}

TEST(ConsoleTraps, KeysNotEnabledReachTheBuffer) {
    Rig rig;
    rig.console.trapKey(14, [] { ADD_FAILURE() << "handler of a trap that is off"; });
    rig.terminal.press(keypadDown());
    rig.terminal.press(functionKey(1));
    std::string first = rig.console.pollKey();
    std::string second = rig.console.pollKey();
    EXPECT_EQ(first, std::string("\0P", 2));
    EXPECT_EQ(second, std::string("\0;", 2));
}

TEST(ConsoleTraps, UserKeysMatchTheExactShiftByte) {
    struct Case {
        const char* name;
        Key key;
        std::string handler;  // empty: the key reaches the buffer
    };
    const Case cases[] = {
        {"insert", insertKey(0), "insert"},
        {"grey insert", insertKey(console::kGreyKey), "grey insert"},
        {"ctrl grey insert", insertKey(console::kGreyKey | console::kCtrlKey), ""},
        {"shift insert", insertKey(console::kShiftKey), ""},
        {"alt insert", insertKey(console::kAltKey), ""},
        {"grey up", greyUp(), "grey up"},
        {"keypad up", keypadUp(), "up"},
        {"shift keypad up", extendedKey(72, 72, console::kShiftKey), "up"},
        {"ctrl keypad up", extendedKey(141, 72, console::kCtrlKey), "up"},
        {"shift grey up", extendedKey(72, 72, console::kGreyKey | console::kShiftKey), ""},
        {"shift F1", extendedKey(84, 59, console::kShiftKey), "f1"},
        {"F2", functionKey(2), ""},
        {"home", extendedKey(71, 71, console::kGreyKey), "home"},
        {"keypad home", extendedKey(71, 71), "home"},
        {"ctrl home", extendedKey(119, 71, console::kGreyKey | console::kCtrlKey), "home"},
        {"shift page down", extendedKey(81, 81, console::kGreyKey | console::kShiftKey), "page down"},
        {"end, not enabled", extendedKey(79, 79, console::kGreyKey), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrapRig rig;
        rig.terminal.press(c.key);
        std::string polled = rig.console.pollKey();
        if (c.handler.empty()) {
            EXPECT_TRUE(rig.log.empty());
            EXPECT_EQ(polled, c.key.text);
        } else {
            EXPECT_EQ(rig.log, (std::vector<std::string>{c.handler}));
            EXPECT_EQ(polled, "");
        }
    }
}

TEST(ConsoleTraps, AHandlersOwnKeyAndAllArrowsAreHeldWhileAnArrowHandlerRuns) {
    TrapRig rig;
    int depth = 0, deepest = 0;
    rig.console.trapKey(14, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        rig.log.push_back("down");
        // The handler does some steps while more keys arrive.
        std::uint64_t now = rig.console.stepCount();
        if (rig.log.size() == 1) {
            rig.terminal.keyAt(now + 1, keypadDown());
            rig.terminal.keyAt(now + 1, keypadUp());
            rig.terminal.keyAt(now + 1, greyUp());
            rig.terminal.keyAt(now + 1, insertKey(0));
            rig.terminal.keyAt(now + 1, extendedKey(71, 71, console::kGreyKey));
        }
        for (int i = 0; i < 6; ++i) rig.console.writeText("");
        rig.log.push_back("down done");
        --depth;
    });
    rig.terminal.press(keypadDown());
    for (int i = 0; i < 30; ++i) rig.console.writeText("");
    EXPECT_EQ(deepest, 1);
    // Nothing runs inside the Down handler: the held arrows run after it,
    // each once and one at a time, and Insert, typed after them, only once
    // they have moved the highlight (so that its dialog names the entry the
    // screen shows), then Home, typed after Insert.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down", "down done", "grey up", "up", "down", "down done", "insert",
                                                 "home"}));
}

TEST(ConsoleTraps, HeldTrapsAreRememberedAndServedWhenReleased) {
    TrapRig rig;
    {
        console::Console::TrapHold hold(rig.console, console::HoldStart::AfterServing);
        rig.terminal.press(keypadDown());
        rig.terminal.press(keypadDown());
        for (int i = 0; i < 5; ++i) rig.console.countedPass(std::chrono::microseconds(333));
        EXPECT_TRUE(rig.log.empty());
    }
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
}

TEST(ConsoleTraps, AKeyIsReleasedWhenItsHandlerUnwinds) {
    TrapRig rig;
    struct Unwind {};
    int runs = 0;
    rig.console.trapKey(14, [&] {
        ++runs;
        throw Unwind{};
    });
    rig.terminal.press(keypadDown());
    EXPECT_THROW(rig.console.writeText(""), Unwind);
    rig.terminal.press(keypadDown());
    EXPECT_THROW(rig.console.writeText(""), Unwind);
    EXPECT_EQ(runs, 2);
}

TEST(ConsoleTraps, ResetSwitchesEveryTrapOffAndForgetsPresses) {
    TrapRig rig;
    {
        console::Console::TrapHold hold(rig.console, console::HoldStart::AfterServing);
        rig.terminal.press(keypadDown());
        rig.console.writeText("");
        rig.console.resetKeyTraps();
    }
    rig.terminal.press(insertKey(0));
    EXPECT_EQ(rig.console.pollKey(), std::string("\0R", 2));
    EXPECT_TRUE(rig.log.empty());
}

TEST(ConsoleTraps, HoldsNestAndAHoldWithoutServingLeavesNoGap) {
    TrapRig rig;
    {
        console::Console::TrapHold outer(rig.console, console::HoldStart::AfterServing);
        rig.terminal.press(keypadDown());
        {
            console::Console::TrapHold inner(rig.console, console::HoldStart::AfterServing);
            rig.console.writeText("");
        }
        rig.console.writeText("");
        EXPECT_TRUE(rig.log.empty());  // the outer hold still stands
    }
    // The next hold starts without serving: the press waits for its end.
    {
        console::Console::TrapHold next(rig.console, console::HoldStart::WithoutGap);
        rig.console.writeText("");
        EXPECT_TRUE(rig.log.empty());
    }
    rig.console.writeText("");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"down"}));
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// The keyboard on its own, over a scripted terminal: a paste of twenty keys
// keeps the fifteen that fit, in order, with one short beep for the rest;
// an arrow pressed again before its first press was served waits behind it.
TEST(Keyboard, ABurstKeepsWhatFitsTheBufferAndBeepsOnce) {
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    console::Tones tones(speaker);
    console::Keyboard keyboard(terminal, tones);
    terminal.type("abcdefghijklmnopqrst");
    for (int boundary = 0; boundary < 30; ++boundary) keyboard.takeOneKey();
    std::string kept;
    while (auto key = keyboard.take(console::Keyboard::Reader::Poll)) kept += key->text;
    EXPECT_EQ(kept, "abcdefghijklmno");
    EXPECT_EQ(speaker.tones, (std::vector<Tone>{{1760, 0.5}}));

    int downs = 0;
    keyboard.bindTrap(console::trap::kKeypadDown, [&] { ++downs; });
    keyboard.enableTrap(console::trap::kKeypadDown);
    terminal.press(keypadDown());
    terminal.press(keypadDown());
    terminal.press(charKey('\r'));
    keyboard.takeOneKey();
    EXPECT_FALSE(keyboard.take(console::Keyboard::Reader::Poll)) << "Enter waits behind the Downs";
    keyboard.serveTraps();
    EXPECT_EQ(downs, 1);
    keyboard.takeOneKey();
    keyboard.serveTraps();
    EXPECT_EQ(downs, 2);
    keyboard.takeOneKey();
    auto enter = keyboard.take(console::Keyboard::Reader::Poll);
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->text, "\r");
}

// A move key's handler gets a console of its own; a key that does not move
// the highlight (F1, an undefined user key, Insert) cannot be bound as one.
TEST(ConsoleTraps, OnlyKeysThatMoveTakeAMoveHandler) {
    Rig rig;
    rig.console.defineTrapKey(16, console::kGreyKey, console::scan::kUp);
    rig.console.defineTrapKey(20, 0, console::scan::kInsert);
    for (int key : {console::trap::kF1, 17, 20})
        EXPECT_THROW(rig.console.trapMoveKey(key, [](console::HeldMoves&) {}), console::RuntimeFailure) << key;
    int moves = 0;
    for (int key : {console::trap::kKeypadUp, 16, console::trap::kPageDown}) {
        rig.console.trapMoveKey(key, [&](console::HeldMoves& held) {
            held->writeText("m");
            ++moves;
        });
        rig.console.enableKeyTrap(key);
    }
    rig.terminal.press(keypadUp());
    rig.terminal.press(greyUp());
    rig.terminal.press(extendedKey(81, console::scan::kPageDown, console::kGreyKey));
    for (int pass = 0; pass < 5; ++pass) rig.console.countedPass(std::chrono::nanoseconds(1));
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(rowText(rig.console.screen(), 1, 1, 3), "mmm");
}

}  // namespace
}  // namespace korv::testing

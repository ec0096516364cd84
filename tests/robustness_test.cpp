// What the system does when the user or the machine does something hostile:
// keys that come faster than they are served, a working folder that goes
// away.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "control/control.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::FailureCause;
using console::FileMode;
using console::RuntimeFailure;
namespace fs = std::filesystem;

const Tone kFullBufferBeep{1760, 0.5};

// Keys that arrive faster than the program serves them wait in a buffer of
// 15; the rest are dropped, with one beep for those dropped together. Keys
// that come later are served as usual.
TEST(KeyBuffer, HoldsFifteenKeysAndDropsTheRestWithOneBeep) {
    Rig rig;
    rig.terminal.type("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    rig.console.moveCursor(1, 1);  // a step: the program is busy
    std::string served;
    for (int poll = 0; poll < 40; ++poll) served += rig.console.pollKey();
    rig.terminal.type("later");
    for (int poll = 0; poll < 10; ++poll) served += rig.console.pollKey();
    EXPECT_EQ(served, "ABCDEFGHIJKLMNOlater");
    EXPECT_EQ(rig.speaker.tones, std::vector<Tone>{kFullBufferBeep});
}

// Trapped presses take their place in the buffer like any key, in order, and
// the line input empties the buffer as fast as keys come: a long paste at a
// prompt is kept up to the line's own limit.
TEST(KeyBuffer, TrappedPressesCountAndALineInputTakesAPaste) {
    Rig rig;
    int downs = 0;
    rig.console.trapKey(14, [&] { ++downs; });
    rig.console.enableKeyTrap(14);
    for (int i = 0; i < 20; ++i) rig.terminal.press(keypadDown());
    rig.terminal.type("z");
    rig.console.moveCursor(1, 1);
    for (int poll = 0; poll < 40; ++poll) EXPECT_EQ(rig.console.pollKey(), "") << "the z was kept";
    EXPECT_GE(downs, 1);
    EXPECT_EQ(rig.speaker.tones, std::vector<Tone>{kFullBufferBeep});

    rig.speaker.tones.clear();
    // The paste comes while the prompt waits.
    std::string paste(300, 'p');
    rig.terminal.type(paste + "\r", rig.console.stepCount() + 2);
    EXPECT_EQ(rig.console.readLine(""), std::string(255, 'p'));
    EXPECT_TRUE(rig.speaker.tones.empty());
}

// A working folder removed under the running menu: the failure names the
// folder, not the file the loader was after.
TEST(WorkingFolder, ARemovedFolderIsNamedAsTheCause) {
    TempDir parent;
    fs::path folder = parent.path() / "games";
    fs::create_directory(folder);
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
    fs::remove(folder);
    try {
        console.openFile("menu.dat", FileMode::Append);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::FolderGone);
        EXPECT_EQ(console::failureSentence(failure), "the folder " + folder.string() + " has been removed");
    }
    // A file that is only missing is still the file's fault.
    fs::create_directory(folder);
    try {
        console.openFile("menu.dat", FileMode::Read);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(console::failureSentence(failure), "menu.dat could not be opened: No such file or directory");
    }
}

}  // namespace
}  // namespace korv::testing

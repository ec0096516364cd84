#include "render/scenes.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "control/control.h"
#include "korvscrn/backdrop.h"
#include "support/scripted_devices.h"

namespace korv::render {

namespace {

using console::CellIndex;
using console::ScreenModel;
using testing::ScriptedTerminal;

// The folder the title bar shows, as for a checkout in the home folder.
constexpr char kShownFolder[] = "~/korvalith/demo";

// A scripted terminal that keeps what a real one would show: the cells the
// core sends, over what the screen program painted.
class ShowingTerminal : public ScriptedTerminal {
public:
    void present(const ScreenModel& screen, std::span<const CellIndex> written) override {
        ScriptedTerminal::present(screen, written);
        for (CellIndex index : written)
            shown.cells[index / console::kColumns][index % console::kColumns] =
                screen.cells[index / console::kColumns][index % console::kColumns];
        shown.cursorRow = screen.cursorRow;
        shown.cursorColumn = screen.cursorColumn;
        shown.cursorVisible = screen.cursorVisible;
    }
    ScreenModel shown;
};

// The screen program, run by the menu at every start, painting its backdrop
// as korvscrn does on a terminal of 80 x 25.
class BackdropRunner : public testing::RecordingRunner {
public:
    explicit BackdropRunner(ShowingTerminal& terminal) : terminal_(terminal) {}
    void run(const std::string& commandLine) override {
        RecordingRunner::run(commandLine);
        if (commandLine == "korvscrn")
            korvscrn::paintBackdrop(console::ColourMode::TrueColour, korvscrn::Size{}, kShownFolder, true,
                                    &terminal_.shown);
    }

private:
    ShowingTerminal& terminal_;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the system on `menu` with the keys `script` gives, until it waits for
// a key the script does not have, and returns the screen shown then.
ScreenModel screenAfter(const std::string& menu, const std::function<void(ScriptedTerminal&)>& script) {
    testing::TempDir dir;
    dir.write("menu.dat", menu);
    ShowingTerminal terminal;
    testing::RecordingSpeaker speaker;
    BackdropRunner runner(terminal);
    console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = dir.path()});
    script(terminal);
    std::ostringstream report;
    try {
        runSystem(console, report);
    } catch (const testing::ScriptExhausted&) {
        return terminal.shown;
    }
    throw std::runtime_error("the menu ended before the picture was taken: " + report.str());
}

// Each batch of keys arrives at a poll of the main loop or of a wait once
// the batch before has been taken, the first once the menu is drawn and
// the traps are on: trapped keys pressed together would be served once.
// Within a batch the first key comes at once and each of the others when
// the program waits for a key, as a typist answers a prompt: typed all at
// once, the keyboard buffer would keep only fifteen.
void pressWhenIdle(ScriptedTerminal& terminal, std::vector<std::vector<console::Key>> batches) {
    terminal.onPace = [&terminal, batches = std::move(batches), next = std::size_t{0}](long) mutable {
        if (next == batches.size() || !terminal.scriptDone()) return;
        constexpr std::uint64_t kWhenWaitedFor = ~std::uint64_t{0};
        for (std::size_t i = 0; i < batches[next].size(); ++i)
            terminal.keyAt(i == 0 ? 0 : kWhenWaitedFor, batches[next][i]);
        ++next;
    };
}

}  // namespace

std::vector<Scene> readmeScenes(const std::filesystem::path& menuPath) {
    const std::string menu = readFile(menuPath);
    std::vector<Scene> scenes;
    scenes.push_back({"menu", "The demo menu", screenAfter(menu, [](ScriptedTerminal&) {})});
    scenes.push_back({"help", "The help screen, after F1", screenAfter(menu, [](ScriptedTerminal& terminal) {
                          pressWhenIdle(terminal, {{testing::functionKey(1)}});
                      })});
    // Insert on the fourth entry; a title and one command typed, the second
    // command half typed.
    std::vector<console::Key> typed = {testing::insertKey()};
    for (char c : std::string("y\rnotes\rnano notes.txt\rless no")) typed.push_back(testing::charKey(c));
    scenes.push_back({"insert", "The insert dialog, half filled", screenAfter(menu, [&typed](ScriptedTerminal& terminal) {
                          pressWhenIdle(terminal, {{testing::keypadDown()}, {testing::keypadDown()},
                                                   {testing::keypadDown()}, typed});
                      })});
    return scenes;
}

}  // namespace korv::render

/*
 * Wraps each command, the backdrop's too, in a release and reclaim of the terminal.
 */
#include "console/commands.h"

namespace korv::console {

void Commands::run(const std::string& commandLine) {
    terminal_.release();
    // A destructor reclaims even when the runner throws.
    struct Reclaim {
        Terminal& terminal;
        ~Reclaim() { terminal.reclaim(); }
    } reclaim{terminal_};
    runner_.run(commandLine);
}

void Commands::paintBackdrop() {
    if (!screenProgram_.empty()) run(screenProgram_);
}

}  // namespace korv::console

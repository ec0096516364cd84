// Commands: a command line run on the terminal the system hands over for
// it, and the screen program that paints the backdrop again when the
// terminal lost its picture.
#pragma once

#include <string>

#include "console/devices.h"

namespace korv::console {

class Commands {
public:
    // `screenProgram`: the command that paints the backdrop; none when empty.
    Commands(Terminal& terminal, CommandRunner& runner, std::string screenProgram)
        : terminal_(terminal), runner_(runner), screenProgram_(std::move(screenProgram)) {}

    // Runs the command with the terminal handed over as it was found, and
    // takes the terminal back however the command ends.
    void run(const std::string& commandLine);
    // Runs the screen program, if there is one.
    void paintBackdrop();

private:
    Terminal& terminal_;
    CommandRunner& runner_;
    std::string screenProgram_;
};

}  // namespace korv::console

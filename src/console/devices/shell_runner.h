// Runs command lines with /bin/sh -c, or a line that is only a program's
// name directly, and waits for them.
#pragma once

#include <optional>
#include <string>

#include "console/devices.h"

namespace korv::console {

class ShellRunner : public CommandRunner {
public:
    explicit ShellRunner(std::string shell = "/bin/sh") : shell_(std::move(shell)) {}

    // While the command runs, Ctrl+C and Ctrl+\ reach it and not this
    // program, as with system(3). A command whose first word is a program
    // that cannot be found is not run at all, so that no "not found" appears
    // on the screen. Throws RuntimeFailure when the shell cannot be started.
    void run(const std::string& commandLine) override;

    // The program the first word of `commandLine` names, if that word is a
    // plain program name or path; nothing when the shell itself must decide
    // (a builtin, a keyword, an assignment, quoting or expansion).
    static std::optional<std::string> plainFirstWord(const std::string& commandLine);
    // Whether `word` names a program the shell would find.
    static bool programExists(const std::string& word);

private:
    std::string shell_;
};

}  // namespace korv::console

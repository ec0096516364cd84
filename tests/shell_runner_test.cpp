// The command runner: which commands are looked up before the shell runs
// them, and the failure when the shell itself cannot start.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/devices/shell_runner.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::ShellRunner;

TEST(ShellRunner, LooksUpOnlyPlainProgramNames) {
    struct Case {
        const char* line;
        std::optional<std::string> word;
    };
    const Case cases[] = {
        {"korvscrn", "korvscrn"},
        {"  ls -l", "ls"},
        {"./tools/run a b", "./tools/run"},
        {"echo $HOME", "echo"},
        {"cd /tmp", std::nullopt},          // a builtin
        {"if true; then :; fi", std::nullopt},  // a keyword
        {"FOO=1 prog", std::nullopt},       // an assignment first
        {"\"quoted prog\" x", std::nullopt},
        {"prog;other", std::nullopt},
        {"prog>out", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellRunner::plainFirstWord(c.line), c.word) << c.line;
    EXPECT_TRUE(ShellRunner::programExists("sh"));
    EXPECT_FALSE(ShellRunner::programExists("no-such-program-for-korvalith"));
    EXPECT_FALSE(ShellRunner::programExists("/nonexistent/prog"));
}

TEST(ShellRunner, RunsTheCommandAndWaitsForIt) {
    TempDir dir;
    std::string file = (dir.path() / "ran").string();
    ShellRunner().run("sleep 0.05; echo done > '" + file + "'");
    EXPECT_EQ(dir.read("ran"), "done\n");
}

TEST(ShellRunner, AShellThatCannotStartIsARunTimeFailure) {
    try {
        ShellRunner("/nonexistent/korv-sh").run("true");
        ADD_FAILURE() << "no failure";
    } catch (const console::RuntimeFailure& failure) {
        EXPECT_EQ(failure.operation(), "runCommand");
        EXPECT_EQ(failure.fileName(), "/nonexistent/korv-sh");
        EXPECT_EQ(failure.systemError(), "No such file or directory");
    }
}

}  // namespace
}  // namespace korv::testing

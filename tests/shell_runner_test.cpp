// The command runner: which commands are looked up before the shell runs
// them, and the failure when the shell itself cannot start.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>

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
        ShellRunner("/nonexistent/korv-sh").run("true; true");
        ADD_FAILURE() << "no failure";
    } catch (const console::RuntimeFailure& failure) {
        EXPECT_EQ(failure.operation(), "runCommand");
        EXPECT_EQ(failure.fileName(), "/nonexistent/korv-sh");
        EXPECT_EQ(failure.systemError(), "No such file or directory");
    }
}

// A line that is only a program's name runs without the shell (here there is
// none to run); anything more needs it.
TEST(ShellRunner, AProgramNameAloneRunsWithoutTheShell) {
    TempDir dir;
    dir.write("mark", "#!/bin/sh\necho \"$# $1\" >> \"$(dirname \"$0\")/ran\"\n");
    std::string program = (dir.path() / "mark").string();
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ShellRunner noShell("/nonexistent/korv-sh");
    noShell.run(program);
    noShell.run("  " + program + " \t");
    EXPECT_EQ(dir.read("ran"), "0 \n0 \n");
    EXPECT_THROW(noShell.run(program + " x"), console::RuntimeFailure);
    // With the shell, arguments reach the program as before.
    ShellRunner().run(program + " x");
    EXPECT_EQ(dir.read("ran"), "0 \n0 \n1 x\n");
}

// Ctrl+C and Ctrl+\ are the command's: it gets them at their defaults even
// though this program ignores them while it waits.
TEST(ShellRunner, TheCommandGetsTheSignalsAsAFreshProcess) {
    TempDir dir;
    // The shell blocks signals around a fork of its own, so grep looks at
    // itself, in the shell's place.
    dir.write("show", "#!/bin/sh\nexec grep -E '^Sig(Ign|Blk):' /proc/self/status > \"$(dirname \"$0\")/signals\"\n");
    std::string program = (dir.path() / "show").string();
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ShellRunner().run(program);
    std::string shown = dir.read("signals");
    ASSERT_EQ(shown.rfind("SigBlk:\t0000000000000000\nSigIgn:\t", 0), 0u) << shown;
    unsigned long long ignored = std::stoull(shown.substr(shown.rfind('\t') + 1), nullptr, 16);
    EXPECT_EQ(ignored & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u) << shown;
}

}  // namespace
}  // namespace korv::testing

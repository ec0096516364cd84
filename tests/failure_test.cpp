// The sentence a user is told for each cause of a run-time failure.
#include <gtest/gtest.h>

#include "console/failure.h"

namespace korv::testing {
namespace {

using console::FailureCause;
using console::RuntimeFailure;

// Builds one failure per row from a cause, an operation name, a file or folder name and a detail,
// then compares the whole sentence, so a change of wording or punctuation in failureSentence has
// to be matched here.
TEST(Failures, TheReportIsASentenceAboutTheCause) {
    struct Case {
        RuntimeFailure failure;
        const char* sentence;
    };
    using enum FailureCause;
    // The rows also pin the special forms: "C:AUTOEXE.BAT" is reported without its "C:", an empty
    // name becomes "a file", Operation names the call instead of a file, and FolderGone with an
    // empty detail ends without a colon.
    const Case cases[] = {
        {RuntimeFailure(OpenFile, "openFile", "menu.dat", "Permission denied"),
         "menu.dat could not be opened: Permission denied"},
        {RuntimeFailure(WriteFile, "closeAllFiles", "C:AUTOEXE.BAT", "No space left on device"),
         "AUTOEXE.BAT could not be written: No space left on device"},
        {RuntimeFailure(ReadFile, "readFileLine", "MENU.DAT", "Input/output error"),
         "MENU.DAT could not be read: Input/output error"},
        {RuntimeFailure(ReadFile, "readFileLine", "", "no file is open for this"),
         "a file could not be read: no file is open for this"},
        {RuntimeFailure(StartCommand, "runCommand", "/bin/sh", "No such file or directory"),
         "the command interpreter /bin/sh could not be started: No such file or directory"},
        {RuntimeFailure(Operation, "moveCursor", "", "position 26, 1 is off the screen"),
         "moveCursor failed: position 26, 1 is off the screen"},
        {RuntimeFailure(NotRegularFile, "openFile", "menu.dat", "it is a FIFO"),
         "menu.dat is not a regular file: it is a FIFO"},
        {RuntimeFailure(FolderGone, "openFile", "/home/user/games", ""), "the folder /home/user/games has been removed"},
    };
    // EXPECT rather than ASSERT, so that one wrong sentence does not keep the later rows from
    // being checked.
    for (const Case& c : cases) EXPECT_EQ(console::failureSentence(c.failure), c.sentence);
}

}  // namespace
}  // namespace korv::testing

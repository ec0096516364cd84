// A rewrite in place that a kill stopped half-way: the next run that reads
// or rewrites the menu finds the journal and leaves menu.dat whole, the old
// version or the new one, never their mix; a file another program wrote
// since, and a rewrite still under way, are left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/rewrite_journal.h"
#include "menu/menu.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "Alpha,echo a\r\nBeta,echo b\r\nGamma,reply,X\r\n";
const std::string kShorter = "Alpha,echo a\r\nGamma,reply,X\r\n";
const std::string kLonger = "Alpha,echo a\r\nBeta,echo b\r\nGamma,reply,X\r\nDelta,echo d\r\n";

// A process number that no process has: a child's, once it has ended.
pid_t endedProcess() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The journal a rewrite of `oldBytes` into `newBytes` by process `pid` left.
void leaveJournal(const fs::path& folder, const fs::path& menu, pid_t pid, const std::string& oldBytes,
                  const std::string& newBytes) {
    struct stat info{};
    ASSERT_EQ(::stat(menu.c_str(), &info), 0);
    fs::create_directories(folder);
    TempDir::writeFile(console::journalPathFor(folder, info), "korvalith rewrite 1\npid " + std::to_string(pid) +
                                                                   "\nold " + std::to_string(oldBytes.size()) +
                                                                   "\nnew " + std::to_string(newBytes.size()) +
                                                                   "\n" + oldBytes + newBytes);
}

enum class NextRun { Start, Edit };

struct Case {
    const char* what;
    std::string newBytes;
    std::string onDisk;  // what the kill left in menu.dat
    bool writerAlive;
    std::string expected;
    bool journalStays;
};

TEST(RewriteJournal, TheNextRunLeavesTheOldOrTheNewVersionNeverTheirMix) {
    const std::string tornShorter = kShorter + kOld.substr(kShorter.size());
    const std::string tornHalfway = kShorter.substr(0, 20) + kOld.substr(20);
    const std::string tornLonger = kLonger.substr(0, kOld.size() + 5);
    const Case cases[] = {
        {"a Delete killed before the cut to length", kShorter, tornShorter, false, kShorter, false},
        {"a Delete killed after twenty bytes", kShorter, tornHalfway, false, kShorter, false},
        {"an Insert killed past the old end", kLonger, tornLonger, false, kLonger, false},
        {"killed before the first byte", kShorter, kOld, false, kOld, false},
        {"killed before the journal went", kShorter, kShorter, false, kShorter, false},
        {"written by another program since", kShorter, "Other,ls\r\n", false, "Other,ls\r\n", false},
        {"another program's edit of the same length", kShorter,
         "Alpha,echo A\r\nBeta,echo b\r\nGamma,reply,X\r\n", false, "Alpha,echo A\r\nBeta,echo b\r\nGamma,reply,X\r\n",
         false},
        {"a rewrite still under way", kShorter, tornShorter, true, tornShorter, true},
    };
    for (NextRun next : {NextRun::Start, NextRun::Edit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (next == NextRun::Start ? ", then a start" : ", then an edit"));
            Rig rig;
            const fs::path menu = rig.dir.path() / "menu.dat";
            const fs::path journals = rig.state.path() / "korvalith";
            pid_t writer = c.writerAlive ? ::getppid() : endedProcess();
            Menu loaded;
            if (next == NextRun::Start) {
                rig.dir.write("menu.dat", c.onDisk);
                leaveJournal(journals, menu, writer, kOld, c.newBytes);
                loadMenuFile(rig.console, loaded);
                EXPECT_EQ(loaded.loadedFile.bytes, c.expected) << "the menu read";
            } else {
                // A menu that read the file before the kill writes it back
                // as it stands: only what it finds under the lock counts.
                rig.dir.write("menu.dat", kOld);
                loadMenuFile(rig.console, loaded);
                rig.dir.write("menu.dat", c.onDisk);
                leaveJournal(journals, menu, writer, kOld, c.newBytes);
                writeMenuFile(Held(rig.console), loaded);
            }
            EXPECT_EQ(rig.dir.read("menu.dat"), c.expected);
            EXPECT_EQ(fs::exists(journals) && !fs::is_empty(journals), c.journalStays);
        }
    }
}

TEST(RewriteJournal, ATornRewriteIsToldFromEitherVersionAndFromOtherEdits) {
    struct Row {
        std::string bytes, oldBytes, newBytes;
        bool torn;
    };
    const Row rows[] = {
        {"NEWold", "oldold", "NEW", true},      // cut to length missing
        {"Nldold", "oldold", "NEW", true},      // one byte written
        {"oldold", "oldold", "NEW", false},     // none written
        {"NEW", "oldold", "NEW", false},        // done
        {"NEWNE", "old", "NEWNEW", true},       // past the old end
        {"NEWNEWX", "old", "NEWNEW", false},    // longer than either
        {"NEWxld", "oldold", "NEW", false},     // a byte of neither
        {"xldold", "oldold", "NEW", false},     // another first byte
        {"", "old", "NEW", false},              // emptied by another program
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes + " from " + row.oldBytes + " to " + row.newBytes);
        EXPECT_EQ(console::isTornRewrite(row.bytes, row.oldBytes, row.newBytes), row.torn);
    }
}

}  // namespace
}  // namespace korv::testing

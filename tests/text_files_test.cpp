// The console's text files: lines read and written, names ignoring case,
// and each failure with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>

#include "support/design.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

using console::FileMode;
using console::RuntimeFailure;

std::vector<console::TextLine> readAll(Rig& rig, const std::string& name) {
    std::vector<console::TextLine> lines;
    rig.console.openFile(name, FileMode::Read);
    while (!rig.console.atEndOfFile()) lines.push_back(rig.console.readTextLine());
    rig.console.closeAllFiles();
    return lines;
}

// Each line's text, and its bytes as they stand in the file: the file's
// bytes up to code 26, cut into pieces.
TEST(ConsoleFiles, LinesEndAtCarriageReturnsLineFeedsOrBoth) {
    using Lines = std::vector<console::TextLine>;
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const std::string longLine(100000, 'q');
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {{"a", "a\r\n"}, {"b", "b\r\n"}}},
        {"LF", "a\nb\n", {{"a", "a\n"}, {"b", "b\n"}}},
        {"CR alone", "a\rb\r", {{"a", "a\r"}, {"b", "b\r"}}},
        {"mixed", "a\nb\r\nc\rd", {{"a", "a\n"}, {"b", "b\r\n"}, {"c", "c\r"}, {"d", "d"}}},
        {"LF CR is two line ends", "a\n\rb", {{"a", "a\n"}, {"", "\r"}, {"b", "b"}}},
        {"CR CR LF", "a\r\r\n", {{"a", "a\r"}, {"", "\r\n"}}},
        {"last line without end", "a\r\nb", {{"a", "a\r\n"}, {"b", "b"}}},
        {"NUL is dropped from the text only", std::string("a\0b\n\0", 6), {{"ab", std::string("a\0b\n", 4)}, {"", std::string(2, '\0')}}},
        {"26 ends the file", "a\r\n\x1a", {{"a", "a\r\n"}}},
        {"26 in a line", "a\nbc\x1axyz\n", {{"a", "a\n"}, {"bc", "bc"}}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\n\rx\n", {{"", "\r\n"}, {"", "\n"}, {"", "\r"}, {"x", "x\n"}}},
        {"long line", longLine + "\nz", {{longLine, longLine + "\n"}, {"z", "z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("lines.txt", c.bytes);
        EXPECT_EQ(readAll(rig, "lines.txt"), c.lines);
        rig.console.openFile("lines.txt", FileMode::Read);
        if (!rig.console.atEndOfFile()) {
            EXPECT_EQ(rig.console.readFileLine(), c.lines.front().text);
        }
        rig.console.closeAllFiles();
    }
}

TEST(ConsoleFiles, WrittenLinesEndInCarriageReturnAndLineFeed) {
    Rig rig;
    rig.console.openFile("out.txt", FileMode::Write);
    rig.console.writeFileLine("CLS");
    rig.console.writeFileLine("");
    rig.console.writeFileLine("\x80\xff");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("out.txt"), "CLS\r\n\r\n\x80\xff\r\n");
    // Write mode empties the file; append mode adds, and creates when missing.
    rig.console.openFile("out.txt", FileMode::Write);
    rig.console.writeFileLine("one");
    rig.console.closeAllFiles();
    rig.console.openFile("out.txt", FileMode::Append);
    rig.console.writeFileLine("two");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("out.txt"), "one\r\ntwo\r\n");
    rig.console.openFile("new.txt", FileMode::Append);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("new.txt"), "");
}

TEST(ConsoleFiles, NamesIgnoreCaseAndTheDrivePrefixNamesTheDirectory) {
    Rig rig;
    rig.dir.write("MENU.DAT", "Shell,sh\r\n");
    EXPECT_EQ(readAll(rig, "menu.dat"), (std::vector<console::TextLine>{{"Shell,sh", "Shell,sh\r\n"}}));
    EXPECT_TRUE(rig.console.fileExists("Menu.Dat"));

    rig.dir.write("autoexe.bat", "old\r\n");
    rig.console.openFile("C:AUTOEXE.BAT", FileMode::Write);
    rig.console.writeFileLine("CLS");
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("autoexe.bat"), "CLS\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MENU.DAT", "autoexe.bat"}));

    // A missing file is created under the name given, drive prefix removed.
    rig.console.openFile("c:NEW.BAT", FileMode::Write);
    rig.console.closeAllFiles();
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "NEW.BAT"));
}

// Each failure comes back as the exception with its cause, its operation,
// the file name as given and the system's reason.
TEST(ConsoleFiles, FailuresCarryTheirCause) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> prepare;  // returns nothing; may skip by leaving no file
        std::function<void(console::Console&)> act;
        std::string operation;
        std::string reason;
        console::FailureCause cause;
    };
    using enum console::FailureCause;
    auto openRead = [](console::Console& c) { c.openFile("menu.dat", FileMode::Read); };
    auto openWrite = [](console::Console& c) { c.openFile("menu.dat", FileMode::Write); };
    const Case cases[] = {
        {"missing file to read", [](TempDir&) {}, openRead, "openFile", "No such file or directory", OpenFile},
        {"a directory in the way", [](TempDir& d) { std::filesystem::create_directory(d.path() / "menu.dat"); },
         openRead, "openFile", "Is a directory", OpenFile},
        {"a directory in the way of a write",
         [](TempDir& d) { std::filesystem::create_directory(d.path() / "menu.dat"); }, openWrite, "openFile",
         "Is a directory", OpenFile},
        {"a full disk",
         [](TempDir&) {},
         [](console::Console& c) {
             c.openFile("menu.dat", FileMode::Write);
             c.writeFileLine("x");
             FileSizeLimit full(0);
             c.closeAllFiles();
         },
         "closeAllFiles", "File too large", WriteFile},
        {"a full disk during a long write",
         [](TempDir&) {},
         [](console::Console& c) {
             c.openFile("menu.dat", FileMode::Write);
             FileSizeLimit full(1000);
             for (int i = 0; i < 10000; ++i) c.writeFileLine(std::string(100, 'x'));
         },
         "writeFileLine", "File too large", WriteFile},
        // Files that could block an open or a read, or never end, are
        // refused before they are opened.
        {"a FIFO to read", [](TempDir& d) { ::mkfifo((d.path() / "menu.dat").c_str(), 0600); }, openRead,
         "openFile", "it is a FIFO", NotRegularFile},
        {"a FIFO to write", [](TempDir& d) { ::mkfifo((d.path() / "menu.dat").c_str(), 0600); }, openWrite,
         "openFile", "it is a FIFO", NotRegularFile},
        {"a device without end",
         [](TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.path() / "menu.dat"); }, openRead,
         "openFile", "it is a device", NotRegularFile},
        {"a path through a file",
         [](TempDir& d) { d.write("sub", ""); },
         [](console::Console& c) { c.openFile("sub/menu.dat", FileMode::Append); }, "openFile", "Not a directory", OpenFile},
        {"reading with no file open", [](TempDir&) {}, [](console::Console& c) { c.readFileLine(); },
         "readFileLine", "no file is open for this", ReadFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig.dir);
        try {
            c.act(rig.console);
            ADD_FAILURE() << "no failure";
        } catch (const RuntimeFailure& failure) {
            EXPECT_EQ(failure.cause(), c.cause);
            EXPECT_EQ(failure.operation(), c.operation);
            EXPECT_EQ(failure.systemError(), c.reason);
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos);
        }
        // The layer stays usable: the next file opens.
        rig.console.closeAllFiles();
        rig.console.openFile("other.txt", FileMode::Write);
        rig.console.closeAllFiles();
    }
}

TEST(ConsoleFiles, AFileThatMayNotBeWrittenFailsWithPermissionDenied) {
    Rig rig;
    std::filesystem::path target;
    if (::geteuid() != 0) {
        rig.dir.write("menu.dat", "x\r\n");
        std::filesystem::permissions(rig.dir.path() / "menu.dat", std::filesystem::perms::owner_read);
    } else {
        // Rights do not stop the superuser; a kernel file that no one may
        // write does.
        if (::access("/sys/kernel/notes", F_OK) != 0) GTEST_SKIP() << "no file that refuses the superuser";
        std::filesystem::create_symlink("/sys/kernel/notes", rig.dir.path() / "menu.dat");
    }
    try {
        rig.console.openFile("MENU.DAT", FileMode::Write);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(failure.fileName(), "MENU.DAT");
        EXPECT_EQ(failure.systemError(), "Permission denied");
    }
}

// A restart or a recovery unwinds past an open file; the next closeAllFiles
// puts out what was written and closes it, and files open again after.
TEST(ConsoleFiles, AFileLeftOpenByAnUnwindIsClosedByTheNextCloseAllFiles) {
    Rig rig;
    struct Unwind {};
    try {
        rig.console.openFile("C:AUTOEXE.BAT", FileMode::Write);
        rig.console.writeFileLine("CLS");
        throw Unwind{};
    } catch (const Unwind&) {
    }
    EXPECT_THROW(rig.console.openFile("menu.dat", FileMode::Append), RuntimeFailure);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n");
    rig.console.openFile("menu.dat", FileMode::Append);
    rig.console.closeAllFiles();
    EXPECT_EQ(rig.dir.read("menu.dat"), "");
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// Another program holds menu.dat's lock: a read waits the whole patience on
// the terminal's clock and then reads the file as it is; a rewrite waits as
// long and then fails, naming the holder, and leaves the file as it was.
// A holder that lets go within the patience is waited for. A lock that
// only another user holds (one who may only read the file) is waited for
// under a second; then the file is read, or rewritten, as if it were free.
// However long the wait, it wakes a few times a second, not thousands.
TEST(ConsoleFiles, ALockHeldElsewhereIsWaitedForAsLongAsThePatience) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        FileMode mode;
        milliseconds heldFor;  // 0: past the patience
        bool byAnotherUser;
        bool fails;
    };
    const Case cases[] = {
        {"a read, the lock kept", FileMode::Read, {}, false, false},
        {"a rewrite, the lock kept", FileMode::Write, {}, false, true},
        {"a rewrite, the lock let go a millisecond before the end", FileMode::Write,
         design::kLockPatience - milliseconds(1), false, false},
        {"a read, the lock kept by another user", FileMode::Read, {}, true, false},
        {"a rewrite, the lock kept by another user", FileMode::Write, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byAnotherUser && ::geteuid() != 0) {
            std::cout << "skipped without the superuser: " << c.name << "\n";
            continue;
        }
        Rig rig;
        rig.dir.write("menu.dat", "Alpha,a\r\n");
        int holder = ::open((rig.dir.path() / "menu.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        pid_t otherUser = -1;
        if (c.byAnotherUser) {
            // nobody takes the lock on the open file and keeps it.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            otherUser = ::fork();
            if (otherUser == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(holder, LOCK_EX) != 0) ::_exit(1);
                (void)!::write(ready[1], "l", 1);
                ::pause();
                ::_exit(0);
            }
            char got = 0;
            ::close(ready[1]);
            ASSERT_EQ(::read(ready[0], &got, 1), 1);
            ::close(ready[0]);
            ::close(holder);
            holder = -1;
        } else {
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        const auto start = rig.terminal.clock;
        int wakeUps = 0;
        rig.terminal.onSleep = [&] {
            ++wakeUps;
            if (c.heldFor.count() > 0 && holder >= 0 && rig.terminal.clock - start >= c.heldFor) {
                ::close(holder);
                holder = -1;
            }
        };
        std::string failure;
        try {
            rig.console.openFile("MENU.DAT", c.mode);
            if (c.mode == FileMode::Read)
                EXPECT_EQ(rig.console.readFileLine(), "Alpha,a");
            else
                rig.console.writeFileLine("Beta,b");
            rig.console.closeAllFiles();
        } catch (const RuntimeFailure& error) {
            failure = console::failureSentence(error);
        }
        const auto waited = rig.terminal.clock - start;
        if (c.byAnotherUser) {
            EXPECT_GT(waited, milliseconds(0));
            EXPECT_LT(waited, milliseconds(1000));
        } else if (c.heldFor.count() > 0) {
            EXPECT_GE(waited, c.heldFor);
            EXPECT_LE(waited, design::kLockPatience);
        } else {
            EXPECT_GE(waited, design::kLockPatience);
            EXPECT_LT(waited, design::kLockPatience + milliseconds(1));
        }
        EXPECT_LE(wakeUps, 6 * std::chrono::duration_cast<std::chrono::seconds>(waited).count() + 10) << "a busy wait";
        if (c.fails) {
            EXPECT_NE(failure.find("another program kept it locked"), std::string::npos) << failure;
        } else {
            EXPECT_EQ(failure, "");
        }
        const bool rewritten = c.mode == FileMode::Write && !c.fails;
        EXPECT_EQ(rig.dir.read("menu.dat"), rewritten ? "Beta,b\r\n" : "Alpha,a\r\n");
        if (holder >= 0) ::close(holder);
        if (otherUser > 0) {
            ::kill(otherUser, SIGKILL);
            ::waitpid(otherUser, nullptr, 0);
        }
    }
}

}  // namespace
}  // namespace korv::testing

// The menu file writer: the bytes it writes for a table, what a reload gives
// back, and how menu.dat is replaced: whole, with its permissions and owner,
// through a symbolic link, with the version before kept as menu.dat~, and
// never over a file the user protected or another program changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "menu/menu.h"
#include "support/design.h"
#include "support/child_run.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// A menu of these rows (title first), as if loaded from nothing.
Menu menuOf(const Rows& rows, std::vector<std::string> beyond = {}) {
    Menu menu;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t f = 0; f < rows[r].size(); ++f) menu.table.field(static_cast<int>(r) + 1, static_cast<int>(f) + 1) = rows[r][f];
    menu.entryCount = static_cast<int>(rows.size());
    menu.linesBeyondTable = std::move(beyond);
    menu.loadedFile = console::FileSnapshot{false, {}};
    return menu;
}

Rows numberedRows(int count) {
    Rows rows;
    for (int n = 1; n <= count; ++n) rows.push_back({"E" + std::to_string(n), "run " + std::to_string(n)});
    return rows;
}

std::string numberedLines(int from, int to) {
    std::string bytes;
    for (int n = from; n <= to; ++n) bytes += "E" + std::to_string(n) + ",run " + std::to_string(n) + "\r\n";
    return bytes;
}

TEST(MenuWriter, WritesEachTableAsItsFileBytes) {
    struct Case {
        const char* name;
        Menu menu;
        std::string bytes;
    };
    Rows sixtyOne = numberedRows(60);
    const Case cases[] = {
        {"title and commands", menuOf({{"Shell", "cd /tmp", "sh"}}), "Shell,cd /tmp,sh\r\n"},
        {"the gap closes", menuOf({{"WP", "cd \\wp", "", "wp"}}), "WP,cd \\wp,wp\r\n"},
        {"the return marker ends the line", menuOf({{"NEW ENTRY   ", "a", "b", "X"}}), "NEW ENTRY   ,a,b,X\r\n"},
        {"a title alone", menuOf({{"Alone"}}), "Alone\r\n"},
        {"a title as held, padding and all", menuOf({{"DOS         ", "cls"}}), "DOS         ,cls\r\n"},
        {"a title of blanks is a title", menuOf({{"            ", "ls"}}), "            ,ls\r\n"},
        {"a command holding a comma is written as it is", menuOf({{"T", "a,b"}}), "T,a,b\r\n"},
        {"a command that begins with a comma", menuOf({{"T", ",x"}}), "T,,x\r\n"},
        {"the last entry deleted: zero bytes", menuOf({}), ""},
        {"all nine commands", menuOf({{"N", "1", "2", "3", "4", "5", "6", "7", "8", "9"}}), "N,1,2,3,4,5,6,7,8,9\r\n"},
        {"an empty line among entries stays, and what follows it",
         menuOf({{"A", "a"}, {""}, {"B", "b"}, {""}}), "A,a\r\n\r\nB,b\r\n"},
        {"60 entries", menuOf(numberedRows(60)), numberedLines(1, 60)},
        {"lines after the 60th follow unchanged", menuOf(numberedRows(60), {"E61,x,,y\r\n", "\r\n", "E63"}),
         numberedLines(1, 60) + "E61,x,,y\r\n\r\nE63"},
        {"after a delete they move up", menuOf(numberedRows(59), {"E61\r\n"}), numberedLines(1, 59) + "E61\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        writeMenuFile(Held(rig.console), c.menu);
        EXPECT_EQ(rig.dir.read("menu.dat"), c.bytes);
    }
}

// A file loaded and written back is the file as it was, byte for byte,
// however it was written: each entry's line goes back as it was read,
// whatever the grid did to the title in memory, and what follows a code 26
// as it stands.
TEST(MenuWriter, ALoadedFileIsWrittenBackAsItWasRead) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string sixtyTwoLf;
    for (int n = 1; n <= 62; ++n) sixtyTwoLf += "E" + std::to_string(n) + ",run " + std::to_string(n) + "\n";
    const Case cases[] = {
        {"a written file", "DOS,cls\r\nShell,sh,X\r\n"},
        {"LF line ends", "DOS,cls\nShell,sh,X\n"},
        {"carriage returns alone", "a\rb\r"},
        {"mixed line ends, the last without one", "a\r\nb\nc\rd"},
        {"a trailing comma stays", "T,a,\r\n"},
        {"two commas in a row", "a,,b\r\n"},
        {"a line that begins with a comma", ",x\r\n"},
        {"eleven fields", "T,2,3,4,5,6,7,8,9,10,11\n"},
        {"blanks and quotes", "  Edit  , \"vi\"  file ,  ls\n"},
        {"empty lines between and after entries", "A\r\n\r\n\nB\n\n\r\n"},
        {"code 0 in a line", std::string("A\0B,ls\n", 8)},
        {"lines after the 60th", numberedLines(1, 62)},
        {"lines after the 60th, LF", sixtyTwoLf},
        {"text after the end-of-file mark", "a\r\n\x1a junk\r\nb,c\r\n"},
        {"a mark in the middle of a line", "a,x\r\nb\x1ay\r\n\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("menu.dat", c.bytes);
        Menu menu;
        loadMenuFile(rig.console, menu);
        for (int row = 1; row <= menu.entryCount; ++row)
            if (!menu.table.title(row).empty()) menu.table.title(row).resize(design::kTitleWidth, ' ');
        writeMenuFile(Held(rig.console), menu);
        EXPECT_EQ(rig.dir.read("menu.dat"), c.bytes);
    }
}

// An edit keeps what follows a code 26, both on the file as it was loaded
// and on a file another program changed since.
TEST(MenuWriter, AnEditKeepsTheTextAfterCode26) {
    for (bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "changed since" : "as loaded");
        Rig rig;
        const std::string tail = "\x1anotes: keep,these\r\n";
        rig.dir.write("menu.dat", "Alpha,a\r\nBeta,b\r\n" + tail);
        Menu menu;
        loadMenuFile(rig.console, menu);
        if (changedSince) rig.dir.write("menu.dat", "Alpha,a\r\nBeta,b\r\nGamma,c\r\n" + tail);
        MenuEdit edit{MenuEdit::Kind::Delete, 1, menu.table.rows[1].fileLine, {}};
        for (int row = 2; row <= menu.entryCount; ++row) menu.table.rows[row - 1] = menu.table.rows[row];
        menu.table.rows[menu.entryCount] = MenuEntry{};
        writeMenuFile(Held(rig.console), menu, edit);
        EXPECT_EQ(rig.dir.read("menu.dat"), (changedSince ? "Beta,b\r\nGamma,c\r\n" : "Beta,b\r\n") + tail);
    }
}

// The names of the files in the folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Menu loaded(Rig& rig) {
    Menu menu;
    loadMenuFile(rig.console, menu);
    return menu;
}

TEST(MenuWriter, ReplacesTheFileWholeAndKeepsTheVersionBefore) {
    Rig rig;
    rig.dir.write("menu.dat", "Old,ls\r\n");
    fs::permissions(rig.dir.path() / "menu.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Menu menu = loaded(rig);
    menu.table.title(2) = "New";
    writeMenuFile(Held(rig.console), menu);
    EXPECT_EQ(rig.dir.read("menu.dat"), "Old,ls\r\nNew\r\n");
    EXPECT_EQ(rig.dir.read("menu.dat~"), "Old,ls\r\n");
    EXPECT_EQ(fs::status(rig.dir.path() / "menu.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(rig.dir.path()), (std::vector<std::string>{"menu.dat", "menu.dat~"})) << "a temporary file stayed";

    // The superuser's rewrite of a user's menu leaves it the user's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((rig.dir.path() / "menu.dat").c_str(), 65534, 65534), 0);
        menu = loaded(rig);
        writeMenuFile(Held(rig.console), menu);
        struct stat info{};
        ASSERT_EQ(::stat((rig.dir.path() / "menu.dat").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }

    // One backup: the next rewrite replaces it with the version before it.
    rig.dir.write("menu.dat", "Old,ls\r\nNew\r\n");
    menu = loaded(rig);
    menu.table.rows[1] = MenuEntry{};
    writeMenuFile(Held(rig.console), menu);
    EXPECT_EQ(rig.dir.read("menu.dat"), "\r\nNew\r\n");
    EXPECT_EQ(rig.dir.read("menu.dat~"), "Old,ls\r\nNew\r\n");
}

// A rewrite killed between naming its new file and the rename leaves the
// file, named for its process; the next rewrite removes it once that
// process has ended, and never the file of one that runs.
TEST(MenuWriter, FilesLeftByAKilledRewriteGoWithTheNext) {
    Rig rig;
    rig.dir.write("menu.dat", "Menu\r\n");
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string deadOne = ".menu.dat." + std::to_string(ended) + "-0";
    const std::string runningOne = ".menu.dat." + std::to_string(::getppid()) + "-3";
    const std::string deadBackup = ".menu.dat~." + std::to_string(ended) + "-1";
    for (const std::string& name : {deadOne, runningOne, deadBackup, std::string(".menu.dat.notes")})
        rig.dir.write(name, "Half a menu");
    writeMenuFile(Held(rig.console), loaded(rig));
    EXPECT_EQ(namesIn(rig.dir.path()),
              (std::vector<std::string>{runningOne, ".menu.dat.notes", "menu.dat", "menu.dat~"}));
}

TEST(MenuWriter, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkStays) {
    Rig rig;
    fs::create_directory(rig.dir.path() / "shared");
    rig.dir.write("shared/team.dat", "Team,make\r\n");
    fs::create_symlink("shared/team.dat", rig.dir.path() / "menu.dat");
    Menu menu = loaded(rig);
    menu.table.title(2) = "Mine";
    writeMenuFile(Held(rig.console), menu);
    EXPECT_TRUE(fs::is_symlink(rig.dir.path() / "menu.dat"));
    EXPECT_EQ(fs::read_symlink(rig.dir.path() / "menu.dat"), "shared/team.dat");
    EXPECT_EQ(rig.dir.read("shared/team.dat"), "Team,make\r\nMine\r\n");
    EXPECT_EQ(rig.dir.read("shared/team.dat~"), "Team,make\r\n");
    EXPECT_EQ(namesIn(rig.dir.path()), (std::vector<std::string>{"menu.dat", "shared"}));
}

// With MENU.DAT and menu.dat side by side, the loader, the check for a
// missing file and the writer all mean menu.dat; the other is never touched.
TEST(MenuWriter, OneNameIsOneFileWhateverTheSpellingsInTheFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string meant;
    };
    const Case cases[] = {
        {"small letters win", {"MENU.DAT", "menu.dat", "Menu.Dat"}, "menu.dat"},
        {"else the first in byte order", {"Menu.Dat", "MENU.DAT"}, "MENU.DAT"},
        {"one spelling", {"Menu.dat"}, "Menu.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const std::string& file : c.files) rig.dir.write(file, file + "\r\n");
        Menu menu = loaded(rig);
        EXPECT_EQ(menu.table.title(1), c.meant);
        menu.table.title(2) = "Added";
        writeMenuFile(Held(rig.console), menu);
        for (const std::string& file : c.files)
            EXPECT_EQ(rig.dir.read(file), file == c.meant ? file + "\r\nAdded\r\n" : file + "\r\n") << file;
    }
}

// Another program (another menu on the same file) changed menu.dat since it
// was loaded: the edit is made on the file as it is now, by the bytes of the
// highlighted entry's line, and every other line stays as that program left
// it.
TEST(MenuWriter, AnEditIsMadeOnTheFileAsItIsNow) {
    MenuEntry added{};
    added[1] = "NEW         ";
    added[2] = "run new";
    struct Case {
        const char* name;
        std::string now;  // menu.dat when the edit is written
        MenuEdit::Kind kind;
        int place;  // the highlighted entry, of those loaded
        std::string after;
        std::string loaded = "A,1\r\nB,2\r\nC,3\r\n";
        std::string cause = "";  // the failure's, where the edit cannot be made
    };
    const Case cases[] = {
        {"an insert before a line that moved", "Z,0\r\nA,1\r\nB,2\r\nC,3\r\n", MenuEdit::Kind::Insert, 2,
         "Z,0\r\nA,1\r\nNEW         ,run new\r\nB,2\r\nC,3\r\n"},
        {"an insert where the line is gone: at its place", "A,1\r\nC,3\r\n", MenuEdit::Kind::Insert, 2,
         "A,1\r\nNEW         ,run new\r\nC,3\r\n"},
        {"an insert where the place is gone: last, after a line given its end", "A,1", MenuEdit::Kind::Insert, 3,
         "A,1\r\nNEW         ,run new\r\n"},
        {"an insert into LF lines is ended with LF", "Z,0\nA,1\nB,2\nC,3\n", MenuEdit::Kind::Insert, 1,
         "Z,0\nNEW         ,run new\nA,1\nB,2\nC,3\n"},
        {"a delete of a line that moved", "A,1\r\nX,9\r\nB,2\r\nC,3\r\n", MenuEdit::Kind::Delete, 3,
         "A,1\r\nX,9\r\nB,2\r\n"},
        {"a delete of the last line without its end", "A,1\r\nB,2\r\nC,3", MenuEdit::Kind::Delete, 3,
         "A,1\r\nB,2\r\n"},
        {"a delete of a line that is gone removes nothing, and says so", "A,1\r\nC,3\r\n", MenuEdit::Kind::Delete, 2,
         "A,1\r\nC,3\r\n", "A,1\r\nB,2\r\nC,3\r\n",
         "another program changed or removed the entry since it was read, so nothing was deleted"},
        {"a delete of a line changed meanwhile removes nothing, and says so", "A,1\r\nB,22\r\nC,3\r\n",
         MenuEdit::Kind::Delete, 2, "A,1\r\nB,22\r\nC,3\r\n", "A,1\r\nB,2\r\nC,3\r\n",
         "another program changed or removed the entry since it was read, so nothing was deleted"},
        {"of two equal lines, the one nearer the place", "Q,7\r\nR,8\r\nA,1\r\nB,2\r\nB,2\r\nC,3\r\n",
         MenuEdit::Kind::Delete, 2, "Q,7\r\nR,8\r\nA,1\r\nB,2\r\nC,3\r\n"},
        {"of duplicate lines, the one at the same rank among its equals",
         "X,0\r\nY,0\r\nA,1\r\nB,2\r\nA,1\r\nC,3\r\n", MenuEdit::Kind::Delete, 3,
         "X,0\r\nY,0\r\nA,1\r\nB,2\r\nC,3\r\n", "A,1\r\nB,2\r\nA,1\r\nC,3\r\n"},
        {"an insert before the second of duplicates", "X,0\r\nA,1\r\nA,1\r\n", MenuEdit::Kind::Insert, 2,
         "X,0\r\nA,1\r\nNEW         ,run new\r\nA,1\r\n", "A,1\r\nA,1\r\n"},
        {"a file ending in code 26, changed meanwhile", "Z,0\r\nA,1\r\nB,2\r\n\x1a", MenuEdit::Kind::Delete, 2,
         "Z,0\r\nA,1\r\n\x1a", "A,1\r\nB,2\r\n\x1a"},
        {"an LF file whose last line has no end, now of one line", "A,1", MenuEdit::Kind::Insert, 1,
         "NEW         ,run new\nA,1", "A,1\nB,2\nC,3"},
        {"an LF file whose last line has no end: an insert at its end", "A,1\nB,2", MenuEdit::Kind::Insert, 3,
         "A,1\nB,2\nNEW         ,run new\n", "A,1\nB,2\nC,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("menu.dat", c.loaded);
        Menu menu = loaded(rig);
        rig.dir.write("menu.dat.next", c.now);
        // As another menu puts its version in place: renamed over it.
        fs::rename(rig.dir.path() / "menu.dat.next", rig.dir.path() / "menu.dat");
        MenuEdit edit{c.kind, c.place, menu.table.rows[c.place].fileLine, c.kind == MenuEdit::Kind::Insert ? added : MenuEntry{}};
        std::string cause;
        try {
            writeMenuFile(Held(rig.console), menu, edit);
        } catch (const console::RuntimeFailure& failure) {
            cause = failure.systemError();
        }
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(rig.dir.read("menu.dat"), c.after);
        if (c.after != c.now) {
            EXPECT_EQ(rig.dir.read("menu.dat~"), c.now);
        }
    }
}

// An insert that no longer fits, since another program filled the file, is
// refused with the cause, and the file stays as that program left it.
TEST(MenuWriter, AnInsertIntoAFileFilledSinceFailsWithItsCause) {
    Rig rig;
    rig.dir.write("menu.dat", numberedLines(1, 59));
    Menu menu = loaded(rig);
    rig.dir.write("menu.dat", numberedLines(1, 60));
    MenuEntry added{};
    added[1] = "NEW         ";
    try {
        writeMenuFile(Held(rig.console), menu, MenuEdit{MenuEdit::Kind::Insert, 1, menu.table.rows[1].fileLine, added});
        ADD_FAILURE() << "written";
    } catch (const console::RuntimeFailure& failure) {
        EXPECT_EQ(console::failureSentence(failure),
                  "menu.dat could not be written: another program filled it with 60 entries since it was read");
    }
    EXPECT_EQ(rig.dir.read("menu.dat"), numberedLines(1, 60));
    EXPECT_FALSE(fs::exists(rig.dir.path() / "menu.dat~"));
}

// What is not the file that was loaded is not written: a link put in its
// place goes to the recovery with the cause. (A file removed is written
// anew: AFileRemovedSinceItWasReadIsWrittenAnew.)
TEST(MenuWriter, OnlyTheFileThatWasLoadedIsWritten) {
    struct Case {
        const char* name;
        void (*change)(Rig&);
        std::string cause;
    };
    const Case cases[] = {
        {"a link put in its place",
         [](Rig& r) {
             r.dir.write("elsewhere", "Precious\r\n");
             fs::remove(r.dir.path() / "menu.dat");
             fs::create_symlink("elsewhere", r.dir.path() / "menu.dat");
         },
         "it is no longer the file that was read: it is now a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("menu.dat", "Alpha,ls\r\n");
        Menu menu = loaded(rig);
        c.change(rig);
        menu.table.title(2) = "Mine";
        try {
            writeMenuFile(Held(rig.console), menu, MenuEdit{MenuEdit::Kind::Delete, 1, menu.table.rows[1].fileLine, {}});
            ADD_FAILURE() << "written";
        } catch (const console::RuntimeFailure& failure) {
            EXPECT_EQ(console::failureSentence(failure).find("menu.dat could not be"), 0u) << console::failureSentence(failure);
            EXPECT_EQ(failure.systemError(), c.cause);
        }
        if (fs::exists(rig.dir.path() / "elsewhere")) {
            EXPECT_EQ(rig.dir.read("elsewhere"), "Precious\r\n");
        }
        EXPECT_FALSE(fs::exists(rig.dir.path() / "menu.dat~"));
        // The layer goes on: the next file opens.
        rig.console.openFile("other.txt", console::FileMode::Write);
        rig.console.closeAllFiles();
    }
}

// A menu.dat the user may write, in a folder the user may not: written in
// place, the backup that is there written in place before it.
TEST(MenuWriter, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    std::string said = runInChild({.withoutRights = true}, [](const fs::path& folder) -> std::string {
        TempDir::writeFile(folder / "menu.dat", "Kept,ls\r\n");
        TempDir::writeFile(folder / "menu.dat~", "backup\r\n");
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
        Menu menu;
        loadMenuFile(console, menu);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        menu.table.title(2) = "Added";
        try {
            writeMenuFile(Held(console), menu);
        } catch (const console::RuntimeFailure& failure) {
            return failure.what();
        }
        fs::permissions(folder, fs::perms::owner_all);
        return TempDir::readFile(folder / "menu.dat") + "|" + TempDir::readFile(folder / "menu.dat~");
    });
    EXPECT_EQ(said, "Kept,ls\r\nAdded\r\n|Kept,ls\r\n");
}

// Faults of the disk and of rights, in a child process (one that has given
// up the superuser's rights where modes must count, one with a small file
// system of its own where the disk must fill): each fails with its cause,
// and menu.dat and menu.dat~ stay byte for byte, with no file left over.
TEST(MenuWriter, AFileThatCannotBeReplacedStaysAsItWas) {
    struct Case {
        const char* name;
        ChildSetup setup;
        void (*prepare)(const fs::path& folder);
        std::string reason;
    };
    const std::string big(6000, 'b');
    const Case cases[] = {
        {"a read-only file in a writable folder", {.withoutRights = true},
         [](const fs::path& f) { fs::permissions(f / "menu.dat", fs::perms::owner_read); }, "Permission denied"},
        {"a full file system", {.tmpfsKiB = 16},
         [](const fs::path& f) {
             // Fill the rest of the file system.
             TempDir::writeFile(f / "filler", std::string(12 * 1024, 'f'));
         },
         "No space left on device"},
        {"a read-only file system", {.tmpfsKiB = 64},
         [](const fs::path& f) {
             if (!remountReadOnly(f)) throw std::runtime_error("unavailable: remount");
         },
         "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said = runInChild(c.setup, [&](const fs::path& folder) -> std::string {
            std::string before = "Kept,ls\r\n";
            TempDir::writeFile(folder / "menu.dat", before);
            TempDir::writeFile(folder / "menu.dat~", "backup\r\n");
            ScriptedTerminal terminal;
            RecordingSpeaker speaker;
            RecordingRunner runner;
            console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
            Menu menu;
            loadMenuFile(console, menu);
            try {
                c.prepare(folder);
            } catch (const std::exception& error) {
                return error.what();
            }
            menu.table.title(2) = "Lost " + std::string(8000, 'x');
            std::string reason = "no failure";
            try {
                writeMenuFile(Held(console), menu);
            } catch (const console::RuntimeFailure& failure) {
                reason = failure.systemError();
            }
            std::string after = TempDir::readFile(folder / "menu.dat");
            std::string backup = TempDir::readFile(folder / "menu.dat~");
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename() != "filler") names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            std::string files;
            for (const std::string& name : names) files += " " + name;
            return reason + (after == before ? "" : "; menu.dat changed") +
                   (backup == "backup\r\n" ? "" : "; menu.dat~ changed") + "; files:" + files;
        });
        if (said.rfind("unavailable: ", 0) == 0) {
            std::cout << c.name << ": " << said << "\n";
            continue;
        }
        EXPECT_EQ(said, c.reason + "; files: menu.dat menu.dat~");
    }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// menu.dat removed while the menu shows it: an edit writes it anew from
// what the menu shows, with the edit made.
TEST(MenuWriter, AFileRemovedSinceItWasReadIsWrittenAnew) {
    struct Case {
        const char* name;
        MenuEdit::Kind kind;
        std::string after;
    };
    const Case cases[] = {
        {"a delete", MenuEdit::Kind::Delete, "Beta,b\r\n"},
        {"an insert", MenuEdit::Kind::Insert, "NEW         ,ls\r\nAlpha,a\r\nBeta,b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dir.write("menu.dat", "Alpha,a\r\nBeta,b\r\n");
        Menu menu;
        loadMenuFile(rig.console, menu);
        fs::remove(rig.dir.path() / "menu.dat");
        MenuEntry added{};
        added[1] = "NEW         ";
        added[2] = "ls";
        MenuEdit edit{c.kind, 1, menu.table.rows[1].fileLine, added};
        if (c.kind == MenuEdit::Kind::Delete) {
            menu.table.rows[1] = menu.table.rows[2];
            menu.table.rows[2] = MenuEntry{};
        } else {
            menu.table.rows[3] = menu.table.rows[2];
            menu.table.rows[2] = menu.table.rows[1];
            menu.table.rows[1] = added;
        }
        EXPECT_EQ(writeMenuFile(Held(rig.console), menu, edit), 1);
        EXPECT_EQ(rig.dir.read("menu.dat"), c.after);
    }
}

}  // namespace
}  // namespace korv::testing

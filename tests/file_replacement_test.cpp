// The file layer alone: a new version written beside a file and put in its
// place whole, or dropped with the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/file_replacement.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;
using console::FileError;
using console::FileReplacement;
using console::ReplaceOptions;

std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

TEST(FileReplacement, ACommitPutsTheNewVersionInPlaceWithTheOldRights) {
    TempDir dir;
    dir.write("menu.dat", "old\r\n");
    ::chmod((dir.path() / "menu.dat").c_str(), 0640);
    FileReplacement file((dir.path() / "menu.dat").string());
    file.write("new");
    file.write("\r\n");
    EXPECT_EQ(dir.read("menu.dat"), "old\r\n");  // nothing shows before the commit
    file.commit();
    EXPECT_EQ(dir.read("menu.dat"), "new\r\n");
    EXPECT_EQ(modeOf(dir.path() / "menu.dat") & 07777, 0640u);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"menu.dat"}));
}

TEST(FileReplacement, ANewFileTakesTheRightsTheUmaskLeaves) {
    TempDir dir;
    mode_t old = ::umask(027);
    {
        FileReplacement file((dir.path() / "AUTOEXE.BAT").string());
        file.write("CLS\r\n");
        file.commit(ReplaceOptions{.unchangedSince = {}, .keepBackup = false, .durable = false});
    }
    ::umask(old);
    EXPECT_EQ(dir.read("AUTOEXE.BAT"), "CLS\r\n");
    EXPECT_EQ(modeOf(dir.path() / "AUTOEXE.BAT") & 07777, 0640u);
}

// Through a symbolic link the file it points to is replaced; the link stays.
TEST(FileReplacement, ALinkKeepsPointingAtTheReplacedFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    dir.write("real/menu.dat", "old");
    fs::create_symlink("real/menu.dat", dir.path() / "menu.dat");
    FileReplacement file((dir.path() / "menu.dat").string());
    EXPECT_EQ(file.target(), (dir.path() / "real/menu.dat").string());
    file.write("new");
    file.commit();
    EXPECT_TRUE(S_ISLNK(modeOf(dir.path() / "menu.dat")));
    EXPECT_EQ(dir.read("real/menu.dat"), "new");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"menu.dat", "real"}));
}

TEST(FileReplacement, ABackupKeepsTheVersionReplaced) {
    TempDir dir;
    dir.write("menu.dat", "one");
    for (const char* next : {"two", "three"}) {
        FileReplacement file((dir.path() / "menu.dat").string());
        file.write(next);
        file.commit(ReplaceOptions{.unchangedSince = {}, .keepBackup = true});
    }
    EXPECT_EQ(dir.read("menu.dat"), "three");
    EXPECT_EQ(dir.read("menu.dat~"), "two");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"menu.dat", "menu.dat~"}));
}

// Each way a replacement fails leaves the file as it was and nothing beside
// it, and says why.
TEST(FileReplacement, AFailureLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(FileReplacement&, TempDir&)> act;
        FileError::Kind kind;
        int error;
        std::string kept;  // menu.dat afterwards
    };
    const Case cases[] = {
        {"a full disk at the write",
         [](FileReplacement& f, TempDir&) {
             FileSizeLimit full(4);
             f.write("too long for the disk");
         },
         FileError::Kind::System, EFBIG, "old"},
        {"a full disk at the commit",
         [](FileReplacement& f, TempDir&) {
             f.write("new");
             FileSizeLimit full(0);
             f.commit(ReplaceOptions{.unchangedSince = {}, .keepBackup = true});
         },
         FileError::Kind::System, EFBIG, "old"},
        {"a change by another program",
         [](FileReplacement& f, TempDir& d) {
             f.write("new");
             d.write("menu.dat", "theirs");
             f.commit(ReplaceOptions{.unchangedSince = console::FileSnapshot{true, "old"}});
         },
         FileError::Kind::ChangedElsewhere, 0, "theirs"},
        {"discarded",
         [](FileReplacement& f, TempDir&) {
             f.write("new");
             f.discard();
             f.discard();
             f.commit();
         },
         FileError::Kind::System, EBADF, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("menu.dat", "old");
        try {
            FileReplacement file((dir.path() / "menu.dat").string());
            c.act(file, dir);
            ADD_FAILURE() << "no failure";
        } catch (const FileError& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.error(), c.error);
        }
        EXPECT_EQ(dir.read("menu.dat"), c.kept);
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"menu.dat"}));
    }
}

TEST(FileReplacement, WhatCannotBeReplacedIsRefusedAtTheStart) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> prepare;
        FileError::Kind kind;
        int error;
    };
    const Case cases[] = {
        {"a folder", [](TempDir& d) { fs::create_directory(d.path() / "menu.dat"); }, FileError::Kind::System, EISDIR},
        {"a FIFO", [](TempDir& d) { ::mkfifo((d.path() / "menu.dat").c_str(), 0600); },
         FileError::Kind::NotRegularFile, 0},
        {"a link to a device", [](TempDir& d) { fs::create_symlink("/dev/null", d.path() / "menu.dat"); },
         FileError::Kind::NotRegularFile, 0},
        {"a loop of links",
         [](TempDir& d) {
             fs::create_symlink("other", d.path() / "menu.dat");
             fs::create_symlink("menu.dat", d.path() / "other");
         },
         FileError::Kind::System, ELOOP},
        {"a folder that is missing", [](TempDir& d) { fs::create_symlink("gone/menu.dat", d.path() / "menu.dat"); },
         FileError::Kind::System, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        std::vector<std::string> before = namesIn(dir);
        try {
            FileReplacement file((dir.path() / "menu.dat").string());
            ADD_FAILURE() << "started";
        } catch (const FileError& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.error(), c.error);
        }
        EXPECT_EQ(namesIn(dir), before);
    }
}

// The file's own rights protect it, whatever the folder allows.
TEST(FileReplacement, AFileThatMayNotBeWrittenIsNotReplaced) {
    TempDir dir;
    if (::geteuid() != 0) {
        dir.write("menu.dat", "old");
        ::chmod((dir.path() / "menu.dat").c_str(), 0444);
    } else {
        // Rights do not stop the superuser; a kernel file that no one may
        // write does.
        if (::access("/sys/kernel/notes", F_OK) != 0) GTEST_SKIP() << "no file that refuses the superuser";
        fs::create_symlink("/sys/kernel/notes", dir.path() / "menu.dat");
    }
    std::vector<std::string> before = namesIn(dir);
    try {
        FileReplacement file((dir.path() / "menu.dat").string());
        ADD_FAILURE() << "started";
    } catch (const FileError& failure) {
        EXPECT_EQ(failure.error(), EACCES);
        EXPECT_STREQ(failure.what(), "Permission denied");
    }
    EXPECT_EQ(namesIn(dir), before);
    if (::geteuid() != 0) {
        EXPECT_EQ(dir.read("menu.dat"), "old");
    }
}

}  // namespace
}  // namespace korv::testing

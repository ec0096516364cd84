// The file layer alone: a new version written beside a file and put in its
// place whole, or dropped with the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
        FileReplacement file((dir.path() / "AUTOEXE.BAT").string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = false, .durable = false});
        file.write("CLS\r\n");
        file.commit();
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
        FileReplacement file((dir.path() / "menu.dat").string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = true});
        file.write(next);
        file.commit();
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
        std::vector<std::string> names;
        try {
            FileReplacement file((dir.path() / "menu.dat").string());
            c.act(file, dir);
            ADD_FAILURE() << "no failure";
        } catch (const FileError& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.error(), c.error);
        }
        EXPECT_EQ(dir.read("menu.dat"), c.kept);
        names = namesIn(dir);
        std::erase(names, "other");
        EXPECT_EQ(names, (std::vector<std::string>{"menu.dat"}));
    }
}

// A write in place that fails puts the old bytes back.
TEST(FileReplacement, AFullDiskDuringAWriteInPlaceLeavesTheOldVersion) {
    TempDir dir;
    dir.write("menu.dat", "old");
    fs::create_hard_link(dir.path() / "menu.dat", dir.path() / "other");
    try {
        FileReplacement file((dir.path() / "menu.dat").string());
        ASSERT_EQ(file.writePath(), console::WritePath::InPlace);
        file.write("new and longer");
        FileSizeLimit full(5);
        file.commit();
        ADD_FAILURE() << "no failure";
    } catch (const FileError& failure) {
        EXPECT_EQ(failure.error(), EFBIG);
    }
    EXPECT_EQ(dir.read("menu.dat"), "old");
    EXPECT_EQ(dir.read("other"), "old");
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

// Where a rename would lose something, the file is written in place: a
// second link keeps seeing the new menu, the owner and group stay, the
// folder need not be writable. Where it loses nothing, the rename keeps the
// file whole at every moment.
TEST(FileReplacement, RenamesOnlyWhereThatKeepsEverything) {
    struct Case {
        const char* name;
        std::function<bool(TempDir&)> prepare;  // false: not on this machine
        console::WritePath path;
    };
    const Case cases[] = {
        {"a plain file", [](TempDir&) { return true; }, console::WritePath::Rename},
        {"a second hard link",
         [](TempDir& d) {
             fs::create_hard_link(d.path() / "menu.dat", d.path() / "other name");
             return true;
         },
         console::WritePath::InPlace},
        {"a folder that may not be written",
         [](TempDir& d) {
             ::chmod(d.path().c_str(), 0555);
             // The superuser writes any folder; a read-only mount would stop it.
             return ::geteuid() != 0;
         },
         console::WritePath::InPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("menu.dat", "old\r\n");
        ::chmod((dir.path() / "menu.dat").c_str(), 0640);
        bool applies = c.prepare(dir);
        struct stat before{};
        ::stat((dir.path() / "menu.dat").c_str(), &before);
        if (applies) {
            FileReplacement file((dir.path() / "menu.dat").string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = false});
            EXPECT_EQ(file.writePath(), c.path);
            EXPECT_EQ(file.current().bytes, "old\r\n");
            file.write("new\r\n");
            file.commit();
            EXPECT_EQ(dir.read("menu.dat"), "new\r\n");
            struct stat after{};
            ::stat((dir.path() / "menu.dat").c_str(), &after);
            EXPECT_EQ(after.st_nlink, before.st_nlink);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino == before.st_ino, c.path == console::WritePath::InPlace);
            if (fs::exists(dir.path() / "other name")) {
                EXPECT_EQ(dir.read("other name"), "new\r\n");
            }
        }
        ::chmod(dir.path().c_str(), 0755);
    }
}

// The new file has the old one's extended attributes and ACL, or the file
// is written in place; either way they are all there afterwards, and the
// group's rights are what the ACL said.
TEST(FileReplacement, ExtendedAttributesAndTheAclStay) {
    TempDir dir;
    dir.write("menu.dat", "old");
    fs::path file = dir.path() / "menu.dat";
    if (::setxattr(file.c_str(), "user.korvalith", "kept", 4, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
    bool acl = std::system(("setfacl -m u:nobody:rw,g::r " + file.string() + " 2>/dev/null").c_str()) == 0;
    struct stat before{};
    ::stat(file.c_str(), &before);
    char aclBefore[256] = {}, aclAfter[256] = {};
    ssize_t aclSize = ::getxattr(file.c_str(), "system.posix_acl_access", aclBefore, sizeof aclBefore);
    {
        FileReplacement replacement(file.string());
        replacement.write("new");
        replacement.commit();
    }
    EXPECT_EQ(dir.read("menu.dat"), "new");
    char value[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.korvalith", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    struct stat after{};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!acl) GTEST_SKIP() << "no ACLs here (setfacl is in Debian's acl)";
    ASSERT_GT(aclSize, 0);
    EXPECT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", aclAfter, sizeof aclAfter), aclSize);
    EXPECT_EQ(std::string(aclBefore, static_cast<std::size_t>(aclSize)), std::string(aclAfter, static_cast<std::size_t>(aclSize)));
}

// Everything the file's rights are, in a table: the new version has the
// old one's owner, group, mode with its set-group-id bit, and ACL, exactly,
// and nothing its folder gives new files (a default ACL that lets nobody
// write, say); its backup likewise.
TEST(FileReplacement, TheNewVersionHasExactlyTheOldRightsWhateverTheFolderGivesNewFiles) {
    struct Case {
        const char* name;
        mode_t mode;
        const char* group;     // chgrp's, none when empty
        const char* fileAcl;   // setfacl -m on the file, none when empty
        bool folderDefaultAcl;
    };
    const Case cases[] = {
        {"a default ACL on the folder, none on the file", 0640, "", "", true},
        {"set-group-id and a group of the owner's", 02660, "users", "", false},
        {"set-group-id, a group, and the folder's default ACL", 02660, "users", "", true},
        {"an ACL of the file's own and the folder's default ACL", 0640, "", "u:daemon:r", true},
    };
    if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is in Debian's acl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("menu.dat", "old");
        fs::path file = dir.path() / "menu.dat";
        if (*c.group && std::system(("chgrp " + std::string(c.group) + " " + file.string()).c_str()) != 0)
            GTEST_SKIP() << "no group " << c.group;
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (*c.fileAcl) {
            ASSERT_EQ(std::system(("setfacl -m " + std::string(c.fileAcl) + " " + file.string()).c_str()), 0);
        }
        if (c.folderDefaultAcl) {
            ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx,g::rwx,m::rwx " + dir.path().string()).c_str()), 0);
        }
        auto rightsOf = [](const fs::path& path) {
            struct stat info{};
            ::lstat(path.c_str(), &info);
            char acl[512] = {};
            ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
            return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                   std::to_string(info.st_mode & 07777) + " acl " +
                   (size < 0 ? std::string("none") : std::string(acl, static_cast<std::size_t>(size)));
        };
        const std::string before = rightsOf(file);
        {
            FileReplacement replacement(file.string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = true});
            replacement.write("new");
            replacement.commit();
        }
        EXPECT_EQ(dir.read("menu.dat"), "new");
        EXPECT_EQ(rightsOf(file), before);
        EXPECT_EQ(rightsOf(dir.path() / "menu.dat~"), before);
    }
}

// The superuser's rewrite of another user's file: the new version and the
// backup both have the file's owner and its group (another user's, and a
// group that is not the owner's), and its rights.
TEST(FileReplacement, OwnerGroupAndRightsStayOnTheFileAndItsBackup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to others";
    TempDir dir;
    dir.write("menu.dat", "old");
    fs::path file = dir.path() / "menu.dat";
    const uid_t owner = 65534;  // nobody
    const gid_t group = 100;    // users, not nobody's own group
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        FileReplacement replacement(file.string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = true});
        replacement.write("new");
        replacement.commit();
    }
    for (const char* name : {"menu.dat", "menu.dat~"}) {
        SCOPED_TRACE(name);
        struct stat info{};
        ASSERT_EQ(::lstat((dir.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(dir.read("menu.dat"), "new");
    EXPECT_EQ(dir.read("menu.dat~"), "old");
}

// A killed rewrite leaves its named temporary file behind, and the next
// rewrite removes it; what only looks like one stays: a file of a process
// still running, a file of another user's, a folder.
TEST(FileReplacement, TheNextRewriteRemovesWhatAKilledOneLeftAndNothingElse) {
    TempDir dir;
    dir.write("menu.dat", "old");
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = ".menu.dat." + std::to_string(ended) + "-0";
    const std::string living = ".menu.dat." + std::to_string(::getppid()) + "-0";
    const std::string othersFile = ".menu.dat." + std::to_string(ended) + "-1";
    const std::string folder = ".menu.dat." + std::to_string(ended) + "-2";
    dir.write(dead, "left by a killed run");
    dir.write(living, "being written");
    dir.write(othersFile, "another user's");
    fs::create_directory(dir.path() / folder);
    const bool asSuperuser = ::geteuid() == 0;
    if (asSuperuser) {
        ASSERT_EQ(::chown((dir.path() / othersFile).c_str(), 65534, 65534), 0);
    }

    FileReplacement file((dir.path() / "menu.dat").string());
    file.write("new");
    file.commit();

    EXPECT_EQ(dir.read("menu.dat"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / dead));
    EXPECT_EQ(dir.read(living), "being written");
    EXPECT_TRUE(fs::is_directory(dir.path() / folder));
    if (asSuperuser) {
        EXPECT_EQ(dir.read(othersFile), "another user's");
    }
}

// The backup is an extra: whatever stands at its name, the rewrite lands,
// and what stands there is left alone unless it is the file's own backup.
TEST(FileReplacement, TheBackupIsSkippedWhereItCannotBeKeptSafely) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> prepare;
        std::string note;  // empty: kept
    };
    const Case cases[] = {
        {"nothing there", [](TempDir&) {}, ""},
        {"a folder", [](TempDir& d) { fs::create_directory(d.path() / "menu.dat~"); }, "it is a folder"},
        {"a link to a file elsewhere",
         [](TempDir& d) {
             d.write("elsewhere", "precious");
             fs::create_symlink(d.path() / "elsewhere", d.path() / "menu.dat~");
         },
         "it is a symbolic link"},
        {"another user's file",
         [](TempDir& d) {
             d.write("menu.dat~", "theirs");
             // Only the superuser can make a file of another user.
             if (::geteuid() != 0 || ::chown((d.path() / "menu.dat~").c_str(), 65534, 65534) != 0)
                 d.write("menu.dat~", "mine");
         },
         "it belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("menu.dat", "old");
        ::chmod((dir.path() / "menu.dat").c_str(), 0604);
        c.prepare(dir);
        if (c.note == "it belongs to another user" && dir.read("menu.dat~") == "mine") continue;  // not root: no other user
        FileReplacement file((dir.path() / "menu.dat").string(), ReplaceOptions{.sameFileAs = {}, .keepBackup = true});
        file.write("new");
        file.commit();
        EXPECT_EQ(dir.read("menu.dat"), "new");
        EXPECT_EQ(file.backupNote(), c.note);
        if (c.note.empty()) {
            EXPECT_EQ(dir.read("menu.dat~"), "old");
            EXPECT_EQ(modeOf(dir.path() / "menu.dat~") & 07777, 0604u);
        }
        if (fs::exists(dir.path() / "elsewhere")) {
            EXPECT_EQ(dir.read("elsewhere"), "precious");
        }
        if (c.note == "it belongs to another user") {
            EXPECT_EQ(dir.read("menu.dat~"), "theirs");
        }
    }
}

// The file read is the file written: a link put in its place since, or a
// file of another user, is refused; a file renamed over it by another menu
// is the menu as it is now.
TEST(FileReplacement, OnlyTheFileThatWasReadIsWritten) {
    auto identityOf = [](const fs::path& path) {
        struct stat info{};
        ::stat(path.c_str(), &info);
        return console::identityOf(info, false);
    };
    struct Case {
        const char* name;
        std::function<bool(TempDir&)> change;  // false: not on this machine
        bool refused;
    };
    const Case cases[] = {
        {"unchanged", [](TempDir&) { return true; }, false},
        {"renamed over by another menu",
         [](TempDir& d) {
             d.write("next", "theirs");
             fs::rename(d.path() / "next", d.path() / "menu.dat");
             return true;
         },
         false},
        {"a link put in its place",
         [](TempDir& d) {
             d.write("elsewhere", "precious");
             fs::remove(d.path() / "menu.dat");
             fs::create_symlink(d.path() / "elsewhere", d.path() / "menu.dat");
             return true;
         },
         true},
        {"another user's file put in its place",
         [](TempDir& d) {
             d.write("next", "precious");
             // Only the superuser can make a file of another user.
             if (::geteuid() != 0 || ::chown((d.path() / "next").c_str(), 65534, 65534) != 0) return false;
             fs::rename(d.path() / "next", d.path() / "menu.dat");
             return true;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("menu.dat", "old");
        auto loaded = identityOf(dir.path() / "menu.dat");
        if (!c.change(dir)) continue;
        std::string before = fs::is_symlink(dir.path() / "menu.dat") ? dir.read("elsewhere") : dir.read("menu.dat");
        try {
            FileReplacement file((dir.path() / "menu.dat").string(), ReplaceOptions{.sameFileAs = loaded, .keepBackup = true});
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(file.current().bytes, before);
            file.write("new");
            file.commit();
            EXPECT_EQ(dir.read("menu.dat"), "new");
        } catch (const FileError& failure) {
            EXPECT_TRUE(c.refused) << failure.what();
            EXPECT_EQ(failure.kind(), FileError::Kind::NotTheFileRead);
            EXPECT_EQ(fs::is_symlink(dir.path() / "menu.dat") ? dir.read("elsewhere") : dir.read("menu.dat"), before);
            EXPECT_FALSE(fs::exists(dir.path() / "menu.dat~"));
        }
    }
}

}  // namespace
}  // namespace korv::testing

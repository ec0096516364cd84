// The order in which a rewrite reaches the disk, seen from the system calls
// themselves: this program is linked with fsync, rename, write, pwrite and
// ftruncate wrapped (-Wl,--wrap), and each wrapper notes the call before
// making it. menu.dat's new version must be flushed before it is renamed
// over the old one, and the folder after; a version written in place is
// flushed after its last byte, and the backup before the first; the hand-off
// file is flushed not at all, and the journal of a write in place is
// flushed and named before its first byte. Dropping or moving a flush fails a case.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launch/launch.h"
#include "console/rewrite_journal.h"
#include "menu/menu.h"
#include "state/flow.h"
#include "support/scripted_devices.h"

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
ssize_t __real_write(int fd, const void* bytes, size_t count);
ssize_t __real_pwrite(int fd, const void* bytes, size_t count, off_t offset);
int __real_ftruncate(int fd, off_t length);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
}

namespace {

bool recording = false;
std::vector<std::string> calls;

std::string pathOf(int fd) {
    char target[4096];
    ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// A file by what it holds, read through the descriptor: its name may not
// be there yet.
std::string contentOf(int fd) {
    int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return "?";
    std::string bytes;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(reader, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
    ::close(reader);
    return bytes;
}

void note(std::string call) {
    if (recording) calls.push_back(std::move(call));
}

// Writes are noted for menu.dat itself only: the writes of a new version
// beside it are not in place.
void noteWrite(int fd) {
    if (!recording) return;
    if (std::filesystem::path(pathOf(fd)).filename() != "menu.dat") return;
    if (calls.empty() || calls.back() != "write menu.dat") calls.push_back("write menu.dat");
}

}  // namespace

extern "C" {

int __wrap_fsync(int fd) {
    struct stat info{};
    if (::fstat(fd, &info) == 0) note(S_ISDIR(info.st_mode) ? "flush the folder" : "flush \"" + contentOf(fd) + "\"");
    return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
    note("rename to " + std::filesystem::path(to).filename().string());
    return __real_rename(from, to);
}

// A name given to a file made without one: a file that takes a name that
// no file has, or the journal of a rewrite in place. The temporary names
// of new versions renamed over the old (".menu.dat.4711-0") are not noted.
int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    std::string name = std::filesystem::path(to).filename().string();
    int result = __real_linkat(fromFolder, from, toFolder, to, flags);
    if (result == 0 && !name.starts_with(".")) note("name " + name);
    return result;
}

ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
    noteWrite(fd);
    return __real_write(fd, bytes, count);
}

ssize_t __wrap_pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    noteWrite(fd);
    return __real_pwrite(fd, bytes, count, offset);
}

int __wrap_ftruncate(int fd, off_t length) {
    if (std::filesystem::path(pathOf(fd)).filename() == "menu.dat") note("cut menu.dat");
    return __real_ftruncate(fd, length);
}

}  // extern "C"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

struct Recording {
    Recording() {
        calls.clear();
        recording = true;
    }
    ~Recording() { recording = false; }
};

// Deletes entry 1 of "Old,ls" and "Two,ls" and notes what reaches the disk.
Calls rewrite(Rig& rig) {
    Menu menu;
    loadMenuFile(rig.console, menu);
    MenuEdit edit{MenuEdit::Kind::Delete, 1, menu.table.rows[1].fileLine, {}};
    menu.table.rows[1] = menu.table.rows[2];
    menu.table.rows[2] = MenuEntry{};
    Recording recording;
    writeMenuFile(Held(rig.console), menu, edit);
    return calls;
}

TEST(Durability, ARenameIsFlushedBeforeAndItsFolderAfter) {
    Rig rig;
    rig.dir.write("menu.dat", "Old,ls\r\nTwo,ls\r\n");
    EXPECT_EQ(rewrite(rig), (Calls{"flush \"Old,ls\r\nTwo,ls\r\n\"", "name menu.dat~", "flush the folder",
                                   "flush \"Two,ls\r\n\"", "rename to menu.dat", "flush the folder"}));
    EXPECT_EQ(rig.dir.read("menu.dat"), "Two,ls\r\n");
}

// The journal of a write in place: both versions, flushed and named, for
// the file `menu`.
Calls journalCalls(const fs::path& menu, const std::string& oldBytes, const std::string& newBytes) {
    struct stat info{};
    ::stat(menu.c_str(), &info);
    return {"flush \"korvalith rewrite 1\npid " + std::to_string(::getpid()) + "\nold " +
                std::to_string(oldBytes.size()) + "\nnew " + std::to_string(newBytes.size()) + "\n" + oldBytes +
                newBytes + "\"",
            "name " + korv::console::journalPathFor({}, info).filename().string(), "flush the folder"};
}

TEST(Durability, AWriteInPlaceComesAfterTheFlushedBackupAndJournalAndIsFlushedItself) {
    Rig rig;
    rig.dir.write("menu.dat", "Old,ls\r\nTwo,ls\r\n");
    fs::create_hard_link(rig.dir.path() / "menu.dat", rig.dir.path() / "second name");
    Calls expected{"flush \"Old,ls\r\nTwo,ls\r\n\"", "name menu.dat~", "flush the folder"};
    for (std::string call : journalCalls(rig.dir.path() / "menu.dat", "Old,ls\r\nTwo,ls\r\n", "Two,ls\r\n"))
        expected.push_back(call);
    expected.insert(expected.end(), {"write menu.dat", "cut menu.dat", "flush \"Two,ls\r\n\""});
    EXPECT_EQ(rewrite(rig), expected);
    EXPECT_EQ(rig.dir.read("second name"), "Two,ls\r\n");
    EXPECT_TRUE(fs::is_empty(rig.state.path() / "korvalith")) << "the journal outlived the rewrite";
}

// Where no backup can be kept, the journal alone holds the old version
// while the file is written.
TEST(Durability, WithTheBackupSkippedTheJournalIsFlushedBeforeTheFirstByte) {
    Rig rig;
    rig.dir.write("menu.dat", "Old,ls\r\nTwo,ls\r\n");
    fs::create_hard_link(rig.dir.path() / "menu.dat", rig.dir.path() / "second name");
    fs::create_directory(rig.dir.path() / "menu.dat~");
    Calls expected = journalCalls(rig.dir.path() / "menu.dat", "Old,ls\r\nTwo,ls\r\n", "Two,ls\r\n");
    expected.insert(expected.end(), {"write menu.dat", "cut menu.dat", "flush \"Two,ls\r\n\""});
    EXPECT_EQ(rewrite(rig), expected);
    EXPECT_EQ(rig.dir.read("second name"), "Two,ls\r\n");
}

TEST(Durability, TheHandOffFileIsNeverFlushed) {
    Rig rig;
    Recording recording;
    try {
        exitToCommandLine(rig.console, SystemState{});
    } catch (const ProcessEnd&) {
    }
    EXPECT_EQ(calls, (Calls{"name autoexe.bat"}));
    EXPECT_EQ(rig.dir.read("autoexe.bat"), "cls\r\necho Type X to return to Main Menu\r\n");
}

}  // namespace
}  // namespace korv::testing

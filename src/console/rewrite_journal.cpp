#include "console/rewrite_journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "console/file_replacement.h"
#include "console/write_all.h"

namespace korv::console {

namespace {

// The journal: a header of text lines, then the old bytes and the new.
//
//   korvalith rewrite 1
//   pid 4711
//   old 866
//   new 812
//
constexpr std::string_view kMagic = "korvalith rewrite 1\n";

[[noreturn]] void fileError() { throw FileError(errno); }

void makeFolders(const std::filesystem::path& folder) {
    std::string path;
    for (const auto& part : folder) {
        if (path.empty() || path.back() != '/') path += part.string() == "/" ? "" : "/";
        path += part.string() == "/" ? "" : part.string();
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fileError();
    }
}

struct Journal {
    long pid = 0;
    std::string_view oldBytes;
    std::string_view newBytes;
};

// Reads the number after `key` and a space on the line starting at `at`.
bool readField(std::string_view text, std::size_t& at, std::string_view key, long& value) {
    if (text.substr(at, key.size() + 1) != std::string(key) + " ") return false;
    at += key.size() + 1;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + text.size() || *end != '\n' || value < 0) return false;
    at = static_cast<std::size_t>(end - text.data()) + 1;
    return true;
}

bool parse(std::string_view text, Journal& journal) {
    if (!text.starts_with(kMagic)) return false;
    std::size_t at = kMagic.size();
    long oldSize = 0, newSize = 0;
    if (!readField(text, at, "pid", journal.pid) || !readField(text, at, "old", oldSize) ||
        !readField(text, at, "new", newSize))
        return false;
    if (text.size() - at != static_cast<std::size_t>(oldSize) + static_cast<std::size_t>(newSize)) return false;
    journal.oldBytes = text.substr(at, static_cast<std::size_t>(oldSize));
    journal.newBytes = text.substr(at + static_cast<std::size_t>(oldSize));
    return true;
}

}  // namespace

std::filesystem::path journalPathFor(const std::filesystem::path& folder, const struct stat& info) {
    char name[64];
    std::snprintf(name, sizeof name, "rewrite-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    return folder / name;
}

RewriteJournal::RewriteJournal(const std::filesystem::path& folder, const struct stat& info,
                               std::string_view oldBytes, std::string_view newBytes) {
    makeFolders(folder);
    std::filesystem::path path = journalPathFor(folder, info);
    std::string header = std::string(kMagic) + "pid " + std::to_string(::getpid()) + "\nold " +
                         std::to_string(oldBytes.size()) + "\nnew " + std::to_string(newBytes.size()) + "\n";
    // Written whole and flushed before it has a name, so that a kill on the
    // way leaves nothing, then named: a journal is always whole. Where the
    // file system cannot make a file without a name, one named for this
    // process is renamed.
    std::filesystem::path temporary;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        temporary = path.string() + "." + std::to_string(::getpid());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) fileError();
    }
    errno = 0;
    bool whole = writeAll(fd, header) == header.size() && writeAll(fd, oldBytes) == oldBytes.size() &&
                 writeAll(fd, newBytes) == newBytes.size() && ::fsync(fd) == 0;
    if (whole) {
        // One left by a rewrite that found it could go on without it.
        ::unlink(path.c_str());
        whole = temporary.empty() ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD,
                                             path.c_str(), AT_SYMLINK_FOLLOW) == 0
                                  : ::rename(temporary.c_str(), path.c_str()) == 0;
    }
    int error = errno != 0 ? errno : EIO;
    ::close(fd);
    if (!whole) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        throw FileError(error);
    }
    flushFolder(folder);
    path_ = std::move(path);
}

RewriteJournal& RewriteJournal::operator=(RewriteJournal&& other) noexcept {
    path_ = std::exchange(other.path_, {});
    return *this;
}

void RewriteJournal::end() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

bool isTornRewrite(std::string_view bytes, std::string_view oldBytes, std::string_view newBytes) {
    if (bytes == oldBytes || bytes == newBytes) return false;
    // After k bytes of the new version (0 < k): new[0, k), then what is
    // left of the old one beyond k; the file is never shorter than k.
    std::size_t common = 0;
    while (common < bytes.size() && common < newBytes.size() && bytes[common] == newBytes[common]) ++common;
    // Past the old version's end: the first k bytes of the new one alone.
    if (common == bytes.size() && bytes.size() >= oldBytes.size() && bytes.size() < newBytes.size()) return true;
    if (bytes.size() != oldBytes.size()) return false;
    // Within it: the old version's tail from some k no later than common.
    std::size_t tail = bytes.size();
    while (tail > 0 && bytes[tail - 1] == oldBytes[tail - 1]) --tail;
    return std::max<std::size_t>(tail, 1) <= common;
}

bool finishInterruptedRewrite(const std::filesystem::path& folder, int fd) {
    if (folder.empty()) return false;
    struct stat info{};
    if (::fstat(fd, &info) != 0) return false;
    std::filesystem::path path = journalPathFor(folder, info);
    int journalFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (journalFd < 0) return false;
    std::string text;
    struct stat journalInfo{};
    bool ours = ::fstat(journalFd, &journalInfo) == 0 && S_ISREG(journalInfo.st_mode) &&
                journalInfo.st_uid == ::geteuid();
    try {
        if (ours) text = readToEnd(journalFd);
    } catch (const FileError&) {
        ours = false;
    }
    ::close(journalFd);
    if (!ours) return false;
    Journal journal;
    if (!parse(text, journal)) {
        ::unlink(path.c_str());
        return false;
    }
    // A rewrite still under way is its own process's to finish.
    if (journal.pid != ::getpid() && (::kill(static_cast<pid_t>(journal.pid), 0) == 0 || errno != ESRCH))
        return false;
    bool mended = false;
    try {
        if (::lseek(fd, 0, SEEK_SET) != 0) fileError();
        std::string bytes = readToEnd(fd);
        if (isTornRewrite(bytes, journal.oldBytes, journal.newBytes)) {
            writeFrom(fd, journal.newBytes);
            if (::fsync(fd) != 0) fileError();
            mended = true;
        }
    } catch (const FileError&) {
        // The journal stays for the next try.
        return false;
    }
    ::unlink(path.c_str());
    return mended;
}

}  // namespace korv::console

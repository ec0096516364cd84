#include "console/file_replacement.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korv::console {

namespace {

[[noreturn]] void fileError() { throw FileError(errno); }

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named for the process that writes them: "." and the
// name of the file they replace, ".", the process id, "-" and a count.
std::string temporaryName(const std::string& target, unsigned attempt) {
    return folderOf(target) + "/." + baseNameOf(target) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(attempt);
}

// A run killed between naming its file and the rename leaves that file
// behind; whichever rewrite of the same file comes next removes it, once
// the process it is named for has ended.
void removeLeftovers(const std::string& target) {
    const std::string prefix = "." + baseNameOf(target) + ".";
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos)
            continue;
        long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// A new, empty file beside `target` that no other program can mistake for
// it. Where the file system allows, it has no name until it is put in
// place, so a run killed half-way leaves nothing behind; elsewhere it is
// named at once and `temporary` holds that name.
int createTemporary(const std::string& target, std::string& temporary) {
    temporary.clear();
    int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fileError();
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = temporaryName(target, attempt);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary = name;
            return fd;
        }
        if (errno != EEXIST || attempt > 1000) fileError();
    }
}

// Gives an unnamed temporary file a name of its own beside `target`.
void nameTemporary(int fd, const std::string& target, std::string& temporary) {
    if (!temporary.empty()) return;
    std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = temporaryName(target, attempt);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary = name;
            return;
        }
        if (errno != EEXIST || attempt > 1000) fileError();
    }
}

// Flushes the written file and renames it over `target`, with the mode and
// owner of the file it replaces (`info`, when there was one).
void commitTemporary(int fd, std::string& temporary, const std::string& target, const struct stat* info,
                     bool durable = true) {
    if (info) {
        if (::fchmod(fd, info->st_mode & 07777) != 0) fileError();
        // Only the superuser may give a file away; for anyone else the new
        // file is theirs, as the old one was.
        if ((info->st_uid != ::geteuid() || info->st_gid != ::getegid()) && ::fchown(fd, info->st_uid, info->st_gid) != 0 &&
            errno != EPERM)
            fileError();
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fileError();
    }
    if (durable && ::fsync(fd) != 0) fileError();
    nameTemporary(fd, target, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fileError();
    temporary.clear();
    removeLeftovers(target);
    if (!durable) return;
    // The rename itself reaches the disk with the folder.
    int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void removeTemporary(int fd, const std::string& temporary) {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

// `bytes` as the whole of `path`, put in place in the same way.
void replaceWhole(const std::string& path, const std::string& bytes, const struct stat* info) {
    std::string temporary;
    int fd = createTemporary(path, temporary);
    try {
        writeAll(fd, bytes);
        commitTemporary(fd, temporary, path, info);
    } catch (const FileError&) {
        removeTemporary(fd, temporary);
        throw;
    }
    ::close(fd);
}

constexpr char kChangedElsewhere[] = "it was changed by another program since it was read";

}  // namespace

FileError::FileError(int error) : std::runtime_error(errorText(error)), kind_(Kind::System), error_(error) {}

FileError::FileError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind), error_(0) {}

std::string errorText(int error) { return std::strerror(error); }

std::string kindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    return "it is not a file";
}

std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) fileError();
        target.resize(static_cast<std::size_t>(length));
        if (target.empty() || target[0] != '/') {
            std::size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    errno = ELOOP;
    fileError();
}

std::string readToEnd(int fd) {
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fileError();
        if (got == 0) return data;
        data.append(chunk, static_cast<std::size_t>(got));
    }
}

FileSnapshot snapshotOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        fileError();
    }
    FileSnapshot snapshot{true, {}};
    try {
        snapshot.bytes = readToEnd(fd);
    } catch (const FileError&) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return snapshot;
}

void writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fileError();
        done += static_cast<std::size_t>(put);
    }
}

FileReplacement::FileReplacement(const std::string& path) : target_(followLinks(path)) {
    struct stat info{};
    if (::stat(target_.c_str(), &info) != 0) {
        if (errno != ENOENT) fileError();
        info.st_mode = 0;
    }
    if (S_ISDIR(info.st_mode)) throw FileError(EISDIR);
    if (info.st_mode != 0 && !S_ISREG(info.st_mode)) throw FileError(FileError::Kind::NotRegularFile, kindOfFile(info.st_mode));
    // The file itself must be writable: its mode or a read-only file system
    // protect it, whatever the folder allows.
    if (info.st_mode != 0) {
        int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) fileError();
        ::close(probe);
    }
    fd_ = createTemporary(target_, temporary_);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::write(std::string_view bytes) {
    if (fd_ < 0) throw FileError(EBADF);
    writeAll(fd_, bytes);
}

void FileReplacement::commit(const ReplaceOptions& options) {
    if (fd_ < 0) throw FileError(EBADF);
    try {
        struct stat info{};
        bool existed = ::stat(target_.c_str(), &info) == 0;
        if (!existed && errno != ENOENT) fileError();
        if (options.unchangedSince || options.keepBackup) {
            FileSnapshot now = snapshotOf(target_);
            if (options.unchangedSince && now != *options.unchangedSince)
                throw FileError(FileError::Kind::ChangedElsewhere, kChangedElsewhere);
            if (options.keepBackup && now.exists) replaceWhole(target_ + "~", now.bytes, &info);
        }
        commitTemporary(fd_, temporary_, target_, existed ? &info : nullptr, options.durable);
    } catch (const FileError&) {
        discard();
        throw;
    }
    ::close(fd_);
    fd_ = -1;
}

void FileReplacement::discard() {
    removeTemporary(fd_, temporary_);
    fd_ = -1;
    temporary_.clear();
}

}  // namespace korv::console

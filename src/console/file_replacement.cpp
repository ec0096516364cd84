#include "console/file_replacement.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/rewrite_journal.h"
#include "console/write_all.h"

namespace korv::console {

namespace {

[[noreturn]] void fileError() { throw FileError(errno); }

void writeWhole(int fd, std::string_view bytes) {
    if (writeAll(fd, bytes) < bytes.size()) throw FileError(errno != 0 ? errno : EIO);
}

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
// the process it is named for has ended. Only a plain file of this user's
// own is taken for one: in a folder others may write (a shared sticky
// folder), a file of another user's under such a name is not ours to
// remove, least of all for the superuser, whom the folder does not stop.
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
        struct stat info{};
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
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

// Gives the new file `fd` the owner, group, rights and extended attributes
// of `from` (open, `info`); false where one of them could not be given.
// Owner and group come first: a change of owner clears the set-id bits, and
// the ACL comes last, since it sets the group's rights from its mask.
bool giveAttributesOf(int fd, int from, const struct stat& info) {
    if (!mayGiveOwnerAndGroup(info)) return false;
    struct stat now{};
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != info.st_uid || now.st_gid != info.st_gid) && ::fchown(fd, info.st_uid, info.st_gid) != 0)
        return false;
    if (::fchmod(fd, info.st_mode & 07777) != 0) return false;
    return copyExtendedAttributes(from, fd);
}

void giveUmaskRights(int fd) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) fileError();
}

// Flushes the new file and renames it over `target`. A file with no name
// yet where no file is named `target` is given that name itself, which
// leaves nothing behind should the folder allow no rename (append-only).
void renameOver(int fd, std::string& temporary, const std::string& target, bool durable) {
    if (durable && ::fsync(fd) != 0) fileError();
    if (temporary.empty()) {
        std::string procPath = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            removeLeftovers(target);
            if (durable) flushFolder(folderOf(target));
            return;
        }
        if (errno != EEXIST) fileError();
    }
    nameTemporary(fd, target, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fileError();
    temporary.clear();
    removeLeftovers(target);
    if (durable) flushFolder(folderOf(target));
}

void removeTemporary(int fd, const std::string& temporary) {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

// The backup `backup` of the file `from` (open, `info`), holding `bytes`,
// with the file's owner, group, rights and extended attributes, or not at
// all: it never widens who may read the old version. Never written through
// a link or into another user's file; by rename where the folder may be
// written, else into a backup of one's own that is there. Returns why it
// was not kept, or nothing.
std::string keepBackup(const std::string& backup, int from, const struct stat& info, const std::string& bytes,
                       bool durable) {
    struct stat there{};
    bool exists = ::lstat(backup.c_str(), &there) == 0;
    if (exists) {
        if (S_ISLNK(there.st_mode)) return "it is a symbolic link";
        if (S_ISDIR(there.st_mode)) return "it is a folder";
        if (!S_ISREG(there.st_mode)) return kindOfFile(there.st_mode);
        uid_t me = ::geteuid();
        if (there.st_uid != me && !(me == 0 && there.st_uid == info.st_uid)) return "it belongs to another user";
    }
    if (!mayGiveOwnerAndGroup(info)) return "it could not have the owner and group of " + baseNameOf(backup.substr(0, backup.size() - 1));
    std::string temporary;
    int fd = -1;
    // A backup that is there is not renamed over in a folder that allows
    // no rename: the new version would stay there under its own name.
    if (!(exists && isAppendOnlyFolder(folderOf(backup)))) {
        try {
            fd = createTemporary(backup, temporary);
            writeWhole(fd, bytes);
            if (!giveAttributesOf(fd, from, info)) {
                removeTemporary(fd, temporary);
                return "it could not have the rights and attributes of " + baseNameOf(backup.substr(0, backup.size() - 1));
            }
            renameOver(fd, temporary, backup, durable);
            ::close(fd);
            return {};
        } catch (const FileError& failure) {
            removeTemporary(fd, temporary);
            if (!exists || there.st_nlink != 1 || failure.kind() != FileError::Kind::System ||
                (failure.error() != EACCES && failure.error() != EPERM && failure.error() != EROFS))
                return failure.what();
        }
    }
    // The folder may not be written, or not renamed in: into the backup
    // that is there.
    fd = ::open(backup.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errorText(errno);
    struct stat opened{};
    try {
        if (::fstat(fd, &opened) != 0) fileError();
        if (opened.st_ino != there.st_ino || opened.st_dev != there.st_dev || opened.st_nlink != 1) {
            ::close(fd);
            return "it was replaced while it was written";
        }
        if (!giveAttributesOf(fd, from, info)) {
            ::close(fd);
            return "it could not have the rights and attributes of " + baseNameOf(backup.substr(0, backup.size() - 1));
        }
        writeFrom(fd, bytes);
        if (durable && ::fsync(fd) != 0) fileError();
    } catch (const FileError& failure) {
        ::close(fd);
        return failure.what();
    }
    ::close(fd);
    return {};
}

constexpr char kNotTheFileRead[] = "it is no longer the file that was read";
constexpr char kBusy[] = "another program kept it locked";
constexpr char kNowALink[] = "it is now a symbolic link";

// How long a rewrite waits for another one of the same file.
constexpr auto kLockPatience = std::chrono::seconds(5);

}  // namespace

void flushFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeFrom(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fileError();
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) fileError();
}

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
        struct stat folder{};
        if (::stat(folderOf(path).c_str(), &folder) != 0) fileError();
        if (!mayFollowLink(info, folder, ::geteuid())) throw FileError(EACCES);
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


FileReplacement::FileReplacement(const std::string& path, const ReplaceOptions& options, const WaitClock& clock)
    : options_(options) {
    const bool followLink = !options.sameFileAs || options.sameFileAs->throughLink;
    if (followLink) {
        target_ = followLinks(path);
    } else {
        // The name was no link when the file was read: one there now was
        // put there since, and is not followed.
        struct stat info{};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            throw FileError(FileError::Kind::NotTheFileRead, std::string(kNotTheFileRead) + ": " + kNowALink);
        target_ = path;
    }
    struct stat info{};
    if (::stat(target_.c_str(), &info) != 0) {
        if (errno != ENOENT || options.sameFileAs) fileError();
        info.st_mode = 0;
    }
    if (S_ISDIR(info.st_mode)) throw FileError(EISDIR);
    if (info.st_mode != 0 && !S_ISREG(info.st_mode)) throw FileError(FileError::Kind::NotRegularFile, kindOfFile(info.st_mode));
    if (info.st_mode == 0) {
        // A new file: written beside, and named at the commit.
        fd_ = createTemporary(target_, temporary_);
        try {
            giveUmaskRights(fd_);
        } catch (const FileError&) {
            discard();
            throw;
        }
        return;
    }
    // The file itself must be writable: its mode or a read-only file system
    // protect it, whatever the folder allows. Opened without waiting, should
    // a FIFO have taken its place, and never through a link put there since.
    existing_ = openLocked(target_, O_RDWR | O_NONBLOCK, false, kLockPatience, clock);
    if (existing_ < 0) {
        if (errno == EWOULDBLOCK) throw FileError(FileError::Kind::Busy, kBusy);
        if (errno == ELOOP) throw FileError(FileError::Kind::NotTheFileRead, std::string(kNotTheFileRead) + ": " + kNowALink);
        fileError();
    }
    try {
        if (::fstat(existing_, &info_) != 0) fileError();
        if (!S_ISREG(info_.st_mode)) throw FileError(FileError::Kind::NotRegularFile, kindOfFile(info_.st_mode));
        if (options.sameFileAs && !isSameFile(*options.sameFileAs, info_))
            throw FileError(FileError::Kind::NotTheFileRead, kNotTheFileRead);
        finishInterruptedRewrite(options.journalFolder, existing_);
        if (::lseek(existing_, 0, SEEK_SET) != 0) fileError();
        current_ = FileSnapshot{true, readToEnd(existing_)};
        path_ = writePathFor(info_, folderOf(target_));
        if (path_ == WritePath::Rename) startRename();
    } catch (const FileError&) {
        discard();
        throw;
    }
}

// The new file beside the old one, with everything the old one has; where
// it cannot have all of it, or cannot be made, the rewrite goes in place.
void FileReplacement::startRename() {
    try {
        fd_ = createTemporary(target_, temporary_);
    } catch (const FileError&) {
        path_ = WritePath::InPlace;
        return;
    }
    if (!giveAttributesOf(fd_, existing_, info_)) {
        removeTemporary(fd_, temporary_);
        fd_ = -1;
        temporary_.clear();
        path_ = WritePath::InPlace;
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::write(std::string_view bytes) {
    if (!open_) throw FileError(EBADF);
    if (path_ == WritePath::InPlace)
        pending_.append(bytes);
    else
        writeWhole(fd_, bytes);
}

// The backup holds the version before while the file is written; a write
// that fails puts the old bytes back.
void FileReplacement::writeInPlace() {
    // Room for the new version first, where the file system can say so, so
    // that a full disk stops the rewrite before a byte of the file changes.
    if (pending_.size() > current_.bytes.size() &&
        ::fallocate(existing_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(pending_.size())) != 0 && errno != EOPNOTSUPP)
        fileError();
    // Both versions are kept first, so that a kill before the cut to
    // length leaves what the next run needs to finish the rewrite.
    RewriteJournal journal;
    if (options_.durable && !options_.journalFolder.empty()) {
        try {
            journal = RewriteJournal(options_.journalFolder, info_, current_.bytes, pending_);
        } catch (const FileError& failure) {
            journalNote_ = failure.what();
        }
    }
    try {
        writeFrom(existing_, pending_);
        if (options_.durable && ::fsync(existing_) != 0) fileError();
    } catch (const FileError&) {
        try {
            writeFrom(existing_, current_.bytes);
            if (options_.durable) ::fsync(existing_);
            journal.end();
        } catch (const FileError&) {
            // Torn: the journal stays, and the next run finishes the rewrite.
        }
        throw;
    }
    journal.end();
}

void FileReplacement::commit() {
    if (!open_) throw FileError(EBADF);
    try {
        if (options_.keepBackup && existing_ >= 0)
            backupNote_ = keepBackup(target_ + "~", existing_, info_, current_.bytes, options_.durable);
        if (path_ == WritePath::InPlace)
            writeInPlace();
        else
            renameOver(fd_, temporary_, target_, options_.durable);
    } catch (const FileError&) {
        discard();
        throw;
    }
    // The lock goes with the old file, after the new one is in place.
    std::string note = std::move(backupNote_);
    discard();
    backupNote_ = std::move(note);
}

void FileReplacement::discard() {
    removeTemporary(fd_, temporary_);
    fd_ = -1;
    temporary_.clear();
    if (existing_ >= 0) ::close(existing_);
    existing_ = -1;
    pending_.clear();
    open_ = false;
}

}  // namespace korv::console

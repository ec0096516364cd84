#include "console/careful_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korv::console {

FileIdentity identityOf(const struct stat& info, bool throughLink) {
    return FileIdentity{true, info.st_dev, info.st_ino, info.st_uid, throughLink};
}

bool isSameFile(const FileIdentity& loaded, const struct stat& now) {
    if (!loaded.known) return true;
    if (!S_ISREG(now.st_mode) || now.st_dev != loaded.device) return false;
    return now.st_ino == loaded.inode || now.st_uid == loaded.owner;
}

bool mayFollowLink(const struct stat& link, const struct stat& folder, uid_t follower) {
    bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == follower || link.st_uid == folder.st_uid;
}

bool mayGiveOwnerAndGroup(const struct stat& info) {
    uid_t me = ::geteuid();
    if (me == 0) return true;
    if (info.st_uid != me) return false;
    if (info.st_gid == ::getegid()) return true;
    int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = ::getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == info.st_gid) return true;
    return false;
}

bool isAppendOnlyFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool appendOnly = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    ::close(fd);
    return appendOnly;
}

WritePath writePathFor(const struct stat& info, const std::string& folder) {
    if (info.st_nlink > 1 || !mayGiveOwnerAndGroup(info)) return WritePath::InPlace;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return WritePath::InPlace;
    if (isAppendOnlyFolder(folder)) return WritePath::InPlace;
    struct stat folderInfo{};
    if (::stat(folder.c_str(), &folderInfo) != 0) return WritePath::InPlace;
    // In a sticky folder only the file's owner, the folder's owner and the
    // superuser may rename over the file.
    uid_t me = ::geteuid();
    if ((folderInfo.st_mode & S_ISVTX) && me != 0 && info.st_uid != me && folderInfo.st_uid != me)
        return WritePath::InPlace;
    return WritePath::Rename;
}

namespace {

// The names of the open file's extended attributes; false when they could
// not be listed. A file system without them lists none.
bool attributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list(1024, '\0');
    ssize_t length;
    for (;;) {
        length = ::flistxattr(fd, list.data(), list.size());
        if (length >= 0) break;
        if (errno == ENOTSUP) return true;
        if (errno != ERANGE) return false;
        length = ::flistxattr(fd, nullptr, 0);
        if (length < 0) return false;
        list.resize(static_cast<std::size_t>(length) + 1);
    }
    list.resize(static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

}  // namespace

bool copyExtendedAttributes(int from, int to) {
    std::vector<std::string> names, present;
    if (!attributeNames(from, names) || !attributeNames(to, present)) return false;
    // What the new file has of its own (an ACL its folder gives every new
    // file) goes, so that it has the old one's and no others.
    for (const std::string& name : present)
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : names) {
        ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

namespace {

class SteadyWaitClock : public WaitClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void pause(std::chrono::nanoseconds length) const override { std::this_thread::sleep_for(length); }
};

// The pauses between two tries grow from the first to the longest, so
// that a rewrite that lets go at once is followed at once and a long wait
// wakes a few times a second.
constexpr std::chrono::milliseconds kFirstRetry{1};
constexpr std::chrono::milliseconds kLongestRetry{250};

enum class Lock { Taken, Failed, HeldByOthers };

// Waits for `kind` of lock on `fd` for `patience` on `clock`; as long as
// only other users hold it, for `othersPatience` at most.
Lock lockWithin(int fd, int kind, std::chrono::nanoseconds patience, const WaitClock& clock) {
    const auto start = clock.now();
    std::chrono::nanoseconds pause = kFirstRetry;
    bool othersChecked = false;
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return Lock::Failed;
        const auto now = clock.now();
        if (now - start >= kOthersLockPatience && !othersChecked) {
            othersChecked = true;
            struct stat info{};
            if (::fstat(fd, &info) == 0 && lockHolders(info) == LockHolders::OthersOnly) return Lock::HeldByOthers;
        }
        if (now - start >= patience) {
            errno = EWOULDBLOCK;
            return Lock::Failed;
        }
        auto left = std::min(patience, othersChecked ? patience : kOthersLockPatience) - (now - start);
        clock.pause(std::min(pause, left));
        pause = std::min<std::chrono::nanoseconds>(pause * 2, kLongestRetry);
    }
    return Lock::Taken;
}

}  // namespace

LockHolders lockHolders(const struct stat& info) {
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return LockHolders::Unknown;
    LockHolders holders = LockHolders::Unknown;
    char line[256];
    const uid_t me = ::geteuid();
    while (std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:733 0 EOF"; a waiter's
        // line has "->" after the number and holds nothing.
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &inode) != 7)
            continue;
        if (inode != info.st_ino || major != ::major(info.st_dev) || minor != ::minor(info.st_dev)) continue;
        struct stat process{};
        if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0 || process.st_uid == me) {
            holders = LockHolders::Own;
            break;
        }
        holders = LockHolders::OthersOnly;
    }
    std::fclose(locks);
    return holders;
}

const WaitClock& steadyWaitClock() {
    static const SteadyWaitClock clock;
    return clock;
}

bool lockShared(int fd, std::chrono::milliseconds patience, const WaitClock& clock) {
    return lockWithin(fd, LOCK_SH, patience, clock) == Lock::Taken;
}

int openLocked(const std::string& path, int flags, bool followLink, std::chrono::milliseconds patience,
               const WaitClock& clock) {
    if (!followLink) flags |= O_NOFOLLOW;
    const auto start = clock.now();
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        auto left = std::max<std::chrono::nanoseconds>(patience - (clock.now() - start), {});
        if (Lock lock = lockWithin(fd, LOCK_EX, left, clock); lock == Lock::Failed) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        // The holder before may have renamed a new file over the one locked.
        struct stat held{}, named{};
        int found = followLink ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
        if (::fstat(fd, &held) == 0 && found == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        int error = errno;
        ::close(fd);
        if (found != 0) {
            errno = error;
            return -1;
        }
    }
}

}  // namespace korv::console

#include "console/careful_write.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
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

WritePath writePathFor(const struct stat& info, const std::string& folder) {
    if (info.st_nlink > 1 || !mayGiveOwnerAndGroup(info)) return WritePath::InPlace;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return WritePath::InPlace;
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

constexpr std::chrono::microseconds kLockRetry{200};

// Waits for `kind` of lock on `fd` until `deadline` on `clock`.
bool lockUntil(int fd, int kind, std::chrono::nanoseconds deadline, const WaitClock& clock) {
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (clock.now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        clock.pause(kLockRetry);
    }
    return true;
}

}  // namespace

const WaitClock& steadyWaitClock() {
    static const SteadyWaitClock clock;
    return clock;
}

bool lockShared(int fd, std::chrono::milliseconds patience, const WaitClock& clock) {
    return lockUntil(fd, LOCK_SH, clock.now() + patience, clock);
}

int openLocked(const std::string& path, int flags, bool followLink, std::chrono::milliseconds patience,
               const WaitClock& clock) {
    if (!followLink) flags |= O_NOFOLLOW;
    auto deadline = clock.now() + patience;
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        if (!lockUntil(fd, LOCK_EX, deadline, clock)) {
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

// The rules of a careful rewrite, as careful editors follow them (vim's
// backupcopy=auto): which file a rewrite may write, how it keeps out of
// another rewrite of the same file, and whether the new version may be
// renamed over the old one or must be written into it. Plain POSIX calls.
#pragma once

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace korv::console {

// The file a run read, so that its rewrite writes that file and no other.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    // The name was a symbolic link when the file was read: the rewrite
    // follows the link again. Otherwise it follows none.
    bool throughLink = false;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info, bool throughLink);

// Whether the file open now under the name is the one read as `loaded`:
// that very file, or one put in its place by a rename on the same file
// system and owned by the same user, as another menu or an editor that
// renames leaves it. Whatever else stands there now is another file.
bool isSameFile(const FileIdentity& loaded, const struct stat& now);

// The kernel's protected_symlinks rule, kept whatever the kernel's own
// setting (it is off on some machines): in a sticky folder that others may
// write, a link is followed only by its owner, or when the folder's owner
// made it. Elsewhere every link is followed.
bool mayFollowLink(const struct stat& link, const struct stat& folder, uid_t follower);

enum class WritePath {
    Rename,   // a new file beside the old one, renamed over it
    InPlace,  // the old file written from its start and cut to length
};

// How an existing file `info` in the folder `folder` is rewritten by this
// process. By rename only where that keeps the file what it was to
// everyone: the folder may be written (and, where it is sticky, the file
// renamed over; not where it is append-only), the file has no other link, and its owner and group can be
// given to the new file. Extended attributes are tried on the new file
// itself (copyExtendedAttributes); where they fail the rewrite goes in
// place as well.
WritePath writePathFor(const struct stat& info, const std::string& folder);

// Whether `folder` is append-only (chattr +a): a file may be made in it,
// but none renamed over or removed.
bool isAppendOnlyFolder(const std::string& folder);

// Whether this process may give a file the owner and group of `info`: the
// superuser may; anyone else only their own files, and only with a group
// they belong to.
bool mayGiveOwnerAndGroup(const struct stat& info);

// Copies every extended attribute of the open file `from` (its ACL among
// them, as system.posix_acl_access) to the open file `to`; false when one
// of them could not be read or set. A file system without them has none
// to copy.
bool copyExtendedAttributes(int from, int to);

// The clock a wait for a lock reads, and its pause between two tries: the
// steady clock and a sleep, or a test's own.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
    virtual void pause(std::chrono::nanoseconds length) const = 0;
};
const WaitClock& steadyWaitClock();

// Who holds a lock on the file `info`, as /proc/locks tells: a process of
// this user's among them, only processes of other users, or nobody that
// can be told.
enum class LockHolders { Unknown, Own, OthersOnly };
LockHolders lockHolders(const struct stat& info);

// How long a lock that only other users hold is waited for. A user who may
// only read a file can still lock it; such a lock never stops its owner
// for longer: the file is then read, or rewritten, without it, and a
// rewrite's check of the bytes it found still catches another writer.
inline constexpr std::chrono::milliseconds kOthersLockPatience{500};

// Opens `path` and takes an exclusive advisory lock (flock) on it, so that
// two rewrites of one file never interleave; the lock goes with the
// descriptor. A rewrite by rename replaces the file that was locked: the
// lock is taken again on the file that holds the name once it is held.
// `flags` are those of open(2); O_NOFOLLOW is added unless `followLink`.
// Waits at most `patience` for another holder of this user's, then fails
// with EWOULDBLOCK; a lock that only other users hold, kOthersLockPatience,
// and the file is then open without the lock. -1 with errno on failure.
int openLocked(const std::string& path, int flags, bool followLink, std::chrono::milliseconds patience,
               const WaitClock& clock = steadyWaitClock());

// A shared lock on an open file for reading it, so that a rewrite in place
// is never read half done; false when a writer kept it past `patience` (a
// lock of other users only, kOthersLockPatience), and the file is then read
// without it.
bool lockShared(int fd, std::chrono::milliseconds patience, const WaitClock& clock = steadyWaitClock());

}  // namespace korv::console

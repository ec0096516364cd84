// The file layer: a file is rewritten the way careful editors do it. Where
// renaming a new version over it keeps everything the file was (its links,
// owner, group, rights, ACL and other extended attributes), the new version
// is written beside it and renamed over it, so the file is always the old
// version or the new one; elsewhere the new version is written into the
// file itself, after a backup. Plain POSIX calls; failures are FileError.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "console/careful_write.h"

namespace korv::console {

// A failure of a file operation: the system's error number, or one of the
// layer's own reasons.
class FileError : public std::runtime_error {
public:
    enum class Kind {
        System,            // error() holds errno as it was when the call failed
        NotRegularFile,    // a FIFO, device or socket where a file was expected
        NotTheFileRead,    // another file took the name of the one that was read
        Busy,              // another program held the file's lock too long
    };
    explicit FileError(int error);
    FileError(Kind kind, const std::string& reason);

    Kind kind() const { return kind_; }
    int error() const { return error_; }

private:
    Kind kind_;
    int error_;
};

// What a file held when it was read: its bytes, or that it was not there.
struct FileSnapshot {
    bool exists = false;
    std::string bytes;
    bool operator==(const FileSnapshot&) const = default;
};

// How a replacement is put in place, and what is kept.
struct ReplaceOptions {
    // The file that was read: only it is rewritten (isSameFile), and a link
    // is followed only where the name was one when it was read. Another
    // file under the name now is refused with NotTheFileRead.
    std::optional<FileIdentity> sameFileAs;
    // Keep the version replaced beside it, under its name with "~" added,
    // where that can be done safely; a backup that cannot be written is
    // skipped (note()) and never stops the rewrite.
    bool keepBackup = false;
    // Flushed to disk before the commit returns: the new file before the
    // rename and the folder after it, or the file written in place. A file
    // that is read back at once and lives only until the next run (the
    // hand-off file) can do without: the flushes are a large part of the
    // time from Esc to the end of the process.
    bool durable = true;
    // Where a durable rewrite in place keeps its journal (rewrite_journal.h),
    // and where a rewrite a kill left half done is looked for before the
    // file is read; none when empty.
    std::filesystem::path journalFolder{};
};

// The new version of one file (beside the target of a symbolic link). The
// existing file is opened and locked when the replacement starts, and stays
// locked until it is committed or discarded, so the caller can build the new
// version from the file as it is now (current()) and no other rewrite comes
// in between. Discarded unless committed.
class FileReplacement {
public:
    // Starts the new version of the file `path` names; the file need not
    // exist. Throws FileError: EISDIR for a folder, NotRegularFile for a
    // FIFO, device or socket, EACCES for a file that may not be written or a
    // link that may not be followed, NotTheFileRead, Busy.
    // Waits for another rewrite's lock on `clock`.
    explicit FileReplacement(const std::string& path, const ReplaceOptions& options = {},
                             const WaitClock& clock = steadyWaitClock());
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The file as it is now, read under the lock.
    const FileSnapshot& current() const { return current_; }
    // How the commit will put the new version in place.
    WritePath writePath() const { return path_; }

    void write(std::string_view bytes);
    // Puts what was written in place of the file; the replacement is over
    // whether it succeeds or throws. A failure leaves the file as it was.
    void commit();
    // Drops what was written: the file stays as it was. Harmless twice.
    void discard();

    // The file replaced, every link followed.
    const std::string& target() const { return target_; }
    // Why the backup was not kept, after a commit that kept none; empty
    // when it was kept or not asked for.
    const std::string& backupNote() const { return backupNote_; }
    // Why a rewrite in place kept no journal, after a commit; empty when it
    // kept one or needed none.
    const std::string& journalNote() const { return journalNote_; }

private:
    void startRename();
    void writeInPlace();

    std::string target_;
    ReplaceOptions options_;
    FileSnapshot current_;
    int existing_ = -1;  // the file replaced, open and locked; -1 when there is none
    struct stat info_{};
    WritePath path_ = WritePath::Rename;
    int fd_ = -1;            // rename: the new file
    std::string temporary_;  // its name until the commit, empty while unnamed
    std::string pending_;    // in place: the new version, written at the commit
    bool open_ = true;
    std::string backupNote_;
    std::string journalNote_;
};

// The file a name stands for once every symbolic link on the way is
// followed; a link whose target is missing stands for that target. A link
// that mayFollowLink refuses fails with EACCES, as the kernel's
// protected_symlinks would.
std::string followLinks(std::string path);
// The whole file, or that it is not there; read without waiting, should a
// FIFO have taken the file's place.
FileSnapshot snapshotOf(const std::string& path);
// Everything that is left of an open file, read to its end.
std::string readToEnd(int fd);
// Makes `bytes` the whole of the open file `fd`, written from its start and
// cut after them.
void writeFrom(int fd, std::string_view bytes);
// Flushes the folder, so that a name made or changed in it reaches the disk.
void flushFolder(const std::string& folder);

// The system's error as a user reads it: "No space left on device".
std::string errorText(int error);
// Why a file of this type is refused: "it is a FIFO".
std::string kindOfFile(mode_t mode);

}  // namespace korv::console

// The file layer: a file is rewritten by writing a new one beside it and
// putting that in its place, whole, so that the file is always the old
// version or the new one. Plain POSIX calls; failures are FileError.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korv::console {

// A failure of a file operation: the system's error number, or one of the
// layer's own reasons.
class FileError : public std::runtime_error {
public:
    enum class Kind {
        System,            // error() holds errno as it was when the call failed
        NotRegularFile,    // a FIFO, device or socket where a file was expected
        ChangedElsewhere,  // another program changed the file since it was read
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

// When a replacement is put in place, and what is kept.
struct ReplaceOptions {
    // Put in place only while the file is still as it was read; a change by
    // another program since then makes the commit fail and keeps that change.
    std::optional<FileSnapshot> unchangedSince;
    // Keep the version replaced beside it, under its name with "~" added.
    bool keepBackup = false;
    // Flushed to disk, and the rename with it, before the commit returns. A
    // file that is read back at once and lives only until the next run (the
    // hand-off file) can do without: the two flushes are a large part of
    // the time from Esc to the end of the process.
    bool durable = true;
};

// The new version of one file, written beside it (beside the target of a
// symbolic link) and renamed over it at the commit with its permissions and
// owner. A file the user may not write is never replaced, even where the
// folder would allow the rename. Discarded unless committed.
class FileReplacement {
public:
    // Starts the new version of the file `path` names; the file need not
    // exist. Throws FileError: EISDIR for a folder, NotRegularFile for a
    // FIFO, device or socket, EACCES for a file that may not be written.
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(std::string_view bytes);
    // Puts what was written in place of the file; the replacement is over
    // whether it succeeds or throws.
    void commit(const ReplaceOptions& options = {});
    // Drops what was written: the file stays as it was. Harmless twice.
    void discard();

    // The file replaced, every link followed.
    const std::string& target() const { return target_; }

private:
    std::string target_;
    int fd_ = -1;
    std::string temporary_;  // its name until the commit, empty while unnamed
};

// The file a name stands for once every symbolic link on the way is
// followed; a link whose target is missing stands for that target.
std::string followLinks(std::string path);
// The whole file, or that it is not there; read without waiting, should a
// FIFO have taken the file's place.
FileSnapshot snapshotOf(const std::string& path);
// Everything that is left of an open file, read to its end.
std::string readToEnd(int fd);
void writeAll(int fd, std::string_view bytes);

// The system's error as a user reads it: "No space left on device".
std::string errorText(int error);
// Why a file of this type is refused: "it is a FIFO".
std::string kindOfFile(mode_t mode);

}  // namespace korv::console

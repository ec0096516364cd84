// Text files, one open at a time, in the working folder. Names ignore case:
// of several files whose names differ only in case, the one in small
// letters is meant, or else the first in byte order (MENU.DAT before
// Menu.dat); a drive prefix "C:" names the working folder.
//
// A file opened for writing is a FileReplacement, put in place when it is
// closed; FIFOs, devices and sockets are refused. A file read is read whole
// under a shared lock, so a rewrite of it by another menu is never seen half
// done; code 26 ends its text. Failures are thrown as RuntimeFailure.
#pragma once

#include <filesystem>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/careful_write.h"
#include "console/failure.h"
#include "console/file_replacement.h"
#include "console/text_lines.h"

namespace korv::console {

enum class FileMode { Read, Write, Append };

class TextFiles {
public:
    // Waits for other holders of a file's lock on `clock`.
    // A rewrite in place keeps its journal in `journalFolder` (none when
    // empty), and a file read or rewritten that a killed rewrite left torn
    // is finished from it first.
    TextFiles(std::filesystem::path directory, const WaitClock& clock, std::filesystem::path journalFolder = {});
    ~TextFiles();
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    void openFile(const std::string& name, FileMode mode, const ReplaceOptions& options);
    // The bytes of the file open for reading, as they are on disk; of a file
    // open for writing, the file it replaces as it is now, under its lock.
    const FileSnapshot& snapshotOfOpenFile() const;
    // Which file the file open for reading is.
    const FileIdentity& identityOfOpenFile() const;
    // What could not be done and did not need to be (a backup skipped), one
    // sentence each, without repeats, since the notes were last taken.
    std::vector<std::string> takeFileNotes();
    // The next line (text_lines.h says where lines end).
    TextLine readTextLine();
    bool atEndOfFile();
    // Bytes as they are, with no line end added.
    void writeFileBytes(const std::string& bytes);
    void closeAllFiles();
    // Closes the file open for writing without putting it in place.
    void dropFile();
    bool fileExists(const std::string& name) const;
    // Why the commands of the file `name` are not to be run, as a reason
    // for a sentence: every user may write it, or the superuser runs it and
    // another user owns it; nothing when they may be, or it is not there.
    std::optional<std::string> whyNotTrusted(const std::string& name) const;
    // Why the file `name` may not be changed by this user, as a short
    // reason ("you may only read it"); nothing when it may, or is not there.
    std::optional<std::string> whyNotWritable(const std::string& name) const;
    std::filesystem::path resolveFileName(const std::string& name) const;

private:
    bool folderGone() const;
    void finishInterruptedRewriteOf(const std::string& path, const struct stat& info) const;
    [[noreturn]] void failOpen(const std::string& name, int error) const;
    void ensureFileOpen(const char* operation, FileMode mode, FailureCause cause);
    void writeOut(const char* operation);
    void discardFile();

    std::filesystem::path directory_;
    std::filesystem::path folder_;  // the working folder, as failures name it
    const WaitClock& clock_;
    std::filesystem::path journalFolder_;

    struct OpenFile {
        bool open = false;
        FileMode mode = FileMode::Read;
        std::string name;  // as the caller gave it, for failure reports
        int fd = -1;       // append: the file itself
        std::string data;  // read: the whole file; write: bytes not yet written
        std::size_t position = 0;
        FileSnapshot snapshot;  // read: the bytes on disk
        FileIdentity identity;  // read: the file they were read from
        // Write: the new version, put in place at the close, and how.
        std::unique_ptr<FileReplacement> replacement;
    } file_;
    std::vector<std::string> fileNotes_;
};

}  // namespace korv::console

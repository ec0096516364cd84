// The console's text files: names matched ignoring case, lines read up to a
// carriage return, lines written with CR LF, one file open at a time.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/rewrite_journal.h"
#include "console/text_files.h"
#include "console/write_all.h"

namespace korv::console {

TextFiles::TextFiles(std::filesystem::path directory, const WaitClock& clock, std::filesystem::path journalFolder)
    : directory_(std::move(directory)),
      folder_(std::filesystem::absolute(directory_).lexically_normal()),
      clock_(clock),
      journalFolder_(std::move(journalFolder)) {
    if (!folder_.has_filename() && folder_.has_parent_path() && folder_ != folder_.root_path())
        folder_ = folder_.parent_path();
}

// A file still being written when the files go (the process ends by a
// signal, say) is not put in place: it may be half written.
TextFiles::~TextFiles() {
    if (file_.open) discardFile();
}

namespace {

// How long a read waits for a rewrite of the file by another menu.
constexpr std::chrono::milliseconds kReadLockPatience{5000};

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerCase(a[i]) != lowerCase(b[i])) return false;
    return true;
}

}  // namespace

// A drive prefix ("C:") names the working directory; a name matches the
// existing files whose names differ only in case, and every operation on
// the name picks the same one of them.
std::filesystem::path TextFiles::resolveFileName(const std::string& name) const {
    std::string bare = name;
    if (bare.size() >= 2 && bare[1] == ':' && std::isalpha(static_cast<unsigned char>(bare[0]))) bare.erase(0, 2);
    std::filesystem::path path = directory_ / bare;
    if (bare.find('/') != std::string::npos) return path;
    std::string lower = bare;
    for (char& c : lower) c = lowerCase(c);
    std::string chosen;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(directory_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (!equalIgnoringCase(candidate, bare)) continue;
        if (candidate == lower) return it->path();
        if (chosen.empty() || candidate < chosen) chosen = candidate;
    }
    return chosen.empty() ? path : directory_ / chosen;
}

// A working folder that has been removed still opens as ".", but holds no
// file and takes none.
bool TextFiles::folderGone() const {
    struct stat info{};
    return ::stat(directory_.c_str(), &info) != 0 || info.st_nlink == 0;
}

// A file that is missing because its folder was removed is the folder's
// fault.
void TextFiles::failOpen(const std::string& name, int error) const {
    if (error == ENOENT && folderGone()) throw RuntimeFailure(FailureCause::FolderGone, "openFile", folder_.string(), "");
    throw RuntimeFailure(FailureCause::OpenFile, "openFile", name, errorText(error));
}

std::optional<std::string> TextFiles::whyNotTrusted(const std::string& name) const {
    struct stat info{};
    if (::stat(resolveFileName(name).c_str(), &info) != 0) return std::nullopt;
    if (info.st_mode & S_IWOTH) return "every user may write it";
    if (::geteuid() == 0 && info.st_uid != 0) return "another user owns it, and the superuser runs only menus of its own";
    return std::nullopt;
}

std::optional<std::string> TextFiles::whyNotWritable(const std::string& name) const {
    std::string path = resolveFileName(name).string();
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) != 0) return std::nullopt;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return std::nullopt;
    switch (errno) {
    case EACCES: return "you may only read it";
    case EROFS: return "its disk is read-only";
    case EPERM: return "it is locked against changes";
    default: return errorText(errno);
    }
}

// A rewrite in place that a kill left half done is finished before the
// file is read: under the file's exclusive lock, which no live rewrite then
// holds. A file this user may not write has no journal of this user's.
void TextFiles::finishInterruptedRewriteOf(const std::string& path, const struct stat& info) const {
    if (journalFolder_.empty() || ::access(journalPathFor(journalFolder_, info).c_str(), F_OK) != 0) return;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened{};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        finishInterruptedRewrite(journalFolder_, fd);
    ::close(fd);
}

bool TextFiles::fileExists(const std::string& name) const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(resolveFileName(name), error));
}

void TextFiles::openFile(const std::string& name, FileMode mode, const ReplaceOptions& options) {
    if (file_.open) throw RuntimeFailure(FailureCause::OpenFile, "openFile", name, "another file is already open");
    std::string path = resolveFileName(name).string();
    // A FIFO, a device or a socket could block the open or a read, or never
    // end: they are refused before they are opened, and opened without
    // waiting in case one takes the file's place in between.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw RuntimeFailure(FailureCause::NotRegularFile, "openFile", name, kindOfFile(info.st_mode));
    if (mode == FileMode::Write) {
        std::unique_ptr<FileReplacement> replacement;
        try {
            ReplaceOptions withJournal = options;
            if (withJournal.journalFolder.empty()) withJournal.journalFolder = journalFolder_;
            replacement = std::make_unique<FileReplacement>(path, withJournal, clock_);
        } catch (const FileError& failure) {
            switch (failure.kind()) {
            case FileError::Kind::NotRegularFile:
                throw RuntimeFailure(FailureCause::NotRegularFile, "openFile", name, failure.what());
            case FileError::Kind::NotTheFileRead:
            case FileError::Kind::Busy: throw RuntimeFailure(FailureCause::WriteFile, "openFile", name, failure.what());
            case FileError::Kind::System:
                if (failure.error() == EISDIR) throw RuntimeFailure(FailureCause::OpenFile, "openFile", name, failure.what());
                failOpen(name, failure.error());
            }
        }
        file_ = OpenFile{};
        file_.open = true;
        file_.mode = mode;
        file_.name = name;
        file_.replacement = std::move(replacement);
        return;
    }
    // A file read through a link is read where the link leads, as long as
    // the link may be followed (followLinks); the file read is that one.
    bool throughLink = false;
    if (mode == FileMode::Read) {
        try {
            std::string target = followLinks(path);
            throughLink = target != path;
            path = std::move(target);
        } catch (const FileError& failure) {
            failOpen(name, failure.error());
        }
    }
    int flags = O_CLOEXEC | O_NONBLOCK | (mode == FileMode::Read ? O_RDONLY | O_NOFOLLOW : O_WRONLY | O_CREAT | O_APPEND);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) failOpen(name, errno);
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw RuntimeFailure(FailureCause::OpenFile, "openFile", name, errorText(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw RuntimeFailure(FailureCause::NotRegularFile, "openFile", name, kindOfFile(info.st_mode));
    }
    std::string data;
    FileSnapshot snapshot;
    if (mode == FileMode::Read) {
        finishInterruptedRewriteOf(path, info);
        lockShared(fd, kReadLockPatience, clock_);
        try {
            data = readToEnd(fd);
        } catch (const FileError& failure) {
            ::close(fd);
            throw RuntimeFailure(FailureCause::OpenFile, "openFile", name, failure.what());
        }
        snapshot = FileSnapshot{true, data};
        data.resize(textOfFile(data).size());
        ::close(fd);
        fd = -1;
    }
    file_ = OpenFile{};
    file_.open = true;
    file_.mode = mode;
    file_.name = name;
    file_.fd = fd;
    file_.data = std::move(data);
    file_.snapshot = std::move(snapshot);
    if (mode == FileMode::Read) file_.identity = identityOf(info, throughLink);
}

const FileSnapshot& TextFiles::snapshotOfOpenFile() const {
    if (file_.open && file_.replacement) return file_.replacement->current();
    if (!file_.open || file_.mode != FileMode::Read)
        throw RuntimeFailure(FailureCause::Operation, "snapshotOfOpenFile", file_.name, "no file is open for reading");
    return file_.snapshot;
}

const FileIdentity& TextFiles::identityOfOpenFile() const {
    if (!file_.open || file_.mode != FileMode::Read)
        throw RuntimeFailure(FailureCause::Operation, "identityOfOpenFile", file_.name, "no file is open for reading");
    return file_.identity;
}

std::vector<std::string> TextFiles::takeFileNotes() { return std::exchange(fileNotes_, {}); }

void TextFiles::ensureFileOpen(const char* operation, FileMode mode, FailureCause cause) {
    bool fits = file_.open && (mode == FileMode::Read ? file_.mode == FileMode::Read : file_.mode != FileMode::Read);
    if (!fits) throw RuntimeFailure(cause, operation, file_.name, "no file is open for this");
}

bool TextFiles::atEndOfFile() {
    ensureFileOpen("atEndOfFile", FileMode::Read, FailureCause::ReadFile);
    return file_.position >= file_.data.size();
}


TextLine TextFiles::readTextLine() {
    ensureFileOpen("readFileLine", FileMode::Read, FailureCause::ReadFile);
    if (file_.position >= file_.data.size())
        throw RuntimeFailure(FailureCause::ReadFile, "readFileLine", file_.name, "input past end of file");
    return takeTextLine(file_.data, file_.position);
}

// A file being replaced that fails is dropped: the file it names stays as
// it was.
void TextFiles::discardFile() {
    if (file_.replacement)
        file_.replacement->discard();
    else if (file_.fd >= 0)
        ::close(file_.fd);
    file_ = OpenFile{};
}

void TextFiles::dropFile() {
    discardFile();
}

void TextFiles::writeOut(const char* operation) {
    try {
        if (file_.replacement)
            file_.replacement->write(file_.data);
        else
            if (writeAll(file_.fd, file_.data) < file_.data.size()) throw FileError(errno != 0 ? errno : EIO);
    } catch (const FileError& failure) {
        std::string name = file_.name;
        discardFile();
        throw RuntimeFailure(FailureCause::WriteFile, operation, name, failure.what());
    }
    file_.data.clear();
}


void TextFiles::writeFileBytes(const std::string& bytes) {
    ensureFileOpen("writeFileLine", FileMode::Write, FailureCause::WriteFile);
    file_.data += bytes;
    if (file_.data.size() >= 65536) writeOut("writeFileLine");
}

void TextFiles::closeAllFiles() {
    if (!file_.open) return;
    if (file_.replacement || file_.fd >= 0) writeOut("closeAllFiles");
    std::string name = file_.name;
    if (file_.replacement) {
        std::unique_ptr<FileReplacement> replacement = std::move(file_.replacement);
        file_ = OpenFile{};
        try {
            replacement->commit();
        } catch (const FileError& failure) {
            throw RuntimeFailure(FailureCause::WriteFile, "closeAllFiles", name, failure.what());
        }
        // The backup is named as the user knows the file, whatever the
        // spelling or link the name went through.
        if (const std::string& note = replacement->backupNote(); !note.empty()) {
            std::string shown = name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
            std::string sentence = shown + "~ was not kept: " + note;
            if (std::find(fileNotes_.begin(), fileNotes_.end(), sentence) == fileNotes_.end())
                fileNotes_.push_back(std::move(sentence));
            // Nothing held the old version while the file was written.
            if (const std::string& why = replacement->journalNote(); !why.empty()) {
                sentence = shown + " was written in place with no copy of its old version: " + why;
                if (std::find(fileNotes_.begin(), fileNotes_.end(), sentence) == fileNotes_.end())
                    fileNotes_.push_back(std::move(sentence));
            }
        }
        return;
    }
    int fd = file_.fd;
    file_ = OpenFile{};
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw RuntimeFailure(FailureCause::WriteFile, "closeAllFiles", name, errorText(errno));
}

}  // namespace korv::console

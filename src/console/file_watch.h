// Whether a file has changed on disk since it was read: written and closed,
// replaced by a rename (as editors and other menus save), made anew or
// removed. By the kernel's notification on the file's folder (inotify),
// read without waiting when asked, so that watching adds no wake-up of its
// own; where there is none, by the file's status (its inode, size and
// change time) compared when asked. Plain Linux calls.
#pragma once

#include <filesystem>
#include <sys/stat.h>

namespace korv::console {

class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches `file` from now on: as it is now, it has been read.
    void watch(const std::filesystem::path& file);
    // Whether the file may have changed since watch(); stays true until the
    // next watch(). False when nothing is watched.
    bool changed();
    // Watches nothing from now on. The watch is taken off at once and the
    // descriptor closed only with the object: the kernel's teardown of a
    // watched descriptor waits for a grace period (about 6 ms here) that a
    // close right after the removal would wait for, and one a while later
    // does not.
    void stop();
    // Whether a change is known without looking again.
    bool knownChanged() const { return pending_; }
    // The descriptor that has input when the file may have changed, or -1
    // where the status is compared instead.
    int descriptor() const { return notify_; }

private:
    bool statusChanged() const;
    // Reads the events waiting; whether one of them may concern the file.
    bool readEvents();

    std::filesystem::path file_;
    int notify_ = -1;  // the inotify descriptor; -1 where there is none
    int folderWatch_ = -1;  // its watch on the file's folder
    bool pending_ = false;
    bool seenThere_ = false;
    struct stat seen_{};
};

}  // namespace korv::console

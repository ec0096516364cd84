#include "console/file_watch.h"

#include <cstdint>
#include <cstring>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace korv::console {

namespace {

// The events that end a change of a name in the folder: a file written and
// closed, renamed to the name or from it, made or removed. A write still
// under way (IN_MODIFY) is not one: the file is read once it is whole.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                  IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatch::~FileWatch() {
    if (notify_ >= 0) ::close(notify_);
}

void FileWatch::watch(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (file_.parent_path() != file.parent_path() || notify_ < 0) {
        if (notify_ >= 0) ::close(notify_);
        notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        folderWatch_ = notify_ >= 0 ? ::inotify_add_watch(notify_, folder.c_str(), kEvents | IN_ONLYDIR) : -1;
        if (notify_ >= 0 && folderWatch_ < 0) {
            ::close(notify_);
            notify_ = -1;
        }
    }
    file_ = file;
    // What came before, up to this read, is in what was read.
    if (notify_ >= 0) readEvents();
    pending_ = false;
    seenThere_ = ::stat(file_.c_str(), &seen_) == 0;
}

void FileWatch::stop() {
    if (notify_ >= 0 && folderWatch_ >= 0) ::inotify_rm_watch(notify_, folderWatch_);
    folderWatch_ = -1;
    file_.clear();
    pending_ = false;
}

bool FileWatch::statusChanged() const {
    struct stat now{};
    bool there = ::stat(file_.c_str(), &now) == 0;
    if (there != seenThere_) return true;
    if (!there) return false;
    return now.st_ino != seen_.st_ino || now.st_dev != seen_.st_dev || now.st_size != seen_.st_size ||
           now.st_ctim.tv_sec != seen_.st_ctim.tv_sec || now.st_ctim.tv_nsec != seen_.st_ctim.tv_nsec;
}

bool FileWatch::changed() {
    if (file_.empty() || pending_) return pending_;
    return pending_ = notify_ < 0 ? statusChanged() : readEvents();
}

bool FileWatch::readEvents() {
    const std::string name = file_.filename().string();
    bool concerned = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        ssize_t got = ::read(notify_, events, sizeof events);
        if (got <= 0) break;
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The folder itself moved or went: the name may stand elsewhere.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW | IN_IGNORED)) ||
                (event->len > 0 && ::strcasecmp(event->name, name.c_str()) == 0))
                concerned = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return concerned;
}

}  // namespace korv::console

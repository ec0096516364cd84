// The journal of a rewrite in place. A file written into itself (where a
// rename would not keep what it is) is torn for a moment: its first bytes
// new, its tail old, until it is cut to length. Before the first byte is
// written, its old and new versions are kept in a journal of their own in
// the user's state folder (where the user can write whatever the file's
// folder allows) and flushed; the journal goes once the file is whole.
// A process killed in between leaves it, and the next one to open the file
// finishes the rewrite from it. Plain POSIX calls.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace korv::console {

class RewriteJournal {
public:
    // No journal: nothing is kept.
    RewriteJournal() = default;
    // Keeps the old and the new version of the file `info` in `folder`
    // (made where it is missing, for this user alone) and flushes them.
    // Throws FileError where they could not be kept.
    RewriteJournal(const std::filesystem::path& folder, const struct stat& info, std::string_view oldBytes,
                   std::string_view newBytes);
    ~RewriteJournal() = default;
    RewriteJournal(RewriteJournal&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RewriteJournal& operator=(RewriteJournal&& other) noexcept;

    // The rewrite is over and the file whole: the journal goes.
    void end();

private:
    std::filesystem::path path_;
};

// Where a journal of the file `info` would be, in `folder`.
std::filesystem::path journalPathFor(const std::filesystem::path& folder, const struct stat& info);

// Finishes the rewrite in place of the open file `fd` that a process killed
// half-way left, from its journal in `folder`, if there is one. The caller
// holds the file's exclusive lock, so no live rewrite is under way. A file
// torn by the rewrite (the new version's first bytes over the old one) is
// given the new version whole; a file that is either version, or that
// another program wrote since, is left as it is. The journal then goes.
// True when the file was mended.
bool finishInterruptedRewrite(const std::filesystem::path& folder, int fd);

// Whether `bytes` is what a rewrite of `oldBytes` into `newBytes` from the
// file's start leaves when it stops after any byte, before the cut to
// length: neither version, but on its way from one to the other.
bool isTornRewrite(std::string_view bytes, std::string_view oldBytes, std::string_view newBytes);

}  // namespace korv::console

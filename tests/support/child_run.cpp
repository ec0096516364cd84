/*
 * Forks a child that prepares itself as asked, runs the body and sends the resulting text back
 * through a pipe. Set-up failures and exceptions travel the same way, as text, so the parent only
 * has to read to the end, reap the child and return what it got. The temporary folder belongs to
 * the parent: the child leaves through _exit, so its copy of the TempDir never removes the folder.
 */
#include "support/child_run.h"

#include "console/write_all.h"
#include "support/scripted_devices.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korv::testing {

namespace {

constexpr uid_t kNobody = 65534;

[[noreturn]] void reply(int fd, const std::string& text) {
    console::writeAll(fd, text);
    ::_exit(0);
}

// Reads errno, so it must come right after the failing call.
std::string unavailable(const char* what) { return std::string("unavailable: ") + what + ": " + std::strerror(errno); }

}  // namespace

std::string runInChild(const ChildSetup& setup, const std::function<std::string(const std::filesystem::path&)>& body) {
    TempDir dir;  // removed here, after the child, whatever rights the child had
    const std::filesystem::path& folder = dir.path();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(pipeFds[0]);
        int out = pipeFds[1];
        if (setup.tmpfsKiB > 0) {
            if (::unshare(CLONE_NEWNS) != 0) reply(out, unavailable("unshare"));
            // Without this, a shared mount tree would pass the tmpfs on to the parent's namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) reply(out, unavailable("mount"));
            std::string options = "size=" + std::to_string(setup.tmpfsKiB) + "k,mode=0777";
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) reply(out, unavailable("mount"));
        }
        // Comes after the mounts, which need the rights given up here. The group changes first
        // because setuid takes away the right to change it.
        if (setup.withoutRights) {
            if (::geteuid() == 0 && (::chown(folder.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 ||
                                     ::setuid(kNobody) != 0))
                reply(out, unavailable("setuid"));
        }
        std::string said;
        try {
            said = body(folder);
        } catch (const std::exception& error) {
            said = std::string("exception: ") + error.what();
        } catch (...) {
            said = "exception";
        }
        // The mount goes with the child's namespace.
        reply(out, said);
    }
    ::close(pipeFds[1]);
    // Read to the end before waitpid: a child with more text than the pipe holds would block in
    // its write and never exit.
    std::string said;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return said;
}

bool remountReadOnly(const std::filesystem::path& folder) {
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace korv::testing

// Runs a piece of a test in a child process, where it may give up the
// superuser's rights (which ignore file modes) or mount a small file system
// of its own, without touching the process that runs the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace korv::testing {

struct ChildSetup {
    // Mount a tmpfs of this many KiB on the folder passed to the body, in a
    // mount namespace of the child's own; 0 for none.
    int tmpfsKiB = 0;
    // Give up the superuser's rights before the body runs.
    bool withoutRights = false;
};

// What the body said, or, when the child could not be set up as asked (no
// right to mount, say), a text that begins with "unavailable: ".
// The body gets a fresh folder that it may write, and returns a text that
// the test compares; it must not use the test framework's assertions.
std::string runInChild(const ChildSetup& setup, const std::function<std::string(const std::filesystem::path&)>& body);

// Makes the body's folder of a child read-only at the mount level (the
// tmpfs of ChildSetup), so that writes fail with EROFS for everyone.
bool remountReadOnly(const std::filesystem::path& folder);

}  // namespace korv::testing

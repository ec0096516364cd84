// menu.dat under SIGKILL. A child process rewrites menu.dat with the
// program's own loader and writer, over and over, switching between two
// menus of different lengths; the parent kills it with SIGKILL after a
// random time, checks that menu.dat (and menu.dat~) hold one of the two
// menus whole, and starts the next child. It prints the kills, the kills
// that landed inside a rewrite, the bad files (which must be 0), the files
// that killed rewrites left behind and how many of them one more rewrite
// leaves (which must be 0), and the cost of one rewrite.
//
//   build/bin/rewrite_kill [KILLS [FOLDER]]    (default 2000, a folder in TMPDIR)
//
// The folder decides what a flush costs: use one on the disk that will
// hold menu.dat.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "menu/menu.h"
#include "support/scripted_devices.h"

namespace {

namespace fs = std::filesystem;
using namespace korv;
using namespace korv::testing;

// Where the child says how far it is, in memory shared with the parent.
struct Progress {
    std::atomic<long> rewrites{0};
    std::atomic<int> inRewrite{0};
};

std::string menuBytes(char letter, int entries) {
    std::string bytes;
    for (int n = 1; n <= entries; ++n)
        bytes += std::string(1, letter) + "ntry " + std::to_string(n) + std::string(12, ' ') + ",cd /srv/" +
                 std::to_string(n) + ",make all,X\r\n";
    return bytes;
}

// The menu the writer makes of `bytes` once it was loaded: titles as held.
std::string rewritten(const fs::path& folder, const std::string& bytes) {
    TempDir::writeFile(folder / "menu.dat", bytes);
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
    Menu menu;
    loadMenuFile(console, menu);
    writeMenuFile(console, menu);
    return TempDir::readFile(folder / "menu.dat");
}

[[noreturn]] void rewriteForever(const fs::path& folder, const std::string& a, const std::string& b,
                                 Progress& progress) {
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
    for (;;) {
        Menu menu;
        loadMenuFile(console, menu);
        // Load the other menu's rows into the table, as an edit would.
        std::string other = menu.loadedFile.bytes == a ? b : a;
        Menu next;
        {
            std::size_t start = 0;
            int row = 0;
            while (start < other.size() && row < kMaxEntries) {
                std::size_t end = other.find("\r\n", start);
                splitMenuLine(other.substr(start, end - start), next.table.rows[++row]);
                start = end + 2;
            }
        }
        next.loadedFile = menu.loadedFile;
        progress.inRewrite = 1;
        writeMenuFile(console, next);
        progress.inRewrite = 0;
        ++progress.rewrites;
    }
}

}  // namespace

int main(int argc, char** argv) {
    long kills = argc > 1 ? std::atol(argv[1]) : 2000;
    TempDir scratch;
    fs::path folder = argc > 2 ? fs::path(argv[2]) : scratch.path();
    fs::create_directories(folder);

    // Two menus of different lengths, as the writer writes them.
    const std::string a = rewritten(folder, menuBytes('A', 60));
    const std::string b = rewritten(folder, menuBytes('B', 37));

    // The cost of one rewrite: load, write beside, flush, backup, rename.
    TempDir::writeFile(folder / "menu.dat", a);
    {
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
        const int rounds = 200;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            Menu menu;
            loadMenuFile(console, menu);
            writeMenuFile(console, menu);
        }
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::printf("one rewrite of a 60-entry menu (load and write): %.0f us, mean of %d\n", us / rounds, rounds);
    }

    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) return 2;
    new (progress) Progress{};

    std::mt19937 random(20261224);
    long bad = 0, duringRewrite = 0;
    std::set<std::string> leftBehind;
    TempDir::writeFile(folder / "menu.dat", a);
    fs::remove(folder / "menu.dat~");
    for (long kill = 0; kill < kills; ++kill) {
        progress->inRewrite = 0;
        pid_t child = ::fork();
        if (child < 0) return 2;
        if (child == 0) rewriteForever(folder, a, b, *progress);
        // Up to 20 ms: from before the child's first rewrite to several
        // rewrites into it.
        ::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (progress->inRewrite) ++duringRewrite;
        for (const char* name : {"menu.dat", "menu.dat~"}) {
            if (!fs::exists(folder / name)) {
                if (std::string(name) == "menu.dat") ++bad;
                continue;
            }
            std::string now = TempDir::readFile(folder / name);
            if (now != a && now != b) {
                ++bad;
                std::printf("bad %s after kill %ld: %zu bytes\n", name, kill + 1, now.size());
            }
        }
        // A rewrite killed between naming its file and the rename leaves
        // that file, for the next rewrite to remove.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name != "menu.dat" && name != "menu.dat~") leftBehind.insert(name);
        }
    }
    // One more rewrite, after the last kill.
    long remaining = 0;
    {
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        console::Console console(terminal, speaker, runner, console::ConsoleSettings{.directory = folder});
        Menu menu;
        loadMenuFile(console, menu);
        writeMenuFile(console, menu);
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name != "menu.dat" && name != "menu.dat~") ++remaining;
        }
    }
    std::printf("kills: %ld\nkills inside a rewrite: %ld\nrewrites completed: %ld\nbad files: %ld\n"
                "files left behind by kills: %zu\nof them left after one more rewrite: %ld\n",
                kills, duringRewrite, progress->rewrites.load(), bad, leftBehind.size(), remaining);
    return bad == 0 ? 0 : 1;
}

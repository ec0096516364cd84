// menu.dat under SIGKILL, on each of the writer's paths. A child process
// rewrites menu.dat with the program's own loader and writer, over and
// over, switching between two menus of different lengths; the parent kills
// it with SIGKILL after a random time, checks what menu.dat and menu.dat~
// hold, starts the menu once as the next run would (which finishes a
// rewrite in place from its journal), checks again, and starts the next
// child. First by rename (a plain menu.dat), then in place (menu.dat with a
// second hard link, which a rename would cut off), then in place with no
// backup (menu.dat~ a folder). For each it prints the kills, the kills that
// landed inside a rewrite, the files torn at the kill and after the next
// start (which must be 0), the files that killed rewrites left behind and
// how many of them one more rewrite leaves (which must be 0), and the cost
// of one rewrite. By rename no file may be torn even at the kill; in place
// a kill between the first byte and the cut to length leaves a torn file
// that the next start mends.
//
//   build/bin/rewrite_kill [KILLS [FOLDER]]    (default 2000 per path, a folder in TMPDIR)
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

// Loads the menu.dat of `folder` and writes it back, as an edit does.
// The user's state folder, where a rewrite in place keeps its journal.
fs::path journalFolder;

console::ConsoleSettings settingsFor(const fs::path& folder) {
    return console::ConsoleSettings{.directory = folder, .journalFolder = journalFolder};
}

void rewriteOnce(const fs::path& folder) {
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, settingsFor(folder));
    Menu menu;
    loadMenuFile(console, menu);
    writeMenuFile(Held(console), menu);
}

// The menu the writer makes of `bytes` once it was loaded: titles as held.
std::string rewritten(const fs::path& folder, const std::string& bytes) {
    TempDir::writeFile(folder / "menu.dat", bytes);
    rewriteOnce(folder);
    return TempDir::readFile(folder / "menu.dat");
}

[[noreturn]] void rewriteForever(const fs::path& folder, const std::string& a, const std::string& b,
                                 Progress& progress) {
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, settingsFor(folder));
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
        writeMenuFile(Held(console), next);
        progress.inRewrite = 0;
        ++progress.rewrites;
    }
}

const char kSecondName[] = "second name.dat";

// The next run: the menu started once on the folder.
void startOnce(const fs::path& folder) {
    ScriptedTerminal terminal;
    RecordingSpeaker speaker;
    RecordingRunner runner;
    console::Console console(terminal, speaker, runner, settingsFor(folder));
    Menu menu;
    loadMenuFile(console, menu);
}

enum class WritePath { Rename, InPlace, InPlaceNoBackup };

struct Figures {
    long kills = 0, duringRewrite = 0, rewrites = 0;
    long tornAtKill = 0;      // menu.dat not one of the two menus whole, as the kill left it
    long bad = 0;             // and after the next start
    long badBackups = 0;      // menu.dat~ not whole
    long linkApart = 0;       // in place: the second name not as menu.dat
    std::size_t leftBehind = 0;
    long remaining = 0;
    long journalsLeft = 0;    // journals after one more rewrite
    double rewriteUs = 0;
};

bool isOurs(const std::string& name) { return name == "menu.dat" || name == "menu.dat~" || name == kSecondName; }

Figures killRewrites(const fs::path& folder, long kills, WritePath path, const std::string& a, const std::string& b,
                     Progress* progress) {
    Figures figures;
    figures.kills = kills;
    const bool inPlace = path != WritePath::Rename;
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    TempDir::writeFile(folder / "menu.dat", a);
    if (inPlace) fs::create_hard_link(folder / "menu.dat", folder / kSecondName);
    {
        ScriptedTerminal terminal;
        RecordingSpeaker speaker;
        RecordingRunner runner;
        console::Console console(terminal, speaker, runner, settingsFor(folder));
        const int rounds = 200;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            Menu menu;
            loadMenuFile(console, menu);
            writeMenuFile(Held(console), menu);
        }
        figures.rewriteUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
    }
    fs::remove(folder / "menu.dat~");
    if (path == WritePath::InPlaceNoBackup) fs::create_directory(folder / "menu.dat~");
    progress->rewrites = 0;

    std::mt19937 random(20261224);
    std::set<std::string> leftBehind;
    for (long kill = 0; kill < kills; ++kill) {
        progress->inRewrite = 0;
        pid_t child = ::fork();
        if (child < 0) std::exit(2);
        if (child == 0) rewriteForever(folder, a, b, *progress);
        // Up to 20 ms: from before the child's first rewrite to several
        // rewrites into it.
        ::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (progress->inRewrite) ++figures.duringRewrite;
        auto menuNow = [&] {
            return fs::exists(folder / "menu.dat") ? TempDir::readFile(folder / "menu.dat") : "(missing)";
        };
        if (std::string now = menuNow(); now != a && now != b) ++figures.tornAtKill;
        bool backupThere = fs::is_regular_file(folder / "menu.dat~");
        std::string backup = backupThere ? TempDir::readFile(folder / "menu.dat~") : "";
        if (backupThere && backup != a && backup != b) ++figures.badBackups;
        startOnce(folder);
        if (std::string now = menuNow(); now != a && now != b) {
            ++figures.bad;
            // The next child starts from a whole menu.
            TempDir::writeFile(folder / "menu.dat", a);
        }
        if (inPlace && TempDir::readFile(folder / kSecondName) != TempDir::readFile(folder / "menu.dat")) ++figures.linkApart;
        // A rewrite killed between naming its file and the rename leaves
        // that file, for the next rewrite to remove.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (!isOurs(name)) leftBehind.insert(name);
        }
    }
    figures.rewrites = progress->rewrites.load();
    figures.leftBehind = leftBehind.size();
    // One more rewrite, after the last kill.
    rewriteOnce(folder);
    for (const auto& entry : fs::directory_iterator(folder))
        if (!isOurs(entry.path().filename().string())) {
            ++figures.remaining;
            std::printf("  left: %s\n", entry.path().filename().c_str());
        }
    if (fs::exists(journalFolder))
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(journalFolder)) ++figures.journalsLeft;
    return figures;
}

void print(const char* path, const Figures& f) {
    std::printf("%s:\n  one rewrite of a 60-entry menu (load and write): %.0f us, mean of 200\n"
                "  kills: %ld\n  kills inside a rewrite: %ld\n  rewrites completed: %ld\n"
                "  menu.dat torn as the kill left it: %ld\n  menu.dat torn after the next start: %ld\n"
                "  menu.dat~ not whole: %ld\n  second name apart from menu.dat: %ld\n"
                "  files left behind by kills: %zu\n  of them left after one more rewrite: %ld\n"
                "  journals left after one more rewrite: %ld\n",
                path, f.rewriteUs, f.kills, f.duringRewrite, f.rewrites, f.tornAtKill, f.bad, f.badBackups,
                f.linkApart, f.leftBehind, f.remaining, f.journalsLeft);
}

}  // namespace

int main(int argc, char** argv) {
    long kills = argc > 1 ? std::atol(argv[1]) : 2000;
    TempDir scratch;
    fs::path folder = argc > 2 ? fs::path(argv[2]) : scratch.path();
    fs::create_directories(folder);
    TempDir state;
    journalFolder = state.path() / "korvalith";

    // Two menus of different lengths, as the writer writes them.
    const std::string a = rewritten(folder, menuBytes('A', 60));
    const std::string b = rewritten(folder, menuBytes('B', 37));

    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) return 2;
    new (progress) Progress{};

    bool sound = true;
    const std::pair<WritePath, const char*> paths[] = {
        {WritePath::Rename, "by rename"},
        {WritePath::InPlace, "in place (a second hard link)"},
        {WritePath::InPlaceNoBackup, "in place with no backup (a second hard link, menu.dat~ a folder)"},
    };
    for (auto [path, name] : paths) {
        Figures f = killRewrites(folder, kills, path, a, b, progress);
        print(name, f);
        sound = sound && f.bad == 0 && f.badBackups == 0 && f.linkApart == 0 && f.remaining == 0 &&
                f.journalsLeft == 0 && (path != WritePath::Rename || f.tornAtKill == 0);
    }
    return sound ? 0 : 1;
}

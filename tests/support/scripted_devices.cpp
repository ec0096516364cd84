/*
 * Stands in for the terminal and the command runner in tests, and supplies temporary folders and a
 * limit on file size. Keys queued with keyAt or type leave through takeKey in queue order once
 * their step has come. Time is a clock that pace and countPasses move forward without sleeping. A
 * script with no keys left ends in ScriptExhausted, thrown by waitForKey at once or by the passes
 * when more than idleLimit of them were idle.
 */
#include "support/scripted_devices.h"

#include <fstream>
#include <iterator>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace korv::testing {

using namespace console;

Key charKey(char c) { return Key{std::string(1, c), 0, 0}; }

Key extendedKey(std::uint8_t code, std::uint8_t scan, std::uint8_t shift) {
    // The text is two characters, a NUL and then the code, so keypadUp gives 0 and 72.
    return Key{std::string{'\0', static_cast<char>(code)}, scan, shift};
}

Key keypadUp() { return extendedKey(72, 72); }
Key keypadDown() { return extendedKey(80, 80); }
Key keypadLeft() { return extendedKey(75, 75); }
Key keypadRight() { return extendedKey(77, 77); }
Key greyUp() { return extendedKey(72, 72, kGreyKey); }
Key greyDown() { return extendedKey(80, 80, kGreyKey); }
Key greyLeft() { return extendedKey(75, 75, kGreyKey); }
Key greyRight() { return extendedKey(77, 77, kGreyKey); }
// F1 gives 58 + 1 = 59 and F10 gives 68, for the code and the scan code alike.
Key functionKey(int n) { return extendedKey(static_cast<std::uint8_t>(58 + n), static_cast<std::uint8_t>(58 + n)); }

// The extended code of Insert and Delete changes with Ctrl (146, 147) and Alt
// (162, 163), as on the PC; the scan code stays.
Key insertKey(std::uint8_t shift) {
    // Ctrl wins when both Ctrl and Alt are set.
    std::uint8_t code = (shift & kCtrlKey) ? 146 : (shift & kAltKey) ? 162 : 82;
    return extendedKey(code, 82, shift);
}
Key deleteKey(std::uint8_t shift) {
    std::uint8_t code = (shift & kCtrlKey) ? 147 : (shift & kAltKey) ? 163 : 83;
    return extendedKey(code, 83, shift);
}

void ScriptedTerminal::keyAt(std::uint64_t step, Key key) { keys_.push_back({step, std::move(key)}); }

void ScriptedTerminal::type(const std::string& text, std::uint64_t step) {
    for (char c : text) keyAt(step, charKey(c));
}

void ScriptedTerminal::present(const ScreenModel&, std::span<const CellIndex> written) {
    ++presents;
    cellsSent += static_cast<long>(written.size());
}

std::optional<Key> ScriptedTerminal::takeKey() {
    // Only the front key is looked at: one queued later for an earlier step still waits behind it.
    if (keys_.empty() || keys_.front().arrival > step_) return std::nullopt;
    Key key = std::move(keys_.front().key);
    keys_.pop_front();
    return key;
}

// While the program waits for a key, time passes: the next scripted key
// arrives, whatever step it was meant for.
void ScriptedTerminal::waitForKey() {
    // Runs first, so that it can still queue a key before the script counts as exhausted.
    if (onWait) onWait();
    if (keys_.empty()) throw ScriptExhausted{};
    keys_.front().arrival = 0;
}

void ScriptedTerminal::pace(std::chrono::nanoseconds step, std::uint64_t) {
    clock += step;
    ++paces;
    if (onPace) onPace(paces);
    // A queued key, even one not yet due, starts the idle count again from zero.
    if (!keys_.empty()) {
        idlePaces_ = 0;
        return;
    }
    if (++idlePaces_ > idleLimit) throw ScriptExhausted{};
}

std::uint64_t ScriptedTerminal::countPasses(std::chrono::nanoseconds step, std::uint64_t passesLeft,
                                            std::uint64_t most) {
    if (!onlyCounting()) return 0;
    // The smallest bound wins: most 500, passesAtOnce 200 and passesLeft 50 give 50.
    std::uint64_t passes = std::min(most, passesAtOnce);
    // A pass with no passes after it goes through pace(), as it waits.
    if (passesLeft != kPassesUnknown && passesLeft != kUntilKey) passes = std::min(passes, passesLeft);
    if (passes == 0) return 0;
    clock += step * static_cast<long>(passes);
    paces += static_cast<long>(passes);
    idlePaces_ += static_cast<long>(passes);
    // Called once for the whole batch with the new total, so a callback that waits for one exact
    // count may not see it.
    if (onPace) onPace(paces);
    if (idlePaces_ > idleLimit) throw ScriptExhausted{};
    return passes;
}

void RecordingRunner::run(const std::string& commandLine) {
    // Recorded before the action, so the command is kept even when the action throws.
    commands.push_back(commandLine);
    if (action) action(commandLine);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    soft_ = old.rlim_cur;
    hard_ = old.rlim_max;
    // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
    // process.
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, since a process without special rights could not raise it
    // again afterwards.
    rlimit limit{static_cast<rlim_t>(bytes), old.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit the size of files");
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back before the signal, so the old handling never meets the small limit.
    rlimit old{static_cast<rlim_t>(soft_), static_cast<rlim_t>(hard_)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, signal_);
}

TempDir::TempDir() {
    // mkdtemp writes the unique name over the X's in place, so the string must be modifiable.
    std::string pattern = (std::filesystem::temp_directory_path() / "korv-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Takes the errors of the calls below, so that they do not throw out of the destructor. A
    // folder gets its rights back before the increment descends into it.
    std::error_code error;
    // Tests take rights away from files and folders; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { writeFile(path_ / name, bytes); }

std::string TempDir::read(const std::string& name) const { return readFile(path_ / name); }

void TempDir::writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string TempDir::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no file " + path.filename().string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string rowText(const ScreenModel& screen, int row, int from, int to) {
    std::string text;
    // The glyph code goes in as one raw byte, so codes above 127 are not UTF-8. Both end columns
    // are included.
    for (int column = from; column <= to; ++column) text += static_cast<char>(screen.at(row, column).glyph);
    return text;
}

}  // namespace korv::testing

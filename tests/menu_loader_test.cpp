// The menu file as the loader reads it: the bytes of menu.dat in, the menu
// table and the entry count out.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "menu/menu.h"
#include "state/state.h"
#include "support/scripted_devices.h"

namespace korv::testing {
namespace {

// The fields an entry is expected to hold, from field 1 on; every later
// field must be empty.
using Fields = std::vector<std::string>;

void expectRow(const MenuTable& table, int row, const Fields& fields, const std::string& context) {
    for (int field = 1; field <= kMaxFields; ++field) {
        std::string expected = field <= static_cast<int>(fields.size()) ? fields[field - 1] : "";
        EXPECT_EQ(table.field(row, field), expected) << context << ": row " << row << ", field " << field;
    }
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(MenuLoader, ReadsTheFileAsTheFormatSays) {
    const std::string longTitle = repeated("0123456789", 30);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Fields> rows;
    };
    const std::vector<Case> cases = {
        {"lines ending in CR LF", "Alpha,cd \\wp,wp\r\nBeta\r\n", {{"Alpha", "cd \\wp", "wp"}, {"Beta"}}},
        {"a last line without its end", "Alpha,a\r\nBeta,b", {{"Alpha", "a"}, {"Beta", "b"}}},
        {"a carriage return alone ends a line", "Alpha\rBeta\r", {{"Alpha"}, {"Beta"}}},
        {"spaces are part of the fields", "  Alpha  , ls -l \r\n", {{"  Alpha  ", " ls -l "}}},
        {"a comma at the start belongs to the title", ",abc\r\n", {{",abc"}}},
        {"a comma at the start, then fields", ",a,b\r\n", {{",a", "b"}}},
        {"a doubled comma starts the next field", "a,,b\r\n", {{"a", ",b"}}},
        {"a trailing comma gives an empty last field", "Alpha,ls,\r\n", {{"Alpha", "ls", ""}}},
        {"ten fields fill the row",
         "t,2,3,4,5,6,7,8,9,10\r\n",
         {{"t", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}},
        {"text after the tenth comma is dropped",
         "t,2,3,4,5,6,7,8,9,10,11,12\r\n",
         {{"t", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}},
        {"an empty line is an entry", "Alpha\r\n\r\nGamma\r\n", {{"Alpha"}, {}, {"Gamma"}}},
        {"a line longer than 255 characters is read whole", longTitle + ",go\r\n", {{longTitle, "go"}}},
        {"lines ending in LF", "Alpha,a\nBeta,b\n", {{"Alpha", "a"}, {"Beta", "b"}}},
        {"mixed line ends", "A,a\r\nB\nC,c\rD", {{"A", "a"}, {"B"}, {"C", "c"}, {"D"}}},
        {"an empty LF line is an entry", "A\n\nB\n", {{"A"}, {}, {"B"}}},
        {"code 26 after the last line end adds no entry", "Alpha\r\n\x1a", {{"Alpha"}}},
        {"nothing from code 26 on is read", "Alpha\r\nBe\x1ata\r\nGamma\r\n", {{"Alpha"}, {"Be"}}},
        {"code 0 is dropped", std::string("Al\0pha,x\0y\r\n", 12), {{"Alpha", "xy"}}},
        {"an empty file has no entries", "", {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.dir.write("menu.dat", c.bytes);
        SystemState state;
        loadMenuFile(rig.console, state.menu);
        EXPECT_EQ(state.menu.entryCount, static_cast<int>(c.rows.size())) << c.name;
        for (int row = 1; row <= kMaxEntries; ++row)
            expectRow(state.menu.table, row, row <= static_cast<int>(c.rows.size()) ? c.rows[row - 1] : Fields{},
                      c.name);
        EXPECT_TRUE(state.menu.linesBeyondTable.empty()) << c.name;
        // Each entry keeps its line's bytes: together they are the file up
        // to code 26.
        std::string kept;
        for (int row = 1; row <= state.menu.entryCount; ++row) kept += state.menu.table.rows[row].fileLine.value();
        EXPECT_EQ(kept, c.bytes.substr(0, c.bytes.find('\x1a'))) << c.name;
        // The file is unchanged and closed again: another can be opened.
        EXPECT_EQ(rig.dir.read("menu.dat"), c.bytes) << c.name;
        EXPECT_NO_THROW(rig.console.openFile("other.txt", console::FileMode::Write)) << c.name;
        rig.console.closeAllFiles();
    }
}

TEST(MenuLoader, LinesAfterTheSixtiethAreKeptAsideUnchanged) {
    Rig rig;
    std::string bytes;
    for (int n = 1; n <= 62; ++n) bytes += "Entry " + std::to_string(n) + ",echo " + std::to_string(n) + "\r\n";
    bytes += " spaced , with,,commas,\r\n";
    rig.dir.write("menu.dat", bytes);
    SystemState state;
    loadMenuFile(rig.console, state.menu);
    EXPECT_EQ(state.menu.entryCount, 60);
    expectRow(state.menu.table, 60, {"Entry 60", "echo 60"}, "the 60th line");
    EXPECT_EQ(state.menu.linesBeyondTable, (std::vector<std::string>{"Entry 61,echo 61\r\n", "Entry 62,echo 62\r\n",
                                                                      " spaced , with,,commas,\r\n"}));
}

// A line the program adds ends as the file's first line does.
TEST(MenuLoader, TheFirstLineEndIsTheFilesLineEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"A\r\nB\n", "\r\n"}, {"A\nB\r\n", "\n"}, {"A\rB", "\r"}, {"A", "\r\n"}, {"", "\r\n"},
    };
    for (const auto& [bytes, lineEnd] : cases) {
        Rig rig;
        rig.dir.write("menu.dat", bytes);
        Menu menu;
        menu.lineEnd = "stale";
        loadMenuFile(rig.console, menu);
        EXPECT_EQ(menu.lineEnd, lineEnd) << bytes;
    }
}

TEST(MenuLoader, EveryRowIsEmptiedBeforeTheTableIsFilled) {
    // As after a recovery, the table still holds a longer menu than the file.
    Rig rig;
    SystemState state;
    rig.dir.write("menu.dat", "Alpha,a1,a2,a3\r\nBeta,b1\r\nGamma,g1\r\nDelta\r\n");
    loadMenuFile(rig.console, state.menu);
    state.menu.linesBeyondTable = {"left over"};
    rig.dir.write("menu.dat", "Omega,o1\r\n");
    loadMenuFile(rig.console, state.menu);
    EXPECT_EQ(state.menu.entryCount, 1);
    expectRow(state.menu.table, 1, {"Omega", "o1"}, "the new line");
    for (int row = 2; row <= kMaxEntries; ++row) expectRow(state.menu.table, row, {}, "a row of the old menu");
    EXPECT_TRUE(state.menu.linesBeyondTable.empty());
}

TEST(MenuLoader, AMissingFileIsCreatedEmpty) {
    Rig rig;
    SystemState state;
    loadMenuFile(rig.console, state.menu);
    EXPECT_EQ(state.menu.entryCount, 0);
    ASSERT_TRUE(std::filesystem::exists(rig.dir.path() / "menu.dat"));
    EXPECT_EQ(std::filesystem::file_size(rig.dir.path() / "menu.dat"), 0u);
}

TEST(MenuLoader, AFileNamedInCapitalsIsTheMenuFile) {
    Rig rig;
    rig.dir.write("MENU.DAT", "Alpha\r\n");
    SystemState state;
    loadMenuFile(rig.console, state.menu);
    EXPECT_EQ(state.menu.entryCount, 1);
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "menu.dat")) << "a second, empty menu file was created";
}

// A menu the user may read but not write, such as one shared read-only,
// loads; it is never opened for writing.
bool loadsReadOnlyMenu() {
    Rig rig;
    rig.dir.write("menu.dat", "Alpha,ls\r\nBeta,df\r\n");
    std::filesystem::permissions(rig.dir.path() / "menu.dat", std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::group_read |
                                                                   std::filesystem::perms::others_read);
    SystemState state;
    loadMenuFile(rig.console, state.menu);
    return state.menu.entryCount == 2 && rig.dir.read("menu.dat") == "Alpha,ls\r\nBeta,df\r\n";
}

TEST(MenuLoader, AReadOnlyMenuIsOnlyRead) {
    if (::geteuid() != 0) {
        EXPECT_TRUE(loadsReadOnlyMenu());
        return;
    }
    // Permissions do not stop the superuser, so the load runs in a child
    // process that has given up its rights.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
            std::_Exit(loadsReadOnlyMenu() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MenuLoader, AMenuFileThatCannotBeOpenedIsARunTimeFailure) {
    Rig rig;
    std::filesystem::create_directory(rig.dir.path() / "menu.dat");
    SystemState state;
    try {
        loadMenuFile(rig.console, state.menu);
        ADD_FAILURE() << "a folder was read as the menu";
    } catch (const console::RuntimeFailure& failure) {
        EXPECT_EQ(failure.operation(), "openFile");
        EXPECT_EQ(failure.systemError(), "Is a directory");
    }
}

// The menu file writer joins the non-empty fields with commas; every field
// that holds no comma after its first character comes back unchanged, in
// its order. Random fields of letters, blanks and leading commas.
// A rewrite in place by another menu holds the file's lock: the loader
// waits for it and reads the whole new version, never a part of it.
TEST(MenuLoader, WaitsForARewriteThatHoldsTheLock) {
    Rig rig;
    rig.dir.write("menu.dat", "Old,ls\r\n");
    int writer = ::open((rig.dir.path() / "menu.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // The rewrite ends while the loader waits.
    int waits = 0;
    rig.terminal.onSleep = [&] {
        if (++waits != 10) return;
        const std::string next = "New,ls\r\nSecond,ls\r\n";
        ASSERT_EQ(::pwrite(writer, next.data(), next.size(), 0), static_cast<ssize_t>(next.size()));
        ::close(writer);  // the lock goes with it
    };
    Menu menu;
    loadMenuFile(rig.console, menu);
    EXPECT_GE(waits, 10);
    EXPECT_EQ(menu.entryCount, 2);
    EXPECT_EQ(menu.table.title(2), "Second");
}

TEST(MenuLineSplit, AJoinedLineSplitsBackIntoItsFields) {
    std::mt19937 random(4);
    const std::string alphabet = "ab XY";
    for (int trial = 0; trial < 2000; ++trial) {
        int count = 1 + static_cast<int>(random() % kMaxFields);
        Fields fields;
        std::string line;
        for (int f = 0; f < count; ++f) {
            std::string field = random() % 4 == 0 ? "," : "";
            int length = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < length; ++i) field += alphabet[random() % alphabet.size()];
            line += (f > 0 ? "," : "") + field;
            fields.push_back(field);
        }
        MenuEntry row{};
        splitMenuLine(line, row);
        for (int field = 1; field <= kMaxFields; ++field) {
            std::string expected = field <= count ? fields[field - 1] : "";
            ASSERT_EQ(row[field], expected) << "line \"" << line << "\", field " << field;
        }
    }
}

TEST(MenuLineSplit, FieldsTheLineDoesNotSupplyAreLeftAsTheyWere) {
    MenuEntry row;
    row.fields.fill("old");
    splitMenuLine("Title,one", row);
    EXPECT_EQ(row[1], "Title");
    EXPECT_EQ(row[2], "one");
    for (int field = 3; field <= kMaxFields; ++field) EXPECT_EQ(row[field], "old") << field;
    EXPECT_EQ(row[0], "old");  // field 0 is never used
}

}  // namespace
}  // namespace korv::testing

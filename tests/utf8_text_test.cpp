// A menu.dat in UTF-8: titles shown as their characters in the cells of
// the grid (12 cells, a wide character taking two), commands handed off and
// typed text stored as the bytes they are; a file that is not UTF-8, and
// every file where the terminal does not take UTF-8, in code page 437 as
// before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/locale.h"
#include "console/utf8.h"
#include "console/key_decoder.h"
#include "control/control.h"
#include "support/spine_rig.h"

namespace korv::testing {
namespace {

using console::Cell;

// The cells from `from` to `to` as the user sees them: a character of UTF-8
// text, or a glyph of the code page; the right half of a wide character
// adds nothing.
std::u32string shownText(const console::ScreenModel& screen, int row, int from, int to) {
    std::u32string text;
    for (int column = from; column <= to; ++column) {
        const Cell& cell = screen.at(row, column);
        if (cell.character == Cell::kRightHalf) continue;
        text += cell.character != 0 ? cell.character : console::kCp437[cell.glyph].unicode;
    }
    return text;
}

// The keys a terminal sends for `bytes`: UTF-8 in a UTF-8 locale, Latin-1
// in another.
std::vector<Key> keysFor(const std::string& bytes, bool utf8) {
    console::KeyDecoder decoder(utf8);
    decoder.feed(bytes, std::chrono::milliseconds(0));
    std::vector<Key> keys;
    while (auto key = decoder.next(std::chrono::seconds(1))) keys.push_back(*key);
    return keys;
}

// The one encoder, for each length of sequence.
TEST(Utf8Text, TheEncoderWritesEachLengthOfSequence) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"}, {0x00E9, "\xC3\xA9"}, {0x2554, "\xE2\x95\x94"}, {0x1F600, "\xF0\x9F\x98\x80"},
    };
    for (const auto& [character, bytes] : cases) {
        std::string out;
        console::appendUtf8(out, character);
        EXPECT_EQ(out, bytes) << static_cast<unsigned>(character);
    }
}

struct TitleCase {
    const char* what;
    std::string title;  // the bytes of the title in menu.dat
    bool terminalUtf8;
    std::u32string shown;  // columns 3 to 14, then the right rim
    int cells;             // cells of the title before the rim, counted as the terminal does
};

TEST(Utf8Text, TitlesShowAsTheirCharactersInTwelveCells) {
    const TitleCase cases[] = {
        {"accents", "Café crème", true, U"Café crème  ▐", 12},
        {"exactly twelve characters", "Grüße Jörg!!", true, U"Grüße Jörg!!▐", 12},
        {"thirteen characters keep twelve", "Ärger über Öl", true, U"Ärger über Ö▐", 12},
        {"wide characters count two", "日本語のテキスト", true, U"日本語のテキ▐", 12},
        {"a wide character at the edge leaves a blank", "12345678901中", true, U"12345678901 ▐", 12},
        {"a wide character within", "ab中cd", true, U"ab中cd      ▐", 12},
        {"the same file in a terminal without UTF-8: code page 437", "Café", false,
         U"Caf├⌐       ▐", 12},
        {"not UTF-8: code page 437", "Caf\x82 cr\x8ame", true, U"Café crème  ▐", 12},
        {"not UTF-8: a lone byte among UTF-8", "Café \xff", true, U"Caf├⌐ \u00a0     ▐", 12},
        {"ASCII only", "Plain", true, U"Plain       ▐", 12},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.terminal.utf8 = c.terminalUtf8;
        rig.writeMenu({c.title + ",echo one", "Second,echo two"});
        rig.terminal.onPace = [&](long paces) {
            if (paces == 2) throw StopRun{};
        };
        std::string report;
        EXPECT_THROW(runSystem(rig.console, report), StopRun);
        const auto& screen = rig.console.screen();
        EXPECT_EQ(shownText(screen, 3, 3, 15), c.shown);
        // Highlighted as a whole: every cell of the twelve.
        for (int column = 3; column <= 14; ++column) EXPECT_EQ(screen.at(3, column).fg, 30) << column;
        EXPECT_EQ(screen.at(3, 15), (Cell{222, 8, 7}));
        EXPECT_EQ(shownText(screen, 4, 3, 15), U"Second      ▐");
    }
}

struct HandOffCase {
    const char* what;
    std::vector<std::string> menu;
    bool terminalUtf8;
    std::string typed;     // the bytes the terminal sends at the prompt, before Enter
    std::string handedOff;  // the command line in AUTOEXE.BAT
    std::u32string echoed;  // row 1 from column 1, as far as the typed text
};

// A "-" entry asks for text to add to its command: what is typed, in each
// locale and each kind of menu.dat, against the bytes handed off and the
// cells of the echo.
TEST(Utf8Text, TypedTextIsStoredAsTheTerminalSentIt) {
    const HandOffCase cases[] = {
        {"UTF-8, an ASCII menu", {"Find-it,echo"}, true, "\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
         "echo \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", U"echo? é 日本"},
        {"UTF-8, a UTF-8 menu", {"Café,echo café", "Find-it,echo"}, true, "\xe2\x82\xac 5",
         "echo \xe2\x82\xac 5", U"echo? € 5"},
        {"UTF-8, Backspace takes a wide character whole", {"Find-it,echo"}, true, "\xe6\x97\xa5\x7fx",
         "echo x", U"echo? x"},
        // Wide characters over the end of the prompt's row and back: the
        // third goes to the next row whole, and Backspace takes each whole.
        {"UTF-8, Backspace over wide characters at the end of the row", {"Find-it,echo " + std::string(68, 'a')},
         true, "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\x7f\x7fx", "echo " + std::string(68, 'a') + " \xe6\x97\xa5x",
         U"echo " + std::u32string(68, U'a') + U"? 日x"},
        {"UTF-8, a code-page menu: the code page's é, and no 日", {"Caf\x82,echo", "Find-it,echo"}, true,
         "\xc3\xa9\xe6\x97\xa5", "echo \x82", U"echo? é"},
        {"Latin-1, the code page's é", {"Find-it,echo"}, false, "\xe9", "echo \x82", U"echo? é"},
    };
    for (const HandOffCase& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.terminal.utf8 = c.terminalUtf8;
        rig.writeMenu(c.menu);
        std::u32string echoed;
        rig.terminal.onPace = [&](long paces) {
            if (paces != 1) return;
            rig.terminal.press(extendedKey(79, 79, console::kGreyKey));  // End: the "-" entry
            rig.terminal.press(charKey('\r'));
            for (const Key& key : keysFor(c.typed, c.terminalUtf8)) rig.terminal.press(key);
        };
        // Everything typed is echoed by now: Enter ends the prompt.
        rig.terminal.onWait = [&] {
            if (!echoed.empty()) return;
            echoed = shownText(rig.console.screen(), 1, 1, 80) + shownText(rig.console.screen(), 2, 1, 80);
            rig.terminal.press(charKey('\r'));
        };
        std::string report;
        EXPECT_EQ(runSystem(rig.console, report), 0);
        // What was typed, and nothing after it on its row or the next.
        EXPECT_EQ(echoed.substr(0, c.echoed.size() + 1), c.echoed + U" ");
        EXPECT_EQ(echoed.find_first_not_of(U' ', c.echoed.size()), std::u32string::npos);
        EXPECT_EQ(rig.dir.read("AUTOEXE.BAT"), "CLS\r\n" + c.handedOff + "\r\necho Type X to Return to Main Menu\r\n");
    }
}

// The Insert dialog's title and commands, typed in UTF-8, are written to
// menu.dat as typed: the title in capitals a to z and filled to 12 cells.
TEST(Utf8Text, AnEntryInsertedInUtf8IsWrittenAsTyped) {
    SpineRig rig;
    rig.terminal.utf8 = true;
    rig.writeMenu({"Alpha,echo a"});
    // Each answer typed when its question waits.
    const std::vector<std::string> answers = {"y", "caf\xc3\xa9 \xe4\xb8\xad", "echo gr\xc3\xbc\xc3\x9f\x65", "", "n"};
    std::size_t next = 0;
    rig.terminal.onPace = [&](long paces) {
        if (paces == 1) rig.terminal.press(insertKey(0));
        if (paces == 200'000) throw StopRun{};
    };
    rig.terminal.onWait = [&] {
        if (next >= answers.size()) return;
        for (const Key& key : keysFor(answers[next++] + "\r", true)) rig.terminal.press(key);
    };
    std::string report;
    EXPECT_THROW(runSystem(rig.console, report), StopRun);
    EXPECT_EQ(rig.dir.read("menu.dat"), "CAF\xc3\xa9 \xe4\xb8\xad     ,echo gr\xc3\xbc\xc3\x9f\x65\r\nAlpha,echo a\r\n");
    // Drawn again from the file: the new title first.
    EXPECT_EQ(shownText(rig.console.screen(), 3, 3, 15), U"CAFé 中     ▐");
}

// The quick search finds a title by the characters it begins with, as typed:
// a character beyond ASCII as it came (é is not É), a to z in either case.
TEST(Utf8Text, TheSearchFindsATitleByItsCharacters) {
    struct Case {
        const char* what;
        std::string typed;
        int found;  // the entry highlighted after, 1 where none begins so
    };
    const Case cases[] = {
        {"a wide first character", "\xe6\x97\xa5", 5},
        {"two wide characters", "\xe6\x97\xa5\xe6\x9c\xac", 5},
        {"an accented small letter", "\xc3\xa9", 3},
        {"an accented small letter, then an ASCII one", "\xc3\xa9l", 3},
        {"an accented capital", "\xc3\x89", 4},
        {"the plain letter is not the accented one", "e", 1},
        {"a small letter finds a title in small letters", "z", 2},
        {"a capital finds it too", "Z", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpineRig rig;
        rig.terminal.utf8 = true;
        rig.writeMenu({"Alpha,echo a", "zebra,echo z", "\xc3\xa9lan,echo e", "\xc3\x89t\xc3\xa9,echo E",
                       "\xe6\x97\xa5\xe6\x9c\xac,echo j"});
        rig.terminal.onPace = [&](long paces) {
            if (paces == 1)
                for (const Key& key : keysFor(c.typed, true)) rig.terminal.press(key);
            if (paces == 5) throw StopRun{};
        };
        std::string report;
        EXPECT_THROW(runSystem(rig.console, report), StopRun);
        EXPECT_EQ(highlightedEntry(rig.console.screen()), c.found);
    }
}

}  // namespace
}  // namespace korv::testing

namespace korv::testing {
namespace {

// UTF-8 is what the locale's name says, installed here or not (a user's
// LANG=de_DE.UTF-8 on a machine with only C.UTF-8), or what the locale
// itself says where the name says nothing; LC_ALL before LC_CTYPE before
// LANG, an empty one skipped.
TEST(Utf8Text, TheLocaleSaysUtf8ByItsNameOrItsCharacters) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {"C.UTF-8", nullptr, nullptr, true},
        {"xx_XX.UTF-8", nullptr, nullptr, true},  // no such locale anywhere
        {nullptr, nullptr, "de_DE.utf8", true},
        {nullptr, "C.UTF-8", "C", true},
        {"C", nullptr, "C.UTF-8", false},
        {"", "", "en_GB.UTF-8", true},
        {"POSIX", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "xx_XX.ISO-8859-1", false},
    };
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") + " LC_CTYPE=" +
                     (c.lcCtype ? c.lcCtype : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        const char* values[] = {c.lcAll, c.lcCtype, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(saved[i].name.c_str(), values[i], 1);
            else
                ::unsetenv(saved[i].name.c_str());
        }
        EXPECT_EQ(console::localeIsUtf8(), c.utf8);
    }
    for (const Saved& s : saved) {
        if (s.value)
            ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

}  // namespace
}  // namespace korv::testing

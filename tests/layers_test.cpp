// The layers of the source tree: each folder includes only its own layer and
// the ones below it, so a change high up never rebuilds the console, and the
// console knows nothing of menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace korv::testing {
namespace {

namespace fs = std::filesystem;

// Higher numbers sit above lower ones. Folders of one level may not include
// each other either: the help screens and the dialogs are peers.
const std::map<std::string, int> kLayers = {
    {"console", 0}, {"console/devices", 1}, {"menu", 1},   {"state", 2},   {"screen", 3},
    {"launch", 4},  {"screens", 5},         {"editing", 5}, {"control", 6},
};

std::string layerOf(const std::string& path) {
    // "console/devices/tty_terminal.h" -> "console/devices"; "menu/menu.h" -> "menu".
    std::string best;
    for (const auto& [layer, level] : kLayers)
        if (path.rfind(layer + "/", 0) == 0 && layer.size() > best.size()) best = layer;
    return best;
}

struct Violation {
    std::string file;
    std::string include;
};

TEST(Layers, NoFolderIncludesALayerAboveItOrAPeer) {
    const fs::path source = fs::path(KORV_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    int filesRead = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), source).generic_string();
        const std::string from = layerOf(relative);
        if (from.empty()) continue;  // main.cpp, korvscrn, the session script
        ++filesRead;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include)) continue;
            const std::string to = layerOf(match[1]);
            if (to.empty() || to == from) continue;
            if (kLayers.at(to) >= kLayers.at(from)) violations.push_back(relative + " includes " + match[1].str());
        }
    }
    ASSERT_GT(filesRead, 0) << "no sources found under " << source;
    EXPECT_TRUE(violations.empty()) << [&] {
        std::string all;
        for (const std::string& v : violations) all += v + "\n";
        return all;
    }();
}

// The screen program paints the backdrop with the console's colour table
// and nothing else of the system: its files include only the console core
// and each other.
TEST(Layers, TheScreenProgramUsesOnlyTheConsoleCore) {
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    int filesRead = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KORV_SOURCE_DIR) / "src/korvscrn")) {
        std::ifstream in(entry.path());
        ASSERT_TRUE(in) << entry.path();
        ++filesRead;
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include)) continue;
            if (match[1].str().rfind("korvscrn/", 0) == 0) continue;
            EXPECT_EQ(layerOf(match[1]), "console") << entry.path().filename() << ": " << line;
        }
    }
    ASSERT_GT(filesRead, 0) << "no sources of korvscrn found";
}

}  // namespace
}  // namespace korv::testing

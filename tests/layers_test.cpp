// The layers of the source tree: each folder includes only its own layer and
// the ones below it, so a change high up never rebuilds the console, and the
// console knows nothing of menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korv::testing {
namespace {

namespace fs = std::filesystem;

// The graph the build states (CMakeLists.txt, written out as
// layers/graph.txt): each folder with the folders it may include.
std::map<std::string, std::set<std::string>> buildGraph() {
    std::ifstream in(fs::path(KORV_LAYER_GRAPH));
    std::map<std::string, std::set<std::string>> graph;
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream allowed(line.substr(colon + 1));
        std::string folder;
        while (allowed >> folder) graph[line.substr(0, colon)].insert(folder);
    }
    return graph;
}

// The folder of the layer a path is in: "console/devices/tty_terminal.h" ->
// "console/devices", "menu/menu.h" -> "menu"; "" for none.
std::string layerOf(const std::map<std::string, std::set<std::string>>& graph, const std::string& path) {
    std::string best;
    for (const auto& [layer, allowed] : graph)
        if (path.rfind(layer + "/", 0) == 0 && path.find('/', layer.size() + 1) == std::string::npos &&
            layer.size() > best.size())
            best = layer;
    return best;
}

TEST(Layers, EveryIncludeUnderSrcKeepsToTheGraphTheBuildStates) {
    const auto graph = buildGraph();
    ASSERT_GE(graph.size(), 9u) << "the build's graph was not read from " << KORV_LAYER_GRAPH;
    const fs::path source = fs::path(KORV_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    int filesRead = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), source).generic_string();
        const std::string from = layerOf(graph, relative);
        if (from.empty()) continue;  // main.cpp, korvscrn, the session script
        ++filesRead;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include)) continue;
            const std::string to = layerOf(graph, match[1]);
            if (to.empty() || graph.at(from).count(to) == 0)
                violations.push_back(relative + " includes " + match[1].str());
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
            EXPECT_EQ(layerOf(buildGraph(), match[1]), "console") << entry.path().filename() << ": " << line;
        }
    }
    ASSERT_GT(filesRead, 0) << "no sources of korvscrn found";
}

}  // namespace
}  // namespace korv::testing

// Renders the pictures of the screen that the README shows, or checks that
// the committed ones are what the program draws now.
//
//   korv_render_screens DEMO_MENU OUT_DIR            write OUT_DIR/NAME.svg
//   korv_render_screens --check DEMO_MENU OUT_DIR    compare, write nothing
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "render/scenes.h"
#include "render/screen_svg.h"

// Draws each scene of the README as SVG and either writes it to the output folder or compares it
// with the file there. One loop serves both modes, so a check judges the same bytes that a write
// would produce. It exits with 2 for wrong arguments and 1 for an error or a difference.
int main(int argc, char** argv) {
    bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::cerr << "usage: korv_render_screens [--check] DEMO_MENU OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path menu = argv[check ? 2 : 1];
    const std::filesystem::path outDir = argv[check ? 3 : 2];
    int differing = 0;
    try {
        for (const auto& scene : korv::render::readmeScenes(menu)) {
            const std::string svg = korv::render::screenToSvg(scene.screen, scene.title);
            const std::filesystem::path file = outDir / (scene.name + ".svg");
            if (check) {
                std::ifstream in(file, std::ios::binary);
                std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                // A missing file counts as a difference, and the loop goes on, so that one run
                // names each stale picture.
                if (!in.is_open() || committed != svg) {
                    std::cerr << file.string() << " is not what the program draws now\n";
                    ++differing;
                }
                continue;
            }
            std::filesystem::create_directories(outDir);
            std::ofstream out(file, std::ios::binary);
            out << svg;
            // Flushing first makes a write error show here; the stream's destructor would drop it
            // silently.
            if (!out.flush()) {
                std::cerr << "cannot write " << file.string() << "\n";
                return 1;
            }
            std::cout << "wrote " << file.string() << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "korv_render_screens: " << error.what() << "\n";
        return 1;
    }
    if (differing) std::cerr << "regenerate them with: cmake --build build --target screen_pictures\n";
    return differing ? 1 : 0;
}

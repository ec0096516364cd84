// The screens the pictures show, made by running the real system over
// scripted devices: the screen as a terminal shows it, the backdrop of the
// screen program included.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "console/devices.h"

namespace korv::render {

struct Scene {
    std::string name;   // the picture's file name, without .svg
    std::string title;  // what it shows, in words
    console::ScreenModel screen;
};

// The pictures of the README, from the menu file `menu` (the demo menu).
std::vector<Scene> readmeScenes(const std::filesystem::path& menu);

}  // namespace korv::render

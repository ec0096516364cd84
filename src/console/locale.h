// What the environment's locale says of the characters the terminal
// sends and shows.
#pragma once

namespace korv::console {

// Whether the locale's characters are UTF-8 (the environment's LC_ALL,
// LC_CTYPE or LANG; the process's own locale is not touched).
bool localeIsUtf8();

}  // namespace korv::console

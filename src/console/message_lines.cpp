/*
 * Fills each line greedily with words and the blanks between them, starting a new line when the
 * next word would not fit.
 */
#include "console/message_lines.h"

#include <algorithm>

namespace korv::console {

std::vector<std::string> breakAtBlanks(std::string_view text, std::size_t width) {
    // With a width of 0 the cutting loop below would remove nothing and never end.
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = std::min(text.find(' ', start), text.size());
        std::string_view gap = line.empty() ? std::string_view() : text.substr(at, start - at);
        std::string_view word = text.substr(start, end - start);
        at = end;
        if (line.size() + gap.size() + word.size() <= width) {
            line.append(gap).append(word);
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        // At width 4, "abcdefghij" gives "abcd" and "efgh"; the "ij" left over starts the next
        // line, which later words may join.
        for (; word.size() > width; word.remove_prefix(width)) lines.emplace_back(word.substr(0, width));
        line.assign(word);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace korv::console

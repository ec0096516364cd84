/*
 * Cuts text held in memory into lines: takeTextLine copies one line out and moves the caller's
 * offset to the start of the next, so repeated calls walk the data.
 */
#include "console/text_lines.h"

namespace korv::console {

namespace {

// The length of the line end at `at`, 0 when there is none.
std::size_t lineEndAt(std::string_view data, std::size_t at) {
    if (at >= data.size()) return 0;
    if (data[at] == '\n') return 1;
    if (data[at] != '\r') return 0;
    return at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
}

}  // namespace

// Without a code 26 find gives npos, and substr then keeps all the bytes.
std::string_view textOfFile(std::string_view bytes) { return bytes.substr(0, bytes.find('\x1a')); }

std::string_view lineEndOf(std::string_view bytes) {
    if (bytes.ends_with("\r\n")) return bytes.substr(bytes.size() - 2);
    if (bytes.ends_with('\n') || bytes.ends_with('\r')) return bytes.substr(bytes.size() - 1);
    return {};
}

TextLine takeTextLine(std::string_view data, std::size_t& position) {
    std::size_t end = data.find_first_of("\r\n", position);
    if (end == std::string_view::npos) end = data.size();
    TextLine line;
    line.text.reserve(end - position);
    for (std::size_t i = position; i < end; ++i)
        if (data[i] != '\0') line.text += data[i];
    // With "A\r\nB" and position 0, end is 1 and next is 3: the text is "A", the bytes "A\r\n".
    std::size_t next = end + lineEndAt(data, end);
    line.bytes.assign(data.substr(position, next - position));
    position = next;
    return line;
}

}  // namespace korv::console

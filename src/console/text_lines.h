// How a text file is cut into lines. A line ends at a carriage return, at a
// line feed, or at the two together (CR LF is one line end), so files
// written on DOS, on Unix and on old Macs all read line by line. Code 0 is
// dropped from a line's text but kept in its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korv::console {

// One line of a text file.
struct TextLine {
    std::string text;   // without its line end and without code 0
    std::string bytes;  // as it stands in the file, its line end included
    bool operator==(const TextLine&) const = default;
};

// Code 26 marks the end of a text file: its text is what comes before the
// first one.
std::string_view textOfFile(std::string_view bytes);

// The line end that closes a line's bytes: CR LF, LF or CR; empty for a
// last line without one.
std::string_view lineEndOf(std::string_view bytes);

// The line that starts at `position` in `data`; `position` moves past its
// line end. A last line needs no line end. `position` must lie inside
// `data`.
TextLine takeTextLine(std::string_view data, std::size_t& position);

}  // namespace korv::console

// The line input: a line typed key by key (LineEditor, which knows nothing
// of the screen), echoed on the text screen (LineInput), and the answer
// read from it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/pc_keys.h"
#include "console/text_screen.h"

namespace korv::console {

class LineEditor {
public:
    // A line holds this many characters; more are not taken.
    static constexpr std::size_t kLongestLine = 255;

    struct Edit {
        enum class Kind {
            None,     // the key changes nothing
            Typed,    // `typed` was added at the end
            Erased,   // the last `erased` characters were taken away
            Entered,  // the line is done
            Left,     // Esc on an empty line: the user leaves the question
        };
        Kind kind = Kind::None;
        char typed = 0;
        // Typed as a character beyond ASCII in UTF-8: its bytes.
        std::string typedUtf8;
        std::size_t erased = 0;
    };

    // One key, as the keyboard gives it: one character, or character 0 and
    // a scan code, which does nothing here.
    Edit feed(const std::string& keyText);
    // A character beyond ASCII, as the bytes of its UTF-8: one character of
    // the line, taken away whole by Backspace.
    Edit feedUtf8(const std::string& character);
    const std::string& line() const { return line_; }

private:
    std::string line_;
    std::vector<std::size_t> lengths_;  // the bytes of each character of the line
};

// Which answers a line input takes.
enum class AnswerRule {
    // A comma only inside quotes.
    Plain,
    // No comma at all, quoted or not: for answers kept in a file whose
    // fields a comma separates.
    NoComma,
};

// The answer to a line input, or nothing when the line must be typed again:
// leading blanks go, quoted text is what is inside the quotes, other text
// may hold no comma and loses its trailing spaces.
std::optional<std::string> parseAnswer(const std::string& line, AnswerRule rule = AnswerRule::Plain);

// A prompted line input on the text screen: the prompt and "? ", the line
// echoed as it is typed, and "Redo from start" and the prompt again for a
// line that is no answer.
class LineInput {
public:
    // `nextKey` gives the next key, waiting as long as it must; `show`
    // sends the screen to the terminal.
    LineInput(TextScreen& screen, std::function<Key()> nextKey, std::function<void()> show)
        : screen_(screen), nextKey_(std::move(nextKey)), show_(std::move(show)) {}

    std::string read(const std::string& prompt, AnswerRule rule);
    // The same, where Esc on an empty line leaves the question: nothing.
    std::optional<std::string> readOrLeave(const std::string& prompt, AnswerRule rule);

private:
    std::optional<std::string> ask(const std::string& prompt, AnswerRule rule, bool mayLeave);
    // One echoed line up to Enter; the cursor ends at column 1 of the next
    // row. Nothing when `mayLeave` and Esc came on an empty line. The first
    // `hintCells` cells from the cursor hold a message, wiped at the first
    // key.
    std::optional<std::string> echoLine(bool mayLeave, int hintCells = 0);

    TextScreen& screen_;
    std::function<Key()> nextKey_;
    std::function<void()> show_;
};

}  // namespace korv::console

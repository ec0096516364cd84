#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "console/line_input.h"
#include "console/utf8.h"

namespace korv::console {

LineEditor::Edit LineEditor::feed(const std::string& keyText) {
    constexpr char kEnter = 13, kEsc = 27, kBackspace = 8, kTab = 9;
    if (keyText.size() != 1) return {};  // extended keys do nothing here
    char c = keyText[0];
    if (c == kEnter) return {Edit::Kind::Entered, 0, {}, 0};
    if (c == kBackspace) {
        if (lengths_.empty()) return {};
        line_.resize(line_.size() - lengths_.back());
        lengths_.pop_back();
        return {Edit::Kind::Erased, 0, {}, 1};
    }
    if (c == kEsc) {
        if (lengths_.empty()) return {Edit::Kind::Left, 0, {}, 0};
        std::size_t erased = lengths_.size();
        line_.clear();
        lengths_.clear();
        return {Edit::Kind::Erased, 0, {}, erased};
    }
    if ((static_cast<unsigned char>(c) >= 32 || c == kTab) && lengths_.size() < kLongestLine) {
        // A Tab is a blank, in the answer as on the screen, so that the
        // answer is what the user saw (and a trailing one is dropped).
        if (c == kTab) c = ' ';
        line_ += c;
        lengths_.push_back(1);
        return {Edit::Kind::Typed, c, {}, 0};
    }
    return {};
}

LineEditor::Edit LineEditor::feedUtf8(const std::string& character) {
    if (character.empty() || lengths_.size() >= kLongestLine) return {};
    line_ += character;
    lengths_.push_back(character.size());
    return {Edit::Kind::Typed, 0, character, 0};
}

namespace {

std::optional<std::string> answerOf(const std::string& line) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::string(rest.substr(1));
        if (rest.find_first_not_of(" \t", close + 1) != std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(1, close - 1));
    }
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    std::size_t end = rest.find_last_not_of(' ');
    return std::string(rest.substr(0, end + 1));
}

}  // namespace

std::optional<std::string> parseAnswer(const std::string& line, AnswerRule rule) {
    std::optional<std::string> answer = answerOf(line);
    if (answer && rule == AnswerRule::NoComma && answer->find(',') != std::string::npos) return std::nullopt;
    return answer;
}

std::optional<std::string> LineInput::echoLine(bool mayLeave, int hintCells) {
    LineEditor editor;
    // A message standing where the line is typed goes at the first key.
    const int hintRow = screen_.model().cursorRow, hintColumn = screen_.model().cursorColumn;
    auto clearHint = [&] {
        if (hintCells == 0) return;
        screen_.placeCursor(hintRow, hintColumn);
        for (int i = 0; i < hintCells; ++i) screen_.putGlyph(' ');
        screen_.placeCursor(hintRow, hintColumn);
        hintCells = 0;
    };
    // Where each character was echoed, and the cells it took.
    struct Echoed {
        int row, column, columns;
    };
    std::vector<Echoed> positions;
    auto erase = [&] {
        Echoed echoed = positions.back();
        positions.pop_back();
        screen_.placeCursor(echoed.row, echoed.column);
        for (int i = 0; i < echoed.columns; ++i) screen_.putGlyph(' ');
        screen_.placeCursor(echoed.row, echoed.column);
    };
    for (;;) {
        Key key = nextKey_();
        // In text of UTF-8 a character beyond ASCII is taken as the bytes
        // the terminal sent, so that it is stored and run as typed.
        LineEditor::Edit edit =
            screen_.textUtf8() && !key.utf8.empty() ? editor.feedUtf8(key.utf8) : editor.feed(key.text);
        if (edit.kind != LineEditor::Edit::Kind::None) clearHint();
        if (edit.kind == LineEditor::Edit::Kind::Entered) break;
        if (edit.kind == LineEditor::Edit::Kind::Left && mayLeave) {
            screen_.newLine();
            show_();
            return std::nullopt;
        }
        if (edit.kind == LineEditor::Edit::Kind::Erased) {
            for (std::size_t i = 0; i < edit.erased; ++i) erase();
        } else if (edit.kind == LineEditor::Edit::Kind::Typed) {
            int columns = 1;
            std::optional<Utf8Character> character;
            if (!edit.typedUtf8.empty()) {
                character = utf8CharacterAt(edit.typedUtf8);
                columns = character ? characterColumns(character->value) : 1;
                if (columns < 0) columns = 1;
            }
            const ScreenModel& shown = screen_.model();
            if (shown.cursorColumn > kColumns || (columns == 2 && shown.cursorColumn == kColumns)) {
                // Wrapping on the last row scrolls what was typed up a row.
                bool scrolls = shown.cursorRow == kRows;
                screen_.newLine();
                if (scrolls)
                    for (auto& p : positions) --p.row;
            }
            positions.push_back({shown.cursorRow, shown.cursorColumn, columns});
            if (character)
                screen_.putCharacter(character->value, characterColumns(character->value));
            else
                screen_.putGlyph(static_cast<std::uint8_t>(edit.typed));
        }
        show_();
    }
    screen_.newLine();
    show_();
    return editor.line();
}

std::string LineInput::read(const std::string& prompt, AnswerRule rule) { return *ask(prompt, rule, false); }

std::optional<std::string> LineInput::readOrLeave(const std::string& prompt, AnswerRule rule) {
    return ask(prompt, rule, true);
}

namespace {

constexpr char kRedo[] = "Redo from start";

}  // namespace

// A question that may be left stays on its row: the answer that was none
// is wiped, and the message stands where it was until a key is typed, so
// that nothing below is written over and nothing scrolls.
std::optional<std::string> LineInput::ask(const std::string& prompt, AnswerRule rule, bool mayLeave) {
    const int row = screen_.model().cursorRow;
    int hintCells = 0;
    for (;;) {
        if (hintCells == 0) screen_.writeText(prompt + "? ");
        show_();
        const int answerColumn = screen_.model().cursorColumn;
        std::optional<std::string> line = echoLine(mayLeave, hintCells);
        if (!line) return std::nullopt;
        auto answer = parseAnswer(*line, rule);
        if (answer) return *answer;
        if (!mayLeave) {
            screen_.writeLine(kRedo);
            continue;
        }
        const int typed = screen_.textUtf8() ? utf8Columns(*line) : static_cast<int>(line->size());
        const int room = kColumns - answerColumn + 1;
        screen_.placeCursor(row, answerColumn);
        for (int i = 0; i < std::min(std::max(typed, static_cast<int>(sizeof kRedo - 1)), room); ++i)
            screen_.putGlyph(' ');
        screen_.placeCursor(row, answerColumn);
        screen_.writeText(kRedo);
        screen_.placeCursor(row, answerColumn);
        hintCells = std::min(static_cast<int>(sizeof kRedo - 1), room);
    }
}

}  // namespace korv::console

/*
 * Sorts script lines by their first characters, cleans the text ones and joins them into a string
 * that can still tell where a character stood in the file.
 */
#include "script/script_lines.h"

#include <algorithm>

ScriptLineKind ClassifyScriptLine(std::string_view line) {
    if (!line.empty() && line[0] == ';') {
        return ScriptLineKind::Comment;
    }
    if (!line.empty() && line[0] == '[' && !(line.size() >= 4 && line[3] == ']')) {
        return ScriptLineKind::Marker;
    }
    return ScriptLineKind::Text;
}

std::string CleanTextLine(std::string_view line) {
    std::string text(line.substr(0, line.find(';')));
    std::size_t end = text.find_last_not_of(" \t");
    text.erase(end == std::string::npos ? 0 : end + 1);
    for (char& c : text) {
        if (c == '_') {
            c = ' ';
        }
    }
    return text;
}

void ScriptString::addLine(std::string_view line, int fileLine) {
    if (!text_.empty()) {
        text_ += '\n';
    }
    if (!line.empty()) {
        lines_.push_back({text_.size(), fileLine});
    }
    text_.append(line);
}

std::string ScriptString::take() {
    std::string text;
    text.swap(text_);
    std::size_t end = text.find_last_not_of('\n');
    text.erase(end == std::string::npos ? 0 : end + 1);
    // where() answers for this text until the next take(), while new lines gather in lines_.
    taken_.swap(lines_);
    lines_.clear();
    return text;
}

std::pair<int, int> ScriptString::where(std::size_t position) const {
    auto after =
        std::upper_bound(taken_.begin(), taken_.end(), position,
                         [](std::size_t p, const LineStart& line) { return p < line.offset; });
    if (after == taken_.begin()) {
        return {0, 0};
    }
    const LineStart& line = *(after - 1);
    return {line.fileLine, static_cast<int>(position - line.offset) + 1};
}

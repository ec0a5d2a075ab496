#include "script/script_lines.h"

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

void ScriptString::addLine(std::string_view line) {
    if (!text_.empty()) {
        text_ += '\n';
    }
    text_.append(line);
}

std::string ScriptString::take() {
    std::string text;
    text.swap(text_);
    std::size_t end = text.find_last_not_of('\n');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

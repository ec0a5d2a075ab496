// A dump translated as the tests write one: each M line (a string that is
// still its dump marker) becomes a text made from the comment above it,
// which shows the string as the game holds it.
#pragma once

#include <string>

namespace dump_translation {

// `change(k, comment)` gives string k's new text (k counts the dump's
// string markers from 0); `afterFrequency` is added after every
// pointerfrequency line, so that a block's header gains statements.
template <typename Change>
std::string Translate(const std::string& dump, Change change,
                      const std::string& afterFrequency = "") {
    std::string out;
    std::string comment;
    int string = -1;
    std::size_t p = 0;
    while (p < dump.size()) {
        const std::size_t end = dump.find("\r\n", p);
        const std::string line = dump.substr(p, end - p);
        p = end == std::string::npos ? dump.size() : end + 2;
        if (line.rfind("; ", 0) == 0) {
            comment = line.substr(2);
        } else if (!line.empty() && line[0] == '[') {
            ++string;
        } else if (!line.empty() && line[0] == 'M') {
            out += change(string, comment) + "\r\n";
            continue;
        }
        out += line + "\r\n";
        if (line.rfind("pointerfrequency", 0) == 0) {
            out += afterFrequency;
        }
    }
    return out;
}

// Every string's text as its comment shows it, followed by `more`.
inline std::string Appending(const std::string& dump, const std::string& more,
                             const std::string& afterFrequency = "") {
    return Translate(
        dump, [&more](int, const std::string& comment) { return comment + more; }, afterFrequency);
}

} // namespace dump_translation

/*
 * Sorts command-line words into parameter indexes and options. Both public overloads wrap their
 * words in an accessor by index and hand it to one shared splitter, so an argument vector and a
 * list of strings follow the same rules. Indexes count from the start of the words given, not from
 * `first`.
 */
#include "common/option_words.h"

#include <string_view>

namespace {

// Splits words first..count of `word(i)` (nullptr for a missing word).
template <typename WordAt>
CommandWords SplitWords(int count, WordAt word, int first,
                        std::initializer_list<std::string_view> flags) {
    CommandWords words;
    bool optionsEnded = false;
    for (int i = first; i < count; ++i) {
        const char* const text = word(i);
        const std::string_view current = text ? text : "";
        // Words under three characters, such as "-" or an empty one, can't name an option and stay
        // parameters.
        if (optionsEnded || current.size() < 3 || current.substr(0, 2) != "--") {
            if (!optionsEnded && current == "--") {
                optionsEnded = true;
                continue;
            }
            words.parameters.push_back(i);
            continue;
        }
        OptionWord option;
        option.position = i;
        const std::string_view body = current.substr(2);
        const std::size_t equals = body.find('=');
        // "--count=5" gives name "count" and value "5"; "--count=" still counts as having a value,
        // an empty one.
        if (equals != std::string_view::npos) {
            option.name = std::string(body.substr(0, equals));
            option.value = std::string(body.substr(equals + 1));
            option.hasValue = true;
        } else {
            option.name = std::string(body);
            bool flag = false;
            for (std::string_view f : flags) {
                flag = flag || f == body;
            }
            // The next word is taken as the value even when it begins with "--"; ++i keeps it from
            // being read again as a parameter.
            if (!flag && i + 1 < count && word(i + 1)) {
                option.value = word(++i);
                option.hasValue = true;
            }
        }
        words.options.push_back(std::move(option));
    }
    return words;
}

} // namespace

CommandWords SplitOptionWords(int argc, char** argv, int first,
                              std::initializer_list<std::string_view> flags) {
    return SplitWords(
        argc, [argv](int i) -> const char* { return argv[i]; }, first, flags);
}

CommandWords SplitOptionWords(const std::vector<std::string>& words, int first,
                              std::initializer_list<std::string_view> flags) {
    return SplitWords(
        int(words.size()), [&words](int i) -> const char* { return words[std::size_t(i)].c_str(); },
        first, flags);
}

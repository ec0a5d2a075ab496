#include "common/option_words.h"

#include <string_view>

CommandWords SplitOptionWords(int argc, char** argv, int first,
                              std::initializer_list<std::string_view> flags) {
    CommandWords words;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (optionsEnded || word.size() < 3 || word.substr(0, 2) != "--") {
            if (!optionsEnded && word == "--") {
                optionsEnded = true;
                continue;
            }
            words.parameters.push_back(i);
            continue;
        }
        OptionWord option;
        option.position = i;
        const std::string_view body = word.substr(2);
        const std::size_t equals = body.find('=');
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
            if (!flag && i + 1 < argc && argv[i + 1]) {
                option.value = argv[++i];
                option.hasValue = true;
            }
        }
        words.options.push_back(std::move(option));
    }
    return words;
}

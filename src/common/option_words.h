// Option words on a command line: "--name value" or "--name=value",
// anywhere after the command word of a command that takes options. A
// word "--" alone ends the options: every word after it is a parameter,
// so that a file named "--x" can still be given.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct OptionWord {
    std::string name;  // without the leading "--"
    std::string value; // empty when the word had none and nothing followed
    bool hasValue = false;
    int position = 0; // index of the option word among the words split
};

struct CommandWords {
    std::vector<int> parameters; // indexes in the argument vector, in order
    std::vector<OptionWord> options;
};

// Splits argv[first..argc) into parameters and options. The names in
// `flags` take no value unless it is given with "=": the word after such
// an option is the next parameter or option.
CommandWords SplitOptionWords(int argc, char** argv, int first,
                              std::initializer_list<std::string_view> flags = {});
// The same over words held as strings (the indexes are into `words`).
CommandWords SplitOptionWords(const std::vector<std::string>& words, int first,
                              std::initializer_list<std::string_view> flags = {});

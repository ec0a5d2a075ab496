// A command line as a command's handler receives it: the image's (or, for
// c and o, the table's) name, the command word, the parameters in order
// and the option words, taken apart once by the driver. Handlers read
// their parameters from it and never see the process's argument vector.
#pragma once

#include "common/option_words.h"
#include "messages/diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class CommandLine {
  public:
    // How the words after the command word are taken apart.
    struct Shape {
        // Option words ("--name value") may stand among the parameters.
        bool optionWords = false;
        // With optionWords: the option that takes no value (the dumps'
        // --append), or empty for none.
        std::string_view flag;
    };

    // `words`: the image's name, the command word, then every word after
    // it as typed (the options before the image already taken out).
    CommandLine(std::vector<std::string> words, Shape shape);

    [[nodiscard]] const std::string& image() const { return words_[0]; }
    // The command word, its letter lower-cased.
    [[nodiscard]] const std::string& command() const { return words_[1]; }
    // The character table number the command word gives after its letter.
    [[nodiscard]] int font() const;
    // Whether the command word has `c` after its letter (ar, ap...).
    [[nodiscard]] bool commandHas(char c) const;

    [[nodiscard]] std::size_t count() const { return parameters_.size(); }
    [[nodiscard]] bool has(std::size_t index) const { return index < parameters_.size(); }
    // Parameter `index` (0 the first after the command word), or nullptr
    // when the line has fewer.
    [[nodiscard]] const char* parameter(std::size_t index) const;
    // Parameter `index` read as a number (decimal, $hex, 0xhex or hex with
    // a trailing h), or `fallback` when the line has fewer.
    [[nodiscard]] std::int32_t number(std::size_t index, std::int32_t fallback = 0) const;
    [[nodiscard]] const std::vector<OptionWord>& options() const { return options_; }
    // Every word after the command word as typed, options included.
    [[nodiscard]] const std::vector<std::string>& after() const { return after_; }

  private:
    std::vector<std::string> words_;
    std::vector<std::string> after_;
    std::vector<std::string> parameters_;
    std::vector<OptionWord> options_;
};

// What the run's status is when a handler returns `status`: 0 for a
// command that succeeded; for a failure, its message is reported (stored
// and logged as every error is, unless a lower layer did so already) and
// printed (unless it has been printed already), the image released, and
// the status is -1.
int FinishCommand(const Status& status);

/*
 * Takes a command's words apart once and turns a handler's status into the run's exit value. The
 * constructor fills the word lists that the accessors then only read.
 */
#include "console/command_line.h"

#include "console/console.h"
#include "messages/error_record.h"

#include <cstdio>
#include <utility>

CommandLine::CommandLine(std::vector<std::string> words, Shape shape) : words_(std::move(words)) {
    // Padding to two words keeps image() and command() valid and lets the copy below start at
    // index 2.
    while (words_.size() < 2) {
        words_.emplace_back();
    }
    after_.assign(words_.begin() + 2, words_.end());
    if (!shape.optionWords) {
        parameters_ = after_;
        return;
    }
    const CommandWords split = shape.flag.empty() ? SplitOptionWords(after_, 0)
                                                  : SplitOptionWords(after_, 0, {shape.flag});
    // The split's positions index after_, not words_.
    for (int at : split.parameters) {
        parameters_.push_back(after_[std::size_t(at)]);
    }
    options_ = split.options;
}

int CommandLine::font() const {
    // "d2" gives 2; a bare "d" passes a null character, which gives 1.
    return FontNumber(command().size() > 1 ? command()[1] : '\0');
}

bool CommandLine::commandHas(char c) const {
    return command().size() > 1 && command().find(c, 1) != std::string::npos;
}

const char* CommandLine::parameter(std::size_t index) const {
    return index < parameters_.size() ? parameters_[index].c_str() : nullptr;
}

std::int32_t CommandLine::number(std::size_t index, std::int32_t fallback) const {
    return has(index) ? ParseNumber(parameters_[index].c_str()) : fallback;
}

int FinishCommand(const Status& status) {
    if (status) {
        return 0;
    }
    if (!status.diagnostic().printed) {
        // Reporting comes first because PrintLastError prints the stored error.
        Report(status.diagnostic());
        PrintLastError();
    }
    ReleaseCurrentImage();
    std::fflush(stdout);
    return -1;
}

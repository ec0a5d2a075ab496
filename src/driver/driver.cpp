#include "driver/driver.h"

#include "console/console.h"
#include "driver/command_table.h"
#include "driver/parameters.h"
#include "driver/usage.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Takes the options at the front of `arguments` (after the program's
// name): "--mapping NAME" or "--mapping=NAME". Returns the run's status
// when an option is wrong, after printing why.
std::optional<int> TakeOptions(std::vector<char*>& arguments) {
    constexpr std::string_view kMapping = "--mapping";
    while (arguments.size() > 1) {
        std::string_view option = arguments[1];
        if (option.substr(0, kMapping.size()) != kMapping ||
            (option.size() > kMapping.size() && option[kMapping.size()] != '=')) {
            break;
        }
        std::size_t taken = 1;
        std::string_view name;
        if (option.size() > kMapping.size()) {
            name = option.substr(kMapping.size() + 1);
        } else if (arguments.size() > 2) {
            name = arguments[2];
            taken = 2;
        }
        std::optional<RomMapping> mapping = ParseMappingName(name);
        if (!mapping) {
            PrintMessage(KVERR_MAPPING_UNKNOWN, {std::string(name)});
            return -1;
        }
        GivenMapping() = *mapping;
        LogDetail("mapping given", std::string(name));
        arguments.erase(arguments.begin() + 1, arguments.begin() + 1 + std::ptrdiff_t(taken));
    }
    return std::nullopt;
}

// An argument as the log's command line shows it: control characters as
// \xNN, so that the line stays one line (such an argument is refused).
std::string LoggedArgument(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(*p));
            out += escape;
        } else {
            out.push_back(char(*p));
        }
    }
    return out;
}

} // namespace

int RunKelvarin(int argc, char** argv) {
    LogText("Version=");
    LogText(KELVARIN_VERSION);
    LogText("\r\n");
    LogText("CommandLine=");
    for (int i = 0; i < argc; ++i) {
        LogText(LoggedArgument(argv[i]));
        LogText(" ");
    }
    LogText("\r\n");

    // Options come before the image's name; the handlers see the command
    // line without them.
    std::vector<char*> arguments(argv, argv + argc);
    if (std::optional<int> failed = TakeOptions(arguments)) {
        return *failed;
    }
    argc = int(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();

    if (argc < 3) {
        return ShowUsage();
    }
    char& letter = argv[2][0];
    if (letter >= 'A' && letter <= 'Z') {
        letter = char(letter - 'A' + 'a');
    }
    const CommandEntry* row = FindCommand(letter);
    if (!row) {
        return ShowUsage();
    }
    if (std::optional<driver::ParameterFault> fault =
            driver::FindParameterFault(*row, argc, argv)) {
        // Which parameter and why, on its own stream; the usage text on
        // standard output stays as it is.
        std::fprintf(stderr, "kelvarin: parameter %d (%s) %s\n", fault->position,
                     ParamLabel(fault->type).c_str(), fault->reason.c_str());
        return ShowCommandUsage(*row);
    }
    LogText("\r\n");
    const CommandLine line(std::vector<std::string>(argv + 1, argv + argc), CommandLineShape(*row));
    const Status status = row->handler(line);
    if (!status) {
        return FinishCommand(status);
    }
    ReleaseCurrentImage();
    std::fflush(stdout);
    // The pause lets a person read a console window before it closes; in
    // a pipe or a file there is nobody to wait for.
    if (platform::StandardOutputIsTerminal()) {
        platform::PauseMilliseconds(150);
    }
    return 0;
}

#include "driver/driver.h"

#include "console/console.h"
#include "driver/command_table.h"
#include "driver/parameters.h"
#include "driver/usage.h"
#include "messages/run_log.h"
#include "platform/file_system.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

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
    row->handler(argc, argv);
    ReleaseCurrentImage();
    std::fflush(stdout);
    // The pause lets a person read a console window before it closes; in
    // a pipe or a file there is nobody to wait for.
    if (platform::StandardOutputIsTerminal()) {
        platform::PauseMilliseconds(150);
    }
    return 0;
}

// The o command: the DTE pairs of a script, most frequent first. The
// character table takes the place of the ROM image; no image is loaded.
#include "console/console.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/text_commands.h"

Status HandleDtePairs(const CommandLine& line) {
    const int font = line.font();
    if (Kelvarin_LoadFont(line.image().c_str()) == 0) {
        FailAndExit();
    }
    if (AnalyseDtePairs(font, line.parameter(0)) == 0) {
        FailAndExit();
    }
    const std::int32_t limit = line.number(1, 65535);
    std::array<std::uint8_t, 3> pair{};
    std::int32_t count = 0;
    for (std::int32_t printed = 0; printed < limit && NextDtePair(pair, count) == 1; ++printed) {
        PrintMessage(KVMSG_DTE_FOUND);
    }
    return {};
}

// The o command: the DTE pairs of a script, most frequent first. The
// character table takes the place of the ROM image; no image is loaded.
#include "console/console.h"
#include "messages/run_log.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/text_commands.h"

int HandleDtePairs(int argc, char** argv) {
    const int font = FontNumber(argv[2][1]);
    if (const Result<int> loaded = text::LoadFont(argv[1]); !loaded) {
        FailWithDiagnostic(loaded.diagnostic());
    }
    if (const Status analysed = AnalyseDtePairs(font, argv[3]); !analysed) {
        FailWithDiagnostic(analysed.diagnostic());
    }
    const std::int32_t limit = argc > 4 ? ParseNumber(argv[4]) : 65535;
    for (std::int32_t printed = 0; printed < limit; ++printed) {
        const Result<DtePairFound> next = NextDtePair();
        if (!next) {
            // The run log has always closed the pairs with the message
            // that none is left; it is not the run's failure.
            Report(next.diagnostic());
            break;
        }
        const DtePairFound& pair = next.value();
        PrintMessage(KVMSG_DTE_FOUND,
                     {FormatText("%02X%02X", pair.codes[0], pair.codes[1]), pair.text,
                      FormatText("%d", int(pair.count)), FormatText("%5d", int(pair.count))});
    }
    return 0;
}

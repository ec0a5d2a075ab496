// The o command: the DTE pairs of a script, most frequent first. The
// character table takes the place of the ROM image; no image is loaded.
#include "console/console.h"
#include "messages/run_log.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/text_commands.h"

Status HandleDtePairs(const CommandLine& line) {
    const int font = line.font();
    if (const Result<int> loaded = text::LoadFont(line.image().c_str()); !loaded) {
        return loaded.diagnostic();
    }
    if (Status analysed = AnalyseDtePairs(font, line.parameter(0)); !analysed) {
        return analysed;
    }
    const std::int32_t limit = line.number(1, 65535);
    for (std::int32_t printed = 0; printed < limit; ++printed) {
        const Result<DtePairFound> next = NextDtePair();
        if (!next) {
            // The run log has always closed the pairs with the message
            // that none is left; it is not the run's failure.
            Report(next.diagnostic());
            break;
        }
        const DtePairFound& pair = next.value();
        PrintNotice(Diagnostic::of(KVMSG_DTE_FOUND, std::nullopt,
                                   {FormatText("%02X%02X", pair.codes[0], pair.codes[1]), pair.text,
                                    FormatText("%d", int(pair.count)),
                                    FormatText("%5d", int(pair.count))}));
    }
    return {};
}
